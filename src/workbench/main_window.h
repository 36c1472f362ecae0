// The main window: file browser, editor, output panel, and the file and compile commands.
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "about_box.h"
#include "code_editor.h"
#include "diagnostic_markers.h"
#include "file_watch.h"
#include "find_bar.h"
#include "keyword_highlighter.h"
#include "recent_files.h"
#include "run_worker.h"
#include "syntax_highlighter.h"
#include "text_file.h"

namespace tessera::workbench {

// The name of the error file below the start directory, where the compile commands leave their diagnostics.
inline constexpr char error_file_name[] = "/small-scripts/output.txt";

// The controls keep the names by which the window's handlers know them; they are public so that a test drives
// the window through them as a user would.
class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Where the program starts: a directory is shown in the browser (and its small-scripts/override.sma, the
  // script that the compile command compiles, opened when it has one); a file is opened and its directory
  // shown.
  void start_at(const QString& path);

  // The directory that the directory list shows (empty before one is set).
  QString shown_directory() const { return shown_directory_; }
  // Shows the directory in the browser and makes it the process's current directory. False when it is none.
  bool set_directory(const QString& directory);
  // Opens the file in the editor, reporting a failure in a message box; the editor keeps its text then.
  bool open_in_editor(const QString& name);
  // True while a compilation runs on the worker thread.
  bool compiling() const { return worker_ != nullptr; }
  // True while a script runs.
  bool running() const { return run_ && run_->running(); }
  // The diagnostics of the last compilation, in the order the compiler reported them.
  const std::vector<DiagnosticEntry>& diagnostics() const { return diagnostics_; }

  // The directory from which the compile command compiles, taken from the browser when the window is
  // activated.
  QString start_directory;
  // The browser's directory while a compilation runs in the start directory, shown again afterwards.
  QString saved_directory;

  QToolBar* ToolBar1;
  QToolButton* SpeedButton3;
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton2;
  QToolBar* ToolBar2;
  QToolButton* SpeedButton4;
  QToolButton* SpeedButton5;
  QToolBar* ToolBar3;
  QLabel* Label1;
  QComboBox* DriveComboBox1;
  QTreeView* DirectoryListBox1;
  QListView* FileListBox1;
  CodeEditor* RichEdit1;
  FindBar* FindBar1;
  QWidget* ReloadBar1;  // offers to read the file again when another program changed it
  QLabel* ReloadText1;
  QPushButton* ReloadYes1;
  QPushButton* ReloadNo1;
  QTabWidget* OutputTabs1;  // the output panel, the diagnostics list and the run's output
  QPlainTextEdit* Memo3;
  QPushButton* CompileThisFile2;  // offered when there is no small-scripts/override.sma to compile
  QTreeWidget* DiagnosticList1;
  QPlainTextEdit* RunOutput1;
  QLineEdit* RunInput1;
  QPushButton* RunStop1;
  QLabel* RunStatus1;
  QStatusBar* StatusBar1;
  QLabel* CaretPosition1;
  QMenuBar* MainMenu1;
  QMenu* Plik1;
  QAction* Nowy1;
  QAction* Zapisz1;
  QAction* Otworz1;
  QAction* Zapisz2;     // "Save": the save button's command with its shortcut
  QAction* Przeladuj1;  // "Reload": the reload button's command with its shortcut
  QMenu* OpenRecent1;
  RecentFiles* recent_files;
  QMenu* Edit1;
  QAction* Find1;
  QAction* Replace1;
  QAction* GoToLine1;
  QAction* ToggleComment1;
  QMenu* TabWidth1;
  QAction* NextDiagnostic1;
  QAction* PreviousDiagnostic1;
  QAction* RunScript1;
  QAction* StopRun1;
  QAction* N1;
  QAction* Exit1;
  QMenu* Run1;
  QAction* Compile1;
  QAction* CompileFile1;  // "Compile this file"
  QMenu* Help1;
  QAction* Help2;
  QAction* N2;
  QAction* About1;
  QFileDialog* OpenDialog1;
  QFileDialog* SaveDialog1;
  TForm2* Form2;  // the About box

 signals:
  // A compilation has returned and its diagnostics are shown.
  void compilation_finished(int status);
  // A run has ended and its outcome is shown.
  void run_finished(const tessera::workbench::RunOutcome& outcome);

 public slots:
  void FormActivate();
  void FileListBox1Change(const QModelIndex& current);
  void Otworz1Click();
  void SpeedButton2Click();
  void Zapisz1Click();
  void SpeedButton3Click();
  void SpeedButton5Click();
  void Compile1Click();
  void SpeedButton4Click();
  void CompileFile1Click();
  void Exit1Click();
  void Help2Click();
  void About1Click();
  // Opens the file that a diagnostic line of the output panel names, with the caret on its line.
  void Memo3LineActivate(int line_number);
  // Opens the file and line of a row of the diagnostics list.
  void DiagnosticList1Activate(int row);
  void Find1Click();
  void Replace1Click();
  void GoToLine1Click();
  void NextDiagnostic1Click();
  void PreviousDiagnostic1Click();
  // Compiles the editor's file as "Compile this file" does and, when it compiled, runs its main.
  void RunScript1Click();
  void StopRun1Click();
  void RunInput1Enter();
  void ReloadYes1Click();
  void ReloadNo1Click();
  // Writes the window's size, splitter positions and last directory to the settings.
  void save_settings();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_menu();
  void build_tool_bars();
  void build_browser();
  void build_editor_and_output();
  void DriveComboBox1Change(int index);
  void DirectoryListBox1Change(const QModelIndex& current);
  void fill_drive_box();
  void open_dialog_and_load();
  QStringList editor_lines() const;
  // Writes the editor's lines in the current file's encoding and line ends; `is_current_file` when `name` is
  // the current file (not a copy saved under another name). False when it failed or the user cancelled.
  bool write_editor_to(const QString& name, bool is_current_file);
  // Asks whether a file whose encoding cannot hold the character is to be saved as UTF-8 instead.
  bool may_save_as_utf8(const QString& name, const UnencodableCharacter& ch);
  // Asks before unsaved edits are thrown away; true when there are none or the user discards them.
  bool may_discard_edits();
  void show_error(const QString& message);
  // Runs `compile` on the worker thread from the start directory; the status and the diagnostics of
  // `error_file` (empty: small-scripts/output.txt below the start directory) follow when it returns.
  void run_compilation(std::function<int(std::vector<DiagnosticEntry>&)> compile,
                       const QString& error_file = QString());
  // Lists the diagnostics and marks those of the editor's file in its text.
  void show_diagnostics();
  void place_markers();
  // Opens `file` (relative to the directory compiled from) at the line, the caret at the column's character.
  void open_place(const QString& file, int line, int column = 0);
  void start_run(const QString& amx_file);
  void run_returned(const tessera::workbench::RunOutcome& outcome);
  void file_changed_on_disk(const QString& file);
  void restore_settings();
  void build_edit_menu();
  void remember_directory(const QString& directory);
  // What the editor now holds was read from or written to `name`.
  void watch_current_file(const QString& name);
  void compilation_returned();
  void set_commands_enabled(bool enabled);
  void show_caret_position();

  SyntaxHighlighter* highlighter_;
  FileWatch* file_watch_;
  QSplitter* editor_and_output_;
  std::vector<DiagnosticEntry> diagnostics_;
  std::vector<DiagnosticEntry> worker_diagnostics_;  // filled on the worker thread
  std::unique_ptr<RunWorker> run_;
  bool run_after_compile_ = false;
  QString last_directory_;
  QFileSystemModel* directory_model_;
  QFileSystemModel* file_model_;
  QSplitter* main_split_;
  QString shown_directory_;
  // The current file as it was read or last saved: its encoding, byte-order mark and line ends.
  TextFile editor_file_;
  QThread* worker_ = nullptr;
  int worker_status_ = 0;
  // The directory that the diagnostics' relative file names are relative to.
  QString compiled_from_;
  // Where the running compilation writes its diagnostics.
  QString error_file_;
  // Holds the error file of "Compile this file" outside a game server's directory while it compiles.
  std::unique_ptr<QTemporaryDir> private_error_dir_;
};

}  // namespace tessera::workbench
