/*
 * Answers the editor's navigation requests (definition, references, highlights, rename, hover,
 * symbols, completion, signature help, semantic tokens) from the indexes of the compiles kept per
 * open document URI. place_of turns a request's params into a Place holding the URI, the path, the
 * text and a 1-based line with a byte column. compiles_for then picks the compiles that read that
 * path, with the document's own compile first. Declarations and uses whose ranges hold the place
 * are found in those indexes, and range_of converts their byte columns back into the negotiated
 * position encoding. update and forget keep compiles_ in step with the server; workspace-wide
 * searches also compile the unopened .sma scripts under root_ and cache them in workspace_.
 */
#include "navigation.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tokenizer.h"

namespace tessera::lsp {

namespace {

// The protocol's symbol kinds.
constexpr int kSymbolEnum = 10;
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
constexpr int kSymbolConstant = 14;
constexpr int kSymbolEnumMember = 22;
constexpr int kSymbolTypeParameter = 26;

// A name that starts with a digit, and a lone "_" or "@", are refused even when every character
// passes is_alphanum; "x1" passes, "1x" does not.
bool is_identifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  if (name == "_" || name == "@") return false;
  return std::all_of(name.begin(), name.end(), is_alphanum);
}

// A linear search through the language's keyword list, used both to explain a refused rename and
// to reject a keyword as a new name.
bool is_keyword(const std::string& word) {
  const auto& words = language_keywords();
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The word around a byte column of a line.
std::string word_at(std::string_view line, std::size_t column) {
  // The column is clamped to the line's length, and the scan runs both ways from it. In
  // "foo(bar)", column 5 widens to bytes 4..7 and gives "bar", while column 3, just after "foo",
  // walks back and still gives "foo".
  std::size_t begin = std::min(column, line.size());
  std::size_t end = begin;
  while (begin > 0 && is_alphanum(line[begin - 1])) --begin;
  while (end < line.size() && is_alphanum(line[end])) ++end;
  return std::string(line.substr(begin, end - begin));
}

const std::string& text_document_uri(const json& params) {
  // Both keys must be present and the uri a string; json's at and get_ref throw otherwise, and the
  // reference points into params.
  return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

// Functions and natives share the function kind; variables, parameters, labels and any other kind
// fall back to the variable kind.
int symbol_kind(const IndexDeclaration& d) {
  switch (d.kind) {
    case IndexKind::Function:
    case IndexKind::Native:
      return kSymbolFunction;
    case IndexKind::Constant:
      return kSymbolConstant;
    case IndexKind::EnumMember:
      return kSymbolEnumMember;
    case IndexKind::Enum:
      return kSymbolEnum;
    case IndexKind::Tag:
      return kSymbolTypeParameter;
    default:
      return kSymbolVariable;
  }
}

std::string kind_word(const IndexDeclaration& d) {
  switch (d.kind) {
    case IndexKind::Function:
      return d.is_public ? "public function" : "function";
    case IndexKind::Native:
      return "native function";
    case IndexKind::Variable:
      return d.global ? "global variable" : "local variable";
    case IndexKind::Parameter:
      return "parameter";
    case IndexKind::Constant:
      return "constant";
    case IndexKind::EnumMember:
      return "enumeration member";
    case IndexKind::Enum:
      return "enumeration";
    case IndexKind::Tag:
      return "tag";
    case IndexKind::Label:
      return "label";
  }
  // Reached only for a kind value that none of the cases names.
  return "symbol";
}

// The symbols documentSymbol and workspace/symbol list.
bool is_listed(const IndexDeclaration& d) {
  // Only global declarations that sit in a file are listed: a file index below zero marks one
  // built into the compiler, and tags and labels are left out.
  return d.global && d.kind != IndexKind::Tag && d.kind != IndexKind::Label && d.at.file >= 0;
}

bool under_directory(const std::string& path, const std::string& directory) {
  // The path must be strictly longer and continue with '/'. With directory "/a/include",
  // "/a/include/x.inc" matches, but "/a/includes/x.inc" and "/a/include" itself do not.
  if (directory.empty() || path.size() <= directory.size()) return false;
  return path.compare(0, directory.size(), directory) == 0 && path[directory.size()] == '/';
}

}  // namespace

json Navigation::capabilities() {
  return {{"definitionProvider", true},
          {"declarationProvider", true},
          {"referencesProvider", true},
          {"documentHighlightProvider", true},
          {"renameProvider", true},
          {"hoverProvider", true},
          {"documentSymbolProvider", true},
          {"workspaceSymbolProvider", true},
          {"completionProvider", {{"triggerCharacters", {"#", "<", "\"", ":"}}, {"resolveProvider", false}}},
          {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
          {"semanticTokensProvider", {{"legend", semantic_tokens_legend()}, {"full", true}}}};
}

void Navigation::update(const std::string& uri, std::shared_ptr<const EditorCompile> compile) {
  // Replaces the URI's previous compile; a SymbolRef handed out earlier keeps its own shared_ptr
  // to the old one.
  compiles_[uri] = std::move(compile);
}

void Navigation::forget(const std::string& uri) {
  compiles_.erase(uri);
}

// An open document keeps the URI the editor gave it, which can differ in form from what
// path_to_uri builds from the same path; files nobody opened get the built URI.
std::string Navigation::uri_of(const std::string& path) const {
  for (const auto& [uri, document] : documents_.all()) {
    if (document.path == path) return uri;
  }
  return path_to_uri(path);
}

// The include directory beside the executable, normalised so that under_directory compares it in
// the same form as the paths the compiles record.
std::string Navigation::default_include_directory() const {
  const std::filesystem::path program(settings_.executable_path);
  return (program.parent_path() / "include").lexically_normal().string();
}

// An open document is read from the editor's buffer. Otherwise a file URI is accepted only when
// some compile read that file, and its text is taken from the first such compile in URI order; any
// other URI is an invalid-params error.
Navigation::Place Navigation::place_of(const json& params) const {
  Place place;
  place.uri = text_document_uri(params);
  const Document* document = documents_.find(place.uri);
  if (document != nullptr) {
    place.path = document->path;
    place.text = document->text;
  } else {
    const std::optional<std::string> path = uri_to_path(place.uri);
    if (!path) throw RpcError{error_code::kInvalidParams, "not a file URI: " + place.uri};
    place.path = *path;
    bool known = false;
    for (const auto& [uri, compile] : compiles_) {
      auto text = compile->texts.find(place.path);
      if (text != compile->texts.end()) {
        place.text = text->second;
        known = true;
        break;
      }
    }
    if (!known) throw RpcError{error_code::kInvalidParams, "the document is not open: " + place.uri};
  }
  // Without a position, line and column keep their defaults; document symbols and semantic tokens
  // send none.
  if (params.contains("position")) {
    const json& position = params.at("position");
    const long long line = integer_of(position.at("line"));
    const long long character = integer_of(position.at("character"));
    const std::vector<std::string_view> lines = split_lines(place.text);
    if (line >= 0 && static_cast<std::size_t>(line) < lines.size()) {
      const std::string_view text = lines[static_cast<std::size_t>(line)];
      place.line = static_cast<int>(line) + 1;
      place.column = static_cast<int>(
          encoding_ == PositionEncoding::Utf8
              ? static_cast<std::size_t>(std::clamp<long long>(character, 0, static_cast<long long>(text.size())))
              : byte_offset_in_line(text, character));
    } else {
      // A negative line goes to the first line, and a line past the end goes to one past the last
      // line, where no range of the text lies.
      place.line = line < 0 ? 1 : static_cast<int>(lines.size()) + 1;  // nothing is there
    }
  }
  return place;
}

// The document's own compile comes first, so symbol_at and the single-compile requests prefer it.
// After it come, in URI order, the other compiles whose paths include this file, such as those of
// documents that include it.
std::vector<std::shared_ptr<const EditorCompile>> Navigation::compiles_for(const Place& place) const {
  std::vector<std::shared_ptr<const EditorCompile>> found;
  auto own = compiles_.find(place.uri);
  if (own != compiles_.end()) found.push_back(own->second);
  for (const auto& [uri, compile] : compiles_) {
    if (uri == place.uri) continue;
    if (std::find(compile->paths.begin(), compile->paths.end(), place.path) != compile->paths.end())
      found.push_back(compile);
  }
  return found;
}

// Declarations are searched before uses, compile by compile, and the first hit wins. Both ends of
// a range count, so with start 4 and end 7 every column from 4 to 7 hits, including the one just
// after the name.
SymbolRef Navigation::symbol_at(const Place& place) const {
  for (const auto& compile : compiles_for(place)) {
    const SourceIndex& index = compile->index;
    const auto in_file = [&](const IndexRange& r) {
      return r.file >= 0 && static_cast<std::size_t>(r.file) < compile->paths.size() &&
             r.line == place.line && place.column >= r.start && place.column <= r.end &&
             compile->paths[static_cast<std::size_t>(r.file)] == place.path;
    };
    for (std::size_t i = 0; i < index.declarations.size(); ++i) {
      if (in_file(index.declarations[i].at)) return {compile, static_cast<int>(i)};
    }
    for (const IndexUse& use : index.uses) {
      if (in_file(use.at)) return {compile, use.declaration};
    }
  }
  return {};
}

// Matches on the line alone: anywhere on an #include line counts.
const IndexInclude* Navigation::include_at(const EditorCompile& compile, const Place& place) const {
  for (const IndexInclude& include : compile.index.includes) {
    const IndexRange& r = include.at;
    if (r.file >= 0 && static_cast<std::size_t>(r.file) < compile.paths.size() && r.line == place.line &&
        compile.paths[static_cast<std::size_t>(r.file)] == place.path)
      return &include;
  }
  return nullptr;
}

// Byte columns are turned into characters of the encoding using the line's text from the compile.
// When the file or line is not found, the line text stays empty and the columns are converted
// against it; the line is kept at 0 or more.
json Navigation::range_of(const EditorCompile& compile, const IndexRange& range) const {
  std::string_view line_text;
  if (range.file >= 0 && static_cast<std::size_t>(range.file) < compile.paths.size()) {
    auto text = compile.texts.find(compile.paths[static_cast<std::size_t>(range.file)]);
    if (text != compile.texts.end()) {
      const std::vector<std::string_view> lines = split_lines(text->second);
      if (range.line >= 1 && static_cast<std::size_t>(range.line) <= lines.size())
        line_text = lines[static_cast<std::size_t>(range.line - 1)];
    }
  }
  const int line = std::max(range.line - 1, 0);
  const int start = character_count(line_text, static_cast<std::size_t>(range.start), encoding_);
  const int end = character_count(line_text, static_cast<std::size_t>(range.end), encoding_);
  return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

// Callers pass ranges whose file index lies inside compile.paths, since it is used here without a
// check.
json Navigation::location_of(const EditorCompile& compile, const IndexRange& range) const {
  return {{"uri", uri_of(compile.paths[static_cast<std::size_t>(range.file)])},
          {"range", range_of(compile, range)}};
}

// An include line takes priority: the answer is the start of the included file, from the first
// compile that resolved it. Otherwise, when declaration_only is not set, the last use marked as
// defining the symbol replaces its declaration as the target.
json Navigation::definition(const json& params, bool declaration_only) {
  const Place place = place_of(params);
  for (const auto& compile : compiles_for(place)) {
    if (const IndexInclude* include = include_at(*compile, place); include != nullptr && include->file >= 0) {
      const json start = {{"line", 0}, {"character", 0}};
      return json::array({{{"uri", uri_of(compile->paths[static_cast<std::size_t>(include->file)])},
                           {"range", {{"start", start}, {"end", start}}}}});
    }
  }
  const SymbolRef symbol = symbol_at(place);
  if (!symbol.compile) return nullptr;
  const IndexDeclaration& d = symbol.compile->index.declarations[static_cast<std::size_t>(symbol.declaration)];
  // A declaration built into the compiler has no place to jump to.
  if (d.at.file < 0) return nullptr;
  IndexRange target = d.at;
  // A function declared forward is defined where its body is.
  if (!declaration_only) {
    for (const IndexUse& use : symbol.compile->index.uses) {
      if (use.defines && use.declaration == symbol.declaration) target = use.at;
    }
  }
  return json::array({location_of(*symbol.compile, target)});
}

// The open documents' compiles come first. With a workspace root set, every .sma file below it
// that is not open is added too, compiled once against the editor's buffers and then reused from
// workspace_ by path.
std::vector<std::shared_ptr<const EditorCompile>> Navigation::workspace_compiles() {
  std::vector<std::shared_ptr<const EditorCompile>> found;
  for (const auto& [uri, compile] : compiles_) found.push_back(compile);
  if (root_.empty()) return found;
  std::set<std::string> open;
  for (const auto& [uri, document] : documents_.all()) open.insert(document.path);
  std::map<std::string, std::string> buffers;
  for (const auto& [uri, document] : documents_.all()) buffers[document.path] = document.text;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root_, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  std::size_t scripts = 0;
  std::size_t entries = 0;
  // A folder of thousands of scripts, or a whole disk opened as the workspace, is searched no further.
  for (; !ec && it != std::filesystem::recursive_directory_iterator() && ++entries < 50000; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->path().extension() != ".sma") continue;
    // The 1001st script ends the walk, so at most 1000 scripts are compiled or taken from the
    // cache.
    if (++scripts > 1000) break;
    const std::string path = it->path().lexically_normal().string();
    if (open.count(path)) continue;
    auto cached = workspace_.find(path);
    if (cached == workspace_.end()) {
      // The open documents' buffers are passed so that a script including an open file reads its
      // unsaved text.
      auto compile = std::make_shared<EditorCompile>(compile_for_editor(path, buffers, settings_));
      cached = workspace_.emplace(path, std::move(compile)).first;
    }
    found.push_back(cached->second);
  }
  return found;
}

// Collects the symbol's ranges grouped by URI. With include_declaration set, the result holds the
// declaration and the defining uses as well as the plain uses; without it, only the uses that do
// not define.
std::map<std::string, std::vector<json>> Navigation::occurrences(const SymbolRef& symbol, bool include_declaration,
                                                                 bool whole_workspace) {
  const IndexDeclaration& d = symbol.compile->index.declarations[static_cast<std::size_t>(symbol.declaration)];
  const std::string declared_in =
      d.at.file >= 0 ? symbol.compile->paths[static_cast<std::size_t>(d.at.file)] : std::string();
  std::map<std::string, std::vector<json>> found;
  // A range is counted once by URI, line and start column, even when several compiles report it.
  std::set<std::string> seen;  // "uri line:start", so that a file two compiles read counts once
  const auto add = [&](const EditorCompile& compile, const IndexRange& r) {
    if (r.file < 0) return;
    const std::string uri = uri_of(compile.paths[static_cast<std::size_t>(r.file)]);
    if (!seen.insert(uri + " " + std::to_string(r.line) + ":" + std::to_string(r.start)).second) return;
    found[uri].push_back(range_of(compile, r));
  };
  const auto collect = [&](const EditorCompile& compile, int declaration) {
    if (include_declaration) add(compile, compile.index.declarations[static_cast<std::size_t>(declaration)].at);
    for (const IndexUse& use : compile.index.uses) {
      if (use.declaration == declaration && (include_declaration || !use.defines)) add(compile, use.at);
    }
  };
  collect(*symbol.compile, symbol.declaration);
  // Only a global declared in a file is searched for in other compiles; locals and built-ins stay
  // within their own compile.
  if (!whole_workspace || !d.global || declared_in.empty()) return found;
  // The same declaration in another compile: the same file, line and column.
  for (const auto& compile : workspace_compiles()) {
    if (compile == symbol.compile) continue;
    const auto& decls = compile->index.declarations;
    for (std::size_t i = 0; i < decls.size(); ++i) {
      const IndexDeclaration& other = decls[i];
      // Different compiles number declarations independently, so the same global is recognised by
      // its name, its line, its start column and the path of its file.
      if (other.at.file < 0 || other.name != d.name || other.at.line != d.at.line ||
          other.at.start != d.at.start || compile->paths[static_cast<std::size_t>(other.at.file)] != declared_in)
        continue;
      collect(*compile, static_cast<int>(i));
    }
  }
  return found;
}

json Navigation::references(const json& params) {
  const Place place = place_of(params);
  const SymbolRef symbol = symbol_at(place);
  if (!symbol.compile) return nullptr;
  bool include_declaration = false;
  // includeDeclaration defaults to false when the context is missing or is not an object.
  if (params.contains("context") && params["context"].is_object())
    include_declaration = params["context"].value("includeDeclaration", false);
  json list = json::array();
  for (auto& [uri, ranges] : occurrences(symbol, include_declaration, true)) {
    for (json& range : ranges) list.push_back({{"uri", uri}, {"range", std::move(range)}});
  }
  return list;
}

// Only this document's ranges are shown, the declaration included, each with highlight kind 1, the
// protocol's plain text kind.
json Navigation::document_highlight(const json& params) {
  const Place place = place_of(params);
  const SymbolRef symbol = symbol_at(place);
  if (!symbol.compile) return nullptr;
  json list = json::array();
  const std::string uri = uri_of(place.path);
  auto found = occurrences(symbol, true, false);
  for (json& range : found[uri]) list.push_back({{"range", std::move(range)}, {"kind", 1}});
  return list;
}

// The refusals are checked in order: no symbol at the place, a native function, a built-in, a
// declaration in the default include directory, and then an invalid or keyword new name. Only
// after these does every occurrence across the workspace, declaration included, get an edit.
json Navigation::rename(const json& params) {
  const Place place = place_of(params);
  const std::string new_name = params.at("newName").get<std::string>();
  const SymbolRef symbol = symbol_at(place);
  if (!symbol.compile) {
    const std::vector<std::string_view> lines = split_lines(place.text);
    const std::string word =
        static_cast<std::size_t>(place.line - 1) < lines.size()
            ? word_at(lines[static_cast<std::size_t>(place.line - 1)], static_cast<std::size_t>(place.column))
            : std::string();
    if (is_keyword(word)) throw RpcError{error_code::kInvalidRequest, "\"" + word + "\" is a keyword: it cannot be renamed"};
    throw RpcError{error_code::kInvalidRequest, "there is no symbol to rename here"};
  }
  const IndexDeclaration& d = symbol.compile->index.declarations[static_cast<std::size_t>(symbol.declaration)];
  if (d.kind == IndexKind::Native)
    throw RpcError{error_code::kInvalidRequest,
                   "\"" + d.name + "\" is a native function: the host knows it by this name"};
  if (d.at.file < 0) throw RpcError{error_code::kInvalidRequest, "\"" + d.name + "\" is built into the compiler"};
  const std::string& declared_in = symbol.compile->paths[static_cast<std::size_t>(d.at.file)];
  if (under_directory(declared_in, default_include_directory()))
    throw RpcError{error_code::kInvalidRequest,
                   "\"" + d.name + "\" is declared in the default include directory (" + declared_in + ")"};
  if (!is_identifier(new_name) || is_keyword(new_name))
    throw RpcError{error_code::kInvalidParams, "\"" + new_name + "\" is not a valid name"};
  json changes = json::object();
  for (auto& [uri, ranges] : occurrences(symbol, true, true)) {
    json edits = json::array();
    for (json& range : ranges) edits.push_back({{"range", std::move(range)}, {"newText", new_name}});
    changes[uri] = std::move(edits);
  }
  return {{"changes", std::move(changes)}};
}

// The hover shows a code block of the declaration's text, or its name when that text is empty,
// then its kind word. After that come the tag (except for enumerations and tags), the dimensions,
// file name:line when it sits in a file, and its comment. Dimensions {3, 0} give " [3] []": an
// unknown length leaves its brackets empty.
json Navigation::hover(const json& params) {
  const Place place = place_of(params);
  const SymbolRef symbol = symbol_at(place);
  if (!symbol.compile) return nullptr;
  const EditorCompile& compile = *symbol.compile;
  const IndexDeclaration& d = compile.index.declarations[static_cast<std::size_t>(symbol.declaration)];
  std::string text = "```tessera\n" + (d.text.empty() ? d.name : d.text) + "\n```\n" + kind_word(d);
  if (!d.tag.empty() && d.kind != IndexKind::Enum && d.kind != IndexKind::Tag) text += ", tag " + d.tag;
  if (!d.dimensions.empty()) {
    text += ", dimensions";
    for (const cell length : d.dimensions) text += " [" + (length > 0 ? std::to_string(length) : std::string()) + "]";
  }
  if (d.at.file >= 0) {
    const std::filesystem::path path(compile.paths[static_cast<std::size_t>(d.at.file)]);
    text += " — " + path.filename().string() + ":" + std::to_string(d.at.line);
  }
  if (!d.comment.empty()) text += "\n\n" + d.comment;
  return {{"contents", {{"kind", "markdown"}, {"value", text}}}};
}

// Only the first compile is used, which is the document's own when it has one.
json Navigation::document_symbols(const json& params) {
  const Place place = place_of(params);
  json list = json::array();
  const std::vector<std::shared_ptr<const EditorCompile>> compiles = compiles_for(place);
  if (compiles.empty()) return list;
  const EditorCompile& compile = *compiles.front();
  const auto& decls = compile.index.declarations;
  std::map<int, std::size_t> enum_entry;  // enumeration declaration to its entry in the list
  std::set<std::string> seen;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const IndexDeclaration& d = decls[i];
    if (!is_listed(d) || compile.paths[static_cast<std::size_t>(d.at.file)] != place.path) continue;
    // Two declarations at the same line and column are listed once.
    if (!seen.insert(std::to_string(d.at.line) + ":" + std::to_string(d.at.start)).second) continue;
    const json selection = range_of(compile, d.at);
    json range = selection;
    // For a declaration with a body, the range runs from column 0 of its line to the end of the
    // body's last line; 1 << 20 is a column far past any line's end.
    if (d.body_end_line > d.at.line) {
      IndexRange whole = d.at;
      whole.line = d.body_end_line;
      range["start"]["character"] = 0;
      range["end"] = range_of(compile, {whole.file, whole.line, 0, 1 << 20})["end"];
    }
    json entry = {{"name", d.name},
                  {"kind", symbol_kind(d)},
                  {"detail", d.kind == IndexKind::Native ? "native" : d.is_public ? "public" : d.text},
                  {"range", range},
                  {"selectionRange", selection}};
    // An enumeration member with an owner is not listed at the top level; it is added as a child
    // when its enumeration's entry is built.
    if (d.kind == IndexKind::EnumMember && d.owner >= 0) {
      // Members come before their enumeration: kept aside until it is listed.
      continue;
    }
    if (d.kind == IndexKind::Enum) {
      entry["children"] = json::array();
      for (std::size_t k = 0; k < decls.size(); ++k) {
        if (decls[k].kind != IndexKind::EnumMember || decls[k].owner != static_cast<int>(i)) continue;
        const json member = range_of(compile, decls[k].at);
        entry["children"].push_back(
            {{"name", decls[k].name}, {"kind", kSymbolEnumMember}, {"range", member}, {"selectionRange", member}});
      }
      enum_entry[static_cast<int>(i)] = list.size();
    }
    list.push_back(std::move(entry));
  }
  return list;
}

// Names match the query case-insensitively as substrings, and an empty query lists every listed
// declaration. A declaration several compiles share is listed once, by path, line and column.
json Navigation::workspace_symbols(const json& params) {
  std::string query = params.value("query", "");
  std::transform(query.begin(), query.end(), query.begin(), [](unsigned char ch) { return std::tolower(ch); });
  json list = json::array();
  std::set<std::string> seen;
  for (const auto& compile : workspace_compiles()) {
    for (const IndexDeclaration& d : compile->index.declarations) {
      if (!is_listed(d)) continue;
      std::string name = d.name;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (!query.empty() && name.find(query) == std::string::npos) continue;
      const std::string& path = compile->paths[static_cast<std::size_t>(d.at.file)];
      if (!seen.insert(path + ":" + std::to_string(d.at.line) + ":" + std::to_string(d.at.start)).second) continue;
      list.push_back({{"name", d.name}, {"kind", symbol_kind(d)}, {"location", location_of(*compile, d.at)}});
    }
  }
  return list;
}

// The byte offset of the place in its text; the end of the text for a line past its end.
std::size_t Navigation::offset_of(const Place& place) {
  const std::vector<std::string_view> lines = split_lines(place.text);
  if (static_cast<std::size_t>(place.line - 1) >= lines.size()) return place.text.size();
  return static_cast<std::size_t>(lines[static_cast<std::size_t>(place.line - 1)].data() - place.text.data()) +
         static_cast<std::size_t>(place.column);
}

// Include directories are searched in this order: the default one beside the executable, then the
// configured include paths, then the document's own directory. When no compile has read the
// document, complete gets a null compile.
json Navigation::completion(const json& params) {
  const Place place = place_of(params);
  const std::vector<std::shared_ptr<const EditorCompile>> compiles = compiles_for(place);
  const std::size_t offset = offset_of(place);
  std::vector<std::string> directories = settings_.include_paths;
  directories.insert(directories.begin(), default_include_directory());
  directories.push_back(std::filesystem::path(place.path).parent_path().string());
  return complete(compiles.empty() ? nullptr : compiles.front().get(), place.text, offset, place.line, place.column,
                  place.path, directories);
}

json Navigation::signature_help(const json& params) {
  const Place place = place_of(params);
  const std::vector<std::shared_ptr<const EditorCompile>> compiles = compiles_for(place);
  const std::size_t offset = offset_of(place);
  // With no compile for the document, signature_help_at gets a null compile and works from the
  // text and offset.
  return signature_help_at(compiles.empty() ? nullptr : compiles.front().get(), place.text, offset);
}

json Navigation::semantic_tokens(const json& params) {
  const Place place = place_of(params);
  const std::vector<std::shared_ptr<const EditorCompile>> compiles = compiles_for(place);
  // With no compile for the document, an empty token list is returned.
  if (compiles.empty()) return {{"data", json::array()}};
  return semantic_tokens_of(*compiles.front(), place.path, encoding_);
}

}  // namespace tessera::lsp
