// The language server: the protocol's lifecycle (initialize, initialized, shutdown, exit), the open documents
// and the diagnostics published for them after every compile. Compiles run on a worker thread, so that the
// server keeps answering; a newer version of a document cancels the compile of an older one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "documents.h"
#include "editor_compile.h"
#include "json_rpc.h"
#include "navigation.h"
#include "positions.h"

namespace tessera::lsp {

class LanguageServer {
 public:
  using Sink = std::function<void(const json& message)>;
  using Log = std::function<void(const std::string& text)>;

  // `send` receives every message for the client; `executable_path` is where the default include directory
  // and the configuration file are looked for, beside it.
  LanguageServer(Sink send, std::string executable_path, Log log = nullptr);
  // Cancels a running compile and waits for the worker to end.
  ~LanguageServer();
  LanguageServer(const LanguageServer&) = delete;
  LanguageServer& operator=(const LanguageServer&) = delete;

  // Waits until every scheduled compile has run and published.
  void wait_idle();

  // Handles one message body.
  void handle(std::string_view body);
  bool exit_requested() const { return state_ == State::Exited; }
  // 0 when exit followed a shutdown request, 1 otherwise.
  int exit_status() const { return shutdown_requested_ ? 0 : 1; }

 // How long after a change its compile starts, when no other change comes first (the setting
  // "diagnosticsDelay", in milliseconds): the changes of a burst of typing are compiled once.
  static constexpr int kDefaultDiagnosticsDelay = 10;
  static constexpr int kMaxDiagnosticsDelay = 10000;

 private:
  enum class State { Uninitialized, Running, Exited };

  std::optional<RpcError> gate(const std::string& method, bool is_request) const;
  json initialize(const json& params);
  void did_open(const json& params);
  void did_change(const json& params);
  void did_close(const json& params);
  void did_change_configuration(const json& params);
  // Takes the settings of an initializationOptions or a configuration object.
  void apply_settings(const json& settings);
  json folding_range(const json& params);
  void register_navigation();
  // Asks the worker for a compile of the document, after the debounce delay when `debounce` is set; called
  // with mutex_ held.
  void schedule(const std::string& uri, bool debounce = false);
  void worker_loop();
  void publish_compile(const Document& document, const EditorCompile& compile);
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
  // The files each open document's last compile read.
  std::map<std::string, std::set<std::string>> sources_;
  // Definition, references, completion and the other requests answered from the compiles' indexes.
  Navigation navigation_{documents_, settings_, encoding_};

  // Everything above is shared with the worker and guarded by mutex_; messages are sent with it held.
  std::mutex mutex_;
  std::condition_variable wake_;   // work for the worker, or the end
  std::condition_variable idle_;   // the worker has nothing left to do
  using Clock = std::chrono::steady_clock;
  std::map<std::string, Clock::time_point> pending_;  // documents waiting for a compile, and when it is due
  std::chrono::milliseconds diagnostics_delay_{kDefaultDiagnosticsDelay};
  bool busy_ = false;              // a compile is running
  bool stopping_ = false;
  std::string compiling_;                             // the document being compiled
  std::shared_ptr<std::atomic<bool>> cancel_;         // set to cancel that compile
  std::unique_lock<std::mutex>* handling_ = nullptr;  // the lock handle() holds, for a handler that waits
  std::thread worker_;                                // last: started when everything else exists
};

// Reads framed messages from `in` until exit or the end of the stream, answering on `out`; returns the
// process's exit status.
int serve(std::istream& in, std::ostream& out, const std::string& executable_path, LanguageServer::Log log);

}  // namespace tessera::lsp
