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
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <memory>

#include "about_box.h"
#include "keyword_highlighter.h"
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
  QTextEdit* RichEdit1;
  QPlainTextEdit* Memo3;
  QStatusBar* StatusBar1;
  QLabel* CaretPosition1;
  QMenuBar* MainMenu1;
  QMenu* Plik1;
  QAction* Nowy1;
  QAction* Zapisz1;
  QAction* Otworz1;
  QAction* Zapisz2;     // "Save": the save button's command with its shortcut
  QAction* Przeladuj1;  // "Reload": the reload button's command with its shortcut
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
  void run_compilation(std::function<int()> compile, const QString& error_file = QString());
  void compilation_returned();
  void set_commands_enabled(bool enabled);
  void show_caret_position();

  KeywordHighlighter* highlighter_;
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
