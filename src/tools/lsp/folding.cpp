#include "folding.h"

#include <algorithm>
#include <cctype>

namespace tessera::lsp {

namespace {

// Reads a script line by line, as far as folding needs: strings and character literals (whose braces do
// not count), comments, and the directives at the start of a line.
class FoldScanner {
 public:
  explicit FoldScanner(std::string_view text) : text_(text) {}

  std::vector<FoldingRange> scan() {
    while (pos_ < text_.size()) scan_line();
    // What is still open at the end of the text folds up to its last line.
    const int last = line_;
    for (const int open : braces_) add(open, last, "");
    for (const int open : sections_) add(open, last, "region");
    if (in_comment_) add(comment_start_, last, "comment");
    std::sort(ranges_.begin(), ranges_.end(), [](const FoldingRange& a, const FoldingRange& b) {
      return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line < b.end_line;
    });
    return std::move(ranges_);
  }

 private:
  void add(int start, int end, const char* kind) {
    if (end > start) ranges_.push_back({start, end, kind});
  }

  bool at_line_end() const { return text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void end_line() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  void scan_line() {
    if (!in_comment_ && directive_at_line_start()) return;
    while (pos_ < text_.size() && !at_line_end()) {
      if (in_comment_) {
        if (text_.compare(pos_, 2, "*/") == 0) {
          in_comment_ = false;
          add(comment_start_, line_, "comment");
          pos_ += 2;
        } else {
          ++pos_;
        }
        continue;
      }
      const char ch = text_[pos_];
      if (text_.compare(pos_, 2, "//") == 0) {
        skip_to_line_end();
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        in_comment_ = true;
        comment_start_ = line_;
        pos_ += 2;
      } else if (ch == '"' || ch == '\'') {
        skip_literal(ch);
      } else {
        if (ch == '{') braces_.push_back(line_);
        if (ch == '}' && !braces_.empty()) {
          // The closing brace stays in sight: the fold ends on the line before it, unless more follows it.
          add(braces_.back(), line_ - 1, "");
          braces_.pop_back();
        }
        ++pos_;
      }
    }
    if (pos_ < text_.size()) end_line();
  }

  void skip_to_line_end() {
    while (pos_ < text_.size() && !at_line_end()) ++pos_;
  }

  // A string or character literal ends at its quote or at the end of the line; a backslash escapes the
  // character after it.
  void skip_literal(char quote) {
    ++pos_;
    while (pos_ < text_.size() && !at_line_end()) {
      const char ch = text_[pos_++];
      if (ch == '\\' && pos_ < text_.size() && !at_line_end()) {
        ++pos_;
      } else if (ch == quote) {
        return;
      }
    }
  }

  // "#if", "#else", "#elseif" and "#endif" open and close the sections; any directive takes its line.
  bool directive_at_line_start() {
    std::size_t p = pos_;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    if (p >= text_.size() || text_[p] != '#') return false;
    ++p;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    std::size_t end = p;
    while (end < text_.size() && std::isalpha(static_cast<unsigned char>(text_[end]))) ++end;
    const std::string_view word = text_.substr(p, end - p);
    if (word == "if") {
      sections_.push_back(line_);
    } else if ((word == "else" || word == "elseif") && !sections_.empty()) {
      add(sections_.back(), line_ - 1, "region");
      sections_.back() = line_;
    } else if (word == "endif" && !sections_.empty()) {
      add(sections_.back(), line_ - 1, "region");
      sections_.pop_back();
    }
    // The rest of the line, with what a directive may hold (a comment that goes on is still seen).
    pos_ = end;
    while (pos_ < text_.size() && !at_line_end()) {
      if (text_.compare(pos_, 2, "/*") == 0) {
        in_comment_ = true;
        comment_start_ = line_;
        pos_ += 2;
        scan_rest_of_comment_line();
        return true;
      }
      if (text_.compare(pos_, 2, "//") == 0) break;
      ++pos_;
    }
    skip_to_line_end();
    if (pos_ < text_.size()) end_line();
    return true;
  }

  void scan_rest_of_comment_line() {
    while (pos_ < text_.size() && !at_line_end()) {
      if (text_.compare(pos_, 2, "*/") == 0) {
        in_comment_ = false;
        pos_ += 2;
        skip_to_line_end();
        break;
      }
      ++pos_;
    }
    if (pos_ < text_.size()) end_line();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
  bool in_comment_ = false;
  int comment_start_ = 0;
  std::vector<int> braces_;    // the lines of the open braces
  std::vector<int> sections_;  // the lines where the open "#if" sections began
  std::vector<FoldingRange> ranges_;
};

}  // namespace

std::vector<FoldingRange> folding_ranges(std::string_view text) {
  return FoldScanner(text).scan();
}

}  // namespace tessera::lsp
