// The message texts of the diagnostics, one per number, each a format for the arguments that the number
// takes.
#pragma once

namespace tessera {

// The text of a diagnostic number, or nullptr for a number that has none. Every text is at most 127
// characters.
const char* message_text(int number);

// How many texts each class has: errors 1 to 73, fatal errors 100 to 106, warnings 200 to 226.
constexpr int kErrorTexts = 73;
constexpr int kFatalTexts = 7;
constexpr int kWarningTexts = 27;

}  // namespace tessera
