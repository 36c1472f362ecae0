#include "framing.h"

#include <algorithm>
#include <cctype>

namespace tessera::lsp {

namespace {

// Where "content-length" starts in the line, ignoring case; npos when it is not there.
std::size_t find_content_length(const std::string& line) {
  static constexpr std::string_view kName = "content-length";
  auto it = std::search(line.begin(), line.end(), kName.begin(), kName.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it == line.end() ? std::string::npos : static_cast<std::size_t>(it - line.begin());
}

// The value of a Content-Length header starting at `at`: digits after the colon, and nothing else but
// blanks. -1 when malformed or too large.
long long parse_length(const std::string& line, std::size_t at) {
  std::size_t i = at + std::string_view("content-length").size();
  while (i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != ':') return -1;
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  long long value = 0;
  std::size_t digits = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i, ++digits) {
    value = value * 10 + (line[i] - '0');
    if (value > static_cast<long long>(MessageReader::kMaxBody)) return -1;
  }
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return digits == 0 || i != line.size() ? -1 : value;
}

}  // namespace

// One header line without its CR LF (or lone LF); false at the end of the stream with nothing read.
bool MessageReader::read_header_line(std::string& line) {
  line.clear();
  bool any = false;
  for (int ch; (ch = in_.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (ch == '\n') break;
    if (line.size() < kMaxHeaderLine) line.push_back(static_cast<char>(ch));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

FramedMessage MessageReader::next() {
  FramedMessage message;
  std::string line;
  long long length = -1;
  bool seen_header = false;
  while (true) {
    if (!read_header_line(line)) {
      if (seen_header) message.problem = "the stream ended inside a header";
      return message;
    }
    if (line.empty()) {
      if (!seen_header) continue;  // stray blank lines between messages
      break;
    }
    seen_header = true;
    const std::size_t at = find_content_length(line);
    if (at != std::string::npos) {
      length = parse_length(line, at);
      if (length < 0) message.problem = "a malformed or too large Content-Length";
      if (at != 0) message.problem = "junk before a header";
    } else if (line.find(':') == std::string::npos) {
      message.problem = "a header line that is not a header";
    }
  }
  if (length < 0) {
    message.status = FramedMessage::Status::BadHeader;
    if (message.problem.empty()) message.problem = "a header without Content-Length";
    return message;
  }
  message.body.resize(static_cast<std::size_t>(length));
  in_.read(message.body.data(), length);
  if (in_.gcount() != length) {
    message.body.clear();
    message.problem = "the stream ended inside a message body";
    return message;
  }
  message.status = FramedMessage::Status::Message;
  return message;
}

void write_message(std::ostream& out, std::string_view body) {
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace tessera::lsp
