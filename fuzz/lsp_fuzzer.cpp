// Fuzz target: the language server's message handling. The input is the byte stream a client would write
// (Content-Length framed JSON-RPC messages); an odd first byte puts an initialize in front of it, so that most
// inputs get past the lifecycle's gate. Each message is handled and the compiles it asked for run to the end
// before the next one. Whatever the input, the server must not crash, and everything it sends must be a
// JSON-RPC message that a client can read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "framing.h"
#include "fuzz_support.h"
#include "language_server.h"

namespace {

using tessera::lsp::json;

constexpr std::size_t kMaxInput = 64 * 1024;

const char kInitialize[] =
    "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"capabilities\":{},"
    "\"initializationOptions\":{\"diagnosticsDelay\":0}}}";

void check_sent(const json& message) {
  using tessera::fuzz::finding;
  // As the program writes it: text that is not UTF-8 goes out replaced.
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  const json back = json::parse(text, nullptr, false);
  if (back.is_discarded() || !back.is_object()) finding("the server sent something that is no JSON object", text);
  if (back.value("jsonrpc", "") != "2.0") finding("a message without its protocol version", text);
  const bool response = back.contains("id") && (back.contains("result") || back.contains("error"));
  if (!response && !back.contains("method")) finding("a message that is neither a response nor a notification", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  tessera::lsp::LanguageServer server(check_sent, "/nonexistent/bin/tessera-lsp");
  if ((data[0] & 1) != 0) {
    server.handle(kInitialize);
    server.wait_idle();
  }
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  tessera::lsp::MessageReader reader(in);
  while (!server.exit_requested()) {
    const tessera::lsp::FramedMessage message = reader.next();
    if (message.status == tessera::lsp::FramedMessage::Status::EndOfStream) break;
    if (message.status != tessera::lsp::FramedMessage::Status::Message) continue;
    server.handle(message.body);
    server.wait_idle();
  }
  return 0;
}
