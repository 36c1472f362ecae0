// The workbench's window driven as a user drives it: its menus, buttons, shortcuts, dialogs, file browser,
// editor and output panel, with the compiler running in process on scripts in a temporary directory.
#include <dlfcn.h>
#include <unistd.h>

#include <QClipboard>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "keyword_highlighter.h"
#include "line_number_gutter.h"
#include "main_window.h"
#include "modal_answers.h"
#include "temp_dir.h"

using tessera::test::ModalAnswers;
using tessera::test::TempDir;
using tessera::workbench::classify_line;
using tessera::workbench::ColourScheme;
using tessera::workbench::DiagnosticMarker;
using tessera::workbench::find_keywords;
using tessera::workbench::FindBar;
using tessera::workbench::KeywordHit;
using tessera::workbench::MarkerKind;
using tessera::workbench::TForm1;
using tessera::workbench::TokenClass;

// Lets QList<KeywordHit> serve as a data column and be fetched with QFETCH in
// keywordsAreFoundAsWholeWordsInAnyCase, since both pass the values through QVariant.
Q_DECLARE_METATYPE(KeywordHit)

namespace tessera::workbench {
// Defined in KeywordHit's own namespace so that QCOMPARE finds it by argument-dependent lookup and
// prints a differing hit as "(position, length)". For example, a hit at 72 of length 3 is printed
// as "(72, 3)". QTest::toString gives a heap string that QTest frees after printing it.
char* toString(const KeywordHit& hit) {
  return QTest::toString(QStringLiteral("(%1, %2)").arg(hit.position).arg(hit.length));
}
}  // namespace tessera::workbench

namespace {

// Every change of the process's current directory, by Qt or by the compiler, goes through chdir: this one
// counts them by the thread that makes them, then does the change.
const std::thread::id main_thread = std::this_thread::get_id();
// Atomic because the compiler's thread and the window's thread may both call chdir at the same
// time. The tests set both counters to zero just before a compile and read them once it has
// finished.
std::atomic<int> chdirs_on_main_thread{0};
std::atomic<int> chdirs_off_main_thread{0};

}  // namespace

// Defined with C linkage in the test program, so this chdir stands in for the C library's for
// every caller in the process, Qt and the in-process compiler included. It counts each call and
// then passes the call on.
extern "C" int chdir(const char* path) noexcept {
  using Chdir = int (*)(const char*);
  // RTLD_NEXT finds the next definition after this one, which is the C library's chdir. The
  // function-local static is looked up once, on the first call, and its initialisation is
  // thread-safe under C++11.
  static const auto real_chdir = reinterpret_cast<Chdir>(dlsym(RTLD_NEXT, "chdir"));
  // main_thread was captured during static initialisation, which runs on the thread that starts
  // the program. The conditional picks which counter to increment, so each call adds one to
  // exactly one of the two.
  ++(std::this_thread::get_id() == main_thread ? chdirs_on_main_thread : chdirs_off_main_thread);
  // Passes on the real call's result unchanged, so callers see the same success or failure as
  // without the counting.
  return real_chdir(path);
}

namespace {

// Makes `path` the directory in which temporary files are made ($TMPDIR) while it lives.
class TemporaryDirectoryIs {
 public:
  // Records, before overwriting TMPDIR, whether it was set and what it held. The destructor can
  // then put back "unset" and "set to empty" as two distinct states. QFile::encodeName gives the
  // path in the local 8-bit encoding that the environment holds.
  explicit TemporaryDirectoryIs(const QString& path)
      : had_(qEnvironmentVariableIsSet("TMPDIR")), old_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(path));
  }
  // Restores TMPDIR when the object leaves scope, so the private temporary directory of one data
  // row does not carry over to later tests.
  ~TemporaryDirectoryIs() {
    if (had_) {
      qputenv("TMPDIR", old_);
    } else {
      qunsetenv("TMPDIR");
    }
  }

 private:
  // Whether TMPDIR existed before; old_ alone cannot tell an empty value from no variable at all.
  bool had_;
  QByteArray old_;
};

// A script that compiles with one warning, 207 on its first line.
const char* const kWarns = "#pragma bogus\nmain()\n{\n}\n";

// Turns the std::string paths that TempDir returns into QStrings for comparisons with the window's
// texts.
QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The words of a line that the editor shows in bold.
QStringList bold_words(const QTextBlock& block) {
  // The highlighter's bold runs sit in the block layout's additional formats, not in the
  // document's character formats. That is why this reads block.layout()->formats(). For "x = 1;
  // while", a bold range starting at 7 with length 5 yields "while".
  QStringList words;
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    if (range.format.fontWeight() >= QFont::Bold) words.append(block.text().mid(range.start, range.length));
  }
  return words;
}

// `line` is a zero-based block number here, unlike the one-based lines that edit_as_user takes.
QStringList bold_words_of_line(const TForm1& form, int line) {
  return bold_words(form.RichEdit1->document()->findBlockByNumber(line));
}

}  // namespace

// Each test function gets a fresh temporary directory, a new window started on it, and a new
// ModalAnswers, all made in init(). cleanup() then fails the test if a modal window appeared that
// no answer was queued for, or if a queued answer was never used.
class WorkbenchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> dir;
  // Owned here, so cleanup can destroy the window before the temporary directory it browses is
  // removed.
  std::unique_ptr<TForm1> form;
  // Made after the window is active. Its 10 ms timer answers dialogs that open inside any command
  // the test runs.
  std::unique_ptr<ModalAnswers> modal;
  // The current directory at construction. The workbench makes the browsed directory current, so
  // cleanup restores this before the temporary directory is deleted.
  QString home = QDir::currentPath();
  // The settings files live here for the whole run. QTemporaryDir removes them when the test
  // object goes.
  QTemporaryDir settings_dir;

  // Runs a command the way the test names it: "key:F7" presses keys on the window, a button's name clicks it,
  // a menu item's name chooses it.
  void use(const QString& how) {
    // The prefix "key:" is cut off with mid(4), so "key:Ctrl+Shift+S" presses Ctrl+Shift+S.
    if (how.startsWith(u"key:")) {
      // A closed message box may leave no window active; shortcuts reach only the active one.
      form->activateWindow();
      // Both waits are needed. qWaitForWindowActive can return while isActiveWindow is still
      // false, and QTRY_VERIFY polls until the window really has focus before the keys are sent.
      QVERIFY(QTest::qWaitForWindowActive(form.get()));
      QTRY_VERIFY(form->isActiveWindow());
      QTest::keySequence(form.get(), QKeySequence(how.mid(4)));
    } else if (auto* button = form->findChild<QToolButton*>(how)) {
      button->click();
    } else if (auto* action = form->findChild<QAction*>(how)) {
      action->trigger();
    } else {
      // QFAIL returns from this function. The caller then carries on, but the test is already
      // marked failed.
      QFAIL(qPrintable(QStringLiteral("no command ") + how));
    }
  }
  // Runs a compile command and waits until its diagnostics are shown; returns the status.
  int compile_with(const QString& how) {
    // The spy is made before the command runs, so an emission during the click itself is still
    // caught.
    QSignalSpy finished(form.get(), &TForm1::compilation_finished);
    use(how);
    // Returns -1 on a one-minute timeout. No compiler status is -1, so any later comparison fails
    // visibly.
    if (!finished.wait(60000)) return -1;
    return finished.at(0).at(0).toInt();
  }
  // Label1 is also set because the window takes its text as the current file. Saves and "Compile
  // this file" write and compile whatever Label1 names, as highlightingNeverChangesTheText shows.
  void open(const QString& name) {
    QVERIFY(form->open_in_editor(name));
    form->Label1->setText(name);
  }
  // Types into the editor, a line end as the Return key.
  void type(const QString& text) {
    // Focus is given first so the key clicks reach the editor. For "ab\ncde" the keys are a, b,
    // Return, c, d, e. A trailing "\n" gives a final empty piece, so it ends with a Return and
    // types nothing after it.
    form->RichEdit1->setFocus();
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(form->RichEdit1, Qt::Key_Return);
      QTest::keyClicks(form->RichEdit1, lines[i]);
    }
  }
  // Edits the editor's text as a user would. "edit line N" types " // x" at the end of line N; "add a line
  // after line N" presses Return there and types "  new y;"; "delete line N" removes the line with its line
  // end; "add a line at the end" presses Return at the end of the text and types "new z;"; "add a Latin-1
  // character to line N" and "add U+0142 to line N" add the character at the end of the line (as an input
  // method does).
  void edit_as_user(const QString& edit) {
    // "none" leaves the document unmodified, and saveKeepsTheFilesBytes relies on that.
    if (edit == u"none") return;
    QTextDocument* document = form->RichEdit1->document();
    const int line = edit.section(u' ', -1).toInt();
    auto caret_to_end_of_line = [&] {
      // Converts the one-based line to a zero-based block and puts the caret after that line's
      // last character, before its line end.
      QTextCursor caret(document->findBlockByNumber(line - 1));
      caret.movePosition(QTextCursor::EndOfBlock);
      form->RichEdit1->setTextCursor(caret);
    };
    if (edit.startsWith(u"edit line ")) {
      caret_to_end_of_line();
      type(QStringLiteral(" // x"));
    } else if (edit.startsWith(u"add a line after line ")) {
      caret_to_end_of_line();
      type(QStringLiteral("\n  new y;"));
    } else if (edit.startsWith(u"delete line ")) {
      QTextCursor selection(document->findBlockByNumber(line - 1));
      selection.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
      form->RichEdit1->setTextCursor(selection);
      QTest::keyClick(form->RichEdit1, Qt::Key_Delete);
    } else if (edit == u"add a line at the end") {
      form->RichEdit1->moveCursor(QTextCursor::End);
      type(QStringLiteral("\nnew z;"));
    } else if (edit.startsWith(u"add a Latin-1 character to line ")) {
      caret_to_end_of_line();
      // insertPlainText puts the character in as one commit, the way an input method does, instead
      // of as a key press.
      form->RichEdit1->insertPlainText(QStringLiteral("\u00E9"));
    } else if (edit.startsWith(u"add U+0142 to line ")) {
      caret_to_end_of_line();
      form->RichEdit1->insertPlainText(QStringLiteral("\u0142"));
    } else if (edit == u"replace all s by str") {
      // Through the find bar: the whole word "s", in this letter case, everywhere, in one step.
      form->Replace1->trigger();
      form->FindBar1->find_field->setText(QStringLiteral("s"));
      form->FindBar1->whole_word->setChecked(true);
      form->FindBar1->match_case->setChecked(true);
      form->FindBar1->replace_field->setText(QStringLiteral("str"));
      form->FindBar1->replace_all_button->click();
      QCOMPARE(form->FindBar1->message->text(), QStringLiteral("2 replaced"));
    } else if (edit.startsWith(u"comment line ")) {
      caret_to_end_of_line();
      form->ToggleComment1->trigger();
    } else {
      QFAIL(qPrintable(QStringLiteral("no edit ") + edit));
    }
  }

 private slots:
  // The workbench's settings go to a directory of the test's own, emptied before each test.
  void initTestCase() {
    // Both the native and the INI format are pointed at the test's directory, so the workbench's
    // settings, in either format, never touch the user's own.
    QVERIFY(settings_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
  }
  void init() {
    // Cleared before the window is made, so sizes, recent files and tab width remembered by one
    // test do not change what the next one sees.
    tessera::workbench::workbench_settings().clear();
    dir = std::make_unique<TempDir>();
    form = std::make_unique<TForm1>();
    // start_at makes the temporary directory the shown and current directory, as
    // theWindowIsLaidOutAsDesigned checks.
    form->start_at(q(dir->path()));
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Created only once the window is active. A modal window seen earlier would have found an
    // empty queue and been recorded as unexpected.
    modal = std::make_unique<ModalAnswers>();
  }
  void cleanup() {
    // The results are copied before teardown because the checks come last. A failing QVERIFY
    // returns at once, so checking first would skip destroying the window and the directory.
    QStringList unexpected = modal->unexpected;
    bool all_answered = modal->all_answered();
    // The form is torn down with no unsaved edits to ask about.
    form->RichEdit1->document()->setModified(false);
    form.reset();
    modal.reset();
    // Leaves the temporary directory before it is removed, so it is not the process's current
    // directory when dir.reset() deletes it.
    QDir::setCurrent(home);
    dir.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected modal windows: " + unexpected.join(u"; ")));
    QVERIFY(all_answered);
  }

  // ---- The window ----

  void menuItems_data() {
    // One row per menu item: objectName, caption, enabled state and shortcut. An empty
    // QKeySequence means the item has no shortcut, as for New, Help and About.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QKeySequence>("shortcut");
    // New is the one item expected to be disabled.
    QTest::newRow("New") << "Nowy1"
                         << "New" << false << QKeySequence();
    QTest::newRow("Save As") << "Zapisz1"
                             << "Save As..." << true << QKeySequence("Ctrl+Shift+S");
    QTest::newRow("Open") << "Otworz1"
                          << "Open..." << true << QKeySequence("Ctrl+O");
    QTest::newRow("Save") << "Zapisz2"
                          << "Save" << true << QKeySequence("Ctrl+S");
    QTest::newRow("Reload") << "Przeladuj1"
                            << "Reload" << true << QKeySequence("F5");
    QTest::newRow("Exit") << "Exit1"
                          << "Exit" << true << QKeySequence("Ctrl+Q");
    QTest::newRow("Compile") << "Compile1"
                             << "Compile" << true << QKeySequence("F7");
    QTest::newRow("Compile this file") << "CompileFile1"
                                       << "Compile this file" << true << QKeySequence("Ctrl+F7");
    QTest::newRow("Help") << "Help2"
                          << "Help" << true << QKeySequence();
    QTest::newRow("About") << "About1"
                           << "About..." << true << QKeySequence();
  }
  void menuItems() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(QKeySequence, shortcut);
    auto* item = form->findChild<QAction*>(name);
    QVERIFY(item);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->isEnabled(), enabled);
    // The comparison is exact, so a second alternative key on an action would make it fail.
    QCOMPARE(item->shortcut(), shortcut);  // a menu shows its item's shortcut beside the caption
  }

  void theWindowIsLaidOutAsDesigned() {
    // Only the start of the title is fixed; whatever follows "Tessera 0.3 " is not checked.
    QVERIFY(form->windowTitle().startsWith(u"Tessera 0.3 "));
    QCOMPARE(form->Plik1->title(), QStringLiteral("File"));
    QCOMPARE(form->Run1->title(), QStringLiteral("Script"));
    QCOMPARE(form->Help1->title(), QStringLiteral("Help"));
    QList<QAction*> file_items = form->Plik1->actions();
    QCOMPARE(file_items.first(), form->Nowy1);
    // The separator is expected just before Exit, the last item.
    QVERIFY(file_items.at(file_items.size() - 2)->isSeparator());
    QCOMPARE(file_items.last(), form->Exit1);
    QVERIFY(form->N2->isSeparator());
    // The save, new and open buttons beside the file name on the first row; compile and reload below them.
    QCOMPARE(form->ToolBar1->actions().size(), 3);
    // The toolbar's first button is expected to be disabled, like the New item.
    QVERIFY(!form->SpeedButton1->isEnabled());
    // The same top edge puts ToolBar1 and ToolBar3 on one row, with ToolBar1 to the left. ToolBar2
    // must start at or below their bottom edge.
    QCOMPARE(form->ToolBar1->geometry().top(), form->ToolBar3->geometry().top());
    QVERIFY(form->ToolBar1->geometry().left() < form->ToolBar3->geometry().left());
    QVERIFY(form->ToolBar2->geometry().top() >= form->ToolBar1->geometry().bottom());
    QCOMPARE(form->Label1->text(), QString());
    // The browser on the left, above each other: drive, directories, files; the editor above the output
    // panel.
    QVERIFY(form->DriveComboBox1->mapTo(form.get(), QPoint()).y() <
            form->DirectoryListBox1->mapTo(form.get(), QPoint()).y());
    // Positions are mapped into the window's coordinates, so the order holds no matter how the
    // widgets are nested.
    QVERIFY(form->DirectoryListBox1->mapTo(form.get(), QPoint()).y() <
            form->FileListBox1->mapTo(form.get(), QPoint()).y());
    QVERIFY(form->FileListBox1->mapTo(form.get(), QPoint()).x() <
            form->RichEdit1->mapTo(form.get(), QPoint()).x());
    QVERIFY(form->RichEdit1->mapTo(form.get(), QPoint()).y() < form->Memo3->mapTo(form.get(), QPoint()).y());
    // The output panel is read-only, so the compiler's lines can only be read and activated, not
    // edited.
    QVERIFY(form->Memo3->isReadOnly());
    QCOMPARE(form->RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form->RichEdit1->font().family(), QStringLiteral("Courier New"));  // or the system's look-alike
    QCOMPARE(form->RichEdit1->font().pointSize(), 10);
    QCOMPARE(form->RichEdit1->font().styleHint(), QFont::TypeWriter);
    // The browser shows where the program started, and that is the current directory.
    QCOMPARE(form->shown_directory(), q(dir->path()));
    QCOMPARE(QDir::currentPath(), q(dir->path()));
    QVERIFY(form->DriveComboBox1->currentText().size() > 0);
    // The drive box's data is a prefix of the start path: on a Unix system the filesystem root
    // that holds it.
    QVERIFY(q(dir->path()).startsWith(form->DriveComboBox1->currentData().toString()));
  }

  void theCaretPositionIsShownInTheStatusBar() {
    QCOMPARE(form->CaretPosition1->text(), QStringLiteral("Line 1, Col 1"));
    type(QStringLiteral("ab\ncde"));
    QCOMPARE(form->CaretPosition1->text(), QStringLiteral("Line 2, Col 4"));
    QTest::keyClick(form->RichEdit1, Qt::Key_Up);
    QCOMPARE(form->CaretPosition1->text(), QStringLiteral("Line 1, Col 3"));
  }

  // ---- Browsing and opening ----

  void choosingAFileInTheListOpensItAndNamesIt() {
    dir->write("a.sma", "new x;\r\nfor y\r\n");
    QModelIndex file = static_cast<QFileSystemModel*>(form->FileListBox1->model())->index(q(*dir / "a.sma"));
    QVERIFY(file.isValid());
    // Making the item current is enough to open the file; no double-click or Enter is needed.
    form->FileListBox1->setCurrentIndex(file);
    QCOMPARE(form->Label1->text(), q(*dir / "a.sma"));
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("new x;\nfor y\n"));
    // Loading a file is no edit, so the document is not modified.
    QVERIFY(!form->RichEdit1->document()->isModified());
    // Every line shows its keywords, not only the caret's.
    QCOMPARE(bold_words_of_line(*form, 0), QStringList{"new"});
    QCOMPARE(bold_words_of_line(*form, 1), QStringList{"for"});
    // A save gives back the file's own line ends.
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "new x;\r\nfor y\r\n");
  }

  void choosingADirectoryShowsItsFilesAndMakesItCurrent() {
    dir->write("sub/b.sma", "");
    // The item chosen with the keyboard: made current, then Enter.
    QModelIndex sub =
        static_cast<QFileSystemModel*>(form->DirectoryListBox1->model())->index(q(*dir / "sub"));
    // Only making the directory current is not enough to enter it: the shown directory stays the
    // same until Return is pressed.
    form->DirectoryListBox1->setCurrentIndex(sub);
    QCOMPARE(form->shown_directory(), q(dir->path()));
    form->DirectoryListBox1->setFocus();
    QTest::keyClick(form->DirectoryListBox1, Qt::Key_Return);
    QCOMPARE(form->shown_directory(), q(*dir / "sub"));
    // Entering a directory also makes it the process's current directory, and the file list's root
    // follows it.
    QCOMPARE(QDir::currentPath(), q(*dir / "sub"));
    auto* files = static_cast<QFileSystemModel*>(form->FileListBox1->model());
    QCOMPARE(files->filePath(form->FileListBox1->rootIndex()), q(*dir / "sub"));
    // A new directory leaves the current file as it was.
    QCOMPARE(form->Label1->text(), QString());
  }

  void openCommandsLoadTheChosenFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "Otworz1";
    QTest::newRow("button") << "SpeedButton2";
    QTest::newRow("shortcut") << "key:Ctrl+O";
  }
  void openCommandsLoadTheChosenFile() {
    QFETCH(QString, how);
    dir->write("other/b.sma", "while (x) {}\n");
    // Queued before the command, because the file dialog opens inside use() and is answered by the
    // timer from within the dialog's own event loop.
    modal->choose_file(q(*dir / "other/b.sma"));
    use(how);
    QVERIFY(modal->all_answered());
    QCOMPARE(form->Label1->text(), q(*dir / "other/b.sma"));
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("while (x) {}\n"));
    // A cancelled dialog changes nothing.
    modal->choose_file(QString());
    use(how);
    QCOMPARE(form->Label1->text(), q(*dir / "other/b.sma"));
  }

  void aFileThatCannotBeReadIsReportedAndTheEditorKeepsItsText() {
    dir->write("a.sma", "kept\n");
    open(q(*dir / "a.sma"));
    // The file is deleted after opening, so Reload (SpeedButton5) fails to read it. The box queued
    // next is answered with Ok.
    std::filesystem::remove(*dir / "a.sma");
    modal->answer_box(QMessageBox::Ok);
    form->SpeedButton5->click();
    QCOMPARE(modal->seen.size(), 1);
    QCOMPARE(modal->seen[0].title, QStringLiteral("Tessera"));
    QVERIFY(modal->seen[0].text.startsWith(QStringLiteral("Cannot open file \"") + q(*dir / "a.sma")));
    // A failed reload leaves the editor's text as it was before.
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("kept\n"));
  }

  // ---- Saving and reloading ----

  void saveWithoutACurrentFileDoesNothing() {
    // No file has been opened, so Label1 is empty. Neither the button nor Ctrl+S may create or
    // change any file; the directory snapshot before and after must match.
    type(QStringLiteral("text"));
    auto before = dir->snapshot();
    form->SpeedButton3->click();
    QTest::keySequence(form.get(), QKeySequence::Save);
    QCOMPARE(dir->snapshot(), before);
  }

  void saveWritesTheEditorToTheCurrentFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "SpeedButton3";
    QTest::newRow("menu") << "Zapisz2";
    QTest::newRow("shortcut") << "key:Ctrl+S";
  }
  void saveWritesTheEditorToTheCurrentFile() {
    QFETCH(QString, how);
    dir->write("a.sma", "old\n");
    open(q(*dir / "a.sma"));
    // Typing over a full selection replaces the whole text. No final Return is typed, so the saved
    // file has no final line end.
    form->RichEdit1->selectAll();
    type(QStringLiteral("new text\nsecond line"));
    QVERIFY(form->RichEdit1->document()->isModified());
    use(how);
    QCOMPARE(dir->read("a.sma"), "new text\nsecond line");
    // A successful save clears the modified flag.
    QVERIFY(!form->RichEdit1->document()->isModified());
  }

  void saveAsWritesACopyAndLaterSavesGoToTheFileBefore_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "Zapisz1";
    QTest::newRow("shortcut") << "key:Ctrl+Shift+S";
  }
  void saveAsWritesACopyAndLaterSavesGoToTheFileBefore() {
    QFETCH(QString, how);
    dir->write("a.sma", "first\n");
    open(q(*dir / "a.sma"));
    form->RichEdit1->selectAll();
    type(QStringLiteral("copy"));
    modal->choose_file(q(*dir / "b.sma"));
    use(how);
    QVERIFY(modal->all_answered());
    QCOMPARE(dir->read("b.sma"), "copy");
    QCOMPARE(form->Label1->text(), q(*dir / "a.sma"));
    form->RichEdit1->selectAll();
    type(QStringLiteral("saved"));
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "saved");
    QCOMPARE(dir->read("b.sma"), "copy");
  }

  void aFailedSaveIsReported() {
    dir->write("gone/a.sma", "x");
    open(q(*dir / "gone/a.sma"));
    // Removing the file's directory makes the save fail, which is reported in a message box
    // starting "Cannot write file".
    std::filesystem::remove_all(*dir / "gone");
    modal->answer_box(QMessageBox::Ok);
    form->SpeedButton3->click();
    QCOMPARE(modal->seen.size(), 1);
    QVERIFY(modal->seen[0].text.startsWith(u"Cannot write file"));
  }

  // Saving gives back the file's bytes: its encoding, its byte-order mark and each line's own line end. Each
  // row opens `input`, edits the editor as a user would, saves, and reads the file's bytes.
  void saveKeepsTheFilesBytes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("edit");
    // Held as an int because the data table stores a plain number here. QMessageBox::NoButton
    // means no question about UTF-8 is expected.
    QTest::addColumn<int>(
        "answer");  // the button that answers the question about UTF-8; NoButton: none asked
    QTest::addColumn<QByteArray>("expected");

    // Every encoding with every style of line ends and every kind of edit. The lines hold characters beyond
    // ASCII, a no-break space among them, so that any re-encoding shows.
    const QStringList texts = {QStringLiteral("new s[] = \"\u00B3\u00E9\";"), QStringLiteral("main()"),
                               QStringLiteral("{"), QStringLiteral("  print(s);\u00A0"), QStringLiteral("}")};
    // `dominant` is the line end that a newly added line gets. In "mixed, mostly CR LF" three of
    // the five ends are CR LF, so an added line ends with "\r\n".
    struct Ends {
      const char* name;
      QStringList ends;  // after each line of `texts`; empty after the last: the file has no final line end
      QString dominant;
    };
    const QList<Ends> styles = {
        {"LF", {"\n", "\n", "\n", "\n", "\n"}, "\n"},
        {"CR LF", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}, "\r\n"},
        {"CR", {"\r", "\r", "\r", "\r", "\r"}, "\r"},
        {"mixed, mostly CR LF", {"\r\n", "\n", "\r\n", "\r", "\r\n"}, "\r\n"},
        {"mixed, mostly LF, no final line end", {"\n", "\r\n", "\n", "\n", ""}, "\n"},
    };
    struct Encoding {
      const char* name;
      bool utf8;
      QByteArray bom;
    };
    // The UTF-8 encodings differ only in the byte-order mark. The single-byte one has no mark and
    // writes one byte for each character.
    const QList<Encoding> encodings = {
        {"single-byte", false, ""}, {"UTF-8", true, ""}, {"UTF-8 with BOM", true, "\xEF\xBB\xBF"}};
    // Each of these must be handled both by edit_as_user and by the mirror below that computes the
    // expected bytes; the two are kept in step by hand.
    const QStringList edits = {"none",
                               "edit line 2",
                               "add a line after line 3",
                               "delete line 2",
                               "add a line at the end",
                               "add a Latin-1 character to line 2",
                               "add U+0142 to line 2",
                               "replace all s by str",
                               "comment line 2"};
    // Builds a file's bytes from its lines and their line ends. The empty line it may append, with
    // an empty end, adds no bytes. It only keeps the lists shaped like the editor's blocks, as the
    // "add a line at the end" case does.
    auto bytes = [](QStringList texts, QStringList ends, bool utf8, const QByteArray& bom) {
      if (!ends.last().isEmpty()) {  // the editor's empty last line after a final line end
        texts.append(QString());
        ends.append(QString());
      }
      QString text;
      for (qsizetype i = 0; i < texts.size(); ++i) text += texts[i] + ends[i];
      // For UTF-8 the mark comes first and the text is UTF-8. Otherwise each character becomes one
      // Latin-1 byte.
      return utf8 ? bom + text.toUtf8() : text.toLatin1();
    };
    // 3 encodings × 5 line-end styles × 9 edits give 135 rows. Five more "cancelled" rows come
    // from the single-byte encoding, for 140 generated rows.
    for (const Encoding& encoding : encodings) {
      for (const Ends& style : styles) {
        QByteArray input = bytes(texts, style.ends, encoding.utf8, encoding.bom);
        for (const QString& edit : edits) {
          QStringList t = texts;
          QStringList e = style.ends;
          bool utf8 = encoding.utf8;
          int answer = QMessageBox::NoButton;
          if (edit == u"edit line 2") {
            t[1] += QStringLiteral(" // x");
          } else if (edit == u"add a line after line 3") {
            t.insert(3, QStringLiteral("  new y;"));
            e.insert(3, style.dominant);
          } else if (edit == u"delete line 2") {
            t.removeAt(1);
            e.removeAt(1);
          } else if (edit == u"add a line at the end") {
            // If the file ends with a line end, the editor shows an empty last line. Return there
            // gives that empty line the dominant end, and "new z;" follows with none. With LF this
            // gives "}\n\nnew z;". With no final line end it gives "}\nnew z;".
            if (!e.last().isEmpty()) {
              t.append(QString());
              e.append(QString());
            }
            e.last() = style.dominant;
            t.append(QStringLiteral("new z;"));
            e.append(QString());
          } else if (edit == u"add a Latin-1 character to line 2") {
            // é fits Latin-1, so a single-byte file stays single-byte and no question is asked.
            t[1] += QStringLiteral("\u00E9");
          } else if (edit == u"replace all s by str") {
            t[0].replace(QStringLiteral("new s[]"), QStringLiteral("new str[]"));
            t[3].replace(QStringLiteral("(s)"), QStringLiteral("(str)"));
          } else if (edit == u"comment line 2") {
            t[1].prepend(QStringLiteral("//"));
          } else if (edit == u"add U+0142 to line 2") {
            // U+0142 is outside Latin-1. A single-byte file can only be saved by asking, and
            // answering Save writes the whole file as UTF-8. It gets no byte-order mark, since the
            // single-byte encoding's mark is empty.
            t[1] += QStringLiteral("\u0142");
            if (!utf8) {
              answer = QMessageBox::Save;
              utf8 = true;
            }
          }
          QTest::addRow("%s, %s, %s", encoding.name, style.name, qPrintable(edit))
              << input << edit << answer << bytes(t, e, utf8, encoding.bom);
          // Cancelling the question writes nothing, so the file's bytes must still be the input.
          if (edit == u"add U+0142 to line 2" && !encoding.utf8) {
            QTest::addRow("%s, %s, %s, cancelled", encoding.name, style.name, qPrintable(edit))
                << input << edit << int(QMessageBox::Cancel) << input;
          }
        }
      }
    }

    // Cases written out byte for byte.
    QTest::newRow("a code-page file with U+0142 added, saved as UTF-8")
        << QByteArray("s = \"\xB3\";\r\nmain()\r\n") << "add U+0142 to line 2" << int(QMessageBox::Save)
        << QByteArray("s = \"\xC2\xB3\";\r\nmain()\xC5\x82\r\n");
    QTest::newRow("a code-page file with U+0142 added, cancelled")
        << QByteArray("s = \"\xB3\";\r\nmain()\r\n") << "add U+0142 to line 2" << int(QMessageBox::Cancel)
        << QByteArray("s = \"\xB3\";\r\nmain()\r\n");
    // All 256 byte values in one file. Without edits, saving must give back each byte unchanged.
    QByteArray all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes.append(char(b));
    QTest::newRow("every byte of a single-byte file, unedited")
        << all_bytes << "none" << int(QMessageBox::NoButton) << all_bytes;
    // An edit on another line must leave the line holding all 256 byte values as it was.
    QTest::newRow("every byte of a single-byte file, another line edited")
        << QByteArray("x\n" + all_bytes) << "edit line 1" << int(QMessageBox::NoButton)
        << QByteArray("x // x\n" + all_bytes);
    QTest::newRow("an empty file") << QByteArray() << "none" << int(QMessageBox::NoButton) << QByteArray();
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << "none" << int(QMessageBox::NoButton) << QByteArray("\xEF\xBB\xBF");
    // Only the first byte-order mark is taken as the mark; a second one stays in the text and is
    // written back.
    QTest::newRow("a second byte-order mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFmain()\n") << "edit line 1" << int(QMessageBox::NoButton)
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFmain() // x\n");
    // A mark followed by bytes that are not valid UTF-8 still makes a single-byte file. The mark's
    // bytes are kept, and é is added as one byte.
    QTest::newRow("a byte-order mark before bytes that are not UTF-8")
        << QByteArray("\xEF\xBB\xBFs = \"\xB3\";\n") << "add a Latin-1 character to line 1"
        << int(QMessageBox::NoButton) << QByteArray("\xEF\xBB\xBFs = \"\xB3\";\xE9\n");
    QTest::newRow("a lone CR inside a file of LF")
        << QByteArray("a\rb\nc\nd\n") << "add a line after line 3" << int(QMessageBox::NoButton)
        << QByteArray("a\rb\nc\n  new y;\nd\n");
    QTest::newRow("Unicode line and paragraph separators") << QByteArray(
                                                                  "a\xE2\x80\xA8"
                                                                  "b\xE2\x80\xA9"
                                                                  "c\n")
                                                           << "edit line 2" << int(QMessageBox::NoButton)
                                                           << QByteArray(
                                                                  "a\xE2\x80\xA8"
                                                                  "b\xE2\x80\xA9"
                                                                  "c // x\n");
    // A UTF-8 sequence cut short makes the file single-byte, so adding U+0142 asks, and Cancel
    // leaves the file as it was.
    QTest::newRow("a UTF-8 file cut inside a character is single-byte")
        << QByteArray("s = \"\xC5\"\n") << "add U+0142 to line 1" << int(QMessageBox::Cancel)
        << QByteArray("s = \"\xC5\"\n");
  }
  void saveKeepsTheFilesBytes() {
    QFETCH(QByteArray, input);
    QFETCH(QString, edit);
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);
    dir->write("a.sma", input.toStdString());
    open(q(*dir / "a.sma"));
    edit_as_user(edit);
    if (edit != u"none") QVERIFY(form->RichEdit1->document()->isModified());
    // Only rows that expect the question queue an answer. In the others a message box would be
    // recorded as unexpected and fail cleanup.
    if (answer != QMessageBox::NoButton) modal->answer_box(QMessageBox::StandardButton(answer));
    form->SpeedButton3->click();
    QCOMPARE(QByteArray::fromStdString(dir->read("a.sma")), expected);
    if (answer == QMessageBox::NoButton) {
      QVERIFY(modal->seen.isEmpty());
    } else {
      QCOMPARE(modal->seen.size(), 1);
      QVERIFY2(modal->seen[0].text.contains(u"U+0142") && modal->seen[0].text.contains(u"UTF-8"),
               qPrintable(modal->seen[0].text));
      QList<QMessageBox::StandardButton> buttons = modal->seen[0].buttons;
      // Sorted because the box's button order depends on the platform's style; only which buttons
      // are offered matters.
      std::sort(buttons.begin(), buttons.end());
      QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Save, QMessageBox::Cancel}));
    }
    // A cancelled save keeps the edits unsaved; a save that was done is repeated unasked and unchanged.
    QCOMPARE(form->RichEdit1->document()->isModified(), answer == QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
    // Forcing a second save shows that a file saved as UTF-8 is not asked about again: seen stays
    // at 1. The bytes written must match the first save.
    form->RichEdit1->document()->setModified(true);
    form->SpeedButton3->click();
    QCOMPARE(modal->seen.size(), answer == QMessageBox::NoButton ? 0 : 1);
    QCOMPARE(QByteArray::fromStdString(dir->read("a.sma")), expected);
  }

  void saveAsKeepsTheFilesBytesAndAsksTheSame_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("saved as UTF-8") << int(QMessageBox::Save);
    QTest::newRow("cancelled") << int(QMessageBox::Cancel);
  }
  void saveAsKeepsTheFilesBytesAndAsksTheSame() {
    QFETCH(int, answer);
    const std::string original = "s = \"\xB3\";\r\nmain()\n";
    dir->write("a.sma", original);
    open(q(*dir / "a.sma"));
    edit_as_user(QStringLiteral("add U+0142 to line 2"));
    modal->choose_file(q(*dir / "b.sma"));
    modal->answer_box(QMessageBox::StandardButton(answer));
    form->Zapisz1->trigger();
    QCOMPARE(modal->seen.size(), 1);
    // The question names the file being written, b.sma, not the current file.
    QVERIFY(modal->seen[0].text.contains(q(*dir / "b.sma")));
    if (answer == QMessageBox::Save) {
      QCOMPARE(dir->read("b.sma"), "s = \"\xC2\xB3\";\r\nmain()\xC5\x82\n");
    } else {
      QVERIFY(!dir->exists("b.sma"));
    }
    // Save As never writes the current file, whatever the answer.
    QCOMPARE(dir->read("a.sma"), original);
    // The current file is still single-byte: saving to it asks again.
    form->RichEdit1->document()->setModified(true);
    // The current file is still single-byte, so a plain save of the same text asks again; Cancel
    // leaves a.sma untouched.
    modal->answer_box(QMessageBox::Cancel);
    form->SpeedButton3->click();
    QCOMPARE(modal->seen.size(), 2);
    QCOMPARE(dir->read("a.sma"), original);
    // A copy of a file with a byte-order mark and mixed line ends keeps both.
    dir->write("c.sma", "\xEF\xBB\xBFone\r\ntwo\nthree\r\n");
    open(q(*dir / "c.sma"));
    edit_as_user(QStringLiteral("add a line after line 1"));
    modal->choose_file(q(*dir / "d.sma"));
    form->Zapisz1->trigger();
    // The byte-order mark stays, and the new line takes the dominant CR LF: two CR LF against one
    // LF.
    QCOMPARE(dir->read("d.sma"), "\xEF\xBB\xBFone\r\n  new y;\r\ntwo\nthree\r\n");
  }

  void reloadTakesTheEncodingAndLineEndsTheFileHasNow() {
    dir->write("a.sma", "one\ntwo\n");
    open(q(*dir / "a.sma"));
    // The file changes on disk to single-byte with CR line ends after it was opened. The reload
    // must take these, so the line added afterwards ends with "\r".
    dir->write("a.sma", "s = \"\xB3\";\rmain()\r");
    form->SpeedButton5->click();
    edit_as_user(QStringLiteral("add a line after line 1"));
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "s = \"\xB3\";\r  new y;\rmain()\r");
    dir->write("a.sma", "\xEF\xBB\xBFone\r\n");
    form->SpeedButton5->click();
    // The reloaded file is UTF-8 with a mark, so U+0142 is saved without a question.
    edit_as_user(QStringLiteral("add U+0142 to line 1"));
    form->SpeedButton3->click();  // UTF-8 holds it: no question
    QCOMPARE(dir->read("a.sma"), "\xEF\xBB\xBFone\xC5\x82\r\n");
  }

  void reloadReadsTheFileAgainAndAsksBeforeDiscardingEdits_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "SpeedButton5";
    QTest::newRow("menu") << "Przeladuj1";
    QTest::newRow("shortcut") << "key:F5";
  }
  void reloadReadsTheFileAgainAndAsksBeforeDiscardingEdits() {
    QFETCH(QString, how);
    dir->write("a.sma", "one\n");
    open(q(*dir / "a.sma"));
    dir->write("a.sma", "changed on disk\n");
    // No edits since opening: the reload replaces the text without any box. A box here would be
    // unexpected and fail cleanup.
    use(how);  // no edits: no question
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("changed on disk\n"));

    type(QStringLiteral("edit "));
    // With unsaved edits the reload asks. Cancel keeps the edited text, and Discard takes the text
    // on disk.
    modal->answer_box(QMessageBox::Cancel);
    use(how);
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("edit changed on disk\n"));
    modal->answer_box(QMessageBox::Discard);
    use(how);
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("changed on disk\n"));
    QCOMPARE(modal->seen.size(), 2);
    QList<QMessageBox::StandardButton> buttons = modal->seen[0].buttons;
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Cancel, QMessageBox::Discard}));
  }

  void exitClosesTheWindowAndAsksFirstWhenThereAreEdits_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "Exit1";
    QTest::newRow("shortcut") << "key:Ctrl+Q";
  }
  // Unsaved edits make Exit ask. Cancel keeps the window, and Discard closes it. Both answers are
  // recorded.
  void exitClosesTheWindowAndAsksFirstWhenThereAreEdits() {
    QFETCH(QString, how);
    type(QStringLiteral("unsaved"));
    modal->answer_box(QMessageBox::Cancel);
    use(how);
    QVERIFY(form->isVisible());
    modal->answer_box(QMessageBox::Discard);
    use(how);
    QVERIFY(!form->isVisible());
    QCOMPARE(modal->seen.size(), 2);

    form->show();
    form->RichEdit1->document()->setModified(false);
    // Nothing is modified, so Exit closes without a box. An unqueued box would be recorded as
    // unexpected.
    form->Exit1->trigger();  // nothing to lose: no question
    QVERIFY(!form->isVisible());
  }

  // ---- Help and About ----

  void helpShowsItsMessage() {
    // Help is a message box with the single button Ok.
    modal->answer_box(QMessageBox::Ok);
    form->Help2->trigger();
    QCOMPARE(modal->seen.size(), 1);
    QCOMPARE(modal->seen[0].title, QStringLiteral("Help"));
    QCOMPARE(modal->seen[0].text, QStringLiteral("There is no help now. Sorry"));
    QCOMPARE(modal->seen[0].buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  }

  void aboutShowsTheAboutBoxWithoutBlockingTheWindow() {
    form->About1->trigger();
    auto* about = form->Form2;
    QVERIFY(QTest::qWaitForWindowExposed(about));
    // The About window is shown without being modal, so typing into the editor still works while
    // it is open.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Tessera"));
    QCOMPARE(about->size(), QSize(459, 128));
    QVERIFY(about->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(about->Label1->text(), QStringLiteral("Tessera"));
    QVERIFY(about->Label1->font().bold());
    QCOMPARE(about->Label2->text(), QStringLiteral("version 0.3"));
    for (QLabel* label : {about->Label3, about->Label4, about->Label5, about->Label6})
      QVERIFY(!label->text().isEmpty());
    QCOMPARE(about->Shape4->kind(), tessera::workbench::Shape::Kind::RoundRect);
    // The main window's commands still work while it is shown.
    type(QStringLiteral("while"));
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("while"));
    about->close();
    QVERIFY(!about->isVisible());
    // Triggering About again shows the same Form2 that was closed.
    form->About1->trigger();
    QVERIFY(about->isVisible());
  }

  // ---- Keyword highlighting ----

  void keywordsAreFoundAsWholeWordsInAnyCase_data() {
    // Hits come grouped by the keyword table's order and not by position. The table starts with
    // for, int, while and do, so the first row lists "for" at 72 before "operator" at 0, and
    // "a.for(if){do}" lists do at 10 before if at 6.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<KeywordHit>>("hits");
    QTest::newRow("all fourteen, in table order")
        << "operator enum const public native new if case break switch do while int for"
        << QList<KeywordHit>{{72, 3}, {68, 3}, {62, 5}, {59, 2}, {52, 6}, {46, 5}, {41, 4},
                             {38, 2}, {34, 3}, {27, 6}, {20, 6}, {14, 5}, {9, 4},  {0, 8}};
    QTest::newRow("any letter case") << "For INT wHiLe" << QList<KeywordHit>{{0, 3}, {4, 3}, {8, 5}};
    // A letter, digit, underscore or @ beside a keyword makes it part of a longer name, so "@if"
    // and "_do" are not hits.
    QTest::newRow("inside longer names") << "whilex forx xfor for_ @if if2 doing _do" << QList<KeywordHit>{};
    QTest::newRow("between other characters")
        << "a.for(if){do}" << QList<KeywordHit>{{2, 3}, {10, 2}, {6, 2}};
    QTest::newRow("the same word twice") << "do do" << QList<KeywordHit>{{0, 2}, {3, 2}};
    // Letters of other scripts join a word too. "żfor" and "forż" are names, and only the last
    // "for" at 10 is found.
    QTest::newRow("beside letters of other scripts")
        << QStringLiteral("żfor forż for") << QList<KeywordHit>{{10, 3}};
    QTest::newRow("empty") << "" << QList<KeywordHit>{};
  }
  void keywordsAreFoundAsWholeWordsInAnyCase() {
    QFETCH(QString, line);
    QFETCH(QList<KeywordHit>, hits);
    QCOMPARE(find_keywords(line), hits);
  }

  // Bold follows each keystroke. Adding "x" turns "while" into the name "whilex", and Backspace
  // makes it bold again.
  void typingAKeywordMakesItBoldAndALetterMoreMakesItPlain() {
    type(QStringLiteral("x = 1; while"));
    QCOMPARE(bold_words_of_line(*form, 0), QStringList{"while"});
    type(QStringLiteral("x"));
    QCOMPARE(bold_words_of_line(*form, 0), QStringList());
    QTest::keyClick(form->RichEdit1, Qt::Key_Backspace);
    QCOMPARE(bold_words_of_line(*form, 0), QStringList{"while"});
    type(QStringLiteral(" IF"));
    QCOMPARE(bold_words_of_line(*form, 0), (QStringList{"while", "IF"}));
  }

  void aPastedBlockIsHighlightedOnEveryLine() {
    // The final Return leaves an empty second line. The three pasted lines fill it and the two
    // after it, giving 4 blocks.
    type(QStringLiteral("first line\n"));
    QApplication::clipboard()->setText(
        QStringLiteral("for (new i;;)\n  nothing here\nswitch (x) { case 1: break; }"));
    QTest::keySequence(form->RichEdit1, QKeySequence::Paste);
    QCOMPARE(form->RichEdit1->document()->blockCount(), 4);
    QCOMPARE(bold_words_of_line(*form, 0), QStringList());
    QCOMPARE(bold_words_of_line(*form, 1), (QStringList{"for", "new"}));
    QCOMPARE(bold_words_of_line(*form, 2), QStringList());
    QCOMPARE(bold_words_of_line(*form, 3), (QStringList{"switch", "case", "break"}));
  }

  void highlightingNeverChangesTheText() {
    QSignalSpy changes(form->RichEdit1, &QPlainTextEdit::textChanged);
    // setPlainText clears the undo stack, so the only undo step later is the typed key.
    form->RichEdit1->setPlainText(QStringLiteral("for\nwhile\nint"));
    QCOMPARE(bold_words_of_line(*form, 2), QStringList{"int"});
    QCOMPARE(changes.size(), 1);  // the load itself, and nothing for the formats
    QVERIFY(!form->RichEdit1->document()->isModified());
    // Highlighting adds no undo step and sets no modified flag, so undo history holds only the
    // user's edits.
    QCOMPARE(form->RichEdit1->document()->availableUndoSteps(), 0);
    QTextCursor end(form->RichEdit1->document());
    end.movePosition(QTextCursor::End);
    form->RichEdit1->setTextCursor(end);
    type(QStringLiteral("x"));
    QCOMPARE(changes.size(), 2);  // one key, one change
    QCOMPARE(form->RichEdit1->document()->availableUndoSteps(), 1);
    // The saved file holds only the text.
    dir->write("a.sma", "");
    // Setting Label1 makes a.sma the current file without loading it, so the save writes the
    // editor's text there.
    form->Label1->setText(q(*dir / "a.sma"));
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "for\nwhile\nintx");
  }

  // ---- Compiling ----

  void compileShowsTheStatusOrTheDiagnostics_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    // For a warning or error the panel must hold the error file's lines, so the expected text
    // comes from the file, not from the data.
    QTest::addColumn<QString>("panel");  // empty: the error file's lines
    QTest::newRow("success, by the button") << "SpeedButton4"
                                            << "#define LIMIT 10\nmain()\n{\n}\n"
                                            << 0 << "Poprawnie skompilowano";
    QTest::newRow("a warning, by the menu") << "Compile1"
                                            << "#define LIMIT 10\n#pragma bogus\nmain()\n{\n}\n"
                                            << 1 << "";
    QTest::newRow("an error, by the shortcut") << "key:F7"
                                               << "#endif\n"
                                               << 2 << "";
  }
  void compileShowsTheStatusOrTheDiagnostics() {
    QFETCH(QString, how);
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QString, panel);
    dir->write("small-scripts/override.sma", script.toStdString());
    // A stale error file exists before each compile. On success it must be gone; otherwise it must
    // start with the new diagnostic (find(...) == 0), so the stale line was replaced.
    dir->write("small-scripts/output.txt", "a stale line\n");
    form->Memo3->setPlainText(QStringLiteral("the previous compilation's lines"));

    QSignalSpy finished(form.get(), &TForm1::compilation_finished);
    use(how);
    // The compiler runs on its own thread: the window is still there, its commands wait.
    QVERIFY(form->compiling());
    QCOMPARE(form->Memo3->toPlainText(), QString());
    for (QAction* command : {form->Compile1, form->CompileFile1, form->Otworz1, form->Zapisz1, form->Exit1}) {
      QVERIFY(!command->isEnabled());
    }
    for (QWidget* control : std::initializer_list<QWidget*>{form->SpeedButton4, form->SpeedButton3,
                                                            form->FileListBox1, form->DirectoryListBox1}) {
      QVERIFY(!control->isEnabled());
    }
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(0).toInt(), status);
    QVERIFY(!form->compiling());
    QVERIFY(form->SpeedButton4->isEnabled() && form->Compile1->isEnabled() &&
            form->FileListBox1->isEnabled());

    if (panel.isEmpty()) {
      // The error file's lines replace the status line.
      std::string errors = dir->read("small-scripts/output.txt");
      QVERIFY(errors.find(status == 1 ? "small-scripts/override.sma(2) : warning 207: "
                                      : "small-scripts/override.sma(1) : error 026: ") == 0);
      // The panel holds the file's text without its final line end, hence the added "\n".
      QCOMPARE(form->Memo3->toPlainText() + "\n", q(errors));
      // With an error file present, the "Blad" status line is not shown in the panel.
      QVERIFY(!form->Memo3->toPlainText().contains(u"Blad"));
    } else {
      QCOMPARE(form->Memo3->toPlainText(), panel);
      QVERIFY(!dir->exists("small-scripts/output.txt"));
    }
    QVERIFY(modal->seen.isEmpty());  // a success without diagnostics shows no error box
  }

  void aCompilationThatLeavesNoErrorFileIsReportedUnlessItSucceeded() {
    // A directory where the error file belongs: the compiler refuses the command line and writes nothing.
    dir->write("small-scripts/override.sma", kWarns);
    std::filesystem::create_directories(*dir / "small-scripts/output.txt/in-the-way");
    modal->answer_box(QMessageBox::Ok);
    // Status 3 is the compiler refusing the command line. The panel shows "Blad 3", and a box
    // reports that the error file could not be opened.
    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 3);
    QCOMPARE(form->Memo3->toPlainText(), QStringLiteral("Blad 3"));
    QCOMPARE(modal->seen.size(), 1);
    QVERIFY(modal->seen[0].text.startsWith(QStringLiteral("Cannot open file \"") +
                                           q(*dir / "small-scripts/output.txt")));
  }

  void compileRunsInTheStartDirectoryAndShowsTheBrowsedOneAgain() {
    dir->write("start/small-scripts/override.sma", kWarns);
    dir->write("elsewhere/small-scripts/override.sma", "#endif\n");
    QVERIFY(form->set_directory(q(*dir / "start")));
    // Coming back to the window from another one takes the shown directory as the start directory.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!form->isActiveWindow());
    QCOMPARE(form->start_directory, q(dir->path()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // Activation is delivered by the event loop, so QTRY_COMPARE waits for start_directory to
    // follow.
    QTRY_COMPARE(form->start_directory, q(*dir / "start"));
    // Browsing away without activating again keeps it.
    QVERIFY(form->set_directory(q(*dir / "elsewhere")));
    QCOMPARE(form->start_directory, q(*dir / "start"));

    // The warning, not the #endif error of "elsewhere", proves the compile ran in the start
    // directory.
    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 1);
    QVERIFY(form->Memo3->toPlainText().contains(u"warning 207"));
    QVERIFY(dir->exists("start/small-scripts/output.txt"));
    QVERIFY(!dir->exists("elsewhere/small-scripts/output.txt"));
    // Afterwards the browsed directory is shown again and is the current directory once more.
    QCOMPARE(form->saved_directory, q(*dir / "elsewhere"));
    QCOMPARE(form->shown_directory(), q(*dir / "elsewhere"));
    QCOMPARE(QDir::currentPath(), q(*dir / "elsewhere"));
  }

  void aStartDirectoryLongerThanAnyFixedBufferCompiles() {
    std::string deep = "start";
    while (deep.size() < 400) deep += "/a-directory-name-of-some-length";
    dir->write(deep + "/small-scripts/override.sma", kWarns);
    QVERIFY(form->set_directory(q(*dir / deep)));
    // Called directly, in place of switching windows, to make the shown directory the start
    // directory.
    form->FormActivate();
    // The start directory is the temporary path, one '/', then `deep`, with nothing cut off.
    QCOMPARE(form->start_directory.size(), qsizetype(dir->path().size() + 1 + deep.size()));
    QCOMPARE(compile_with(QStringLiteral("Compile1")), 1);
    QVERIFY(form->Memo3->toPlainText().startsWith(u"small-scripts/override.sma(1) : warning 207: "));
  }

  void compileThisFileSavesAndCompilesTheEditorsFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu") << "CompileFile1";
    QTest::newRow("shortcut") << "key:Ctrl+F7";
  }
  void compileThisFileSavesAndCompilesTheEditorsFile() {
    QFETCH(QString, how);
    // Without a current file there is nothing to compile.
    use(how);
    // Label1 is still empty, so the command starts no compile.
    QVERIFY(!form->compiling());

    dir->write("small-scripts/override.sma", "#endif\n");
    dir->write("other/prog.sma", "main()\n{\n}\n");
    open(q(*dir / "other/prog.sma"));
    QTextCursor end(form->RichEdit1->document());
    end.movePosition(QTextCursor::End);
    form->RichEdit1->setTextCursor(end);
    type(QStringLiteral("#pragma bogus\n"));
    QCOMPARE(compile_with(how), 1);
    QCOMPARE(dir->read("other/prog.sma"), "main()\n{\n}\n#pragma bogus\n");
    QVERIFY(form->Memo3->toPlainText().startsWith(q(*dir / "other/prog.sma") + "(4) : warning 207: "));
    QVERIFY(dir->exists("small-scripts/output.txt"));
  }

  // "Compile this file" shows the script's own diagnostics wherever the script is. Outside a game server's
  // directory (no small-scripts/ below the start directory) the error file is made in a private temporary
  // directory, removed once it is shown, and nothing is written below the start directory; inside one it is
  // small-scripts/output.txt as before. The directory changes only on the window's thread.
  void compileThisFileShowsTheScriptsDiagnosticsWhereverItIs_data() {
    QTest::addColumn<QString>("start");   // the start directory
    QTest::addColumn<bool>("server");     // whether it is a game server's, with small-scripts/
    QTest::addColumn<QString>("script");  // the compiled file
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("panel");  // what follows the script's full name on the panel's first line
    QTest::newRow("an error, started on the file") << "scripts" << false << "scripts/err.sma"
                                                   << "#endif\n"
                                                   << 2 << "(1) : error 026: ";
    QTest::newRow("a warning, started on the file")
        << "scripts" << false << "scripts/err.sma" << kWarns << 1 << "(1) : warning 207: ";
    QTest::newRow("no diagnostics, started on the file") << "scripts" << false << "scripts/ok.sma"
                                                         << "main()\n{\n}\n"
                                                         << 0 << "";
    QTest::newRow("an error, the file in another directory") << "start" << false << "elsewhere/err.sma"
                                                             << "\n\n#endif\n"
                                                             << 2 << "(3) : error 026: ";
    QTest::newRow("an error, inside a game server's directory")
        << "server" << true << "server/small-scripts/err.sma"
        << "#endif\n"
        << 2 << "(1) : error 026: ";
    QTest::newRow("a warning, the file outside the game server's directory")
        << "server" << true << "other/w.sma" << kWarns << 1 << "(1) : warning 207: ";
  }
  void compileThisFileShowsTheScriptsDiagnosticsWhereverItIs() {
    QFETCH(QString, start);
    QFETCH(bool, server);
    QFETCH(QString, script);
    QFETCH(QString, source);
    QFETCH(int, status);
    QFETCH(QString, panel);
    std::filesystem::create_directories(*dir / start.toStdString());
    if (server) dir->write(start.toStdString() + "/small-scripts/override.sma", "main()\n{\n}\n");
    dir->write(script.toStdString(), source.toStdString());
    const QString script_path = q(*dir / script.toStdString());
    if (script.startsWith(start + u'/') && !server) {
      form->start_at(script_path);  // as `tessera <directory>/err.sma`
    } else {
      form->start_at(q(*dir / start.toStdString()));
      open(script_path);
    }
    QCOMPARE(form->start_directory, q(*dir / start.toStdString()));
    const QString temporary = q(*dir / "tmp");
    QVERIFY(QDir().mkpath(temporary));
    TemporaryDirectoryIs private_temporary(temporary);
    // Counted from here, so only the directory changes made by this compile are checked.
    chdirs_on_main_thread = 0;
    chdirs_off_main_thread = 0;

    QCOMPARE(compile_with(QStringLiteral("key:Ctrl+F7")), status);
    if (status == 0) {
      QCOMPARE(form->Memo3->toPlainText(), QStringLiteral("Poprawnie skompilowano"));
    } else {
      QVERIFY2(form->Memo3->toPlainText().startsWith(script_path + panel),
               qPrintable(form->Memo3->toPlainText()));
    }
    QVERIFY(modal->seen.isEmpty());
    QCOMPARE(chdirs_off_main_thread.load(), 0);
    QVERIFY(chdirs_on_main_thread.load() >= 2);  // to the start directory and back
    QVERIFY(QDir(temporary).isEmpty());
    const std::string small_scripts = start.toStdString() + "/small-scripts";
    if (!server) {
      QVERIFY(!dir->exists(small_scripts));
    } else {
      // Inside a game server's directory the error file stays, holding the panel's text plus the
      // final line end.
      QCOMPARE(q(dir->read(small_scripts + "/output.txt")), form->Memo3->toPlainText() + u'\n');
    }
    // The AMX file is written beside the script when it compiled.
    QCOMPARE(dir->exists(script.chopped(4).toStdString() + ".amx"), status < 2);
  }

  // The save before "Compile this file" asks as any save does; a cancelled save compiles nothing.
  void compileThisFileAsksBeforeSavingAsUtf8_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("saved as UTF-8") << int(QMessageBox::Save);
    QTest::newRow("cancelled") << int(QMessageBox::Cancel);
  }
  void compileThisFileAsksBeforeSavingAsUtf8() {
    QFETCH(int, answer);
    // The \xB3 byte is not valid UTF-8, so the file is single-byte, and adding U+0142 makes the
    // save before compiling ask.
    const std::string original = "new s[] = \"\xB3\";\n#pragma bogus\nmain()\n{\n}\n";
    dir->write("a.sma", original);
    open(q(*dir / "a.sma"));
    edit_as_user(QStringLiteral("add U+0142 to line 2"));
    modal->answer_box(QMessageBox::StandardButton(answer));
    QSignalSpy finished(form.get(), &TForm1::compilation_finished);
    form->CompileFile1->trigger();
    QCOMPARE(modal->seen.size(), 1);
    if (answer == QMessageBox::Cancel) {
      QVERIFY(!form->compiling());
      // A cancelled save starts no compile: no finished signal, the file unchanged, and no AMX
      // file.
      QCOMPARE(finished.size(), 0);
      QCOMPARE(dir->read("a.sma"), original);
      QVERIFY(!dir->exists("a.amx"));
    } else {
      QVERIFY(finished.wait(60000));
      QCOMPARE(dir->read("a.sma"), "new s[] = \"\xC2\xB3\";\n#pragma bogus\xC5\x82\nmain()\n{\n}\n");
      QVERIFY(form->Memo3->toPlainText().startsWith(q(*dir / "a.sma") + "(2) : warning 207: "));
    }
  }

  // A -D of the configuration file sets the compilation's base directory; it moves no thread of the process.
  void compileChangesTheDirectoryOnlyOnTheWindowsThread_data() {
    QTest::addColumn<bool>("with_base_directory");
    QTest::newRow("plain") << false;
    QTest::newRow("-D in vex.cfg") << true;
  }
  void compileChangesTheDirectoryOnlyOnTheWindowsThread() {
    QFETCH(bool, with_base_directory);
    dir->write("small-scripts/override.sma", kWarns);
    // The configuration file in the start directory carries -D followed by that same directory.
    // Even then, every chdir must come from the window's thread.
    if (with_base_directory) dir->write("vex.cfg", "-D" + dir->path() + "\n");
    chdirs_on_main_thread = 0;
    chdirs_off_main_thread = 0;
    QCOMPARE(compile_with(QStringLiteral("key:F7")), 1);
    QCOMPARE(chdirs_off_main_thread.load(), 0);
    QVERIFY(chdirs_on_main_thread.load() >= 2);
  }

  void activatingADiagnosticOpensItsFileAtItsLine_data() {
    QTest::addColumn<bool>("by_mouse");
    QTest::newRow("double-click") << true;
    QTest::newRow("Enter") << false;
  }
  void activatingADiagnosticOpensItsFileAtItsLine() {
    QFETCH(bool, by_mouse);
    dir->write("small-scripts/override.sma", "#define A 1\n\n#endif\n#define B 2\n");
    dir->write("other.sma", "x\n");
    open(q(*dir / "other.sma"));
    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 2);
    QVERIFY(form->Memo3->toPlainText().startsWith(u"small-scripts/override.sma(3) : error 026: "));
    if (by_mouse) {
      QTextCursor first(form->Memo3->document());
      // A point 4 pixels right of the first character's caret rectangle, inside the panel's first
      // line.
      QPoint where = form->Memo3->cursorRect(first).center() + QPoint(4, 0);
      QTest::mouseDClick(form->Memo3->viewport(), Qt::LeftButton, {}, where);
    } else {
      form->Memo3->setFocus();
      form->Memo3->moveCursor(QTextCursor::Start);
      QTest::keyClick(form->Memo3, Qt::Key_Return);
    }
    QCOMPARE(form->Label1->text(), q(*dir / "small-scripts/override.sma"));
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 2);
    QCOMPARE(form->RichEdit1->textCursor().block().text(), QStringLiteral("#endif"));
  }

  void activatingALineThatNamesNoPlaceDoesNothing() {
    dir->write("small-scripts/override.sma", "main()\n{\n}\n");
    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 0);
    form->Memo3LineActivate(0);
    form->Memo3LineActivate(5);
    QCOMPARE(form->Label1->text(), QString());
    QCOMPARE(form->RichEdit1->toPlainText(), QString());
  }

  // ---- The editor ----

  void linesAreClassifiedForTheirColours_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("inside_before");
    // For example, "x = 1; // note" gives "....n..ccccccc": x, spaces and = are plain, 1 is a
    // number, and the comment runs from "//" to the end.
    QTest::addColumn<QString>("classes");  // one letter a character: . plain, c comment, s string, h
                                           // character, n number, d directive, r reserved
    QTest::addColumn<bool>("inside_after");
    QTest::newRow("line comment") << "x = 1; // note" << false << "....n..ccccccc" << false;
    // `inside` carries an open block comment from one line to the next; classify_line reads it and
    // updates it.
    QTest::newRow("block comment opened") << "a /* b" << false << "..cccc" << true;
    QTest::newRow("block comment closed") << "b */ c" << true << "cccc.." << false;
    QTest::newRow("comment markers inside a string") << "s = \"//x\"; /*" << false << "....sssss..cc" << true;
    // ^ escapes the quote that follows: "a^"b" is one string of six characters, and '^'' is one
    // character literal of four.
    QTest::newRow("escaped quotes") << "\"a^\"b\" 'x' '^''" << false << "ssssss.hhh.hhhh" << false;
    // The digits of "a12" belong to a name and are not coloured as a number.
    QTest::newRow("numbers, not inside names")
        << "0x1F + 3.5 - a12 + 0b101" << false << "nnnn...nnn.........nnnnn" << false;
    QTest::newRow("a directive at the start of a line")
        << "  #define MAX 10" << false << "..ddddddd.....nn" << false;
    QTest::newRow("a hash elsewhere is no directive") << "x #y" << false << "...." << false;
    QTest::newRow("reserved words, whole words only")
        << "return elsewhere else" << false << "rrrrrr...........rrrr" << false;
    QTest::newRow("an unterminated string ends with the line") << "\"open" << false << "sssss" << false;
  }
  void linesAreClassifiedForTheirColours() {
    QFETCH(QString, line);
    QFETCH(bool, inside_before);
    QFETCH(QString, classes);
    QFETCH(bool, inside_after);
    // TokenClass order: plain comment string character number directive reserved.
    const QString letters = QStringLiteral(".cshndr");
    QString got;
    bool inside = inside_before;
    for (TokenClass c : classify_line(line, inside)) got += letters[int(c)];
    QCOMPARE(got, classes);
    QCOMPARE(inside, inside_after);
  }

  // The colours reach the editor: a comment over several lines is coloured on each of them, the table's
  // keywords stay bold inside it, and the scheme follows the palette.
  void theEditorShowsTheColoursOfTheScheme() {
    form->RichEdit1->setPlainText(QStringLiteral("/* for\n  while */ new x = 10;\n\"if\""));
    const ColourScheme light = ColourScheme::light();
    auto colour_at = [&](int line, int column) {
      QTextBlock block = form->RichEdit1->document()->findBlockByNumber(line);
      for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (column >= r.start && column < r.start + r.length) return r.format.foreground().color();
      return QColor();
    };
    QCOMPARE(colour_at(0, 0), light.comment);
    QCOMPARE(colour_at(1, 2), light.comment);  // "while", still inside the comment
    QCOMPARE(colour_at(1, 19), light.number);  // "10"
    QCOMPARE(colour_at(2, 1), light.string);
    QCOMPARE(bold_words_of_line(*form, 0), QStringList{"for"});
    QCOMPARE(bold_words_of_line(*form, 1), (QStringList{"while", "new"}));
    QCOMPARE(bold_words_of_line(*form, 2), QStringList{"if"});
    // Closing the comment on the first line recolours the second.
    QTextCursor end_of_first(form->RichEdit1->document()->findBlockByNumber(0));
    end_of_first.movePosition(QTextCursor::EndOfBlock);
    end_of_first.insertText(QStringLiteral(" */"));
    QCOMPARE(colour_at(1, 2), light.keyword);

    QPalette dark = form->palette();
    dark.setColor(QPalette::Base, Qt::black);
    dark.setColor(QPalette::Text, Qt::white);
    // A black base with white text gives the dark scheme. Setting the palette on the window
    // switches the editor's scheme and recolours existing text.
    QCOMPARE(ColourScheme::for_palette(dark).comment, ColourScheme::dark().comment);
    form->setPalette(dark);
    QCOMPARE(form->RichEdit1->scheme().current_line, ColourScheme::dark().current_line);
    QCOMPARE(colour_at(0, 0), ColourScheme::dark().comment);
  }

  void theGutterNumbersTheLinesAndTheCaretsLineIsHighlighted() {
    const int narrow = form->RichEdit1->gutter()->needed_width();
    QVERIFY(form->RichEdit1->gutter()->isVisible());
    // The viewport starts exactly the gutter's needed width to its right.
    QCOMPARE(form->RichEdit1->viewport()->mapTo(form->RichEdit1, QPoint()).x() -
                 form->RichEdit1->gutter()->mapTo(form->RichEdit1, QPoint()).x(),
             narrow);
    QString many;
    for (int i = 1; i <= 12000; ++i) many += QStringLiteral("line %1\n").arg(i);
    form->RichEdit1->setPlainText(many);
    QVERIFY(form->RichEdit1->gutter()->needed_width() > narrow);  // five digits take more room than three
    QVERIFY(form->RichEdit1->go_to_line(9000));
    QCOMPARE(form->RichEdit1->textCursor().block().text(), QStringLiteral("line 9000"));
    const int y = int(form->RichEdit1->cursorRect().center().y());
    QCOMPARE(form->RichEdit1->line_at_y(y), 9000);
    // The caret's line is shown across the whole width.
    QList<QTextEdit::ExtraSelection> extra = form->RichEdit1->extraSelections();
    QVERIFY(!extra.isEmpty());
    QVERIFY(extra[0].format.property(QTextFormat::FullWidthSelection).toBool());
    QCOMPARE(extra[0].cursor.blockNumber(), 8999);
    QVERIFY(!form->RichEdit1->go_to_line(12002));
    QVERIFY(!form->RichEdit1->go_to_line(0));
    // The rejected line numbers leave the caret where go_to_line(9000) put it.
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 8999);
  }

  void goToLineAsksForTheLine_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
  }
  void goToLineAsksForTheLine() {
    QFETCH(bool, accept);
    form->RichEdit1->setPlainText(QStringLiteral("a\nb\nc\nd"));
    modal->answer_input(3, accept);
    use(QStringLiteral("key:Ctrl+G"));
    QTRY_VERIFY(modal->all_answered());
    QCOMPARE(modal->seen.size(), 1);
    // The prompt gives the valid range: four lines with no final line end.
    QCOMPARE(modal->seen[0].text, QStringLiteral("Line (1 to 4):"));
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), accept ? 2 : 0);
  }

  void bracketsAreMatchedAcrossLinesAndNesting_data() {
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("partner");  // -1: none
    // "f(a[1], {\n b(c)})" positions: f0 (1 a2 [3 1 4 ]5 ,6 space7 {8 \n9 space10 b11 (12 c13 )14 }15 )16
    QTest::newRow("before an opener") << 1 << 16;
    // At 17, past the end, the character before the caret is the closer at 16, whose partner is
    // the opener at 1.
    QTest::newRow("after a closer") << 17 << 1;
    QTest::newRow("before a nested opener") << 8 << 15;
    // At 4 the character after the caret is "1". The bracket before it, "[" at 3, is matched with
    // "]" at 5.
    QTest::newRow("after an opener, the one before") << 4 << 5;
    QTest::newRow("no bracket beside the caret") << 11 << -1;
  }
  void bracketsAreMatchedAcrossLinesAndNesting() {
    QFETCH(int, caret);
    QFETCH(int, partner);
    form->RichEdit1->setPlainText(QStringLiteral("f(a[1], {\n b(c)})"));
    QTextCursor c(form->RichEdit1->document());
    c.setPosition(caret);
    form->RichEdit1->setTextCursor(c);
    std::optional<int> got = form->RichEdit1->matching_bracket();
    QCOMPARE(got.value_or(-1), partner);
    // Shown: the caret's line and, with a partner, the two brackets.
    QCOMPARE(form->RichEdit1->extraSelections().size(), partner < 0 ? 1 : 3);
    form->RichEdit1->setPlainText(QStringLiteral("(("));
    form->RichEdit1->moveCursor(QTextCursor::Start);
    // An opener with no closer anywhere after it has no partner.
    QVERIFY(!form->RichEdit1->matching_bracket());  // an opener without its closer
  }

  void commentingTogglesTheSelectedLinesInOneStep_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first");  // the selection, from the start of line `first` to line `last`
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("toggled");
    QTest::newRow("the caret's line") << "a\nb\nc" << 1 << 1 << "a\n//b\nc";
    QTest::newRow("several lines, a blank one left alone") << "a\n\n  b\nc" << 0 << 2 << "//a\n\n//  b\nc";
    // Uncommenting removes only the two slashes. "  // b" becomes "   b": the two spaces before
    // them and the space after them stay.
    QTest::newRow("all commented: uncommented") << "//a\n  // b\nc" << 0 << 1 << "a\n   b\nc";
    // If any selected line is uncommented, every line gets "//" added, even one already commented:
    // "//a" becomes "////a".
    QTest::newRow("some commented: all commented") << "//a\nb" << 0 << 1 << "////a\n//b";
  }
  void commentingTogglesTheSelectedLinesInOneStep() {
    QFETCH(QString, text);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, toggled);
    form->RichEdit1->setPlainText(text);
    QTextDocument* doc = form->RichEdit1->document();
    QTextCursor selection(doc->findBlockByNumber(first));
    if (last > first) {
      // The selection ends one character into line `last`, so that line counts as selected without
      // being covered whole.
      selection.setPosition(doc->findBlockByNumber(last).position() + 1, QTextCursor::KeepAnchor);
    }
    form->RichEdit1->setTextCursor(selection);
    use(QStringLiteral("key:Ctrl+/"));
    QCOMPARE(form->RichEdit1->toPlainText(), toggled);
    // One undo takes back the change to every line.
    form->RichEdit1->undo();
    QCOMPARE(form->RichEdit1->toPlainText(), text);
  }

  void theTabWidthIsChosenAndRemembered() {
    const qreal space = QFontMetricsF(form->RichEdit1->font()).horizontalAdvance(u' ');
    // At first a tab is as wide as 8 spaces of the editor's font.
    QCOMPARE(form->RichEdit1->tabStopDistance(), 8 * space);  // the compiler's TAB size at first
    QVERIFY(form->findChild<QAction*>(QStringLiteral("TabWidth8"))->isChecked());
    form->findChild<QAction*>(QStringLiteral("TabWidth4"))->trigger();
    QCOMPARE(form->RichEdit1->tab_width(), 4);
    QCOMPARE(form->RichEdit1->tabStopDistance(), 4 * space);
    // A new window reads the width of 4 from settings, so the choice outlasts the window that made
    // it.
    TForm1 next;
    QCOMPARE(next.RichEdit1->tab_width(), 4);
    QVERIFY(next.findChild<QAction*>(QStringLiteral("TabWidth4"))->isChecked());
  }

  // ---- Find and replace ----

  void findSelectsTheMatchesAsTheSettingsSay_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("options");    // w whole word, c case, r regular expression
    QTest::addColumn<QList<int>>("starts");  // the matches that Next selects in turn, from the start
    // The text: "count Count counter\nc0unt count_x\n@count count"
    //            0     6     12       20    26       35     41 (the "count" of "@count" at 35)
    QTest::newRow("plain, any case") << "count"
                                     << "" << QList<int>{0, 6, 12, 26, 35, 41, 0};
    // Whole words skip "counter", "c0unt", "count_x" and "@count"; the underscore and @ count as
    // parts of a word. After the last one at 41 the search wraps to 0.
    QTest::newRow("whole word") << "count"
                                << "w" << QList<int>{0, 6, 41, 0};
    // With case, "Count" at 6 is the only match, so Next wraps back onto it.
    QTest::newRow("whole word, case") << "Count"
                                      << "wc" << QList<int>{6, 6};
    // \b rules out "counter" and "count_x". [0o] lets in "c0unt" at 20, and "@count" at 35 matches
    // because \b holds after it.
    QTest::newRow("regular expression") << "c[0o]unt\\b"
                                        << "r" << QList<int>{0, 6, 20, 35, 41};
    QTest::newRow("regular expression, whole word, case") << "c.unt"
                                                          << "rwc" << QList<int>{0, 20, 41};
  }
  void findSelectsTheMatchesAsTheSettingsSay() {
    QFETCH(QString, pattern);
    QFETCH(QString, options);
    QFETCH(QList<int>, starts);
    form->RichEdit1->setPlainText(QStringLiteral("count Count counter\nc0unt count_x\n@count count"));
    use(QStringLiteral("key:Ctrl+F"));
    FindBar* bar = form->FindBar1;
    QVERIFY(bar->isVisible());
    QVERIFY(bar->find_field->hasFocus());
    bar->find_field->setText(pattern);
    bar->whole_word->setChecked(options.contains(u'w'));
    bar->match_case->setChecked(options.contains(u'c'));
    bar->regular_expression->setChecked(options.contains(u'r'));
    for (int start : starts) {
      // Return in the find field does what Next does.
      QTest::keyClick(bar->find_field, Qt::Key_Return);
      QCOMPARE(form->RichEdit1->textCursor().selectionStart(), start);
      QVERIFY(form->RichEdit1->textCursor().hasSelection());
    }
    // Previous goes back through them the other way.
    if (starts.size() > 2) {
      bar->previous_button->click();
      // Previous from the last selected match goes to the one before it in `starts`. For "whole
      // word" it goes from the wrapped 0 back to 41.
      QCOMPARE(form->RichEdit1->textCursor().selectionStart(), starts[starts.size() - 2]);
    }
  }

  void findReportsWhatItCannotFind() {
    form->RichEdit1->setPlainText(QStringLiteral("abc"));
    form->Find1->trigger();
    FindBar* bar = form->FindBar1;
    bar->find_field->setText(QStringLiteral("zzz"));
    QVERIFY(!bar->find(true));
    QCOMPARE(bar->message->text(), QStringLiteral("Not found"));
    bar->regular_expression->setChecked(true);
    bar->find_field->setText(QStringLiteral("(unclosed"));
    QVERIFY(!bar->find(true));
    // With regular expressions on, "(unclosed" is invalid. Replace All then replaces nothing and
    // returns 0.
    QCOMPARE(bar->message->text(), QStringLiteral("Bad expression"));
    QCOMPARE(bar->replace_all(), 0);
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("abc"));
    // The selection is what Ctrl+F looks for; Escape closes the bar.
    form->RichEdit1->setPlainText(QStringLiteral("one two"));
    QTextCursor two(form->RichEdit1->document());
    two.setPosition(4);
    two.setPosition(7, QTextCursor::KeepAnchor);
    form->RichEdit1->setTextCursor(two);
    bar->regular_expression->setChecked(false);
    form->Find1->trigger();
    // A selection becomes the search text when the bar is opened.
    QCOMPARE(bar->find_field->text(), QStringLiteral("two"));
    QTest::keyClick(bar->find_field, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
  }

  void replaceAllIsOneUndoStep_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("regular_expression");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("result");
    // Any case by default, so "AB" is one of the four matches.
    QTest::newRow("plain") << "ab" << false << "x" << 4 << "x x\nxc x";
    // \1 inserts the captured group as matched, so "AB" becomes "[BB]".
    QTest::newRow("groups") << "a(b)" << true << "[\\1\\1]" << 4 << "[bb] [bb]\n[bb]c [BB]";
    // With regular expressions off, "." is a literal dot. The text has none, so 0 are replaced and
    // there is nothing to undo.
    QTest::newRow("regular-expression characters taken literally")
        << "." << false << "!" << 0 << "ab ab\nabc AB";
  }
  void replaceAllIsOneUndoStep() {
    QFETCH(QString, pattern);
    QFETCH(bool, regular_expression);
    QFETCH(QString, replacement);
    QFETCH(int, count);
    QFETCH(QString, result);
    const QString text = QStringLiteral("ab ab\nabc AB");
    form->RichEdit1->setPlainText(text);
    use(QStringLiteral("key:Ctrl+H"));
    FindBar* bar = form->FindBar1;
    QVERIFY(bar->replace_field->isVisible());
    bar->find_field->setText(pattern);
    bar->regular_expression->setChecked(regular_expression);
    bar->replace_field->setText(replacement);
    bar->replace_all_button->click();
    QCOMPARE(bar->message->text(), QStringLiteral("%1 replaced").arg(count));
    QCOMPARE(form->RichEdit1->toPlainText(), result);
    if (count == 0) return;
    form->RichEdit1->undo();  // one undo takes every replacement back
    QCOMPARE(form->RichEdit1->toPlainText(), text);
  }

  void replaceReplacesTheSelectedMatchAndFindsTheNext() {
    form->RichEdit1->setPlainText(QStringLiteral("x y x y x"));
    form->Replace1->trigger();
    FindBar* bar = form->FindBar1;
    bar->find_field->setText(QStringLiteral("x"));
    bar->replace_field->setText(QStringLiteral("zz"));
    QVERIFY(bar->find(true));  // selects the first x
    bar->replace_button->click();
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("zz y x y x"));
    // In "zz y x y x" the next x is at 5, after the two-character replacement. Replace replaces
    // only the selected match and then selects the next.
    QCOMPARE(form->RichEdit1->textCursor().selectionStart(), 5);  // the next x is selected, not replaced
    // Return in the replace field replaces the selected x at 5.
    QTest::keyClick(bar->replace_field, Qt::Key_Return);
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("zz y zz y x"));
  }

  // ---- Compile with nothing to compile ----

  void compileWithNoMainScriptOffersTheEditorsFile() {
    dir->write("prog.sma", kWarns);
    open(q(*dir / "prog.sma"));
    QSignalSpy finished(form.get(), &TForm1::compilation_finished);
    use(QStringLiteral("key:F7"));
    QVERIFY(!form->compiling());
    // Without small-scripts/override.sma, F7 compiles nothing and names the directory with native
    // separators. A button then offers the editor's file instead.
    QCOMPARE(form->Memo3->toPlainText(),
             QStringLiteral("Nothing to compile: %1 holds no small-scripts/override.sma.")
                 .arg(QDir::toNativeSeparators(q(dir->path()))));
    QVERIFY(form->CompileThisFile2->isVisible());
    QVERIFY(form->CompileThisFile2->isEnabled());
    QVERIFY(!dir->exists("small-scripts"));
    // No small-scripts directory is made, and no box appears.
    QVERIFY(modal->seen.isEmpty());  // no error box for a file the user never asked for
    form->CompileThisFile2->click();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QVERIFY(form->Memo3->toPlainText().startsWith(q(*dir / "prog.sma") + "(1) : warning 207: "));
    QVERIFY(!form->CompileThisFile2->isVisible());
    // Without a current file the offer cannot be taken.
    form->Label1->clear();
    use(QStringLiteral("SpeedButton4"));
    QVERIFY(!form->CompileThisFile2->isEnabled());
  }

  // ---- Diagnostics in the text ----

  void diagnosticsAreListedAndMarkedInTheText() {
    const std::string script = "#pragma bogus\nmain()\n{\n    new a = nothere;\n    return a;\n}\n";
    dir->write("small-scripts/override.sma", script);
    open(q(*dir / "small-scripts/override.sma"));
    QCOMPARE(compile_with(QStringLiteral("key:F7")), 2);
    // The list: one row a record, in the compiler's order.
    QCOMPARE(form->DiagnosticList1->topLevelItemCount(), int(form->diagnostics().size()));
    QVERIFY(form->DiagnosticList1->topLevelItemCount() >= 2);
    QTreeWidgetItem* warning = form->DiagnosticList1->topLevelItem(0);
    QTreeWidgetItem* error = form->DiagnosticList1->topLevelItem(1);
    // Columns are kind, file, line, error number and message, in the compiler's order.
    QCOMPARE(warning->text(0), QStringLiteral("warning"));
    QCOMPARE(warning->text(1), QStringLiteral("small-scripts/override.sma"));
    QCOMPARE(warning->text(2), QStringLiteral("1"));
    QCOMPARE(warning->text(3), QStringLiteral("207"));
    QCOMPARE(error->text(0), QStringLiteral("error"));
    QCOMPARE(error->text(2), QStringLiteral("4"));
    QCOMPARE(error->text(3), QStringLiteral("17"));
    QVERIFY2(error->text(4).contains(u"nothere"), qPrintable(error->text(4)));
    // The panel's text is still the error file's.
    QVERIFY(form->Memo3->toPlainText().contains(u"error 017"));
    // After a compile with diagnostics the output tabs show the list.
    QCOMPARE(form->OutputTabs1->currentWidget(), form->DiagnosticList1);

    // The markers: a gutter icon by kind on each line, the token underlined, the message as the tooltip.
    const QList<DiagnosticMarker>& markers = form->RichEdit1->markers();
    QCOMPARE(markers.size(), form->DiagnosticList1->topLevelItemCount());
    QCOMPARE(form->RichEdit1->strongest_marker_on(1), std::optional(MarkerKind::warning));
    QCOMPARE(form->RichEdit1->strongest_marker_on(4), std::optional(MarkerKind::error));
    QVERIFY(!form->RichEdit1->strongest_marker_on(2));
    QCOMPARE(markers[1].range.selectedText(), QStringLiteral("nothere"));
    QVERIFY(form->RichEdit1->marker_tooltip(4).startsWith(u"error 017: "));
    bool underlined = false;
    for (const QTextEdit::ExtraSelection& e : form->RichEdit1->extraSelections())
      if (e.format.underlineStyle() == QTextCharFormat::WaveUnderline && e.cursor.selectedText() == "nothere")
        underlined = true;
    QVERIFY(underlined);

    // F8 and Shift+F8 go from marker to marker, round at the ends.
    form->RichEdit1->setTextCursor(QTextCursor(markers[0].range.block()));
    use(QStringLiteral("key:F8"));
    QCOMPARE(form->RichEdit1->textCursor().position(), markers[0].range.selectionStart());
    use(QStringLiteral("key:F8"));
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 3);
    QCOMPARE(form->RichEdit1->textCursor().positionInBlock(), 12);
    use(QStringLiteral("key:F8"));
    // F8 past the last marker wraps to the first, and Shift+F8 from the first wraps to the last.
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 0);
    use(QStringLiteral("key:Shift+F8"));
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 3);

    // Edits move the markers with the text until the next compile.
    form->RichEdit1->moveCursor(QTextCursor::Start);
    type(QStringLiteral("// new first line\n"));
    QCOMPARE(form->RichEdit1->markers()[1].line(), 5);
    QCOMPARE(form->RichEdit1->markers()[1].range.selectedText(), QStringLiteral("nothere"));
    QCOMPARE(form->RichEdit1->strongest_marker_on(5), std::optional(MarkerKind::error));
    QVERIFY(!form->RichEdit1->strongest_marker_on(4));
    form->SpeedButton3->click();
    QCOMPARE(compile_with(QStringLiteral("key:F7")), 2);
    QCOMPARE(form->RichEdit1->markers()[1].line(), 5);
    // Another file in the editor has none of them.
    dir->write("other.sma", "x\n");
    open(q(*dir / "other.sma"));
    QVERIFY(form->RichEdit1->markers().isEmpty());
  }

  void aRowOfTheListOpensItsPlace() {
    dir->write("small-scripts/override.sma", "main()\n{\n    new a = nothere;\n}\n");
    dir->write("other.sma", "x\n");
    open(q(*dir / "other.sma"));
    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 2);
    // The editor holds other.sma, so no marker is shown though the compile failed.
    QVERIFY(form->RichEdit1->markers().isEmpty());  // the diagnostics are not this file's
    QTreeWidgetItem* row = form->DiagnosticList1->topLevelItem(0);
    QVERIFY(row);
    // Emitted directly to stand for a double-click or Enter on the row.
    emit form->DiagnosticList1->itemActivated(row, 0);
    QCOMPARE(form->Label1->text(), q(*dir / "small-scripts/override.sma"));
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 2);
    QCOMPARE(form->RichEdit1->textCursor().positionInBlock(), 12);  // at the token
    // The file it opened shows its markers, all of them, since every diagnostic is in it.
    QCOMPARE(form->RichEdit1->markers().size(), int(form->diagnostics().size()));
  }

  void byteColumnsBecomeCharacters_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("character");
    // Columns are one-based bytes and the result is a zero-based character index: byte 3 of "abc"
    // is character 2.
    QTest::newRow("ASCII") << "abc" << true << 3 << 2;
    // In UTF-8, é takes bytes 1 and 2, so x at byte 3 is character 1.
    QTest::newRow("after a two-byte character") << QStringLiteral("\u00E9x") << true << 3 << 1;
    // The four-byte character is two UTF-16 units in a QString, so x at byte 5 is index 2.
    QTest::newRow("after a four-byte character") << QStringLiteral("\U0001F600x") << true << 5 << 2;
    QTest::newRow("single-byte") << QStringLiteral("\u00E9x") << false << 2 << 1;
    // A column past the end gives the line's length, 2.
    QTest::newRow("past the end") << "ab" << true << 9 << 2;
  }
  void byteColumnsBecomeCharacters() {
    QFETCH(QString, line);
    QFETCH(bool, utf8);
    QFETCH(int, column);
    QFETCH(int, character);
    QCOMPARE(tessera::workbench::character_of_byte_column(line, column, utf8), qsizetype(character));
  }

  // ---- Run ----

  // Runs the editor's file by F9 and waits for the run to end.
  tessera::workbench::RunOutcome run_with(const QString& how = QStringLiteral("key:F9")) {
    QSignalSpy ended(form.get(), &TForm1::run_finished);
    use(how);
    // Returns a default RunOutcome if the run has not ended within a minute.
    if (!ended.wait(60000)) return {};
    return ended.at(0).at(0).value<tessera::workbench::RunOutcome>();
  }

  void runCompilesAndRunsMainWithItsOutputAndInput() {
    dir->write("io.sma",
               "#include <amxrun>\nmain()\n{\n    print(\"name? \");\n    new c = getchar();\n"
               "    printf(\"got %c^n\", c);\n    return 7;\n}\n");
    open(q(*dir / "io.sma"));
    QSignalSpy ended(form.get(), &TForm1::run_finished);
    use(QStringLiteral("key:F9"));
    QTRY_VERIFY_WITH_TIMEOUT(form->running(), 60000);
    // While running, the output tabs show index 2, the run's output.
    QCOMPARE(form->OutputTabs1->currentIndex(), 2);
    QVERIFY(form->RunStop1->isEnabled());
    QVERIFY(!form->RunScript1->isEnabled() && !form->Compile1->isEnabled());
    // The prompt shows while the script waits for its input.
    QTRY_COMPARE(form->RunOutput1->toPlainText(), QStringLiteral("name? "));
    // The typed line appears in the output along with the script's own text, so the output reads
    // "name? Zed\n" before "got Z\n". getchar takes only the first character, Z.
    form->RunInput1->setText(QStringLiteral("Zed"));
    QTest::keyClick(form->RunInput1, Qt::Key_Return);
    QVERIFY(ended.wait(60000));
    auto outcome = ended.at(0).at(0).value<tessera::workbench::RunOutcome>();
    QVERIFY(outcome.loaded && !outcome.failed && !outcome.stopped);
    QCOMPARE(outcome.value, 7);
    QCOMPARE(form->RunOutput1->toPlainText(), QStringLiteral("name? Zed\ngot Z\n"));
    // The status gives the program's exit status 0 and, apart from it, main's return value 7.
    QCOMPARE(form->RunStatus1->text(), QStringLiteral("Exit status 0, main returned 7."));
    QVERIFY(!form->running());
    QVERIFY(form->RunScript1->isEnabled() && !form->RunStop1->isEnabled());
    QVERIFY(dir->exists("io.amx"));
  }

  void runStopsAnEndlessScript_data() {
    QTest::addColumn<QString>("how");  // empty: the Stop button
    QTest::addColumn<QString>("body");
    QTest::newRow("button, a loop") << ""
                                    << "for (;;) {}";
    QTest::newRow("shortcut, waiting for input") << "key:Shift+F9"
                                                 << "getchar(); for (;;) {}";
  }
  void runStopsAnEndlessScript() {
    QFETCH(QString, how);
    QFETCH(QString, body);
    dir->write("loop.sma", "#include <amxrun>\nmain()\n{\n    " + body.toStdString() + "\n}\n");
    open(q(*dir / "loop.sma"));
    QSignalSpy ended(form.get(), &TForm1::run_finished);
    use(QStringLiteral("RunScript1"));
    QTRY_VERIFY_WITH_TIMEOUT(form->running(), 60000);
    // A pause while the script is in its loop shows that it keeps running until stopped.
    QTest::qWait(100);
    QVERIFY(form->running());
    if (how.isEmpty()) {
      form->RunStop1->click();
    } else {
      use(how);
    }
    QVERIFY(ended.wait(20000));
    QVERIFY(ended.at(0).at(0).value<tessera::workbench::RunOutcome>().stopped);
    QCOMPARE(form->RunStatus1->text(), QStringLiteral("Stopped."));
  }

  void runShowsARunTimeErrorAndRunsNothingThatDidNotCompile() {
    dir->write("bad.sma", "main()\n{\n    new a[2];\n    new i = 5;\n    return a[i];\n}\n");
    open(q(*dir / "bad.sma"));
    auto outcome = run_with();
    QVERIFY(outcome.failed);
    QVERIFY2(form->RunStatus1->text().startsWith(u"Run-time error: ") &&
                 form->RunStatus1->text().contains(u"at code address 0x") &&
                 form->RunStatus1->text().contains(u", line 5"),
             qPrintable(form->RunStatus1->text()));
    QCOMPARE(outcome.source_line, 5);
    QCOMPARE(form->RichEdit1->textCursor().blockNumber(), 4);  // the caret is put on the faulting line

    dir->write("broken.sma", "#endif\n");
    open(q(*dir / "broken.sma"));
    form->RunStatus1->clear();
    QSignalSpy ended(form.get(), &TForm1::run_finished);
    QCOMPARE(compile_with(QStringLiteral("key:F9")), 2);
    // A short wait gives a wrongly started run time to emit run_finished; F9 must run nothing
    // after a failed compile.
    QTest::qWait(50);
    QCOMPARE(ended.size(), 0);
    QVERIFY(!form->running());
    QCOMPARE(form->RunStatus1->text(), QString());
    QVERIFY(form->Memo3->toPlainText().contains(u"error 026"));
  }

  // ---- Files and settings ----

  void theWindowRemembersItsSizeSplittersAndDirectory() {
    form->resize(900, 640);
    auto* browser_split = form->findChild<QSplitter*>(QStringLiteral("MainSplit1"));
    QVERIFY(browser_split);
    browser_split->setSizes({300, 600});
    // Read back after setSizes, because the splitter may adjust sizes that do not fit exactly.
    const QList<int> sizes = browser_split->sizes();
    dir->write("sub/a.sma", "x\n");
    modal->choose_file(q(*dir / "sub/a.sma"));
    use(QStringLiteral("Otworz1"));
    QCOMPARE(form->Label1->text(), q(*dir / "sub/a.sma"));
    // Closing the window stores its size, splitter sizes and the directory of the last opened
    // file.
    form->close();

    TForm1 next;
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.size(), QSize(900, 640));
    QCOMPARE(next.findChild<QSplitter*>(QStringLiteral("MainSplit1"))->sizes(), sizes);
    modal->choose_file(QString());  // cancelled: only where it opened matters
    next.Otworz1->trigger();
    // The cancelled dialog still shows where it opened: the directory of the file opened last.
    QCOMPARE(next.OpenDialog1->directory().absolutePath(), q(*dir / "sub"));
  }

  void recentFilesAreOfferedNewestFirst() {
    QVERIFY(!form->OpenRecent1->isEnabled());
    for (int i = 0; i < 12; ++i) {
      dir->write("f" + std::to_string(i) + ".sma", "x\n");
      open(q(*dir / ("f" + std::to_string(i) + ".sma")));
    }
    // Reopening f5 moves it to the front. Of twelve files only ten are kept, newest first: f5,
    // f11, f10, and so on down to f2. f0 and f1 drop out.
    open(q(*dir / "f5.sma"));
    QStringList files = form->recent_files->files();
    QCOMPARE(files.size(), 10);
    QCOMPARE(files[0], q(*dir / "f5.sma"));
    QCOMPARE(files[1], q(*dir / "f11.sma"));
    QVERIFY(!files.contains(q(*dir / "f0.sma")));
    QCOMPARE(form->OpenRecent1->actions().size(), 10);
    QVERIFY(form->OpenRecent1->actions()[0]->text().endsWith(q(*dir / "f5.sma")));
    // Another window offers the same; choosing one opens it.
    TForm1 next;
    // The list is shared through settings, so a second window offers the same files in the same
    // order.
    QCOMPARE(next.recent_files->files(), files);
    next.OpenRecent1->actions()[1]->trigger();
    QCOMPARE(next.Label1->text(), q(*dir / "f11.sma"));
    // One that has gone is said so and taken off.
    std::filesystem::remove(*dir / "f10.sma");
    modal->answer_box(QMessageBox::Ok);
    // Index 2 is f10, which was just deleted. Choosing it shows a box and removes it from the
    // list.
    form->OpenRecent1->actions()[2]->trigger();
    QCOMPARE(modal->seen.size(), 1);
    QVERIFY(modal->seen[0].text.contains(u"no longer there"));
    QVERIFY(!form->recent_files->files().contains(q(*dir / "f10.sma")));
  }

  void aFileChangedOnDiskIsOfferedForReload() {
    dir->write("a.sma", "old\r\n");
    open(q(*dir / "a.sma"));
    // The editor's own save is no change from outside.
    type(QStringLiteral("er "));
    form->SpeedButton3->click();
    // The editor's own save must not count as a change from outside, so the reload bar stays
    // hidden after the wait.
    QTest::qWait(300);
    QVERIFY(!form->ReloadBar1->isVisible());
    dir->write("a.sma", "new text\n");
    QTRY_VERIFY_WITH_TIMEOUT(form->ReloadBar1->isVisible(), 5000);
    QVERIFY(form->ReloadText1->text().contains(q(*dir / "a.sma")));
    // The bar only offers; the editor's text changes only when ReloadYes1 is clicked.
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("er old\n"));
    form->ReloadYes1->click();
    QVERIFY(!form->ReloadBar1->isVisible());
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("new text\n"));
    // Kept: the editor's text stays, and a later change is offered again.
    dir->write("a.sma", "third\n");
    QTRY_VERIFY_WITH_TIMEOUT(form->ReloadBar1->isVisible(), 5000);
    // Answering No keeps the text, but a later change on disk brings the bar back.
    form->ReloadNo1->click();
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("new text\n"));
    dir->write("a.sma", "fourth\n");
    QTRY_VERIFY_WITH_TIMEOUT(form->ReloadBar1->isVisible(), 5000);
  }

  void theTreeIsOpenedAtTheStartDirectory() {
    dir->write("deep/er/still/x.sma", "x\n");
    form->start_at(q(*dir / "deep/er/still"));
    auto* model = static_cast<QFileSystemModel*>(form->DirectoryListBox1->model());
    QModelIndex here = model->index(q(*dir / "deep/er/still"));
    // Starting deep in the tree makes that directory current and expands each ancestor up to the
    // view's root.
    QCOMPARE(form->DirectoryListBox1->currentIndex(), here);
    for (QModelIndex above = here.parent(); above.isValid() && above != form->DirectoryListBox1->rootIndex();
         above = above.parent())
      QVERIFY2(form->DirectoryListBox1->isExpanded(above), qPrintable(model->filePath(above)));
  }
};

// Makes the application object and runs every private slot of WorkbenchTest, with init and cleanup
// around each test function.
QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
