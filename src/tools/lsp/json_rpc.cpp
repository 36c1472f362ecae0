/*
 * Turns one message body into at most one response. handle checks the envelope, then passes
 * requests to handle_request, which wraps the handler's result or thrown error in a response, and
 * notifications to handle_notification, which can only log. Both paths ask the gate before looking
 * up a handler.
 */
#include "json_rpc.h"

#include <exception>

namespace tessera::lsp {

json error_response(const json& id, int code, const std::string& message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

namespace {

// Strings, integers and null pass; a float id such as 1.5 is refused, since is_number_integer is
// false for it.
bool valid_id(const json& id) {
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned() || id.is_null();
}

}  // namespace

std::optional<json> Dispatcher::handle(std::string_view body) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded())
    return error_response(nullptr, error_code::kParseError, "the message is not JSON");
  if (!message.is_object()) {
    return error_response(nullptr, error_code::kInvalidRequest, "a message must be a JSON object");
  }
  const bool has_id = message.contains("id");
  // An explicit "id": null still makes the message a request, so it gets a response whose id is
  // null.
  const json id = has_id ? message["id"] : json(nullptr);
  if (has_id && !valid_id(id)) {
    return error_response(nullptr, error_code::kInvalidRequest, "an id must be a number or a string");
  }
  if (!message.contains("method")) {
    // A response to a request of ours; the server sends none that wait for an answer yet.
    if (has_id && (message.contains("result") || message.contains("error"))) return std::nullopt;
    return error_response(id, error_code::kInvalidRequest, "a request needs a method");
  }
  if (!message["method"].is_string()) {
    // Without an id there is nobody to tell, so the message is dropped.
    if (!has_id) return std::nullopt;
    return error_response(id, error_code::kInvalidRequest, "a method must be a string");
  }
  const std::string method = message["method"].get<std::string>();
  const json params = message.contains("params") ? message["params"] : json(nullptr);
  if (has_id) return handle_request(id, method, params);
  handle_notification(method, params);
  return std::nullopt;
}

std::optional<json> Dispatcher::handle_request(const json& id, const std::string& method,
                                               const json& params) {
  if (gate_) {
    if (auto refused = gate_(method, true)) return error_response(id, refused->code, refused->message);
  }
  auto it = requests_.find(method);
  if (it == requests_.end()) return error_response(id, error_code::kMethodNotFound, "no method " + method);
  // RpcError derives from nothing, so it needs its own catch. json::exception is caught before
  // std::exception so that a bad parameter reports kInvalidParams rather than kInternalError.
  try {
    json result = it->second(params);
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
  } catch (const RpcError& e) {
    return error_response(id, e.code, e.message);
  } catch (const json::exception& e) {
    return error_response(id, error_code::kInvalidParams, std::string("bad parameters: ") + e.what());
  } catch (const std::exception& e) {
    return error_response(id, error_code::kInternalError, e.what());
  }
}

void Dispatcher::handle_notification(const std::string& method, const json& params) {
  // A refused notification loses the gate's error; only the method name is logged.
  if (gate_ && gate_(method, false)) {
    log("dropped " + method);
    return;
  }
  auto it = notifications_.find(method);
  if (it == notifications_.end()) {
    log("no handler for the notification " + method);
    return;
  }
  try {
    it->second(params);
  } catch (const RpcError& e) {
    log(method + ": " + e.message);
  } catch (const std::exception& e) {
    log(method + ": " + e.what());
  }
}

}  // namespace tessera::lsp
