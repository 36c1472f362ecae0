// The language server: the protocol's lifecycle (initialize, initialized, shutdown, exit), the open documents
// and the diagnostics published for them after every compile.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "documents.h"
#include "editor_compile.h"
#include "json_rpc.h"
#include "positions.h"

namespace tessera::lsp {

class LanguageServer {
 public:
  using Sink = std::function<void(const json& message)>;
  using Log = std::function<void(const std::string& text)>;

  // `send` receives every message for the client; `executable_path` is where the default include directory
  // and the configuration file are looked for, beside it.
  LanguageServer(Sink send, std::string executable_path, Log log = nullptr);

  // Handles one message body.
  void handle(std::string_view body);
  bool exit_requested() const { return state_ == State::Exited; }
  // 0 when exit followed a shutdown request, 1 otherwise.
  int exit_status() const { return shutdown_requested_ ? 0 : 1; }

 private:
  enum class State { Uninitialized, Running, Exited };

  std::optional<RpcError> gate(const std::string& method, bool is_request) const;
  json initialize(const json& params);
  void did_open(const json& params);
  void did_change(const json& params);
  void did_close(const json& params);
  void did_change_configuration(const json& params);
  void compile_and_publish(const Document& document);
  void publish(const std::string& uri, const std::vector<Diagnostic>& diagnostics, const std::string& text,
               const json& version);
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  Sink send_;
  Log log_;
  Dispatcher dispatcher_;
  Documents documents_;
  EditorSettings settings_;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  State state_ = State::Uninitialized;
  bool shutdown_requested_ = false;
  // The URIs each open document's last compile published diagnostics for, so that a later compile clears
  // those it no longer has.
  std::map<std::string, std::set<std::string>> published_;
};

// Reads framed messages from `in` until exit or the end of the stream, answering on `out`; returns the
// process's exit status.
int serve(std::istream& in, std::ostream& out, const std::string& executable_path, LanguageServer::Log log);

}  // namespace tessera::lsp
