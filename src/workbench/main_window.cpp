/*
 * Builds and drives the workbench's main window: a file-system browser on the left, and on the
 * right the code editor above tabs for compiler output, diagnostics and a script run. A file
 * chosen in the browser, the open dialog, the recent list or a diagnostic goes through
 * open_in_editor, which keeps its read format in editor_file_ so saves write that format back and
 * the file watcher compares the disk against it. Compilation runs on a QThread with the process's
 * current directory set to start_directory, and set_commands_enabled turns off the file and
 * directory commands until it or a script run returns. compilation_returned restores the browser's
 * directory, shows the error file and diagnostics, places editor markers and may start running the
 * compiled .amx. Window geometry, splitters, last directory and tab width are read at construction
 * and saved on close or when chosen.
 */
#include "main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "compile_job.h"
#include "diagnostic_line.h"

namespace tessera::workbench {

namespace {

// A flat button at the end of `bar`.
QToolButton* add_speed_button(QToolBar* bar, const QString& name, const QString& tip, const QIcon& icon) {
  // The button has no parent until addWidget, which makes the bar its owner.
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setIcon(icon);
  button->setAutoRaise(true);  // flat
  bar->addWidget(button);
  return button;
}

// A read-only model of the file system for the browser: the entries `kind` names, without "." and "..".
QFileSystemModel* make_browser_model(QObject* parent, QDir::Filters kind) {
  // Read-only keeps the browser's views from renaming or deleting files through the model.
  auto* model = new QFileSystemModel(parent);
  model->setFilter(kind | QDir::NoDotAndDotDot);
  model->setReadOnly(true);
  return model;
}

QToolBar* make_tool_bar(const QString& name) {
  auto* bar = new QToolBar(name);
  bar->setObjectName(name);
  bar->setMovable(false);
  bar->setFloatable(false);
  return bar;
}

QAction* make_menu_item(QMenu* menu, const QString& name, const QString& caption,
                        const QKeySequence& shortcut = {}) {
  // The default shortcut is an empty key sequence, which leaves the item without one.
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setShortcut(shortcut);
  return action;
}

}  // namespace

// The build order matters: show_caret_position reads RichEdit1, and restore_settings needs the
// splitters, the tab-width menu and the editor, so both run after every build_ step.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(
      QStringLiteral("Tessera " TESSERA_VERSION " - by the Tessera developers - " TESSERA_HOMEPAGE));
  resize(1024, 720);  // until the settings give the size the window had when it was last closed
  build_menu();
  build_tool_bars();
  build_browser();
  build_editor_and_output();

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  CaretPosition1 = new QLabel;
  CaretPosition1->setObjectName(QStringLiteral("CaretPosition1"));
  StatusBar1->addPermanentWidget(CaretPosition1);
  show_caret_position();

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);

  Form2 = new TForm2(this);
  restore_settings();
}

// Deleting a QThread that is still running is an error in Qt, so the wait comes first.
TForm1::~TForm1() {
  // The compiler cannot be interrupted; the window outlives the compilation it started.
  if (worker_) {
    worker_->wait();
    delete worker_;
  }
}

void TForm1::build_menu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

  Plik1 = MainMenu1->addMenu(QStringLiteral("File"));
  Plik1->setObjectName(QStringLiteral("Plik1"));
  Nowy1 = make_menu_item(Plik1, QStringLiteral("Nowy1"), QStringLiteral("New"));
  // New stays disabled here, as does its tool button SpeedButton1.
  Nowy1->setEnabled(false);
  Zapisz1 = make_menu_item(Plik1, QStringLiteral("Zapisz1"), QStringLiteral("Save As..."),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  Otworz1 = make_menu_item(Plik1, QStringLiteral("Otworz1"), QStringLiteral("Open..."), QKeySequence::Open);
  Zapisz2 = make_menu_item(Plik1, QStringLiteral("Zapisz2"), QStringLiteral("Save"), QKeySequence::Save);
  Przeladuj1 = make_menu_item(Plik1, QStringLiteral("Przeladuj1"), QStringLiteral("Reload"), Qt::Key_F5);
  OpenRecent1 = Plik1->addMenu(QStringLiteral("Open Recent"));
  OpenRecent1->setObjectName(QStringLiteral("OpenRecent1"));
  recent_files = new RecentFiles(OpenRecent1);
  connect(recent_files, &RecentFiles::open_requested, this, [this](const QString& file) {
    // Refused while compiling, since the current directory belongs to the compiler; unsaved edits
    // are asked about before anything else. A file that is gone is also dropped from the list.
    if (compiling() || !may_discard_edits()) return;
    if (!QFileInfo(file).isFile()) {
      recent_files->remove(file);
      show_error(QStringLiteral("\"%1\" is no longer there.").arg(file));
      return;
    }
    // Label1's text is the window's record of the current file: save, reload, compile and run all
    // take the name from it, so it changes only once the file has been read.
    if (open_in_editor(file)) Label1->setText(file);
  });
  N1 = Plik1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Exit1 = make_menu_item(Plik1, QStringLiteral("Exit1"), QStringLiteral("Exit"),
                         QKeySequence(Qt::CTRL | Qt::Key_Q));

  build_edit_menu();

  Run1 = MainMenu1->addMenu(QStringLiteral("Script"));
  Run1->setObjectName(QStringLiteral("Run1"));
  Compile1 = make_menu_item(Run1, QStringLiteral("Compile1"), QStringLiteral("Compile"), Qt::Key_F7);
  CompileFile1 = make_menu_item(Run1, QStringLiteral("CompileFile1"), QStringLiteral("Compile this file"),
                                QKeySequence(Qt::CTRL | Qt::Key_F7));
  RunScript1 = make_menu_item(Run1, QStringLiteral("RunScript1"), QStringLiteral("Run"), Qt::Key_F9);
  StopRun1 = make_menu_item(Run1, QStringLiteral("StopRun1"), QStringLiteral("Stop"),
                            QKeySequence(Qt::SHIFT | Qt::Key_F9));
  StopRun1->setEnabled(false);
  Run1->addSeparator();
  NextDiagnostic1 =
      make_menu_item(Run1, QStringLiteral("NextDiagnostic1"), QStringLiteral("Next Diagnostic"), Qt::Key_F8);
  PreviousDiagnostic1 =
      make_menu_item(Run1, QStringLiteral("PreviousDiagnostic1"), QStringLiteral("Previous Diagnostic"),
                     QKeySequence(Qt::SHIFT | Qt::Key_F8));

  Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Help2 = make_menu_item(Help1, QStringLiteral("Help2"), QStringLiteral("Help"));
  N2 = Help1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  About1 = make_menu_item(Help1, QStringLiteral("About1"), QStringLiteral("About..."));

  connect(Zapisz1, &QAction::triggered, this, &TForm1::Zapisz1Click);
  connect(Otworz1, &QAction::triggered, this, &TForm1::Otworz1Click);
  // Save shares SpeedButton3Click with the tool button, and Reload shares SpeedButton5Click.
  connect(Zapisz2, &QAction::triggered, this, &TForm1::SpeedButton3Click);
  connect(Przeladuj1, &QAction::triggered, this, &TForm1::SpeedButton5Click);
  connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(Compile1, &QAction::triggered, this, &TForm1::Compile1Click);
  connect(CompileFile1, &QAction::triggered, this, &TForm1::CompileFile1Click);
  connect(Help2, &QAction::triggered, this, &TForm1::Help2Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
  connect(RunScript1, &QAction::triggered, this, &TForm1::RunScript1Click);
  connect(StopRun1, &QAction::triggered, this, &TForm1::StopRun1Click);
  connect(NextDiagnostic1, &QAction::triggered, this, &TForm1::NextDiagnostic1Click);
  connect(PreviousDiagnostic1, &QAction::triggered, this, &TForm1::PreviousDiagnostic1Click);
}

void TForm1::build_edit_menu() {
  Edit1 = MainMenu1->addMenu(QStringLiteral("Edit"));
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Find1 = make_menu_item(Edit1, QStringLiteral("Find1"), QStringLiteral("Find..."), QKeySequence::Find);
  Replace1 = make_menu_item(Edit1, QStringLiteral("Replace1"), QStringLiteral("Replace..."),
                            QKeySequence(Qt::CTRL | Qt::Key_H));
  GoToLine1 = make_menu_item(Edit1, QStringLiteral("GoToLine1"), QStringLiteral("Go to Line..."),
                             QKeySequence(Qt::CTRL | Qt::Key_G));
  ToggleComment1 =
      make_menu_item(Edit1, QStringLiteral("ToggleComment1"), QStringLiteral("Comment/Uncomment Lines"),
                     QKeySequence(Qt::CTRL | Qt::Key_Slash));
  TabWidth1 = Edit1->addMenu(QStringLiteral("Tab Width"));
  TabWidth1->setObjectName(QStringLiteral("TabWidth1"));
  // A QActionGroup is exclusive by default, so just one width is checked at a time.
  auto* widths = new QActionGroup(TabWidth1);
  for (int width : {2, 4, 8}) {
    QAction* item = TabWidth1->addAction(QString::number(width));
    item->setObjectName(QStringLiteral("TabWidth%1").arg(width));
    item->setCheckable(true);
    item->setData(width);
    widths->addAction(item);
    // The width applies to the editor and is stored at once; restore_settings reads it back on the
    // next start.
    connect(item, &QAction::triggered, this, [this, width] {
      RichEdit1->set_tab_width(width);
      workbench_settings().setValue(QStringLiteral("editor/tabWidth"), width);
    });
  }
  connect(Find1, &QAction::triggered, this, &TForm1::Find1Click);
  connect(Replace1, &QAction::triggered, this, &TForm1::Replace1Click);
  connect(GoToLine1, &QAction::triggered, this, &TForm1::GoToLine1Click);
  connect(ToggleComment1, &QAction::triggered, this, [this] { RichEdit1->toggle_comment(); });
}

void TForm1::build_tool_bars() {
  QStyle* s = style();
  ToolBar1 = make_tool_bar(QStringLiteral("ToolBar1"));
  SpeedButton3 = add_speed_button(ToolBar1, QStringLiteral("SpeedButton3"), QStringLiteral("Save"),
                                  s->standardIcon(QStyle::SP_DialogSaveButton));
  SpeedButton1 = add_speed_button(ToolBar1, QStringLiteral("SpeedButton1"), QStringLiteral("New"),
                                  s->standardIcon(QStyle::SP_FileIcon));
  SpeedButton1->setEnabled(false);
  SpeedButton2 = add_speed_button(ToolBar1, QStringLiteral("SpeedButton2"), QStringLiteral("Open"),
                                  s->standardIcon(QStyle::SP_DialogOpenButton));

  ToolBar3 = make_tool_bar(QStringLiteral("ToolBar3"));
  // Label1 shows the current file's path, which can be selected for copying.
  Label1 = new QLabel;
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setMinimumWidth(299);
  Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ToolBar3->addWidget(Label1);

  ToolBar2 = make_tool_bar(QStringLiteral("ToolBar2"));
  SpeedButton4 = add_speed_button(ToolBar2, QStringLiteral("SpeedButton4"), QStringLiteral("Compile"),
                                  s->standardIcon(QStyle::SP_MediaPlay));
  SpeedButton5 = add_speed_button(ToolBar2, QStringLiteral("SpeedButton5"), QStringLiteral("Reload"),
                                  s->standardIcon(QStyle::SP_BrowserReload));

  // Two rows as on the control bar: file buttons and the file name, then the compile and reload buttons.
  addToolBar(Qt::TopToolBarArea, ToolBar1);
  addToolBar(Qt::TopToolBarArea, ToolBar3);
  // The break starts a second row, so ToolBar2 sits below ToolBar1 and ToolBar3.
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, ToolBar2);

  connect(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
  connect(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
}

void TForm1::build_browser() {
  DriveComboBox1 = new QComboBox;
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  // A long mount point must not widen the browser.
  DriveComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  DriveComboBox1->setMinimumContentsLength(8);
  // The drives are listed before any directory is shown: set_directory looks a volume's root up
  // among them.
  fill_drive_box();

  directory_model_ = make_browser_model(this, QDir::AllDirs);
  DirectoryListBox1 = new QTreeView;
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setModel(directory_model_);
  DirectoryListBox1->setHeaderHidden(true);
  // Only column 0, the name, is shown; the model's other columns are hidden.
  for (int column = 1; column < directory_model_->columnCount(); ++column)
    DirectoryListBox1->hideColumn(column);

  file_model_ = make_browser_model(this, QDir::Files);
  FileListBox1 = new QListView;
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setModel(file_model_);

  // activated fires only on the user's choice, so set_directory's own setCurrentIndex does not
  // call back into DriveComboBox1Change.
  connect(DriveComboBox1, &QComboBox::activated, this, &TForm1::DriveComboBox1Change);
  // A click or Enter chooses a directory. The current item alone is no choice: the model, which reads
  // directories in the background, may move it while it inserts the rows it has read.
  connect(DirectoryListBox1, &QTreeView::clicked, this, &TForm1::DirectoryListBox1Change);
  connect(DirectoryListBox1, &QTreeView::activated, this, &TForm1::DirectoryListBox1Change);
  // set_directory clears the file list's current index, which reaches FileListBox1Change as an
  // invalid index and opens nothing.
  connect(FileListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TForm1::FileListBox1Change);
}

void TForm1::build_editor_and_output() {
  // A plain-text editor: pasted text takes the editor's formats, not those of its source.
  RichEdit1 = new CodeEditor;
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  RichEdit1->setFont(font);
  RichEdit1->set_tab_width(8);  // the compiler's TAB size, until the settings say otherwise
  // The highlighter starts with the editor's scheme; changeEvent passes every later scheme to
  // both.
  highlighter_ = new SyntaxHighlighter(RichEdit1->document(), RichEdit1->scheme());
  connect(RichEdit1, &QPlainTextEdit::cursorPositionChanged, this, &TForm1::show_caret_position);
  FindBar1 = new FindBar(RichEdit1);

  ReloadBar1 = new QWidget;
  ReloadBar1->setObjectName(QStringLiteral("ReloadBar1"));
  ReloadText1 = new QLabel;
  ReloadText1->setObjectName(QStringLiteral("ReloadText1"));
  ReloadYes1 = new QPushButton(QStringLiteral("Reload"));
  ReloadYes1->setObjectName(QStringLiteral("ReloadYes1"));
  ReloadNo1 = new QPushButton(QStringLiteral("Keep the editor's text"));
  ReloadNo1->setObjectName(QStringLiteral("ReloadNo1"));
  auto* reload_layout = new QHBoxLayout(ReloadBar1);
  reload_layout->setContentsMargins(4, 2, 4, 2);
  reload_layout->addWidget(ReloadText1, 1);
  reload_layout->addWidget(ReloadYes1);
  reload_layout->addWidget(ReloadNo1);
  // Shown only by file_changed_on_disk and hidden again by either button or by loading a file.
  ReloadBar1->hide();
  connect(ReloadYes1, &QPushButton::clicked, this, &TForm1::ReloadYes1Click);
  connect(ReloadNo1, &QPushButton::clicked, this, &TForm1::ReloadNo1Click);
  file_watch_ = new FileWatch(this);
  connect(file_watch_, &FileWatch::changed_on_disk, this, &TForm1::file_changed_on_disk);

  auto* editor_area = new QWidget;
  auto* editor_layout = new QVBoxLayout(editor_area);
  editor_layout->setContentsMargins(0, 0, 0, 0);
  editor_layout->setSpacing(0);
  editor_layout->addWidget(ReloadBar1);
  editor_layout->addWidget(RichEdit1, 1);
  editor_layout->addWidget(FindBar1);

  Memo3 = new QPlainTextEdit;
  Memo3->setObjectName(QStringLiteral("Memo3"));
  Memo3->setReadOnly(true);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo3->setToolTip(QStringLiteral("Double-click a diagnostic to go to its line"));
  // The filter goes on both: key presses reach Memo3 itself, while mouse double-clicks arrive at
  // its viewport.
  Memo3->installEventFilter(this);
  Memo3->viewport()->installEventFilter(this);
  CompileThisFile2 = new QPushButton(QStringLiteral("Compile this file"));
  CompileThisFile2->setObjectName(QStringLiteral("CompileThisFile2"));
  // Shown only when Compile finds no main script to compile.
  CompileThisFile2->hide();
  connect(CompileThisFile2, &QPushButton::clicked, this, &TForm1::CompileFile1Click);
  auto* output_page = new QWidget;
  auto* output_layout = new QVBoxLayout(output_page);
  output_layout->setContentsMargins(0, 0, 0, 0);
  output_layout->addWidget(Memo3, 1);
  output_layout->addWidget(CompileThisFile2, 0, Qt::AlignLeft);

  DiagnosticList1 = new QTreeWidget;
  DiagnosticList1->setObjectName(QStringLiteral("DiagnosticList1"));
  DiagnosticList1->setHeaderLabels({QStringLiteral("Kind"), QStringLiteral("File"), QStringLiteral("Line"),
                                    QStringLiteral("Number"), QStringLiteral("Text")});
  DiagnosticList1->setRootIsDecorated(false);
  DiagnosticList1->setUniformRowHeights(true);
  connect(DiagnosticList1, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    // The row's position is its index in diagnostics_, since show_diagnostics adds rows in that
    // order.
    DiagnosticList1Activate(DiagnosticList1->indexOfTopLevelItem(item));
  });

  RunOutput1 = new QPlainTextEdit;
  RunOutput1->setObjectName(QStringLiteral("RunOutput1"));
  RunOutput1->setReadOnly(true);
  RunOutput1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RunOutput1->setFont(RichEdit1->font());
  RunInput1 = new QLineEdit;
  RunInput1->setObjectName(QStringLiteral("RunInput1"));
  RunInput1->setPlaceholderText(QStringLiteral("Standard input: a line, then Enter"));
  RunStop1 = new QPushButton(QStringLiteral("Stop"));
  RunStop1->setObjectName(QStringLiteral("RunStop1"));
  // Enabled only between start_run and run_returned.
  RunStop1->setEnabled(false);
  RunStatus1 = new QLabel;
  RunStatus1->setObjectName(QStringLiteral("RunStatus1"));
  RunStatus1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* run_page = new QWidget;
  auto* run_layout = new QVBoxLayout(run_page);
  run_layout->setContentsMargins(0, 0, 0, 0);
  run_layout->addWidget(RunOutput1, 1);
  auto* run_row = new QHBoxLayout;
  run_row->addWidget(RunInput1, 1);
  run_row->addWidget(RunStop1);
  run_layout->addLayout(run_row);
  run_layout->addWidget(RunStatus1);
  connect(RunInput1, &QLineEdit::returnPressed, this, &TForm1::RunInput1Enter);
  connect(RunStop1, &QPushButton::clicked, this, &TForm1::StopRun1Click);

  OutputTabs1 = new QTabWidget;
  OutputTabs1->setObjectName(QStringLiteral("OutputTabs1"));
  // The tabs' order is relied on by index: 0 is the output, 1 the diagnostics, 2 the run.
  OutputTabs1->addTab(output_page, QStringLiteral("Output"));
  OutputTabs1->addTab(DiagnosticList1, QStringLiteral("Diagnostics"));
  OutputTabs1->addTab(run_page, QStringLiteral("Run"));

  auto* browser = new QWidget;
  auto* browser_layout = new QVBoxLayout(browser);
  browser_layout->setContentsMargins(0, 0, 0, 0);
  browser_layout->setSpacing(0);
  browser_layout->addWidget(DriveComboBox1);
  // The stretch factors 169 and 202 share the browser's height between the directory tree and the
  // file list.
  browser_layout->addWidget(DirectoryListBox1, 169);
  browser_layout->addWidget(FileListBox1, 202);

  auto* editor_and_output = editor_and_output_ = new QSplitter(Qt::Vertical);
  editor_and_output->setObjectName(QStringLiteral("EditorAndOutput1"));
  editor_and_output->addWidget(editor_area);
  editor_and_output->addWidget(OutputTabs1);
  // On a resize the editor takes the extra height; restore_settings may replace the starting sizes
  // of 450 and 180.
  editor_and_output->setStretchFactor(0, 1);
  editor_and_output->setSizes({450, 180});

  main_split_ = new QSplitter(Qt::Horizontal);
  main_split_->setObjectName(QStringLiteral("MainSplit1"));
  main_split_->addWidget(browser);
  main_split_->addWidget(editor_and_output);
  main_split_->setStretchFactor(1, 1);
  main_split_->setSizes({220, 780});
  setCentralWidget(main_split_);
}

void TForm1::fill_drive_box() {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::sort(volumes.begin(), volumes.end(),
            [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
  for (const QStorageInfo& volume : volumes) {
    // Bind mounts of single files are no place to browse.
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
      // The root path is both the text and the data, so set_directory can find a drive by
      // findData.
      DriveComboBox1->addItem(volume.rootPath(), volume.rootPath());
    }
  }
}

// Fails on an empty name, on a path that is not a directory, or when the process's current
// directory cannot be changed; shown_directory_ then keeps its old value. "/srv/a/../b/" is shown
// as "/srv/b".
bool TForm1::set_directory(const QString& directory) {
  QFileInfo info(directory);
  if (directory.isEmpty() || !info.isDir()) return false;
  QString path = QDir::cleanPath(info.absoluteFilePath());
  // The current directory is changed, not just the view: the compiler resolves its relative names
  // against it.
  if (!QDir::setCurrent(path)) return false;
  shown_directory_ = path;

  QString root = QStorageInfo(path).rootPath();
  if (root.isEmpty()) root = QDir::rootPath();
  int drive = DriveComboBox1->findData(root);
  // A volume missing from the list, such as one mounted after start-up, is added so the box can
  // always show the directory's drive.
  if (drive < 0) {
    DriveComboBox1->addItem(root, root);
    drive = DriveComboBox1->count() - 1;
  }
  DriveComboBox1->setCurrentIndex(drive);

  // The model's root is the volume's root so the tree can show every directory from there down.
  directory_model_->setRootPath(root);
  DirectoryListBox1->setRootIndex(directory_model_->index(root));
  QModelIndex here = directory_model_->index(path);
  DirectoryListBox1->setCurrentIndex(here);
  // The tree opens down to the directory: every directory above it is expanded.
  for (QModelIndex above = here; above.isValid(); above = above.parent()) DirectoryListBox1->expand(above);
  DirectoryListBox1->scrollTo(here);

  // setRootPath returns the index of the path, which becomes the list's root; with no current
  // item, no file is chosen.
  FileListBox1->setRootIndex(file_model_->setRootPath(path));
  FileListBox1->setCurrentIndex(QModelIndex());
  return true;
}

// A directory is shown and its small-scripts/override.sma opened if there is one; a file is opened
// with its directory shown; anything else shows the process's current directory. The start
// directory is whatever ends up shown.
void TForm1::start_at(const QString& path) {
  QFileInfo info(path);
  if (info.isDir()) {
    set_directory(path);
    QString script = shown_directory_ + QStringLiteral("/small-scripts/override.sma");
    if (QFileInfo(script).isFile() && open_in_editor(script)) Label1->setText(script);
  } else if (info.isFile()) {
    set_directory(info.absolutePath());
    if (open_in_editor(info.absoluteFilePath())) Label1->setText(info.absoluteFilePath());
  } else {
    set_directory(QDir::currentPath());
  }
  start_directory = shown_directory_;
}

void TForm1::DriveComboBox1Change(int index) {
  // A drive that cannot be shown falls back to the directory already shown, which also sets the
  // box back to that directory's drive.
  if (!set_directory(DriveComboBox1->itemData(index).toString())) set_directory(shown_directory_);
}

void TForm1::DirectoryListBox1Change(const QModelIndex& current) {
  if (!current.isValid()) return;
  QString path = directory_model_->filePath(current);
  // Choosing the directory already shown does nothing, so its expanded tree and scroll position
  // stay.
  if (path != shown_directory_) set_directory(path);
}

void TForm1::FormActivate() {
  // Each time the window becomes active, the directory shown becomes the one compilation starts
  // from.
  start_directory = shown_directory_;
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  // The colours follow the desktop's palette, light or dark.
  if (event->type() == QEvent::PaletteChange) {
    // A palette change rebuilds the scheme and hands it to both the editor and the highlighter, so
    // text and colours stay in step.
    ColourScheme scheme = ColourScheme::for_palette(palette());
    RichEdit1->set_scheme(scheme);
    highlighter_->set_scheme(scheme);
  }
  QMainWindow::changeEvent(event);
}

void TForm1::FileListBox1Change(const QModelIndex& current) {
  // A new directory leaves no file chosen; that keeps the current file.
  if (!current.isValid()) return;
  QString name = file_model_->filePath(current);
  // If the user keeps the unsaved edits, the browser has moved to the file but the editor keeps
  // the old one.
  if (name.isEmpty() || !may_discard_edits()) return;
  if (open_in_editor(name)) Label1->setText(name);
}

bool TForm1::open_in_editor(const QString& name) {
  TextFile file;
  QString error;
  if (!read_text_file(name, file, error)) {
    show_error(error);
    return false;
  }
  // The order matters: markers are cleared before the text they point into is replaced.
  RichEdit1->clear_markers();            // they belong to the text that is replaced
  RichEdit1->setPlainText(file.text());  // replaces the text and every format with plain text
  // The freshly loaded text counts as unmodified, so may_discard_edits does not ask until it is
  // edited.
  RichEdit1->document()->setModified(false);
  // editor_file_ holds the format the file was read in; write_editor_to lays the lines out in it
  // and the watcher compares against it.
  editor_file_ = file;
  ReloadBar1->hide();
  // watch_current_file encodes editor_file_, so it has to follow the assignment above.
  watch_current_file(name);
  recent_files->add(name);
  return true;
}

QStringList TForm1::editor_lines() const {
  // The lines as they are: the editor's plain text would turn no-break spaces into spaces.
  QStringList lines;
  for (QTextBlock block = RichEdit1->document()->begin(); block.isValid(); block = block.next()) {
    lines.append(block.text());
  }
  return lines;
}

// The lines are laid out in the format the current file was read in. A character that format
// cannot hold asks for UTF-8 instead, and a refusal writes nothing.
bool TForm1::write_editor_to(const QString& name, bool is_current_file) {
  TextFile file = lay_out_lines(editor_file_, editor_lines());
  if (std::optional<UnencodableCharacter> ch = first_unencodable(file)) {
    if (!may_save_as_utf8(name, *ch)) return false;
    file.format.utf8 = true;
  }
  QString error;
  if (!write_text_file(name, file, error)) {
    show_error(error);
    return false;
  }
  // Later saves compare the editor with what the current file now holds; a copy saved elsewhere leaves the
  // current file as it was.
  if (is_current_file) {
    editor_file_ = file;
    watch_current_file(name);
  }
  // The modified flag is cleared after writing a copy elsewhere as well as after saving the
  // current file.
  RichEdit1->document()->setModified(false);
  return true;
}

bool TForm1::may_save_as_utf8(const QString& name, const UnencodableCharacter& ch) {
  QString shown = QString::fromUcs4(&ch.character, 1);
  // Four hex digits at least, then all upper case: character 0xE9 gives "U+00E9", and 0x1F600
  // gives "U+1F600".
  QString code = QStringLiteral("U+%1").arg(uint(ch.character), 4, 16, QLatin1Char('0')).toUpper();
  QMessageBox box(
      QMessageBox::Warning, QStringLiteral("Tessera"),
      QStringLiteral("\"%1\" would be written in the single-byte encoding that the file was read "
                     "in, which cannot hold the character %2 (%3) on line %4, column %5.\n\nSave it "
                     "as UTF-8 instead? Its other characters beyond ASCII are then written with other "
                     "bytes.")
          .arg(name, shown, code)
          .arg(ch.line)
          .arg(ch.column),
      QMessageBox::Save | QMessageBox::Cancel, this);
  box.button(QMessageBox::Save)->setText(QStringLiteral("Save as UTF-8"));
  // Cancel is the default, so Enter alone never changes the file's encoding.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Save;
}

void TForm1::open_dialog_and_load() {
  // The dialog opens in the last directory chosen in a file dialog, or else in the browser's
  // directory.
  OpenDialog1->setDirectory(last_directory_.isEmpty() ? shown_directory_ : last_directory_);
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  QString name = OpenDialog1->selectedFiles().value(0);
  // The directory is remembered even if the user then keeps the unsaved edits and nothing opens.
  if (!name.isEmpty()) remember_directory(QFileInfo(name).absolutePath());
  if (name.isEmpty() || !may_discard_edits()) return;
  if (open_in_editor(name)) Label1->setText(name);
}

void TForm1::Otworz1Click() {
  open_dialog_and_load();
}

void TForm1::SpeedButton2Click() {
  open_dialog_and_load();
}

void TForm1::Zapisz1Click() {
  SaveDialog1->setDirectory(last_directory_.isEmpty() ? shown_directory_ : last_directory_);
  if (SaveDialog1->exec() != QDialog::Accepted) return;
  QString name = SaveDialog1->selectedFiles().value(0);
  if (!name.isEmpty()) remember_directory(QFileInfo(name).absolutePath());
  // The current file stays what it was: a later save goes to it, not to this copy.
  if (name.isEmpty()) return;
  // Saving under the current file's own path, compared as absolute paths, counts as a plain save:
  // editor_file_ and the watch follow the new text.
  bool is_current_file = !Label1->text().isEmpty() &&
                         QFileInfo(name).absoluteFilePath() == QFileInfo(Label1->text()).absoluteFilePath();
  write_editor_to(name, is_current_file);
}

void TForm1::SpeedButton3Click() {
  // With no current file, Save does nothing; Save As is the way to name one.
  if (!Label1->text().isEmpty()) write_editor_to(Label1->text(), true);
}

void TForm1::SpeedButton5Click() {
  // Reload asks before it throws away unsaved edits.
  if (!Label1->text().isEmpty() && may_discard_edits()) open_in_editor(Label1->text());
}

bool TForm1::may_discard_edits() {
  if (!RichEdit1->document()->isModified()) return true;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessera"),
                  QStringLiteral("The editor holds changes that are not saved. Discard them?"),
                  QMessageBox::Discard | QMessageBox::Cancel, this);
  // Cancel is the default, so Enter keeps the edits.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Discard;
}

void TForm1::show_error(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tessera"), message, QMessageBox::Ok, this);
  box.exec();
}

void TForm1::Exit1Click() {
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The order matters: the user may still cancel, so nothing is stopped or saved before they
  // agree.
  if (!may_discard_edits()) {
    event->ignore();
    return;
  }
  // Waiting here keeps the compiler thread from outliving the window while it is being closed.
  if (worker_) worker_->wait();
  run_.reset();  // stops a run that is still going
  save_settings();
  Form2->close();
  event->accept();
}

void TForm1::Help2Click() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Help"), QStringLiteral("There is no help now. Sorry"),
                  QMessageBox::Ok, this);
  box.exec();
}

void TForm1::About1Click() {
  Form2->centre_on(this);
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::Compile1Click() {
  // Both commands go through SpeedButton4Click.
  SpeedButton4->click();
}

void TForm1::SpeedButton4Click() {
  if (compiling()) return;
  // With no main script below the start directory there is nothing the compile command can compile: say so
  // and offer the editor's file instead of compiling a file that the user never asked for.
  if (!QFileInfo(start_directory + QStringLiteral("/small-scripts/override.sma")).isFile()) {
    // Instead of compiling, the output tab says why, and the button for compiling the editor's
    // file is offered, enabled only when a file is open.
    Memo3->setPlainText(QStringLiteral("Nothing to compile: %1 holds no small-scripts/override.sma.")
                            .arg(QDir::toNativeSeparators(start_directory)));
    CompileThisFile2->setVisible(true);
    CompileThisFile2->setEnabled(!Label1->text().isEmpty());
    OutputTabs1->setCurrentIndex(0);
    return;
  }
  // The main script is compiled from start_directory, and its diagnostics are recorded as it runs.
  run_compilation(
      [](std::vector<DiagnosticEntry>& diagnostics) { return compile_override_recording(diagnostics); });
}

void TForm1::CompileFile1Click() {
  if (Label1->text().isEmpty() || compiling()) return;
  // The compiler reads the file from disk, so what the editor shows is what gets compiled.
  if (RichEdit1->document()->isModified() && !write_editor_to(Label1->text(), true)) return;
  // encodeName gives the file system's byte form of the name, as the compiler takes it.
  std::string source = QFile::encodeName(Label1->text()).toStdString();
  // The default error file is relative, so it lands in small-scripts/ under the directory compiled
  // from.
  std::string error_option = "-e./small-scripts/output.txt";
  QString error_file;  // empty: small-scripts/output.txt below the directory compiled from
  // Outside a game server's directory there is no small-scripts/ to hold the error file: the diagnostics go
  // to a directory of this compilation's own, removed once they are shown.
  if (!QFileInfo(start_directory + QStringLiteral("/small-scripts")).isDir()) {
    // The XXXXXX part of the template becomes a unique name.
    auto private_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessera-XXXXXX"));
    if (!private_dir->isValid()) {
      show_error(QStringLiteral("Cannot create a directory for the compiler's diagnostics: ") +
                 private_dir->errorString());
      return;
    }
    error_file = private_dir->filePath(QStringLiteral("output.txt"));
    error_option = "-e" + QFile::encodeName(error_file).toStdString();
    // The directory must outlive the compilation: private_error_dir_ holds it until
    // compilation_returned has read the file, and QTemporaryDir removes the directory when it is
    // destroyed.
    private_error_dir_ = std::move(private_dir);
  }
  run_compilation(
      [source, error_option](std::vector<DiagnosticEntry>& diagnostics) {
        return compile_file_recording(source, error_option, diagnostics);
      },
      error_file);
}

void TForm1::run_compilation(std::function<int(std::vector<DiagnosticEntry>&)> compile,
                             const QString& error_file) {
  // One compilation or run at a time: worker_ and the current directory can serve only one.
  if (compiling() || running()) return;
  CompileThisFile2->hide();
  worker_diagnostics_.clear();
  // The browser's directory is restored from saved_directory once the compiler returns.
  saved_directory = shown_directory_;
  // The compiler resolves its relative names (the script, the include directory, the error file, vex.cfg)
  // against the current directory, which showing the start directory makes it. The directory changes here,
  // on the window's thread, never on the compiler's.
  set_directory(start_directory);
  // Diagnostic file names are relative to compiled_from_, which place_markers and open_place
  // resolve against.
  compiled_from_ = QDir::currentPath();
  error_file_ = error_file.isEmpty() ? compiled_from_ + QLatin1String(error_file_name) : error_file;
  Memo3->clear();
  // Commands stay disabled until compilation_returned, so nothing changes the current directory or
  // the file under the compiler.
  set_commands_enabled(false);
  StatusBar1->showMessage(QStringLiteral("Compiling..."));
  // The window stays responsive on a long script; its commands wait, since the browser's directory is the
  // compiler's current directory until it returns.
  worker_ = QThread::create(
      [this, compile = std::move(compile)] { worker_status_ = compile(worker_diagnostics_); });
  // finished is emitted on the worker thread, and the connection to this window is queued, so
  // compilation_returned runs on the window's thread.
  connect(worker_, &QThread::finished, this, &TForm1::compilation_returned);
  worker_->start();
}

void TForm1::compilation_returned() {
  // The wait makes sure the thread has fully ended before its QThread is deleted.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  int status = worker_status_;
  StatusBar1->clearMessage();
  // Status 0 appends one line; any other status appends the other with the number.
  Memo3->appendPlainText(status == 0 ? QStringLiteral("Poprawnie skompilowano")
                                     : QStringLiteral("Blad ") + QString::number(status));
  // Restored before the error file is read; error_file_ is absolute, so the change does not affect
  // it.
  set_directory(saved_directory);

  // The error file's lines replace the status line. A compilation without diagnostics has deleted it, and
  // then the success line stays.
  TextFile errors;
  QString error;
  if (read_text_file(error_file_, errors, error)) {
    QString text = errors.text();
    // The file's trailing newline would otherwise show as an empty last line: "a\nb\n" shows as
    // "a\nb".
    if (text.endsWith(u'\n')) text.chop(1);
    Memo3->setPlainText(text);
  } else if (status != 0) {
    show_error(error);
  }
  private_error_dir_.reset();
  // A moved-from vector is valid but not guaranteed empty; the clear makes it so for the next
  // compilation.
  diagnostics_ = std::move(worker_diagnostics_);
  worker_diagnostics_.clear();
  show_diagnostics();
  set_commands_enabled(true);
  emit compilation_finished(status);
  if (run_after_compile_) {
    run_after_compile_ = false;
    // A run follows only a status below 2. The script "/x/a.b.sma" runs "/x/a.b.amx":
    // completeBaseName drops only the last suffix.
    if (status < 2) {
      QFileInfo script(Label1->text());
      start_run(script.absolutePath() + u'/' + script.completeBaseName() + QStringLiteral(".amx"));
    }
  }
}

void TForm1::show_diagnostics() {
  DiagnosticList1->clear();
  for (const DiagnosticEntry& d : diagnostics_) {
    auto* row = new QTreeWidgetItem(
        {kind_word(d.kind), d.file, QString::number(d.line), QString::number(d.number), d.text});
    row->setIcon(0, style()->standardIcon(d.kind == MarkerKind::warning ? QStyle::SP_MessageBoxWarning
                                                                        : QStyle::SP_MessageBoxCritical));
    row->setToolTip(4, d.text);
    DiagnosticList1->addTopLevelItem(row);
  }
  // Columns 0 to 3 fit their contents; the text column keeps what is left.
  for (int column = 0; column < 4; ++column) DiagnosticList1->resizeColumnToContents(column);
  // The diagnostics tab comes forward when there are any, the output tab otherwise.
  OutputTabs1->setCurrentIndex(diagnostics_.empty() ? 0 : 1);
  place_markers();
}

// Only diagnostics in the file the editor holds get markers. With compiled_from_ "/srv", the name
// "small-scripts/../a.sma" resolves to "/srv/a.sma" and is compared with the current file's
// absolute path.
void TForm1::place_markers() {
  QList<DiagnosticMarker> markers;
  const QString current = Label1->text().isEmpty() ? QString() : QFileInfo(Label1->text()).absoluteFilePath();
  for (const DiagnosticEntry& d : diagnostics_) {
    QString file = QDir::cleanPath(QDir(compiled_from_).absoluteFilePath(d.file));
    if (current.isEmpty() || file != current) continue;
    // The file's encoding is passed along because diagnostic columns count bytes; place_marker may
    // give no marker for an entry.
    if (std::optional<DiagnosticMarker> m = place_marker(RichEdit1->document(), d, editor_file_.format.utf8))
      markers.append(*m);
  }
  RichEdit1->set_markers(markers);
}

void TForm1::open_place(const QString& file_name, int line, int column) {
  QString file = QDir::cleanPath(QDir(compiled_from_).absoluteFilePath(file_name));
  // A different file is opened only if unsaved edits may go; its markers are then placed, since
  // open_in_editor cleared them.
  if (file != Label1->text()) {
    if (!may_discard_edits() || !open_in_editor(file)) return;
    Label1->setText(file);
    place_markers();
  }
  // Lines are 1-based and blocks 0-based; a line past the end goes to the last block.
  QTextBlock target = RichEdit1->document()->findBlockByNumber(line - 1);
  if (!target.isValid()) target = RichEdit1->document()->lastBlock();
  QTextCursor caret(target);
  // A byte column is turned into a character offset in the file's encoding; a column of 0 or less
  // leaves the caret at the start of the line.
  if (column > 0)
    caret.setPosition(target.position() +
                      int(character_of_byte_column(target.text(), column, editor_file_.format.utf8)));
  RichEdit1->setTextCursor(caret);
  RichEdit1->ensureCursorVisible();
  RichEdit1->setFocus();
}

void TForm1::DiagnosticList1Activate(int row) {
  // Ignored while compiling, and for a row with no entry in diagnostics_.
  if (compiling() || row < 0 || row >= int(diagnostics_.size())) return;
  const DiagnosticEntry& d = diagnostics_[std::size_t(row)];
  open_place(d.file, d.line, d.column);
}

void TForm1::NextDiagnostic1Click() {
  RichEdit1->go_to_marker(true);
}

void TForm1::PreviousDiagnostic1Click() {
  RichEdit1->go_to_marker(false);
}

void TForm1::Find1Click() {
  FindBar1->open(false);
}

void TForm1::Replace1Click() {
  FindBar1->open(true);
}

void TForm1::GoToLine1Click() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("GoToLineDialog1"));
  dialog.setWindowTitle(QStringLiteral("Go to Line"));
  dialog.setLabelText(QStringLiteral("Line (1 to %1):").arg(RichEdit1->blockCount()));
  dialog.setInputMode(QInputDialog::IntInput);
  // The range runs from 1 to the number of lines, and the dialog starts at the caret's line.
  dialog.setIntRange(1, RichEdit1->blockCount());
  dialog.setIntValue(RichEdit1->textCursor().blockNumber() + 1);
  if (dialog.exec() != QDialog::Accepted) return;
  RichEdit1->go_to_line(dialog.intValue());
  RichEdit1->setFocus();
}

void TForm1::RunScript1Click() {
  if (compiling() || running() || Label1->text().isEmpty()) return;
  // The flag is set before compiling so that compilation_returned starts the run when it sees it.
  run_after_compile_ = true;
  CompileFile1Click();
  // A save that was cancelled or failed started nothing.
  if (!compiling()) run_after_compile_ = false;
}

void TForm1::start_run(const QString& amx_file) {
  RunOutput1->clear();
  RunStatus1->setText(QStringLiteral("Running %1...").arg(QDir::toNativeSeparators(amx_file)));
  // Tab 2 is the run page.
  OutputTabs1->setCurrentIndex(2);
  run_ = std::make_unique<RunWorker>(amx_file);
  connect(run_.get(), &RunWorker::output, this, [this](const QString& text) {
    // A separate cursor appends at the end without moving the caret in the output.
    QTextCursor end(RunOutput1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    RunOutput1->ensureCursorVisible();
  });
  connect(run_.get(), &RunWorker::finished, this, &TForm1::run_returned);
  // Commands stay disabled for the whole run; only the two Stop controls are enabled.
  set_commands_enabled(false);
  RunStop1->setEnabled(true);
  StopRun1->setEnabled(true);
  RunInput1->setFocus();
  run_->start();
}

void TForm1::run_returned(const RunOutcome& outcome) {
  // With no run, there is nothing to finish, so a second report is ignored.
  if (!run_) return;
  run_.reset();  // joins the run's thread, which has ended
  RunStop1->setEnabled(false);
  StopRun1->setEnabled(false);
  set_commands_enabled(true);
  RunStatus1->setText(describe_outcome(outcome));
  if (outcome.failed) {
    // Run compiles the editor's file: a place the records give without a file name is in it.
    const RunErrorPlace place = locate_run_error(outcome);
    // A place with no line leaves the editor as it is; a place with no file name is taken to be in
    // the current file.
    if (place.line > 0) open_place(place.file.isEmpty() ? Label1->text() : place.file, place.line);
  }
  emit run_finished(outcome);
}

void TForm1::StopRun1Click() {
  // With no run going, Stop does nothing.
  if (run_) run_->stop();
}

void TForm1::RunInput1Enter() {
  // Input typed when no script is running is left in the field.
  if (!run_) return;
  const QString line = RunInput1->text();
  RunInput1->clear();
  // The line shows in the output as a terminal would echo it.
  QTextCursor end(RunOutput1->document());
  end.movePosition(QTextCursor::End);
  end.insertText(line + u'\n');
  run_->give_input(line);
}

void TForm1::file_changed_on_disk(const QString& file) {
  // Changes to any file but the current one are ignored.
  if (file != Label1->text()) return;
  ReloadText1->setText(
      QStringLiteral("\"%1\" was changed by another program.").arg(QDir::toNativeSeparators(file)));
  ReloadBar1->show();
}

void TForm1::ReloadYes1Click() {
  ReloadBar1->hide();
  if (!Label1->text().isEmpty()) open_in_editor(Label1->text());
}

void TForm1::ReloadNo1Click() {
  ReloadBar1->hide();
}

void TForm1::watch_current_file(const QString& name) {
  // The watcher is given the encoded text of editor_file_, the contents the file is expected to
  // hold on disk.
  file_watch_->watch(name, encode_text(editor_file_));
}

void TForm1::remember_directory(const QString& directory) {
  last_directory_ = directory;
  // Written at once, so the directory is kept even if the window never closes normally.
  workbench_settings().setValue(QStringLiteral("lastDirectory"), directory);
}

void TForm1::restore_settings() {
  QSettings settings = workbench_settings();
  // Geometry is restored only if it was saved; the window otherwise keeps the constructor's 1024 x
  // 720.
  if (settings.contains(QStringLiteral("window/geometry")))
    restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
  main_split_->restoreState(settings.value(QStringLiteral("window/browserSplitter")).toByteArray());
  editor_and_output_->restoreState(settings.value(QStringLiteral("window/outputSplitter")).toByteArray());
  last_directory_ = settings.value(QStringLiteral("lastDirectory")).toString();
  // 8 is the default. Checks follow the editor's tab_width: a stored width of 3 leaves none of 2,
  // 4 and 8 checked.
  int width = settings.value(QStringLiteral("editor/tabWidth"), 8).toInt();
  RichEdit1->set_tab_width(width);
  for (QAction* item : TabWidth1->actions()) item->setChecked(item->data().toInt() == RichEdit1->tab_width());
}

// The tab width is not written here: choosing it in the menu already stores it.
void TForm1::save_settings() {
  QSettings settings = workbench_settings();
  settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  settings.setValue(QStringLiteral("window/browserSplitter"), main_split_->saveState());
  settings.setValue(QStringLiteral("window/outputSplitter"), editor_and_output_->saveState());
  settings.setValue(QStringLiteral("lastDirectory"), last_directory_);
}

void TForm1::set_commands_enabled(bool enabled) {
  // Stop and New are left alone: the run and the constructor set them.
  for (QAction* action : {Zapisz1, Otworz1, Zapisz2, Przeladuj1, Exit1, Compile1, CompileFile1, RunScript1}) {
    action->setEnabled(enabled);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5, DriveComboBox1,
                                       DirectoryListBox1, FileListBox1, CompileThisFile2, OpenRecent1}) {
    widget->setEnabled(enabled);
  }
}

void TForm1::show_caret_position() {
  QTextCursor caret = RichEdit1->textCursor();
  // Both are 1-based and the column counts characters, so a tab counts as one: after "\tx" the
  // caret shows Col 3.
  CaretPosition1->setText(
      QStringLiteral("Line %1, Col %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The event type first: the panel is not looked at while the window is being taken apart.
  if (event->type() == QEvent::MouseButtonDblClick && watched == Memo3->viewport()) {
    auto* click = static_cast<QMouseEvent*>(event);
    Memo3LineActivate(Memo3->cursorForPosition(click->position().toPoint()).blockNumber());
    // Consuming the double click keeps the panel from selecting a word as well.
    return true;
  }
  if (event->type() == QEvent::KeyPress && watched == Memo3) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Memo3LineActivate(Memo3->textCursor().blockNumber());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::Memo3LineActivate(int line_number) {
  // Ignored while compiling, since open_place would change the file and directory under the
  // compiler. Lines that are not diagnostics do nothing.
  if (compiling()) return;
  QTextBlock block = Memo3->document()->findBlockByNumber(line_number);
  if (!block.isValid()) return;
  std::optional<DiagnosticPlace> place = parse_diagnostic_line(block.text());
  if (!place) return;
  open_place(place->file, place->line);
}

}  // namespace tessera::workbench
