#include "main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

#include "compiler.h"
#include "diagnostic_line.h"

namespace tessera::workbench {

namespace {

// A flat button at the end of `bar`.
QToolButton* add_speed_button(QToolBar* bar, const QString& name, const QString& tip, const QIcon& icon) {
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
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  action->setShortcut(shortcut);
  return action;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(
      QStringLiteral("Tessera " TESSERA_VERSION " - by the Tessera developers - " TESSERA_HOMEPAGE));
  resize(661, 513);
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
}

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
  Nowy1->setEnabled(false);
  Zapisz1 = make_menu_item(Plik1, QStringLiteral("Zapisz1"), QStringLiteral("Save As..."),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  Otworz1 = make_menu_item(Plik1, QStringLiteral("Otworz1"), QStringLiteral("Open..."), QKeySequence::Open);
  Zapisz2 = make_menu_item(Plik1, QStringLiteral("Zapisz2"), QStringLiteral("Save"), QKeySequence::Save);
  Przeladuj1 = make_menu_item(Plik1, QStringLiteral("Przeladuj1"), QStringLiteral("Reload"), Qt::Key_F5);
  N1 = Plik1->addSeparator();
  N1->setObjectName(QStringLiteral("N1"));
  Exit1 = make_menu_item(Plik1, QStringLiteral("Exit1"), QStringLiteral("Exit"),
                         QKeySequence(Qt::CTRL | Qt::Key_Q));

  Run1 = MainMenu1->addMenu(QStringLiteral("Script"));
  Run1->setObjectName(QStringLiteral("Run1"));
  Compile1 = make_menu_item(Run1, QStringLiteral("Compile1"), QStringLiteral("Compile"), Qt::Key_F7);
  CompileFile1 = make_menu_item(Run1, QStringLiteral("CompileFile1"), QStringLiteral("Compile this file"),
                                QKeySequence(Qt::CTRL | Qt::Key_F7));

  Help1 = MainMenu1->addMenu(QStringLiteral("Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Help2 = make_menu_item(Help1, QStringLiteral("Help2"), QStringLiteral("Help"));
  N2 = Help1->addSeparator();
  N2->setObjectName(QStringLiteral("N2"));
  About1 = make_menu_item(Help1, QStringLiteral("About1"), QStringLiteral("About..."));

  connect(Zapisz1, &QAction::triggered, this, &TForm1::Zapisz1Click);
  connect(Otworz1, &QAction::triggered, this, &TForm1::Otworz1Click);
  connect(Zapisz2, &QAction::triggered, this, &TForm1::SpeedButton3Click);
  connect(Przeladuj1, &QAction::triggered, this, &TForm1::SpeedButton5Click);
  connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(Compile1, &QAction::triggered, this, &TForm1::Compile1Click);
  connect(CompileFile1, &QAction::triggered, this, &TForm1::CompileFile1Click);
  connect(Help2, &QAction::triggered, this, &TForm1::Help2Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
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
  fill_drive_box();

  directory_model_ = make_browser_model(this, QDir::AllDirs);
  DirectoryListBox1 = new QTreeView;
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DirectoryListBox1->setModel(directory_model_);
  DirectoryListBox1->setHeaderHidden(true);
  for (int column = 1; column < directory_model_->columnCount(); ++column)
    DirectoryListBox1->hideColumn(column);

  file_model_ = make_browser_model(this, QDir::Files);
  FileListBox1 = new QListView;
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setModel(file_model_);

  connect(DriveComboBox1, &QComboBox::activated, this, &TForm1::DriveComboBox1Change);
  // A click or Enter chooses a directory. The current item alone is no choice: the model, which reads
  // directories in the background, may move it while it inserts the rows it has read.
  connect(DirectoryListBox1, &QTreeView::clicked, this, &TForm1::DirectoryListBox1Change);
  connect(DirectoryListBox1, &QTreeView::activated, this, &TForm1::DirectoryListBox1Change);
  connect(FileListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TForm1::FileListBox1Change);
}

void TForm1::build_editor_and_output() {
  RichEdit1 = new QTextEdit;
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAcceptRichText(false);  // pasted text takes the editor's formats, not those of its source
  RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  RichEdit1->setFont(font);
  RichEdit1->setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(u' '));  // the compiler's TAB size
  highlighter_ = new KeywordHighlighter(RichEdit1->document(), RichEdit1->palette().color(QPalette::Text));
  connect(RichEdit1, &QTextEdit::cursorPositionChanged, this, &TForm1::show_caret_position);

  Memo3 = new QPlainTextEdit;
  Memo3->setObjectName(QStringLiteral("Memo3"));
  Memo3->setReadOnly(true);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo3->setToolTip(QStringLiteral("Double-click a diagnostic to go to its line"));
  Memo3->installEventFilter(this);
  Memo3->viewport()->installEventFilter(this);

  auto* browser = new QWidget;
  auto* browser_layout = new QVBoxLayout(browser);
  browser_layout->setContentsMargins(0, 0, 0, 0);
  browser_layout->setSpacing(0);
  browser_layout->addWidget(DriveComboBox1);
  browser_layout->addWidget(DirectoryListBox1, 169);
  browser_layout->addWidget(FileListBox1, 202);

  auto* editor_and_output = new QSplitter(Qt::Vertical);
  editor_and_output->addWidget(RichEdit1);
  editor_and_output->addWidget(Memo3);
  editor_and_output->setStretchFactor(0, 1);
  editor_and_output->setSizes({289, 106});

  main_split_ = new QSplitter(Qt::Horizontal);
  main_split_->addWidget(browser);
  main_split_->addWidget(editor_and_output);
  main_split_->setStretchFactor(1, 1);
  main_split_->setSizes({180, 480});
  setCentralWidget(main_split_);
}

void TForm1::fill_drive_box() {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::sort(volumes.begin(), volumes.end(),
            [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
  for (const QStorageInfo& volume : volumes) {
    // Bind mounts of single files are no place to browse.
    if (volume.isValid() && volume.isReady() && QFileInfo(volume.rootPath()).isDir()) {
      DriveComboBox1->addItem(volume.rootPath(), volume.rootPath());
    }
  }
}

bool TForm1::set_directory(const QString& directory) {
  QFileInfo info(directory);
  if (directory.isEmpty() || !info.isDir()) return false;
  QString path = QDir::cleanPath(info.absoluteFilePath());
  if (!QDir::setCurrent(path)) return false;
  shown_directory_ = path;

  QString root = QStorageInfo(path).rootPath();
  if (root.isEmpty()) root = QDir::rootPath();
  int drive = DriveComboBox1->findData(root);
  if (drive < 0) {
    DriveComboBox1->addItem(root, root);
    drive = DriveComboBox1->count() - 1;
  }
  DriveComboBox1->setCurrentIndex(drive);

  directory_model_->setRootPath(root);
  DirectoryListBox1->setRootIndex(directory_model_->index(root));
  QModelIndex here = directory_model_->index(path);
  DirectoryListBox1->setCurrentIndex(here);
  DirectoryListBox1->scrollTo(here);
  DirectoryListBox1->expand(here);

  FileListBox1->setRootIndex(file_model_->setRootPath(path));
  FileListBox1->setCurrentIndex(QModelIndex());
  return true;
}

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
  if (!set_directory(DriveComboBox1->itemData(index).toString())) set_directory(shown_directory_);
}

void TForm1::DirectoryListBox1Change(const QModelIndex& current) {
  if (!current.isValid()) return;
  QString path = directory_model_->filePath(current);
  if (path != shown_directory_) set_directory(path);
}

void TForm1::FormActivate() {
  start_directory = shown_directory_;
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  QMainWindow::changeEvent(event);
}

void TForm1::FileListBox1Change(const QModelIndex& current) {
  // A new directory leaves no file chosen; that keeps the current file.
  if (!current.isValid()) return;
  QString name = file_model_->filePath(current);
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
  RichEdit1->setPlainText(file.text());  // replaces the text and every format with plain text
  RichEdit1->document()->setModified(false);
  editor_file_ = file;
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
  if (is_current_file) editor_file_ = file;
  RichEdit1->document()->setModified(false);
  return true;
}

bool TForm1::may_save_as_utf8(const QString& name, const UnencodableCharacter& ch) {
  QString shown = QString::fromUcs4(&ch.character, 1);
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
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Save;
}

void TForm1::open_dialog_and_load() {
  OpenDialog1->setDirectory(shown_directory_);
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  QString name = OpenDialog1->selectedFiles().value(0);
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
  SaveDialog1->setDirectory(shown_directory_);
  if (SaveDialog1->exec() != QDialog::Accepted) return;
  QString name = SaveDialog1->selectedFiles().value(0);
  // The current file stays what it was: a later save goes to it, not to this copy.
  if (name.isEmpty()) return;
  bool is_current_file = !Label1->text().isEmpty() &&
                         QFileInfo(name).absoluteFilePath() == QFileInfo(Label1->text()).absoluteFilePath();
  write_editor_to(name, is_current_file);
}

void TForm1::SpeedButton3Click() {
  if (!Label1->text().isEmpty()) write_editor_to(Label1->text(), true);
}

void TForm1::SpeedButton5Click() {
  if (!Label1->text().isEmpty() && may_discard_edits()) open_in_editor(Label1->text());
}

bool TForm1::may_discard_edits() {
  if (!RichEdit1->document()->isModified()) return true;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tessera"),
                  QStringLiteral("The editor holds changes that are not saved. Discard them?"),
                  QMessageBox::Discard | QMessageBox::Cancel, this);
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
  if (!may_discard_edits()) {
    event->ignore();
    return;
  }
  if (worker_) worker_->wait();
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
  SpeedButton4->click();
}

void TForm1::SpeedButton4Click() {
  run_compilation([] { return compile_override_script(); });
}

void TForm1::CompileFile1Click() {
  if (Label1->text().isEmpty() || compiling()) return;
  // The compiler reads the file from disk, so what the editor shows is what gets compiled.
  if (RichEdit1->document()->isModified() && !write_editor_to(Label1->text(), true)) return;
  std::string source = QFile::encodeName(Label1->text()).toStdString();
  std::string error_option = "-e./small-scripts/output.txt";
  QString error_file;  // empty: small-scripts/output.txt below the directory compiled from
  // Outside a game server's directory there is no small-scripts/ to hold the error file: the diagnostics go
  // to a directory of this compilation's own, removed once they are shown.
  if (!QFileInfo(start_directory + QStringLiteral("/small-scripts")).isDir()) {
    auto private_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tessera-XXXXXX"));
    if (!private_dir->isValid()) {
      show_error(QStringLiteral("Cannot create a directory for the compiler's diagnostics: ") +
                 private_dir->errorString());
      return;
    }
    error_file = private_dir->filePath(QStringLiteral("output.txt"));
    error_option = "-e" + QFile::encodeName(error_file).toStdString();
    private_error_dir_ = std::move(private_dir);
  }
  run_compilation(
      [source, error_option] {
        std::vector<const char*> argv = {"vex.compiler", source.c_str(), "-i./small-scripts/include",
                                         error_option.c_str()};
        return compiler_run(static_cast<int>(argv.size()), argv.data());
      },
      error_file);
}

void TForm1::run_compilation(std::function<int()> compile, const QString& error_file) {
  if (compiling()) return;
  saved_directory = shown_directory_;
  // The compiler resolves its relative names (the script, the include directory, the error file, vex.cfg)
  // against the current directory, which showing the start directory makes it. The directory changes here,
  // on the window's thread, never on the compiler's.
  set_directory(start_directory);
  compiled_from_ = QDir::currentPath();
  error_file_ = error_file.isEmpty() ? compiled_from_ + QLatin1String(error_file_name) : error_file;
  Memo3->clear();
  set_commands_enabled(false);
  StatusBar1->showMessage(QStringLiteral("Compiling..."));
  // The window stays responsive on a long script; its commands wait, since the browser's directory is the
  // compiler's current directory until it returns.
  worker_ = QThread::create([this, compile = std::move(compile)] { worker_status_ = compile(); });
  connect(worker_, &QThread::finished, this, &TForm1::compilation_returned);
  worker_->start();
}

void TForm1::compilation_returned() {
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  int status = worker_status_;
  StatusBar1->clearMessage();
  Memo3->appendPlainText(status == 0 ? QStringLiteral("Poprawnie skompilowano")
                                     : QStringLiteral("Blad ") + QString::number(status));
  set_directory(saved_directory);

  // The error file's lines replace the status line. A compilation without diagnostics has deleted it, and
  // then the success line stays.
  TextFile errors;
  QString error;
  if (read_text_file(error_file_, errors, error)) {
    QString text = errors.text();
    if (text.endsWith(u'\n')) text.chop(1);
    Memo3->setPlainText(text);
  } else if (status != 0) {
    show_error(error);
  }
  private_error_dir_.reset();
  set_commands_enabled(true);
  emit compilation_finished(status);
}

void TForm1::set_commands_enabled(bool enabled) {
  for (QAction* action : {Zapisz1, Otworz1, Zapisz2, Przeladuj1, Exit1, Compile1, CompileFile1}) {
    action->setEnabled(enabled);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5, DriveComboBox1,
                                       DirectoryListBox1, FileListBox1}) {
    widget->setEnabled(enabled);
  }
}

void TForm1::show_caret_position() {
  QTextCursor caret = RichEdit1->textCursor();
  CaretPosition1->setText(
      QStringLiteral("Line %1, Col %2").arg(caret.blockNumber() + 1).arg(caret.positionInBlock() + 1));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The event type first: the panel is not looked at while the window is being taken apart.
  if (event->type() == QEvent::MouseButtonDblClick && watched == Memo3->viewport()) {
    auto* click = static_cast<QMouseEvent*>(event);
    Memo3LineActivate(Memo3->cursorForPosition(click->position().toPoint()).blockNumber());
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
  if (compiling()) return;
  QTextBlock block = Memo3->document()->findBlockByNumber(line_number);
  if (!block.isValid()) return;
  std::optional<DiagnosticPlace> place = parse_diagnostic_line(block.text());
  if (!place) return;
  QString file = QDir::cleanPath(QDir(compiled_from_).absoluteFilePath(place->file));
  if (file != Label1->text()) {
    if (!may_discard_edits() || !open_in_editor(file)) return;
    Label1->setText(file);
  }
  QTextBlock target = RichEdit1->document()->findBlockByNumber(place->line - 1);
  if (!target.isValid()) target = RichEdit1->document()->lastBlock();
  RichEdit1->setTextCursor(QTextCursor(target));
  RichEdit1->ensureCursorVisible();
  RichEdit1->setFocus();
}

}  // namespace tessera::workbench
