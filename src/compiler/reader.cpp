#include "reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "context.h"

namespace tessera {

void Reader::reset_reader() {
  close_include_files();
  c.parser_stack.clear_parser_stack();
  c.directives.iflevel = 0;
  c.directives.skiplevel = 0;
  c.directives.directive_lines = 0;
  c.directives.directive_history = 0;
  in_block_comment = false;
  c.tokenizer.clear_pushed_token();
  c.tokenizer.token_on_new_line = false;
  line_buffer[0] = '\0';
  line_cursor = line_buffer;
}

void Reader::close_include_files() {
  for (const SavedFile& saved : saved_files_) {
    if (saved.inpf != NO_HANDLE && saved.inpf != c.main_source && saved.inpf != c.inpf) {
      c.host.close_source(saved.inpf);
    }
  }
  saved_files_.clear();
}

void Reader::next_source_line() {
  while (c.reading_source) {
    // A directive line that only ended a statement is kept as it is: its comments are gone already.
    const bool kept = at_forced_end();
    read_line();
    if (!kept) strip_comments(line_buffer);
    line_cursor = line_buffer;
    if (c.directives.handle_directive() == 0) break;
    c.diag.set_error_state(errENABLE);
  }
}

void Reader::leave_source_file() {
  if (c.directives.skiplevel != 0) {
    // An "#if" of this file was false and never closed: the including file goes on compiling.
    c.diag.report_error(Diag::ExpectedToken, {"#endif", "-end of file-"});
    c.directives.skiplevel = 0;
  }
  SavedFile& saved = saved_files_.back();
  c.current_line = saved.current_line;
  c.file_number = saved.file_number;
  in_block_comment = saved.in_block_comment;
  c.directives.iflevel = saved.iflevel;
  c.directives.current_library = saved.library;
  c.current_source_name = std::move(saved.name);
  c.inpf = saved.inpf;
  saved_files_.pop_back();
  c.codegen.emit_curfile(c.file_number);
  c.directives.else_level = 0;
}

void Reader::reserve_line(std::size_t length) {
  if (length < line_storage_.size()) return;
  const bool cursor_in_line = !at_forced_end();
  const std::size_t cursor = cursor_in_line ? static_cast<std::size_t>(line_cursor - line_buffer) : 0;
  line_storage_.resize(std::max(length + 1, line_storage_.size() * 2));
  line_buffer = line_storage_.data();
  if (cursor_in_line) line_cursor = line_buffer + cursor;
}

void Reader::set_line_text(std::string_view text) {
  line_cursor = line_buffer;
  reserve_line(text.size());
  std::memcpy(line_buffer, text.data(), text.size());
  line_buffer[text.size()] = '\0';
}

ReaderPosition Reader::position() const {
  return {c.host.get_source_position(c.inpf), c.current_line, static_cast<int>(line_cursor - line_buffer),
          in_block_comment};
}

void Reader::resume_at(const ReaderPosition& at, std::string_view line_text) {
  set_line_text(line_text);
  line_cursor = line_buffer + at.column;
  in_block_comment = at.in_block_comment;
  c.current_line = at.line;
  c.host.set_source_position(c.inpf, at.next_line);
}

void Reader::append_to_line(char ch) {
  const std::size_t length = std::strlen(line_buffer);
  reserve_line(length + 1);
  line_buffer[length] = ch;
  line_buffer[length + 1] = '\0';
}

std::size_t Reader::read_physical_line(std::size_t start) {
  // The host reads at most size-1 characters at a time: a read that fills its room without a line feed is
  // continued in more room, until the line feed or the end of the file.
  std::size_t length = 0;
  for (;;) {
    reserve_line(start + length + kInitialLineRoom / 2);
    const std::size_t room = std::min<std::size_t>(line_storage_.size() - start - length, INT_MAX);
    char* piece = line_buffer + start + length;
    const auto count =
        static_cast<std::size_t>(c.host.read_source_chars(c.inpf, piece, static_cast<int>(room)));
    length += count;
    if (count + 1 < room || (count > 0 && piece[count - 1] == '\n')) return length;
  }
}

void Reader::read_line() {
  if (at_forced_end()) return;
  bool pending = false;  // the previous physical line ended in a backslash
  std::size_t used = 0;  // characters of the logical line so far
  line_buffer[0] = '\0';
  do {
    if (c.inpf == NO_HANDLE || c.host.source_at_end(c.inpf)) {
      if (pending) c.diag.report_error(Diag::InvalidLineContinuation);
      if (c.inpf != NO_HANDLE && c.inpf != c.main_source) {
        c.host.close_source(c.inpf);
        c.inpf = NO_HANDLE;
      }
      if (saved_files_.empty()) {
        c.reading_source = false;
        line_buffer[used] = '\0';
        if (c.directives.iflevel > 0) {
          c.diag.report_error(Diag::ExpectedToken, {"#endif", "-end of file-"});
        } else if (in_block_comment) {
          c.diag.report_error(Diag::ExpectedToken, {"*/", "-end of file-"});
        }
        return;
      }
      leave_source_file();
    }

    std::size_t length = read_physical_line(used);
    char* line = line_buffer + used;
    bool zero_byte = false;
    if (length == 0) {
      // The end flag is set by the read that finds no more data: a last line that ends in a backslash
      // leaves its continuation pending here. A read that gives nothing although the file has not ended
      // (a read error) ends the file as well, or its empty lines would never stop.
      const bool at_end = c.host.source_at_end(c.inpf);
      if (pending) c.diag.report_error(Diag::InvalidLineContinuation);
      if (!at_end) {
        if (c.inpf != c.main_source) c.host.close_source(c.inpf);
        c.inpf = NO_HANDLE;
      }
      *line = '\0';
      pending = false;
    } else {
      // A zero byte would end the line's text, as it ends a C string: it reads as a space instead, and the
      // rest of the line counts.
      for (char* zero = static_cast<char*>(std::memchr(line, '\0', length)); zero != nullptr;
           zero =
               static_cast<char*>(std::memchr(zero, '\0', length - static_cast<std::size_t>(zero - line)))) {
        *zero = ' ';
        zero_byte = true;
      }
      if (pending) {
        const std::size_t lead = std::strspn(line, " \t");
        length -= lead;
        std::memmove(line, line + lead, length + 1);
      }
      pending = false;
      // The host's line ends at its first line feed.
      if (length > 1 && line[length - 1] == '\n') {
        char* p = line + length - 1;
        while (p > line && (*p == '\n' || *p == ' ' || *p == '\t')) --p;
        if (*p == '\\') {
          *p = kLineJoin;
          p[1] = '\0';
          length = static_cast<std::size_t>(p + 1 - line);
          pending = true;
        }
      }
      used += length;
    }
    ++c.current_line;
    if (zero_byte) c.diag.report_error(Diag::ZeroByteInLine);
  } while (pending);
}

void Reader::strip_comments(char* line) {
  char* p = line;
  while (*p != '\0') {
    if (!in_block_comment) {
      // Only a slash or a quote can begin a comment or a literal.
      p += std::strcspn(p, "/\"'");
      if (*p == '\0') break;
    }
    if (in_block_comment) {
      if (p[0] == '*' && p[1] == '/') {
        in_block_comment = false;
        p[0] = p[1] = ' ';
        p += 2;
        continue;
      }
      if (p[0] == '/' && p[1] == '*') c.diag.report_error(Diag::NestedComment);
      *p++ = ' ';
    } else if (p[0] == '/' && p[1] == '*') {
      in_block_comment = true;
      p[0] = p[1] = ' ';
      p += 2;
    } else if (p[0] == '/' && p[1] == '/') {
      if (std::strchr(p, kLineJoin) != nullptr) c.diag.report_error(Diag::InvalidLineContinuation);
      p[0] = '\n';
      p[1] = '\0';
      return;
    } else if (*p == '"' || *p == '\'') {
      // A literal is passed unchanged; a quote after a backslash does not close it.
      const char quote = *p++;
      while (*p != '\0' && !(*p == quote && p[-1] != '\\')) ++p;
      if (*p != '\0') ++p;
    } else {
      ++p;
    }
  }
}

bool Reader::enter_source_file(const std::string& name) {
  std::string opened = name;
  HostHandle handle = c.host.open_source(opened);
  for (const char* ext : {".inc", ".sma"}) {
    if (handle != NO_HANDLE) break;
    opened = name + ext;
    handle = c.host.open_source(opened);
    if (handle == NO_HANDLE) {
      opened = name;
      handle = c.host.open_source(opened);
    }
  }
  if (handle == NO_HANDLE) return false;
  if (c.outputs.is_output(opened)) {
    c.host.close_source(handle);
    c.outputs.check_include(opened);  // fatal: the output stays as it is
  }

  try {
    check_limit(c, Limit::IncludeStack, static_cast<std::int64_t>(saved_files_.size()) + 1);
  } catch (...) {
    c.host.close_source(handle);
    throw;
  }
  saved_files_.push_back({c.inpf, std::move(c.current_source_name), c.directives.current_library,
                          c.directives.iflevel, in_block_comment, c.file_number, c.current_line});
  c.current_source_name = opened;
  c.inpf = handle;
  ++file_count;
  c.current_line = 0;
  c.file_number = file_count;
  if (file_names.size() <= static_cast<std::size_t>(file_count)) file_names.resize(file_count + 1);
  file_names[file_count] = opened;
  if (c.index != nullptr) c.index->enter_file(c.file_number, opened);
  in_block_comment = false;
  c.codegen.emit_file_info(opened, c.file_number);
  c.codegen.emit_curfile(c.file_number);
  return true;
}

void Reader::parse_include() {
  const char* p = line_cursor;
  while (is_blank(*p)) ++p;
  char close;
  if (*p == '"') {
    close = '"';
  } else if (*p == '<') {
    close = '>';
  } else {
    c.diag.report_error(Diag::UnterminatedString);
    return;
  }
  const char* start = ++p;
  while (*p != '\0' && *p != close) ++p;
  if (*p != close) {
    c.diag.report_error(Diag::UnterminatedString);
    return;
  }
  const std::string name(start, p);
  line_cursor += (p + 1) - line_cursor;
  check_line_empty(line_cursor);

  const int from_file = c.file_number;
  const int from_line = c.current_line;
  const int name_start = static_cast<int>(start - line_buffer);
  const int name_end = static_cast<int>(p - line_buffer);
  bool opened = close == '"' && enter_source_file(name);
  // An absolute name is not looked for in the include directories.
  for (std::size_t i = 0; !opened && (name.empty() || name[0] != '/'); ++i) {
    const std::string* directory = c.lists.include_path_get(i);
    if (directory == nullptr) break;
    opened = enter_source_file(*directory + name);
  }
  if (c.index != nullptr) c.index->include(from_file, from_line, name_start, name_end, opened ? c.file_number : -1);
  if (!opened) c.diag.report_fatal(Diag::CannotReadFile, {name});
}

void Reader::check_line_empty(const char* pos) {
  while (is_blank(*pos)) ++pos;
  if (*pos != '\0') c.diag.report_error(Diag::TextAfterDirective);
}

}  // namespace tessera
