// The source reader: logical lines from the main file and the included files, comments blanked, each line
// handed to the directive handler before the tokenizer sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "types.h"

namespace tessera {

struct Compilation;
struct ConstEntry;

// Stands where two physical lines were joined by a backslash; reads as a blank, and strings skip it.
constexpr char kLineJoin = 7;

// A blank byte: 1 to 32, and every byte with the high bit set. A zero byte ends the text.
inline bool is_blank(char ch) {
  const auto s = static_cast<signed char>(ch);
  return (s >= 1 && s <= 32) || s < 0;
}

// Where reading stands in the file being read, apart from the text of the current line: with that text,
// enough to go on reading from the same place later (the second pass resumes so after a body it steps over).
struct ReaderPosition {
  SourcePosition next_line;  // the host's position of the line after the current one
  int line = 0;              // the current line's number
  int column = 0;            // the cursor's offset in the current line
  bool in_block_comment = false;
};

class Reader {
 public:
  explicit Reader(Compilation& c) : c(c), line_storage_(kInitialLineRoom, '\0') {
    line_buffer = line_storage_.data();
    line_cursor = line_buffer;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Empties the parser stack and the include stack, clears the conditional and comment state and the
  // pushed-back token.
  void reset_reader();
  // Loads the next line that the tokenizer must see into line_buffer and points line_cursor at it.
  void next_source_line();
  // Reads one logical line into line_buffer: physical lines ending in a backslash are joined. A physical line
  // of any length is read whole; a zero byte in it reads as a space (warning 225).
  void read_line();
  // Blanks comments in place.
  void strip_comments(char* line);
  // Opens a file (trying the name, then with ".inc", then with ".sma") and makes it the one being read; one
  // more than sMAX_INCLUDE_DEPTH files open below the main file is fatal error 102.
  bool enter_source_file(const std::string& name);
  // The argument of #include at line_cursor: enters the file or ends in fatal error 100.
  void parse_include();
  // Error 38 when anything but blanks follows.
  void check_line_empty(const char* pos);

  // A directive line ended a statement: the tokenizer reports the forced end, and the next read keeps the
  // line.
  void set_forced_end() { line_cursor = forced_end_mark; }
  bool at_forced_end() const { return line_cursor == forced_end_mark; }
  // Included files below the current one.
  int include_depth() const { return static_cast<int>(saved_files_.size()); }
  // Closes the files that an abandoned compilation left open on the include stack.
  void close_include_files();

  // Replaces the current line by `text`, the cursor at its start.
  void set_line_text(std::string_view text);
  // Where reading stands in the file being read, and the return there (in the same file) with `line_text` as
  // the current line.
  ReaderPosition position() const;
  void resume_at(const ReaderPosition& at, std::string_view line_text);
  // Appends a character to the current line; line_cursor stays on the same character.
  void append_to_line(char ch);

  // The current logical line, zero-terminated, in storage of the reader's own that grows with the longest
  // line: a read may move it, and line_cursor with it.
  char* line_buffer = nullptr;
  char* line_cursor = nullptr;
  char forced_end_mark[1] = {};
  bool in_block_comment = false;
  int file_count = 0;  // files entered in this pass; the main file is 0
  // The name of each file by its number in this pass (the main file's is set before the first pass).
  std::vector<std::string> file_names;

 private:
  // The state of an including file while an included one is read.
  struct SavedFile {
    HostHandle inpf;
    std::string name;
    ConstEntry* library;
    int iflevel;
    bool in_block_comment;
    int file_number;
    int current_line;
  };
  void leave_source_file();
  // Makes room for `length` characters and a terminating zero in line_buffer, keeping its text.
  void reserve_line(std::size_t length);
  // Reads one physical line, whole, to line_buffer + start; returns its length (0 at the end of the file).
  std::size_t read_physical_line(std::size_t start);

  static constexpr std::size_t kInitialLineRoom = 1024;

  Compilation& c;
  std::vector<char> line_storage_;
  std::vector<SavedFile> saved_files_;
};

}  // namespace tessera
