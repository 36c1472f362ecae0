// A client for the language server's tests: it drives a server in this process as an editor would and keeps
// everything the server sends. Each message waits until the compiles it caused have published, unless the
// client is told not to wait.
#pragma once

#include <string>
#include <vector>

#include "framing.h"
#include "language_server.h"

namespace tessera::test {

using lsp::json;

class LspClient {
 public:
  explicit LspClient(const std::string& executable_path = "/nonexistent/bin/tessera-lsp")
      : server_([this](const json& message) { received.push_back(message); }, executable_path) {}

  void send(const json& message) { send_raw(message.dump()); }
  void send_raw(const std::string& body) {
    server_.handle(body);
    if (wait) server_.wait_idle();
  }
  void request(int id, const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void notify(const std::string& method, const json& params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  void initialize(const json& options = json::object(), const json& capabilities = json::object()) {
    request(1, "initialize",
            {{"processId", nullptr},
             {"rootUri", nullptr},
             {"capabilities", capabilities},
             {"initializationOptions", options}});
    notify("initialized", json::object());
  }
  void open(const std::string& uri, const std::string& text, int version = 1) {
    notify(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", uri}, {"languageId", "tessera"}, {"version", version}, {"text", text}}}});
  }
  void change(const std::string& uri, const std::string& text, int version) {
    notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}});
  }

  // The response to the request with this id; null when there was none.
  json response(int id) const {
    for (const json& m : received) {
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
    return nullptr;
  }
  // The diagnostics last published for the URI; null when none were.
  json diagnostics(const std::string& uri) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
      if (it->value("method", "") == "textDocument/publishDiagnostics" && (*it)["params"]["uri"] == uri) {
        return (*it)["params"]["diagnostics"];
      }
    }
    return nullptr;
  }
  lsp::LanguageServer& server() { return server_; }

  // Only the server's threads add to it, with the server's lock held: read it after wait_idle.
  std::vector<json> received;
  bool wait = true;

 private:
  lsp::LanguageServer server_;
};

// A message with its header, as it travels on the stream.
inline std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The messages in a stream the server wrote.
inline std::vector<json> parse_stream(const std::string& text) {
  std::istringstream in(text);
  lsp::MessageReader reader(in);
  std::vector<json> messages;
  for (lsp::FramedMessage m; (m = reader.next()).status != lsp::FramedMessage::Status::EndOfStream;) {
    if (m.status == lsp::FramedMessage::Status::Message) messages.push_back(json::parse(m.body));
  }
  return messages;
}

}  // namespace tessera::test
