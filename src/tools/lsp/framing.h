// Content-Length framing of the protocol's messages on a byte stream: a block of "Name: value" header lines
// ended by an empty line, then exactly Content-Length bytes of JSON.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace tessera::lsp {

struct FramedMessage {
  enum class Status {
    Message,      // `body` holds the message
    BadHeader,    // a header block without a usable Content-Length: skipped, `problem` says why
    EndOfStream,  // nothing more to read (`problem` is set when the stream ended inside a message)
  };
  Status status = Status::EndOfStream;
  std::string body;
  std::string problem;
};

// Reads framed messages one at a time. A header line that has junk in front of "Content-Length" (the rest of
// a body whose length was given too short) still counts, so that the reader finds the next message again.
class MessageReader {
 public:
  // Larger bodies are refused rather than allocated.
  static constexpr std::size_t kMaxBody = 64u << 20;
  // Longer header lines are cut; the rest of such a line is skipped.
  static constexpr std::size_t kMaxHeaderLine = 8192;

  explicit MessageReader(std::istream& in) : in_(in) {}
  FramedMessage next();

 private:
  bool read_header_line(std::string& line);

  std::istream& in_;
};

// Writes one message with its header.
void write_message(std::ostream& out, std::string_view body);

}  // namespace tessera::lsp
