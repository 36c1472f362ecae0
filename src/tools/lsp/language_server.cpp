#include "language_server.h"

#include <algorithm>

#include "folding.h"
#include "framing.h"
#include "positions.h"

namespace tessera::lsp {

namespace {

// The protocol's severities.
constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;

json position(int line, int character) {
  return json{{"line", line}, {"character", character}};
}

// The range of the token the compiler found the diagnostic at, or the whole line when it gave no column.
json diagnostic_range(const Diagnostic& d, const std::vector<std::string_view>& lines,
                      PositionEncoding encoding) {
  const int line = d.line > 0 ? d.line - 1 : 0;
  const std::string_view text =
      static_cast<std::size_t>(line) < lines.size() ? lines[line] : std::string_view();
  if (d.column <= 0)
    return json{{"start", position(line, 0)},
                {"end", position(line, character_count(text, text.size(), encoding))}};
  const int start = character_count(text, static_cast<std::size_t>(d.column - 1), encoding);
  const int end = d.end_column > d.column
                      ? character_count(text, static_cast<std::size_t>(d.end_column - 1), encoding)
                      : start;
  return json{{"start", position(line, start)}, {"end", position(line, end)}};
}

json diagnostic_json(const Diagnostic& d, const std::vector<std::string_view>& lines,
                     PositionEncoding encoding) {
  std::string message = d.text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return json{{"range", diagnostic_range(d, lines, encoding)},
              {"severity", d.kind == DiagnosticKind::Warning ? kSeverityWarning : kSeverityError},
              {"code", d.number},
              {"source", "tessera"},
              {"message", message}};
}

// The include directories of a settings object: its "includePaths", a list of directories (none when absent).
std::vector<std::string> include_paths(const json& settings) {
  std::vector<std::string> paths;
  if (!settings.is_object() || !settings.contains("includePaths")) return paths;
  for (const json& directory : settings.at("includePaths")) paths.push_back(directory.get<std::string>());
  return paths;
}

const std::string& text_document_uri(const json& params) {
  return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

}  // namespace

LanguageServer::LanguageServer(Sink send, std::string executable_path, Log log)
    : send_(std::move(send)), log_(std::move(log)) {
  settings_.executable_path = std::move(executable_path);
  dispatcher_.set_gate(
      [this](const std::string& method, bool is_request) { return gate(method, is_request); });
  dispatcher_.set_log([this](const std::string& text) { this->log(text); });
  dispatcher_.on_request("initialize", [this](const json& params) { return initialize(params); });
  dispatcher_.on_notification("initialized", [](const json&) {});
  // The compiles already asked for publish before the answer, so that a client sees the diagnostics of every
  // change it sent before shutting down.
  dispatcher_.on_request("shutdown", [this](const json&) {
    idle_.wait(*handling_, [this] { return pending_.empty() && !busy_; });
    shutdown_requested_ = true;
    return json(nullptr);
  });
  dispatcher_.on_notification("exit", [this](const json&) { state_ = State::Exited; });
  dispatcher_.on_notification("textDocument/didOpen", [this](const json& params) { did_open(params); });
  dispatcher_.on_notification("textDocument/didChange", [this](const json& params) { did_change(params); });
  dispatcher_.on_notification("textDocument/didClose", [this](const json& params) { did_close(params); });
  dispatcher_.on_notification("workspace/didChangeConfiguration",
                              [this](const json& params) { did_change_configuration(params); });
  dispatcher_.on_request("textDocument/foldingRange", [this](const json& params) { return folding_range(params); });
  register_navigation();
  worker_ = std::thread([this] { worker_loop(); });
}

// The requests answered from the last compiles' indexes.
void LanguageServer::register_navigation() {
  Navigation& n = navigation_;
  dispatcher_.on_request("textDocument/definition", [&n](const json& p) { return n.definition(p, false); });
  dispatcher_.on_request("textDocument/declaration", [&n](const json& p) { return n.definition(p, true); });
  dispatcher_.on_request("textDocument/references", [&n](const json& p) { return n.references(p); });
  dispatcher_.on_request("textDocument/documentHighlight",
                         [&n](const json& p) { return n.document_highlight(p); });
  dispatcher_.on_request("textDocument/rename", [&n](const json& p) { return n.rename(p); });
  dispatcher_.on_request("textDocument/hover", [&n](const json& p) { return n.hover(p); });
  dispatcher_.on_request("textDocument/documentSymbol", [&n](const json& p) { return n.document_symbols(p); });
  dispatcher_.on_request("workspace/symbol", [&n](const json& p) { return n.workspace_symbols(p); });
  dispatcher_.on_request("textDocument/completion", [&n](const json& p) { return n.completion(p); });
  dispatcher_.on_request("textDocument/signatureHelp", [&n](const json& p) { return n.signature_help(p); });
  dispatcher_.on_request("textDocument/semanticTokens/full", [&n](const json& p) { return n.semantic_tokens(p); });
}

LanguageServer::~LanguageServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (cancel_) cancel_->store(true);
  }
  wake_.notify_all();
  worker_.join();
}

void LanguageServer::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

// A document that the last compile of another open document read (an include open in the editor) is not
// compiled on its own: those documents are compiled again in its place, and their compiles give its
// diagnostics.
void LanguageServer::schedule(const std::string& uri, bool debounce) {
  std::vector<std::string> work = {uri};
  std::set<std::string> seen = {uri};  // scripts that include each other are visited once
  bool compiled = false;
  // A change that follows another within the delay moves the compile on.
  const Clock::time_point due = debounce ? Clock::now() + diagnostics_delay_ : Clock::now();
  const auto compile = [&](const std::string& target) {
    compiled = true;
    pending_[target] = due;
    // The running compile of an older version is of no use any more.
    if (busy_ && compiling_ == target && cancel_) cancel_->store(true);
  };
  while (!work.empty()) {
    const std::string next = work.back();
    work.pop_back();
    bool included = false;
    if (const Document* changed = documents_.find(next)) {
      for (const auto& [other, sources] : sources_) {
        if (other == next || !sources.count(changed->path)) continue;
        included = true;
        if (seen.insert(other).second) work.push_back(other);
      }
    }
    if (!included) compile(next);
  }
  // Scripts that only include each other: the one changed is compiled.
  if (!compiled) compile(uri);
  wake_.notify_one();
}

// Takes one pending document at a time, the one due first, once it is due: its text, the other open buffers
// and the settings are copied, the compile runs without the lock, and its diagnostics are published only when
// the document is still open in the version compiled and the compile was not cancelled.
void LanguageServer::worker_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (pending_.empty()) idle_.notify_all();
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) return;
    const auto first = std::min_element(pending_.begin(), pending_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (first->second > Clock::now()) {
      // A change, a close or a new setting may come meanwhile: the choice is made again after the wait.
      wake_.wait_until(lock, first->second);
      continue;
    }
    const std::string uri = first->first;
    pending_.erase(first);
    const Document* open = documents_.find(uri);
    if (!open) continue;
    const Document document = *open;
    std::map<std::string, std::string> buffers;
    for (const auto& [other_uri, other] : documents_.all()) buffers[other.path] = other.text;
    const EditorSettings settings = settings_;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    compiling_ = uri;
    busy_ = true;

    lock.unlock();
    EditorCompile compile;
    std::string failure;
    try {
      compile = compile_for_editor(document.path, buffers, settings, cancel.get());
    } catch (const std::exception& e) {
      // Out of memory, most likely: this compile publishes nothing, the server goes on.
      compile.cancelled = true;
      failure = e.what();
    }
    lock.lock();
    if (!failure.empty()) log("the compile of " + uri + " failed: " + failure);  // the log is shared

    busy_ = false;
    cancel_.reset();
    compiling_.clear();
    const Document* now = documents_.find(uri);
    if (!cancel->load() && !compile.cancelled && now && now->version == document.version &&
        now->text == document.text) {
      sources_[uri] = compile.sources;
      publish_compile(document, compile);
      navigation_.update(uri, std::make_shared<const EditorCompile>(std::move(compile)));
    }
  }
}

void LanguageServer::handle(std::string_view body) {
  std::unique_lock lock(mutex_);
  if (state_ == State::Exited) return;
  handling_ = &lock;
  std::optional<json> response = dispatcher_.handle(body);
  handling_ = nullptr;  // the lock ends with this call
  if (response) send_(*response);
}

// Before initialize only initialize and exit pass; after shutdown only exit.
std::optional<RpcError> LanguageServer::gate(const std::string& method, bool is_request) const {
  if (method == "exit") return std::nullopt;
  if (shutdown_requested_) return RpcError{error_code::kInvalidRequest, "the server is shutting down"};
  if (state_ == State::Uninitialized && method != "initialize") {
    return RpcError{error_code::kServerNotInitialized, "the server is not initialized"};
  }
  if (state_ == State::Running && method == "initialize" && is_request) {
    return RpcError{error_code::kInvalidRequest, "the server is already initialized"};
  }
  return std::nullopt;
}

json LanguageServer::initialize(const json& params) {
  if (!params.is_object())
    throw RpcError{error_code::kInvalidParams, "initialize needs an object of parameters"};
  if (params.contains("initializationOptions")) apply_settings(params["initializationOptions"]);
  // UTF-8 positions when the client offers them: they are the compiler's own byte columns.
  encoding_ = PositionEncoding::Utf16;
  const json* offered = nullptr;
  if (params.contains("capabilities") && params["capabilities"].is_object() &&
      params["capabilities"].contains("general") && params["capabilities"]["general"].is_object() &&
      params["capabilities"]["general"].contains("positionEncodings")) {
    offered = &params["capabilities"]["general"]["positionEncodings"];
  }
  if (offered && offered->is_array()) {
    for (const json& name : *offered) {
      if (name == "utf-8") encoding_ = PositionEncoding::Utf8;
    }
  }
  state_ = State::Running;
  // The workspace folder: the first of workspaceFolders, else rootUri.
  std::string root;
  if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
      !params["workspaceFolders"].empty() && params["workspaceFolders"][0].is_object()) {
    root = params["workspaceFolders"][0].value("uri", "");
  } else if (params.contains("rootUri") && params["rootUri"].is_string()) {
    root = params["rootUri"].get<std::string>();
  }
  navigation_.set_root(uri_to_path(root).value_or(""));
  json capabilities = Navigation::capabilities();
  capabilities["positionEncoding"] = encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16";
  capabilities["textDocumentSync"] = {{"openClose", true}, {"change", 1}};
  capabilities["foldingRangeProvider"] = true;
  return json{{"capabilities", std::move(capabilities)},
              {"serverInfo", {{"name", "tessera-lsp"}, {"version", "0.1"}}}};
}

void LanguageServer::did_open(const json& params) {
  const json& item = params.at("textDocument");
  const std::string& uri = item.at("uri").get_ref<const std::string&>();
  if (!documents_.open(uri, integer_of(item.at("version")), item.at("text").get<std::string>())) {
    log("not a file URI: " + uri);
    return;
  }
  schedule(uri);
}

void LanguageServer::did_change(const json& params) {
  const std::string& uri = text_document_uri(params);
  const long long version = integer_of(params.at("textDocument").at("version"));
  if (!documents_.change(uri, version, params.at("contentChanges"), encoding_)) {
    log("a change of a document that is not open: " + uri);
    return;
  }
  navigation_.touch();
  schedule(uri, true);
}

// New settings: {"settings": {"tessera": {...}}} (or the same without "tessera"). Every open document is
// compiled again with them.
void LanguageServer::did_change_configuration(const json& params) {
  const json& settings = params.at("settings");
  const json& ours = settings.is_object() && settings.contains("tessera") ? settings["tessera"] : settings;
  apply_settings(ours);
  navigation_.touch();
  for (const auto& [uri, document] : documents_.all()) schedule(uri);
}

// The settings: "includePaths", the include directories beyond the default one (-i), and
// "diagnosticsDelay", the debounce in milliseconds. One that is absent takes its default; a malformed one
// throws (an initialize gets an error, a notification is dropped) before anything changes.
void LanguageServer::apply_settings(const json& settings) {
  std::vector<std::string> paths = include_paths(settings);
  std::chrono::milliseconds delay{kDefaultDiagnosticsDelay};
  if (settings.is_object() && settings.contains("diagnosticsDelay")) {
    delay = std::chrono::milliseconds(
        std::clamp<long long>(integer_of(settings.at("diagnosticsDelay")), 0, kMaxDiagnosticsDelay));
  }
  settings_.include_paths = std::move(paths);
  diagnostics_delay_ = delay;
}

// The folds of an open document, from the text the editor holds.
json LanguageServer::folding_range(const json& params) {
  const std::string& uri = text_document_uri(params);
  const Document* document = documents_.find(uri);
  if (!document) throw RpcError{error_code::kInvalidParams, "the document is not open: " + uri};
  json list = json::array();
  for (const FoldingRange& range : folding_ranges(document->text)) {
    json fold = {{"startLine", range.start_line}, {"endLine", range.end_line}};
    if (!range.kind.empty()) fold["kind"] = range.kind;
    list.push_back(std::move(fold));
  }
  return list;
}

void LanguageServer::did_close(const json& params) {
  const std::string& uri = text_document_uri(params);
  const Document* closing = documents_.find(uri);
  if (!closing) return;
  // Those that read its buffer read the file from now on.
  for (const auto& [other, sources] : sources_) {
    if (other != uri && sources.count(closing->path)) schedule(other);
  }
  documents_.close(uri);
  navigation_.forget(uri);
  pending_.erase(uri);
  sources_.erase(uri);
  if (busy_ && compiling_ == uri && cancel_) cancel_->store(true);
  // Its diagnostics go with it.
  auto published = published_.find(uri);
  if (published == published_.end()) return;
  for (const std::string& target : published->second) publish(target, {}, {}, nullptr);
  published_.erase(published);
}

void LanguageServer::publish_compile(const Document& document, const EditorCompile& compile) {
  std::set<std::string> targets;
  for (const auto& [path, file] : compile.files) {
    const std::string uri = path == document.path ? document.uri : path_to_uri(path);
    const json version = path == document.path ? json(document.version) : json(nullptr);
    publish(uri, file.diagnostics, file.text, version);
    targets.insert(uri);
  }
  // Files the last compile found problems in and this one did not: their lists are now empty.
  std::set<std::string>& before = published_[document.uri];
  for (const std::string& uri : before) {
    if (!targets.count(uri)) publish(uri, {}, {}, nullptr);
  }
  before = std::move(targets);
}

void LanguageServer::publish(const std::string& uri, const std::vector<Diagnostic>& diagnostics,
                             const std::string& text, const json& version) {
  const std::vector<std::string_view> lines = split_lines(text);
  json list = json::array();
  for (const Diagnostic& d : diagnostics) list.push_back(diagnostic_json(d, lines, encoding_));
  json params = {{"uri", uri}, {"diagnostics", std::move(list)}};
  if (!version.is_null()) params["version"] = version;
  send_(
      json{{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", std::move(params)}});
}

int serve(std::istream& in, std::ostream& out, const std::string& executable_path, LanguageServer::Log log) {
  // Text from files on disk (a message quoting a Latin-1 name) need not be UTF-8: such bytes go out as
  // U+FFFD.
  const auto sink = [&out](const json& message) {
    write_message(out, message.dump(-1, ' ', false, json::error_handler_t::replace));
  };
  // Nothing on this thread may flush `out` without the server's lock while the worker writes diagnostics:
  // such a flush could send them twice. Standard input and standard error are tied to standard output (a read
  // or a log line flushes it), so `in` is untied here and the program unties its log stream; every message
  // is flushed as it is written. The log lines of both threads take a lock of their own.
  in.tie(nullptr);
  std::mutex log_mutex;
  const LanguageServer::Log locked_log = [&log_mutex, log](const std::string& text) {
    if (!log) return;
    std::lock_guard lock(log_mutex);
    log(text);
  };
  LanguageServer server(sink, executable_path, locked_log);
  MessageReader reader(in);
  while (!server.exit_requested()) {
    FramedMessage message = reader.next();
    if (!message.problem.empty()) locked_log("framing: " + message.problem);
    if (message.status == FramedMessage::Status::EndOfStream) return 1;
    if (message.status == FramedMessage::Status::Message) server.handle(message.body);
  }
  return server.exit_status();
}

}  // namespace tessera::lsp
