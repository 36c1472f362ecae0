#include "framing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tessera::lsp {
namespace {

using Status = FramedMessage::Status;

// Every message the reader gives for a stream, as "M:body" or "B" (a bad header, skipped), up to the end.
std::vector<std::string> read_all(const std::string& stream) {
  std::istringstream in(stream);
  MessageReader reader(in);
  std::vector<std::string> seen;
  for (int guard = 0; guard < 100; ++guard) {
    const FramedMessage m = reader.next();
    if (m.status == Status::EndOfStream) return seen;
    seen.push_back(m.status == Status::Message ? "M:" + m.body : "B");
  }
  ADD_FAILURE() << "the reader does not reach the end of the stream";
  return seen;
}

TEST(Framing, ReadsMessagesAndRecoversFromBadHeaders) {
  const struct {
    const char* name;
    std::string stream;
    std::vector<std::string> seen;
  } cases[] = {
      {"two messages", "Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"M:{}", "M:[1]"}},
      {"other headers, any case, lone LF", "content-type: x\ncontent-LENGTH:2\n\n{}", {"M:{}"}},
      {"blank lines between messages", "\r\n\r\nContent-Length: 1\r\n\r\n1", {"M:1"}},
      {"no Content-Length", "Content-Type: x\r\n\r\nContent-Length: 1\r\n\r\n1", {"B", "M:1"}},
      {"a malformed length", "Content-Length: 1x\r\n\r\nContent-Length: 1\r\n\r\n1", {"B", "M:1"}},
      {"a negative length", "Content-Length: -1\r\n\r\n", {"B"}},
      {"a huge length", "Content-Length: 99999999999999999999\r\n\r\n", {"B"}},
      // Too short: the rest of the body runs into the next header line, which still finds the next message.
      {"a length too short",
       "Content-Length: 3\r\n\r\n{\"a\":1}Content-Length: 2\r\n\r\n{}",
       {"M:{\"a", "M:{}"}},
      // Too long: the body takes the next message with it and the stream ends inside it.
      {"a length too long", "Content-Length: 30\r\n\r\n{}Content-Length: 2\r\n\r\n{}", {}},
      {"the stream ends in the header", "Content-Length: 2\r\n", {}},
      {"only junk", "garbage\r\nmore garbage", {}},
      {"an endless header line",
       "X-Long: " + std::string(100000, 'x') + "\r\nContent-Length: 1\r\n\r\n1",
       {"M:1"}},
      {"an empty body", "Content-Length: 0\r\n\r\n", {"M:"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_all(row.stream), row.seen);
  }
}

TEST(Framing, WritesTheLengthInBytes) {
  std::ostringstream out;
  write_message(out, "{\"t\":\"\xC3\xA9\"}");
  EXPECT_EQ(out.str(), "Content-Length: 10\r\n\r\n{\"t\":\"\xC3\xA9\"}");
  EXPECT_EQ(read_all(out.str()), std::vector<std::string>{"M:{\"t\":\"\xC3\xA9\"}"});
}

}  // namespace
}  // namespace tessera::lsp
