/*
 * Runs a compiled script's main on a std::thread of its own, its host natives reading and writing
 * through two stream buffers. Output is batched and emitted as the output signal; input is a byte
 * string shared under input_mutex_, filled by give_input and waited for in underflow. stop sets
 * stop_, which ends both the machine's call and a blocked read; the destructor stops and joins.
 * finished carries a RunOutcome, which describe_outcome and locate_run_error turn into text.
 */
#include "run_worker.h"

#include <QFileInfo>

#include <QFile>
#include <istream>
#include <ostream>
#include <streambuf>

#include "native_bridge.h"
#include "natives.h"
#include "tessera/amx.hpp"

namespace tessera::workbench {

// Collects what the script writes and hands it to the window a line at a time (and whatever is left when the
// script waits for input or ends), so that a chatty script does not send one event per character.
class RunWorker::OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(RunWorker& worker) : worker_(worker) {}
  // Sends what is left when run's scope ends, before finished is emitted.
  ~OutputBuffer() override { send(); }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    pending_ += static_cast<char>(c);
    // With no put area, each single character arrives here; 4096 bytes are sent even without a
    // line end.
    if (c == '\n' || pending_.size() >= 4096) send();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    // A block with a newline anywhere is sent whole, including text after that newline.
    if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096) send();
    return n;
  }
  int sync() override {
    send();
    return 0;
  }

 private:
  void send() {
    if (pending_.empty()) return;
    emit worker_.output(QString::fromUtf8(pending_));
    pending_.clear();
  }
  RunWorker& worker_;
  std::string pending_;
};

// Gives the script the lines the user enters; a read with none waiting blocks until one comes, the input is
// closed or the run is stopped (then: end of file).
class RunWorker::InputBuffer : public std::streambuf {
 public:
  explicit InputBuffer(RunWorker& worker) : worker_(worker) {}

 protected:
  int underflow() override {
    std::unique_lock lock(worker_.input_mutex_);
    worker_.input_ready_.wait(
        lock, [this] { return !worker_.input_.empty() || worker_.input_closed_ || worker_.stop_.load(); });
    // A stop wins over waiting lines; a closed input still yields what was given before end of
    // file.
    if (worker_.input_.empty() || worker_.stop_.load()) return traits_type::eof();
    buffer_.swap(worker_.input_);
    // The swap left the consumed bytes of the previous read in input_; clearing drops them.
    worker_.input_.clear();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  RunWorker& worker_;
  std::string buffer_;
};

RunErrorPlace locate_run_error(const RunOutcome& outcome) {
  // Eight hex digits, so address 0x1a reads "at code address 0x0000001a".
  QString text = QStringLiteral("at code address 0x%1").arg(uint(outcome.code_address), 8, 16, QLatin1Char('0'));
  if (outcome.source_line <= 0) return {text, QString(), 0};
  text += QStringLiteral(", line %1").arg(outcome.source_line);
  // Only the file's name is shown; the full path stays in the place's file for opening it.
  if (!outcome.source_file.isEmpty()) text += QStringLiteral(" of ") + QFileInfo(outcome.source_file).fileName();
  if (!outcome.function.isEmpty()) text += QStringLiteral(" in ") + outcome.function;
  return {text, outcome.source_file, outcome.source_line};
}

QString describe_outcome(const RunOutcome& outcome) {
  if (!outcome.loaded) return QStringLiteral("Cannot run the program: ") + outcome.message;
  if (outcome.stopped) return QStringLiteral("Stopped.");
  if (outcome.failed) {
    return QStringLiteral("Run-time error: %1 (%2)")
        .arg(outcome.message, locate_run_error(outcome).text);
  }
  if (outcome.halt_code != 0)
    return QStringLiteral("Halted with code %1, main returned %2.").arg(outcome.halt_code).arg(outcome.value);
  return QStringLiteral("Exit status 0, main returned %1.").arg(outcome.value);
}

RunWorker::RunWorker(QString amx_file, QObject* parent) : QObject(parent), amx_file_(std::move(amx_file)) {
  qRegisterMetaType<RunOutcome>();
}

RunWorker::~RunWorker() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void RunWorker::start() {
  // Set before the thread exists so running() is true as soon as start returns.
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void RunWorker::stop() {
  {
    // Setting the flag under the mutex keeps a reader in underflow from missing the notify between
    // its check and its wait.
    std::lock_guard lock(input_mutex_);
    stop_ = true;
  }
  input_ready_.notify_all();
}

void RunWorker::give_input(const QString& line) {
  {
    std::lock_guard lock(input_mutex_);
    input_ += line.toUtf8().toStdString() + '\n';
  }
  input_ready_.notify_all();
}

void RunWorker::close_input() {
  {
    std::lock_guard lock(input_mutex_);
    input_closed_ = true;
  }
  input_ready_.notify_all();
}

void RunWorker::run() {
  RunOutcome outcome;
  {
    // The scope ends the buffers and machine before running_ is cleared and finished emitted, so
    // all output precedes finished.
    OutputBuffer out_buffer(*this);
    InputBuffer in_buffer(*this);
    std::ostream out(&out_buffer);
    std::istream in(&in_buffer);
    tessera::Machine machine;
    amx::register_native_table(machine, amx::host_natives(out, in));
    if (std::optional<LoadError> error = machine.load_file(QFile::encodeName(amx_file_).toStdString())) {
      outcome.message = QString::fromStdString(error->message);
    } else {
      outcome.loaded = true;
      tessera::CallOptions options;
      options.stop = &stop_;
      const CallResult r = machine.call_main(options);
      out.flush();
      outcome.value = r.value;
      outcome.halt_code = r.halt_code;
      if (!r.ok()) {
        // A stop during the call counts as stopped even when the error it caused is of another
        // kind, such as after a read got end of file.
        outcome.stopped = r.error->kind == RunErrorKind::stopped || stop_.load();
        outcome.failed = !outcome.stopped;
        outcome.message = QString::fromStdString(r.error->message);
        outcome.code_address = r.error->code_address;
        if (const auto& place = r.error->location) {
          outcome.source_line = place->line;
          outcome.source_file = QString::fromStdString(place->file);
          outcome.function = QString::fromStdString(place->function);
        }
      }
    }
  }
  // Cleared before the emit, so a receiver of finished sees the run as ended.
  running_ = false;
  emit finished(outcome);
}

}  // namespace tessera::workbench
