// Completion and signature help: what the text before the cursor asks for (a directive, an include name, a
// tag, or a name), answered from the last compile's index without compiling again.
#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "navigation.h"
#include "tokenizer.h"

namespace tessera::lsp {

namespace {

// The protocol's completion item kinds.
constexpr int kItemFunction = 3;
constexpr int kItemVariable = 6;
constexpr int kItemModule = 9;
constexpr int kItemEnum = 13;
constexpr int kItemKeyword = 14;
constexpr int kItemFile = 17;
constexpr int kItemEnumMember = 20;
constexpr int kItemConstant = 21;
constexpr int kItemTypeParameter = 25;

// Compares byte by byte without case, so "getp" matches "GetPlayer", and an empty prefix matches
// every name. The unsigned char casts keep tolower defined for bytes above 127.
bool starts_with_folded(std::string_view name, std::string_view prefix) {
  if (prefix.size() > name.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The last word before `end` in the text (skipping blanks), or the punctuation character there.
std::string previous_token(std::string_view text, std::size_t end) {
  // Newlines are skipped as well, so a word on an earlier line still counts; at the start of the
  // text the result is empty. For example, "new Fl" with end 4 gives "new".
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  if (end == 0) return {};
  if (!is_alphanum(text[end - 1])) return std::string(1, text[end - 1]);
  std::size_t begin = end;
  while (begin > 0 && is_alphanum(text[begin - 1])) --begin;
  return std::string(text.substr(begin, end - begin));
}

// Where a tag may stand: a declaration's start, after a specifier, an argument's start.
bool at_tag_position(std::string_view text, std::size_t word_start) {
  // The empty string means the word starts the text, which also counts as a tag position.
  static const std::set<std::string> kBefore = {"new", "static", "const", "stock", "public", "native", "forward",
                                                "(", ",", "&", "enum", ""};
  const std::string before = previous_token(text, word_start);
  return kBefore.count(before) != 0;
}

json item(const std::string& label, int kind, const std::string& detail = {}) {
  json entry = {{"label", label}, {"kind", kind}};
  if (!detail.empty()) entry["detail"] = detail;
  return entry;
}

// The include files of the directories: names without ".inc", and sub-directories' files as "dir/name".
void include_names(const std::vector<std::string>& directories, const std::string& typed, json& items) {
  // The set drops names found in more than one directory and keeps the list sorted.
  std::set<std::string> names;
  for (const std::string& directory : directories) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(directory, ec);
    std::size_t seen = 0;
    // At most 2000 entries are visited per directory, and an error ends that directory's walk
    // quietly; a directory found at depth 3 or deeper is not entered.
    for (; !ec && it != std::filesystem::recursive_directory_iterator() && seen < 2000; it.increment(ec), ++seen) {
      if (it.depth() > 2) it.disable_recursion_pending();
      if (!it->is_regular_file(ec)) continue;
      const std::filesystem::path& path = it->path();
      if (path.extension() != ".inc") continue;
      std::filesystem::path relative = path.lexically_relative(directory);
      // For example, "sub/x.inc" under a directory becomes "sub/x"; generic_string uses forward
      // slashes on every platform.
      relative.replace_extension();
      const std::string name = relative.generic_string();
      if (starts_with_folded(name, typed)) names.insert(name);
    }
  }
  for (const std::string& name : names) items.push_back(item(name, kItemFile, "include file"));
}

}  // namespace

// Built once on first use from the tokenizer's word table: entries not starting with '#' are
// keywords, and "tagof" and "state" are appended only if the table lacks them.
const std::vector<std::string>& language_keywords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    for (int id = tFIRST_WORD; id <= tLAST_WORD; ++id) {
      const std::string text = token_table_text(id);
      if (!text.empty() && text[0] != '#') list.push_back(text);
    }
    for (const char* word : {"tagof", "state"}) {
      if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
    }
    return list;
  }();
  return words;
}

// The '#' entries of the same table, stored without the '#' because matching starts after the '#'
// the user typed.
const std::vector<std::string>& language_directives() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    for (int id = tFIRST_WORD; id <= tLAST_WORD; ++id) {
      const std::string text = token_table_text(id);
      if (!text.empty() && text[0] == '#') list.push_back(text.substr(1));
    }
    return list;
  }();
  return words;
}

json complete(const EditorCompile* compile, const std::string& text, std::size_t offset, int line, int column,
              const std::string& path, const std::vector<std::string>& include_directories) {
  // The offset is clamped to the text, and the scan back stops at '\n' or '\r', so before holds
  // only the current line up to the cursor.
  offset = std::min(offset, text.size());
  std::size_t line_start = offset;
  while (line_start > 0 && text[line_start - 1] != '\n' && text[line_start - 1] != '\r') --line_start;
  const std::string_view before = std::string_view(text).substr(line_start, offset - line_start);
  json items = json::array();

  // "#include <na" and "#include "na": the include files.
  const std::string_view directive = trim_left(before);
  // rfind at 0 is a prefix test. Once '<' or '"' is present, everything after it is the typed
  // name, e.g. "#include <sa" lists files starting with "sa"; without the delimiter the line falls
  // through to the later checks.
  if (directive.rfind("#include", 0) == 0 || directive.rfind("#tryinclude", 0) == 0) {
    const std::size_t open = directive.find_first_of("<\"");
    if (open != std::string_view::npos) {
      include_names(include_directories, std::string(directive.substr(open + 1)), items);
      return {{"isIncomplete", false}, {"items", items}};
    }
  }
  // "#wo": the directives.
  if (!directive.empty() && directive[0] == '#' &&
      std::all_of(directive.begin() + 1, directive.end(), is_alphanum)) {
    // Reached only when the line so far is '#' followed by characters is_alphanum accepts, e.g.
    // "#de" offers the directives starting with "de".
    const std::string typed(directive.substr(1));
    for (const std::string& word : language_directives()) {
      if (starts_with_folded(word, typed)) items.push_back(item(word, kItemKeyword, "directive"));
    }
    return {{"isIncomplete", false}, {"items", items}};
  }

  // The typed word is the run of word characters back from the cursor, never crossing the line
  // start; an empty run offers every name.
  std::size_t word_start = offset;
  while (word_start > line_start && is_alphanum(text[word_start - 1])) --word_start;
  const std::string typed = text.substr(word_start, offset - word_start);
  const bool tag_position = at_tag_position(text, word_start);
  std::set<std::string> given;  // a name is offered once, the innermost declaration first
  // Filters by prefix and refuses a name already given; since locals come first, newest first, a
  // local hides a global of the same name.
  const auto offer = [&](const std::string& name, json entry) {
    if (!starts_with_folded(name, typed) || !given.insert(name).second) return;
    items.push_back(std::move(entry));
  };
  // A tag where a tag can stand: "Name:" offered, matched as the name is typed.
  const auto offer_tag = [&](const std::string& name) {
    // filterText lets "Fl" match "Float" while the label keeps its colon; the given set is keyed
    // on "Float:", so the enum's plain entry is still offered.
    json entry = item(name + ":", kItemTypeParameter, "tag");
    entry["filterText"] = name;
    offer(name + ":", std::move(entry));
  };

  if (compile != nullptr) {
    const SourceIndex& index = compile->index;
    // The locals of the blocks around the cursor, declared before it.
    std::set<int> file_numbers;
    // The compile may list the same path several times, and every matching file number is kept.
    for (std::size_t i = 0; i < compile->paths.size(); ++i) {
      if (compile->paths[i] == path) file_numbers.insert(static_cast<int>(i));
    }
    // A last_line of 0 is treated as open-ended, so the scope covers every line from its first.
    std::vector<bool> around(index.scopes.size(), false);
    for (std::size_t i = 0; i < index.scopes.size(); ++i) {
      const IndexScope& s = index.scopes[i];
      // By lines only: the buffer may have changed since the compile, and the block's last line with it.
      around[i] = file_numbers.count(s.file) != 0 && s.first_line <= line && (s.last_line == 0 || line <= s.last_line);
    }
    // Walked backwards, so a later, inner declaration of a name wins. On the cursor's line, only
    // declarations starting before the column count; one starting at the cursor's column is left
    // out.
    for (auto it = index.declarations.rbegin(); it != index.declarations.rend(); ++it) {
      const IndexDeclaration& d = *it;
      if (d.global || d.scope < 0 || !around[static_cast<std::size_t>(d.scope)]) continue;
      if (d.at.line > line || (d.at.line == line && d.at.start >= column)) continue;
      offer(d.name, item(d.name, kItemVariable, d.text));
    }
    for (const IndexDeclaration& d : index.declarations) {
      if (!d.global) continue;
      switch (d.kind) {
        case IndexKind::Function:
        case IndexKind::Native: {
          // Entries that are empty, contain '(' or do not start with a word character are never
          // offered.
          if (d.name.find('(') != std::string::npos || d.name.empty() || !is_alphanum(d.name[0])) break;
          std::string arguments;
          for (const IndexArgument& a : d.arguments) arguments += (arguments.empty() ? "" : ", ") + a.text;
          json entry = item(d.name, kItemFunction, d.text);
          // The argument texts are joined with ", ", e.g. "(a, b[])", and the entry says whether
          // it is a native or a function.
          entry["labelDetails"] = {{"detail", "(" + arguments + ")"},
                                   {"description", d.kind == IndexKind::Native ? "native" : "function"}};
          if (!d.comment.empty()) entry["documentation"] = d.comment;
          offer(d.name, std::move(entry));
          break;
        }
        case IndexKind::Variable:
          offer(d.name, item(d.name, kItemVariable, d.text));
          break;
        case IndexKind::Constant:
          offer(d.name, item(d.name, kItemConstant, d.text));
          break;
        case IndexKind::EnumMember:
          offer(d.name, item(d.name, kItemEnumMember, d.text));
          break;
        case IndexKind::Enum:
          if (tag_position) offer_tag(d.name);
          offer(d.name, item(d.name, kItemEnum, "enumeration"));
          break;
        case IndexKind::Tag:
          if (tag_position) offer_tag(d.name);
          break;
        default:
          break;
      }
    }
    // After "goto": the function's labels.
    if (previous_token(text, word_start) == "goto") {
      // Any Label declaration of the index is offered here; its scope is not consulted.
      for (const IndexDeclaration& d : index.declarations) {
        if (d.kind == IndexKind::Label) offer(d.name, item(d.name, kItemModule, "label"));
      }
    }
  }
  // Keywords come last and are offered even without a compile; a keyword is dropped if a
  // declaration of the same name was given already.
  for (const std::string& word : language_keywords()) offer(word, item(word, kItemKeyword));
  return {{"isIncomplete", false}, {"items", items}};
}

json signature_help_at(const EditorCompile* compile, const std::string& text, std::size_t offset) {
  if (compile == nullptr) return nullptr;
  offset = std::min(offset, text.size());
  // Back to the "(" that is still open, counting the commas of its level.
  int depth = 0;
  int commas = 0;
  std::size_t open = std::string::npos;
  // Looks back at most 4000 characters. Closing brackets raise the depth, so commas in nested
  // calls or indexes are skipped; a ';' or an unmatched '[' or '{' ends the search without a
  // result. For example, "f(a, g(b, c), " yields 2 commas, making the third parameter active.
  for (std::size_t i = offset, steps = 0; i > 0 && steps < 4000; --i, ++steps) {
    const char ch = text[i - 1];
    if (ch == ')' || ch == ']' || ch == '}') {
      ++depth;
    } else if (ch == '(' || ch == '[' || ch == '{') {
      if (depth == 0) {
        if (ch == '(') open = i - 1;
        break;
      }
      --depth;
    } else if (ch == ',' && depth == 0) {
      ++commas;
    } else if (ch == ';') {
      break;
    }
  }
  if (open == std::string::npos) return nullptr;
  // Blanks between the name and '(' are skipped, so "f (" still finds f.
  std::size_t end = open;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::size_t begin = end;
  while (begin > 0 && is_alphanum(text[begin - 1])) --begin;
  const std::string name = text.substr(begin, end - begin);
  if (name.empty()) return nullptr;
  // The first Function or Native declaration with exactly this name answers, and its argument
  // texts become the parameter labels.
  for (const IndexDeclaration& d : compile->index.declarations) {
    if (d.name != name || (d.kind != IndexKind::Function && d.kind != IndexKind::Native)) continue;
    json parameters = json::array();
    for (const IndexArgument& a : d.arguments) parameters.push_back({{"label", a.text}});
    json signature = {{"label", d.text}, {"parameters", parameters}};
    if (!d.comment.empty()) signature["documentation"] = d.comment;
    // For printf(format[], ...) with 3 commas, active becomes 1, the "..." parameter.
    int active = commas;
    // Past the last argument: the variable arguments ("...") stay active.
    if (!d.arguments.empty() && active >= static_cast<int>(d.arguments.size()) && d.arguments.back().text == "...")
      active = static_cast<int>(d.arguments.size()) - 1;
    // The active parameter is set both on the signature and at the top level of the answer.
    signature["activeParameter"] = active;
    return {{"signatures", json::array({signature})}, {"activeSignature", 0}, {"activeParameter", active}};
  }
  return nullptr;
}

}  // namespace tessera::lsp
