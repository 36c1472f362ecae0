// Semantic tokens: every declaration and use of one file, with what the compiler knows it is, so that an
// editor colours a function, a native, a constant or a tag the way a grammar cannot tell them apart.
#include <algorithm>
#include <tuple>

#include "navigation.h"

namespace tessera::lsp {

namespace {

// Token types and modifiers, in the legend's order.
enum TokenType { kFunction, kVariable, kParameter, kEnumMember, kType, kLabel, kEnum };
// Modifiers are bit flags combined with |, and bit n stands for the nth name of the legend's
// tokenModifiers; each TokenType value is likewise the index of its name in tokenTypes.
enum TokenModifier { kDeclaration = 1, kReadonly = 2, kDefaultLibrary = 4, kStatic = 8 };

// One token before encoding: its line from 1 as the index stores it, start and end as byte columns
// in that line, a TokenType and the modifier bits.
struct Token {
  int line, start, end, type, modifiers;
};

// Constants share the variable type but always carry readonly, and natives are functions marked
// defaultLibrary; a static const variable gives {kVariable, 2 | 8 = 10}.
std::pair<int, int> type_of(const IndexDeclaration& d) {
  switch (d.kind) {
    case IndexKind::Function:
      return {kFunction, d.is_static ? kStatic : 0};
    case IndexKind::Native:
      return {kFunction, kDefaultLibrary};
    case IndexKind::Variable:
      return {kVariable, (d.is_const ? kReadonly : 0) | (d.is_static ? kStatic : 0)};
    case IndexKind::Parameter:
      return {kParameter, d.is_const ? kReadonly : 0};
    case IndexKind::Constant:
      return {kVariable, kReadonly};
    case IndexKind::EnumMember:
      return {kEnumMember, kReadonly};
    case IndexKind::Enum:
      return {kEnum, 0};
    case IndexKind::Tag:
      return {kType, 0};
    case IndexKind::Label:
      return {kLabel, 0};
  }
  // Reached only for a kind value outside the cases above.
  return {kVariable, 0};
}

}  // namespace

// The order of both lists must match the TokenType and TokenModifier values, or editors colour
// tokens as the wrong kind.
json semantic_tokens_legend() {
  return {{"tokenTypes", {"function", "variable", "parameter", "enumMember", "type", "label", "enum"}},
          {"tokenModifiers", {"declaration", "readonly", "defaultLibrary", "static"}}};
}

json semantic_tokens_of(const EditorCompile& compile, const std::string& path, PositionEncoding encoding) {
  const SourceIndex& index = compile.index;
  // Marks each file number whose path is the requested one, so each range is tested by number
  // rather than by comparing paths.
  std::vector<bool> in_file(compile.paths.size(), false);
  for (std::size_t i = 0; i < compile.paths.size(); ++i) in_file[i] = compile.paths[i] == path;
  // Negative or out-of-range file numbers count as another file.
  const auto here = [&](const IndexRange& r) {
    return r.file >= 0 && static_cast<std::size_t>(r.file) < in_file.size() && in_file[static_cast<std::size_t>(r.file)];
  };
  std::vector<Token> tokens;
  // Declarations carry the declaration bit; uses get their declaration's type and modifiers
  // without it.
  for (const IndexDeclaration& d : index.declarations) {
    if (!here(d.at)) continue;
    const auto [type, modifiers] = type_of(d);
    tokens.push_back({d.at.line, d.at.start, d.at.end, type, modifiers | kDeclaration});
  }
  for (const IndexUse& use : index.uses) {
    // A use with a negative declaration number has nothing known about it and gives no token.
    if (!here(use.at) || use.declaration < 0) continue;
    const IndexDeclaration& d = index.declarations[static_cast<std::size_t>(use.declaration)];
    const auto [type, modifiers] = type_of(d);
    tokens.push_back({use.at.line, use.at.start, use.at.end, type, modifiers});
  }
  // The relative encoding below needs tokens in document order, by line and then start byte.
  std::sort(tokens.begin(), tokens.end(), [](const Token& a, const Token& b) {
    return std::tie(a.line, a.start) < std::tie(b.line, b.start);
  });
  // Keeps one token for each start place, since the encoding cannot hold two tokens at the same
  // place.
  tokens.erase(std::unique(tokens.begin(), tokens.end(),
                           [](const Token& a, const Token& b) { return a.line == b.line && a.start == b.start; }),
               tokens.end());

  // Without the file's text no line can be measured: the line list stays empty and the check below
  // drops every token.
  auto text = compile.texts.find(path);
  const std::vector<std::string_view> lines =
      text == compile.texts.end() ? std::vector<std::string_view>() : split_lines(text->second);
  json data = json::array();
  int previous_line = 0;
  int previous_start = 0;
  for (const Token& t : tokens) {
    if (t.line < 1 || static_cast<std::size_t>(t.line) > lines.size()) continue;
    const std::string_view line = lines[static_cast<std::size_t>(t.line - 1)];
    // Byte columns become characters in the client's encoding; on the line "é x", x at byte 3 is
    // at UTF-16 unit 2, since é is two bytes but one unit.
    const int start = character_count(line, static_cast<std::size_t>(t.start), encoding);
    const int end = character_count(line, static_cast<std::size_t>(t.end), encoding);
    // Empty ranges, including ones that clamp to the line's end, give no token.
    if (end <= start) continue;
    const int line0 = t.line - 1;
    // Five integers per token: line delta, start (relative to the previous start only on the same
    // line), length, type and modifiers; tokens at (2,4), (2,10) and (5,1) give 2,4 then 0,6 then
    // 3,1.
    data.push_back(line0 - previous_line);
    data.push_back(line0 == previous_line ? start - previous_start : start);
    data.push_back(end - start);
    data.push_back(t.type);
    data.push_back(t.modifiers);
    // Only emitted tokens advance the previous place, so skipped ones leave the deltas correct.
    previous_line = line0;
    previous_start = start;
  }
  return {{"data", std::move(data)}};
}

}  // namespace tessera::lsp
