/*
 * Builds, for each pass, an index of declarations, uses, includes and nested scopes from calls the
 * parser makes as it reads. note_name keeps the newest name tokens in a ring, so a later declare
 * or use can find where the name stood, and by_symbol_ maps each symbol to its declaration. A use
 * met before its declaration waits in pending_ until declare resolves it, and local ones are
 * dropped when the outermost scope closes. begin_pass must come before these calls; describe then
 * rereads each file's text to attach the comment above each declaration and its header or line.
 */
#include "source_index.h"

#include "context.h"

namespace tessera {

namespace {

// Locals, local statics and labels belong to one function: this decides d.global and which pending
// uses die at a function's end.
bool is_local(const Symbol* sym) {
  return sym->vclass == sLOCAL || sym->vclass == sLOCALSTATIC || sym->ident == iLABEL;
}

// Tags are compared with the PUBLICTAG and STRONGTAG bits masked out, so a tag flagged either way
// finds its entry; tag 0 and an unlisted tag give an empty name.
std::string tag_name(Compilation& c, int tag) {
  if (tag == 0) return {};
  for (ConstEntry* e = c.tags.tag_list.first(); e != nullptr; e = e->next) {
    if ((e->value & ~(PUBLICTAG | STRONGTAG)) == (tag & ~(PUBLICTAG | STRONGTAG))) return e->name;
  }
  return {};
}

bool before(int line_a, int column_a, int line_b, int column_b) {
  return line_a < line_b || (line_a == line_b && column_a < column_b);
}

}  // namespace

// A scope not closed yet (last_line 0) reaches to the end of its file; otherwise both ends count
// as inside.
bool IndexScope::contains(int file_, int line, int column) const {
  if (file_ != file || before(line, column, first_line, first_column)) return false;
  return last_line == 0 || !before(last_line, last_column, line, column);
}

void SourceIndex::begin_pass(Compilation& c) {
  files.assign(1, c.current_source_name);
  declarations.clear();
  uses.clear();
  includes.clear();
  scopes.clear();
  // Slots start with file -1; find_name stops at the first such slot, so it never reads names of
  // an earlier pass.
  recent_.assign(kRecentNames, Name{-1, 0, 0, 0, {}});
  recent_next_ = 0;
  by_symbol_.clear();
  pending_.clear();
  tags_.clear();
  open_scopes_.clear();
  header_parameters_.clear();
  current_function_ = -1;
}

// The results stay; only the lookup state goes, uses still pending are dropped, and note_name does
// nothing until the next begin_pass.
void SourceIndex::end_pass() {
  pending_.clear();
  by_symbol_.clear();
  recent_.clear();
}

void SourceIndex::enter_file(int number, const std::string& name) {
  if (number < 0) return;
  // File numbers may arrive out of order: the table grows to fit, and gaps stay empty names.
  if (files.size() <= static_cast<std::size_t>(number)) files.resize(static_cast<std::size_t>(number) + 1);
  files[static_cast<std::size_t>(number)] = name;
}

void SourceIndex::note_name(int file, int line, int start, std::string_view text) {
  if (recent_.empty()) return;
  Name& slot = recent_[recent_next_];
  // Once the ring is full the oldest slot is overwritten, so only the last kRecentNames names can
  // be found.
  recent_next_ = (recent_next_ + 1) % recent_.size();
  slot.file = file;
  slot.line = line;
  slot.start = start;
  slot.end = start + static_cast<int>(text.size());
  slot.text.assign(text);
}

IndexRange SourceIndex::current_token(Compilation& c, std::size_t length) const {
  const Tokenizer& t = c.tokenizer;
  // A negative token_line means no token position is known: the range is the current line with
  // zero width.
  if (t.token_line < 0) return {c.file_number, c.current_line, 0, 0};
  return {t.token_file, t.token_line, t.token_start, t.token_start + static_cast<int>(length)};
}

// The newest name token of this text in the file being read; the current token when there is none.
IndexRange SourceIndex::find_name(Compilation& c, std::string_view name) const {
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    // Walks from the newest slot back: with recent_next_ 3 the order is slots 2, 1, 0, then the
    // ring's last slot.
    const Name& n = recent_[(recent_next_ + recent_.size() - 1 - i) % recent_.size()];
    if (n.file < 0) break;
    if (n.file == c.file_number && n.text == name) return {n.file, n.line, n.start, n.end};
  }
  return current_token(c, name.size());
}

int SourceIndex::add_declaration(Compilation& c, const Symbol* sym, IndexKind kind, IndexRange at) {
  IndexDeclaration d;
  d.name = sym->name;
  d.kind = kind;
  d.at = at;
  // Parameters are never global, whatever class their symbol has.
  d.global = !is_local(sym) && kind != IndexKind::Parameter;
  d.is_public = (sym->usage & uEXPORT) != 0;
  d.is_stock = (sym->usage & uSTOCKED) != 0;
  d.is_static = sym->vclass == sLOCALSTATIC || sym->file_scope >= 0;
  d.is_const = (sym->usage & uREADONLY) != 0 && (kind == IndexKind::Variable || kind == IndexKind::Parameter);
  d.tag = tag_name(c, sym->tag);
  if (sym->ident == iARRAY || sym->ident == iREFARRAY) {
    // Follows sub-array symbols level by level, at most sDIMEN_MAX, so a two-dimensional array
    // records two lengths, outer first.
    for (const Symbol* dim = sym; dim != nullptr && d.dimensions.size() < sDIMEN_MAX;
         dim = dim->dim.array.level > 0 ? c.symbols.find_subarray(dim) : nullptr) {
      d.dimensions.push_back(dim->dim.array.length);
    }
  }
  // Locals take the innermost open scope; labels get none and stay function-wide.
  if (!d.global && kind != IndexKind::Label && !open_scopes_.empty()) d.scope = open_scopes_.back();
  if (kind == IndexKind::Parameter) d.owner = current_function_;
  const int id = static_cast<int>(declarations.size());
  declarations.push_back(std::move(d));
  return id;
}

bool SourceIndex::still_valid(int declaration, const Symbol* sym) const {
  const IndexDeclaration& d = declarations[static_cast<std::size_t>(declaration)];
  // A by_symbol_ entry counts only while the symbol still has the declaration's name and locality;
  // otherwise the symbol is declared anew.
  return d.name == sym->name && d.global == !is_local(sym);
}

void SourceIndex::declare(Compilation& c, const Symbol* sym, IndexKind kind) {
  if (sym == nullptr || sym->name.empty()) return;
  const IndexRange at = find_name(c, sym->name);
  // A function declared forward and then defined: the definition is a use that defines it.
  if (kind == IndexKind::Function || kind == IndexKind::Native) {
    auto known = by_symbol_.find(sym);
    if (known != by_symbol_.end() && still_valid(known->second, sym)) {
      uses.push_back({known->second, at, true});
      // The parameters that follow belong to the declaration already indexed, not to a new one.
      current_function_ = known->second;
      header_parameters_.clear();
      return;
    }
  }
  // A label is declared where it is placed; a goto before that is a use met first.
  if (kind == IndexKind::Label) {
    auto known = by_symbol_.find(sym);
    if (known != by_symbol_.end() && still_valid(known->second, sym)) return;
  }
  const int id = add_declaration(c, sym, kind, at);
  // A later declaration of the same symbol replaces the mapping, so later uses go to it.
  by_symbol_[sym] = id;
  if (kind == IndexKind::Function || kind == IndexKind::Native) {
    current_function_ = id;
    header_parameters_.clear();
  }
  if (kind == IndexKind::Parameter) header_parameters_.push_back(id);
  if (kind == IndexKind::Enum) {
    tags_[sym->name] = id;
    // Enum members are declared before their enum: walking back from the entry before it, each
    // EnumMember without an owner is claimed, stopping at the first other entry; the i-- > 0 test
    // starts at size-2 and ends after index 0.
    for (auto i = declarations.size() - 1; i-- > 0;) {
      IndexDeclaration& member = declarations[i];
      if (member.kind != IndexKind::EnumMember || member.owner >= 0) break;
      member.owner = id;
    }
  }
  // Uses recorded before this declaration now point at it, as non-defining uses.
  auto waiting = pending_.find(sym);
  if (waiting != pending_.end()) {
    for (const IndexRange& r : waiting->second) uses.push_back({id, r, false});
    pending_.erase(waiting);
  }
}

void SourceIndex::declare_named(Compilation& c, const std::string& name, IndexKind kind) {
  // A local of the name wins over a global; only constants are declared this way.
  const Symbol* sym = c.symbols.findloc(name);
  if (sym == nullptr) sym = c.symbols.findglb(name);
  if (sym != nullptr && sym->ident == iCONSTEXPR) declare(c, sym, kind);
}

// A header that ends without a body gives its parameters no scope.
void SourceIndex::end_header() {
  header_parameters_.clear();
}

void SourceIndex::use(Compilation& c, const Symbol* sym) {
  if (sym == nullptr || sym->name.empty()) return;
  // When the current token is the name itself its exact range is taken; otherwise the ring of
  // recent names is searched.
  const IndexRange at =
      c.tokenizer.token_text == sym->name ? current_token(c, sym->name.size()) : find_name(c, sym->name);
  auto known = by_symbol_.find(sym);
  if (known != by_symbol_.end() && still_valid(known->second, sym)) {
    uses.push_back({known->second, at, false});
  } else {
    // The use of an unknown or stale symbol waits for its declaration.
    pending_[sym].push_back(at);
  }
}

void SourceIndex::use_tag(Compilation& c, const std::string& name) {
  if (name.empty()) return;
  const IndexRange at = current_token(c, name.size());
  auto known = tags_.find(name);
  if (known != tags_.end()) {
    uses.push_back({known->second, at, false});
    return;
  }
  // The first mention of an unknown tag becomes a Tag declaration and later mentions are uses of
  // it; an enum of that name declared afterwards takes over the tags_ entry.
  IndexDeclaration d;
  d.name = name;
  d.kind = IndexKind::Tag;
  d.at = at;
  tags_[name] = static_cast<int>(declarations.size());
  declarations.push_back(std::move(d));
}

void SourceIndex::open_scope(Compilation& c) {
  const Tokenizer& t = c.tokenizer;
  IndexScope s;
  s.file = t.token_file;
  s.first_line = t.token_line;
  s.first_column = t.token_start;
  s.parent = open_scopes_.empty() ? -1 : open_scopes_.back();
  const int id = static_cast<int>(scopes.size());
  scopes.push_back(s);
  open_scopes_.push_back(id);
  // A function's arguments are known in its body.
  for (const int p : header_parameters_) declarations[static_cast<std::size_t>(p)].scope = id;
  header_parameters_.clear();
}

void SourceIndex::close_scope(Compilation& c) {
  if (open_scopes_.empty()) return;
  const Tokenizer& t = c.tokenizer;
  IndexScope& s = scopes[static_cast<std::size_t>(open_scopes_.back())];
  open_scopes_.pop_back();
  // With no token line, the scope ends at the reader's current line, column 0; last_line is never
  // before first_line.
  s.last_line = t.token_line > 0 ? t.token_line : c.current_line;
  s.last_column = t.token_line > 0 ? t.token_end : 0;
  if (s.last_line < s.first_line) s.last_line = s.first_line;
  // Only closing the outermost scope ends a function.
  if (!open_scopes_.empty()) return;
  // The function's body ends: its labels and locals are gone.
  if (current_function_ >= 0) declarations[static_cast<std::size_t>(current_function_)].body_end_line = s.last_line;
  current_function_ = -1;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Local uses never declared are dropped; global ones keep waiting for a later declaration.
    it = is_local(it->first) ? pending_.erase(it) : std::next(it);
  }
}

void SourceIndex::include(int file, int line, int start, int end, int opened) {
  includes.push_back({{file, line, start, end}, opened});
}

// ---- describe: what the text says about each declaration.

namespace {

// \n, \r and \r\n each count as one break, and the last line is kept even when empty: "a\n" gives
// two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The comment right above a line: "//" lines, or a "/* */" block whose end is on the line above.
std::string comment_above(const std::vector<std::string_view>& lines, int line) {
  int i = line - 2;  // the line above, counted from 0
  if (i < 0 || static_cast<std::size_t>(i) >= lines.size()) return {};
  std::vector<std::string> parts;
  std::string_view above = trim(lines[static_cast<std::size_t>(i)]);
  // A run of // lines is gathered upward, slashes and edge blanks stripped, until a line that does
  // not start with //.
  if (above.size() >= 2 && above.substr(0, 2) == "//") {
    for (; i >= 0; --i) {
      std::string_view l = trim(lines[static_cast<std::size_t>(i)]);
      if (l.size() < 2 || l.substr(0, 2) != "//") break;
      l.remove_prefix(2);
      while (!l.empty() && l.front() == '/') l.remove_prefix(1);
      parts.insert(parts.begin(), std::string(trim(l)));
    }
  } else if (above.size() >= 2 && above.substr(above.size() - 2) == "*/") {
    for (; i >= 0; --i) {
      std::string_view l = trim(lines[static_cast<std::size_t>(i)]);
      const bool first = l.find("/*") != std::string_view::npos;
      if (first) l.remove_prefix(l.find("/*") + 2);
      if (l.size() >= 2 && l.substr(l.size() - 2) == "*/") l.remove_suffix(2);
      l = trim(l);
      while (!l.empty() && l.front() == '*') l.remove_prefix(1);
      parts.insert(parts.begin(), std::string(trim(l)));
      if (first) break;
    }
    while (!parts.empty() && parts.front().empty()) parts.erase(parts.begin());
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '\n';
    out += p;
  }
  return out;
}

// The text from `from` (line, column, counted from 0) on, over lines, to where `stop` says.
struct Cursor {
  const std::vector<std::string_view>& lines;
  std::size_t line;
  std::size_t column;
  bool at_end() const { return line >= lines.size(); }
  // Past the end of a line's text get reports a line end, so a header over several lines reads as
  // one stream.
  char get() const { return column < lines[line].size() ? lines[line][column] : '\n'; }
  void advance() {
    if (column < lines[line].size()) {
      ++column;
    } else {
      ++line;
      column = 0;
    }
  }
};

// A function's header from its line's start to the ")" closing its arguments; the arguments split at the
// commas outside brackets.
void describe_function(IndexDeclaration& d, const std::vector<std::string_view>& lines) {
  // head is the text before the name on its line, such as a tag or storage word.
  const std::size_t line = static_cast<std::size_t>(d.at.line - 1);
  std::string head(trim(lines[line].substr(0, static_cast<std::size_t>(d.at.start))));
  Cursor cur{lines, line, static_cast<std::size_t>(d.at.end)};
  std::string rest;
  int depth = 0;
  std::string argument;
  bool in_string = false;
  bool started = false;
  // At most 4096 characters are scanned, so an unclosed header cannot run to the end of the file.
  for (std::size_t steps = 0; !cur.at_end() && steps < 4096; ++steps, cur.advance()) {
    const char ch = cur.get();
    rest += ch == '\n' ? ' ' : ch;
    if (in_string) {
      if (ch == '"' || ch == '\'') in_string = false;
      if (started && depth >= 1) argument += ch;
      continue;
    }
    if (ch == '"' || ch == '\'') in_string = true;
    if (ch == '(' || ch == '[' || ch == '{') {
      // The first ( opens the argument list and belongs to no argument; deeper brackets stay in
      // the argument text, and only commas at depth 1 split.
      if (ch == '(' && depth == 0 && !started) {
        started = true;
        ++depth;
        continue;
      }
      ++depth;
    } else if (ch == ')' || ch == ']' || ch == '}') {
      --depth;
      if (depth == 0 && started) {
        if (!trim(argument).empty()) d.arguments.push_back({{}, std::string(trim(argument)), false});
        break;
      }
    } else if (ch == ',' && depth == 1 && started) {
      d.arguments.push_back({{}, std::string(trim(argument)), false});
      argument.clear();
      continue;
    } else if (ch == '\n' && started) {
      argument += ' ';
      continue;
    }
    if (started && depth >= 1) argument += ch;
    // Anything but blanks before the first ( means the name is not followed by an argument list.
    if (!started && ch != ' ' && ch != '\t' && ch != '\n') break;  // not a header after all
  }
  // For head "stock" and the lines "foo(a," and " b)" the text becomes "stock foo(a, b)" once the
  // blank runs collapse.
  d.text = head + (head.empty() ? "" : " ") + d.name + rest;
  // Collapse runs of blanks left by line ends.
  std::string collapsed;
  for (char ch : d.text) {
    if ((ch == ' ' || ch == '\t') && !collapsed.empty() && collapsed.back() == ' ') continue;
    collapsed += ch == '\t' ? ' ' : ch;
  }
  d.text = collapsed;
  for (IndexArgument& a : d.arguments) {
    // For "Float:x[3] = 1.0" has_default is set and the name is x: the tag before it and the
    // dimensions after it are cut away.
    const std::size_t equals = a.text.find('=');
    a.has_default = equals != std::string::npos;
    std::string_view left = trim(std::string_view(a.text).substr(0, equals));
    // The name: the last name before the default, dimensions and the tag left aside.
    const std::size_t bracket = left.find('[');
    if (bracket != std::string_view::npos) left = trim(left.substr(0, bracket));
    std::size_t begin = left.size();
    while (begin > 0 && (is_alphanum(left[begin - 1]))) --begin;
    a.name = std::string(left.substr(begin));
    if (a.text == "...") a.name.clear();
  }
}

// A variable or constant: its line, from the start of its statement to the end of the line (or ";").
void describe_line(IndexDeclaration& d, const std::vector<std::string_view>& lines) {
  std::string_view l = trim(lines[static_cast<std::size_t>(d.at.line - 1)]);
  // A trailing // comment is cut off; the rest of the line, semicolon included, is kept.
  const std::size_t comment = l.find("//");
  if (comment != std::string_view::npos) l = trim(l.substr(0, comment));
  d.text = std::string(l);
}

}  // namespace

void SourceIndex::describe(const std::function<std::string_view(int file)>& text_of) {
  // Each file's text is fetched and split once, at the first declaration in it; declarations in
  // unknown files or on lines past the end stay undescribed.
  std::vector<std::vector<std::string_view>> lines(files.size());
  std::vector<bool> split(files.size(), false);
  for (IndexDeclaration& d : declarations) {
    if (d.at.file < 0 || static_cast<std::size_t>(d.at.file) >= files.size()) continue;
    const auto f = static_cast<std::size_t>(d.at.file);
    if (!split[f]) {
      lines[f] = lines_of(text_of(d.at.file));
      split[f] = true;
    }
    if (d.at.line < 1 || static_cast<std::size_t>(d.at.line) > lines[f].size()) continue;
    d.comment = comment_above(lines[f], d.at.line);
    // Arguments are rebuilt from scratch, so describing twice adds no duplicates.
    d.arguments.clear();
    if (d.kind == IndexKind::Function || d.kind == IndexKind::Native) {
      describe_function(d, lines[f]);
    } else {
      describe_line(d, lines[f]);
    }
  }
}

}  // namespace tessera
