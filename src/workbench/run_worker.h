// Running a compiled script's main on the abstract machine, on a thread of its own: its output streams back
// to the window, its standard input comes from lines the user enters, and it can be stopped.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessera::workbench {

// How a run ended.
struct RunOutcome {
  bool loaded = false;   // false: the file could not be loaded; `message` says why
  bool stopped = false;  // the user stopped it
  bool failed = false;   // a run-time error stopped it; `message` and `code_address` say what and where
  int value = 0;         // what main returned
  int halt_code = 0;     // the code of a "halt" that ended it
  int code_address = 0;
  QString message;
  // The error's place in the source, from the file's debug records: line 0 when they do not know it; the file
  // and function empty where they do not name them.
  int source_line = 0;
  QString source_file;
  QString function;
};

// Where a run-time error happened, in words, and the source line when the file's debug records know it (0
// otherwise; `file` is then empty too, or empty when the records name no file: the script that was run).
struct RunErrorPlace {
  QString text;
  QString file;
  int line = 0;
};
RunErrorPlace locate_run_error(const RunOutcome& outcome);

// The line the window shows when a run has ended.
QString describe_outcome(const RunOutcome& outcome);

class RunWorker : public QObject {
  Q_OBJECT
 public:
  explicit RunWorker(QString amx_file, QObject* parent = nullptr);
  // Stops a run that is still going and waits for its thread.
  ~RunWorker() override;

  void start();
  // Asks the run to stop: the machine stops at its next slice, a read of the input gives end of file.
  void stop();
  // A line of standard input for the script (its line end is added).
  void give_input(const QString& line);
  // Ends standard input: reads after what was given see end of file.
  void close_input();
  bool running() const { return running_; }
  const QString& amx_file() const { return amx_file_; }

 signals:
  // Text the script wrote; emitted on the run's thread, received on the window's.
  void output(const QString& text);
  void finished(const tessera::workbench::RunOutcome& outcome);

 private:
  class OutputBuffer;
  class InputBuffer;
  void run();

  QString amx_file_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  // The lines given and not yet read, as bytes; `input_closed` once no more will come.
  std::mutex input_mutex_;
  std::condition_variable input_ready_;
  std::string input_;
  bool input_closed_ = false;
};

}  // namespace tessera::workbench

Q_DECLARE_METATYPE(tessera::workbench::RunOutcome)
