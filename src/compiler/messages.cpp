#include "messages.h"

#include <cstddef>

namespace tessera {

namespace {

// The texts of each class, by number: a class's numbers run without gaps from its first.
#define TESSERA_DIAG_TEXT(number, name, text) text,
const char* const error_texts[kErrorTexts] = {TESSERA_ERRORS(TESSERA_DIAG_TEXT)};
const char* const fatal_texts[kFatalTexts] = {TESSERA_FATAL_ERRORS(TESSERA_DIAG_TEXT)};
const char* const warning_texts[kWarningTexts] = {TESSERA_WARNINGS(TESSERA_DIAG_TEXT)};
#undef TESSERA_DIAG_TEXT

// The arrays are indexed by number: each class's numbers must run without gaps from its first.
#define TESSERA_DIAG_NUMBER(number, name, text) number,
constexpr int error_numbers[] = {TESSERA_ERRORS(TESSERA_DIAG_NUMBER)};
constexpr int fatal_numbers[] = {TESSERA_FATAL_ERRORS(TESSERA_DIAG_NUMBER)};
constexpr int warning_numbers[] = {TESSERA_WARNINGS(TESSERA_DIAG_NUMBER)};
#undef TESSERA_DIAG_NUMBER

template <std::size_t N>
constexpr bool runs_from(const int (&numbers)[N], int first) {
  for (std::size_t i = 0; i < N; ++i) {
    if (numbers[i] != first + static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(runs_from(error_numbers, 1) && runs_from(fatal_numbers, 100) && runs_from(warning_numbers, 200),
              "a diagnostic number is out of order or missing");

}  // namespace

const char* message_text(int number) {
  if (number >= 1 && number <= kErrorTexts) return error_texts[number - 1];
  if (number >= 100 && number < 100 + kFatalTexts) return fatal_texts[number - 100];
  if (number >= 200 && number < 200 + kWarningTexts) return warning_texts[number - 200];
  return nullptr;
}

}  // namespace tessera
