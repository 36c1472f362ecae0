// JSON-RPC dispatch: a message body is parsed, checked, and handed to the handler of its method; requests get
// exactly one response (a result or an error), notifications none, responses from the client are dropped.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessera::lsp {

using json = nlohmann::json;

namespace error_code {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;
}  // namespace error_code

// Thrown by a handler to answer its request with an error.
struct RpcError {
  int code;
  std::string message;
};

json error_response(const json& id, int code, const std::string& message);

class Dispatcher {
 public:
  using RequestHandler = std::function<json(const json& params)>;
  using NotificationHandler = std::function<void(const json& params)>;
  // Asked before every handler: an error stops the message (a request gets the error, a notification is
  // dropped). The server's lifecycle lives there.
  using Gate = std::function<std::optional<RpcError>(const std::string& method, bool is_request)>;

  void on_request(const std::string& method, RequestHandler handler) {
    requests_[method] = std::move(handler);
  }
  void on_notification(const std::string& method, NotificationHandler handler) {
    notifications_[method] = std::move(handler);
  }
  void set_gate(Gate gate) { gate_ = std::move(gate); }
  // Where problems with notifications go, which have nobody to answer.
  void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // Handles one message body; the response to send, when there is one.
  std::optional<json> handle(std::string_view body);

 private:
  std::optional<json> handle_request(const json& id, const std::string& method, const json& params);
  void handle_notification(const std::string& method, const json& params);
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  std::map<std::string, RequestHandler> requests_;
  std::map<std::string, NotificationHandler> notifications_;
  Gate gate_;
  std::function<void(const std::string&)> log_;
};

}  // namespace tessera::lsp
