// The workbench's window driven as a user drives it: its menus, buttons, shortcuts, dialogs, file browser,
// editor and output panel, with the compiler running in process on scripts in a temporary directory.
#include <dlfcn.h>
#include <unistd.h>

#include <QClipboard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "keyword_highlighter.h"
#include "main_window.h"
#include "modal_answers.h"
#include "temp_dir.h"

using tessera::test::ModalAnswers;
using tessera::test::TempDir;
using tessera::workbench::find_keywords;
using tessera::workbench::KeywordHit;
using tessera::workbench::TForm1;

Q_DECLARE_METATYPE(KeywordHit)

namespace tessera::workbench {
char* toString(const KeywordHit& hit) {
  return QTest::toString(QStringLiteral("(%1, %2)").arg(hit.position).arg(hit.length));
}
}  // namespace tessera::workbench

namespace {

// Every change of the process's current directory, by Qt or by the compiler, goes through chdir: this one
// counts them by the thread that makes them, then does the change.
const std::thread::id main_thread = std::this_thread::get_id();
std::atomic<int> chdirs_on_main_thread{0};
std::atomic<int> chdirs_off_main_thread{0};

}  // namespace

extern "C" int chdir(const char* path) noexcept {
  using Chdir = int (*)(const char*);
  static const auto real_chdir = reinterpret_cast<Chdir>(dlsym(RTLD_NEXT, "chdir"));
  ++(std::this_thread::get_id() == main_thread ? chdirs_on_main_thread : chdirs_off_main_thread);
  return real_chdir(path);
}

namespace {

// Makes `path` the directory in which temporary files are made ($TMPDIR) while it lives.
class TemporaryDirectoryIs {
 public:
  explicit TemporaryDirectoryIs(const QString& path)
      : had_(qEnvironmentVariableIsSet("TMPDIR")), old_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(path));
  }
  ~TemporaryDirectoryIs() {
    if (had_) {
      qputenv("TMPDIR", old_);
    } else {
      qunsetenv("TMPDIR");
    }
  }

 private:
  bool had_;
  QByteArray old_;
};

// A script that compiles with one warning, 207 on its first line.
const char* const kWarns = "#pragma bogus\nmain()\n{\n}\n";

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

// The words of a line that the editor shows in bold.
QStringList bold_words(const QTextBlock& block) {
  QStringList words;
  for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
    if (range.format.fontWeight() >= QFont::Bold) words.append(block.text().mid(range.start, range.length));
  }
  return words;
}

QStringList bold_words_of_line(const TForm1& form, int line) {
  return bold_words(form.RichEdit1->document()->findBlockByNumber(line));
}

}  // namespace

class WorkbenchTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempDir> dir;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<ModalAnswers> modal;
  QString home = QDir::currentPath();

  // Runs a command the way the test names it: "key:F7" presses keys on the window, a button's name clicks it,
  // a menu item's name chooses it.
  void use(const QString& how) {
    if (how.startsWith(u"key:")) {
      // A closed message box may leave no window active; shortcuts reach only the active one.
      form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(form.get()));
      QTRY_VERIFY(form->isActiveWindow());
      QTest::keySequence(form.get(), QKeySequence(how.mid(4)));
    } else if (auto* button = form->findChild<QToolButton*>(how)) {
      button->click();
    } else if (auto* action = form->findChild<QAction*>(how)) {
      action->trigger();
    } else {
      QFAIL(qPrintable(QStringLiteral("no command ") + how));
    }
  }
  // Runs a compile command and waits until its diagnostics are shown; returns the status.
  int compile_with(const QString& how) {
    QSignalSpy finished(form.get(), &TForm1::compilation_finished);
    use(how);
    if (!finished.wait(60000)) return -1;
    return finished.at(0).at(0).toInt();
  }
  void open(const QString& name) {
    QVERIFY(form->open_in_editor(name));
    form->Label1->setText(name);
  }
  // Types into the editor, a line end as the Return key.
  void type(const QString& text) {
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
    if (edit == u"none") return;
    QTextDocument* document = form->RichEdit1->document();
    const int line = edit.section(u' ', -1).toInt();
    auto caret_to_end_of_line = [&] {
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
      form->RichEdit1->insertPlainText(QStringLiteral("\u00E9"));
    } else if (edit.startsWith(u"add U+0142 to line ")) {
      caret_to_end_of_line();
      form->RichEdit1->insertPlainText(QStringLiteral("\u0142"));
    } else {
      QFAIL(qPrintable(QStringLiteral("no edit ") + edit));
    }
  }

 private slots:
  void init() {
    dir = std::make_unique<TempDir>();
    form = std::make_unique<TForm1>();
    form->start_at(q(dir->path()));
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    modal = std::make_unique<ModalAnswers>();
  }
  void cleanup() {
    QStringList unexpected = modal->unexpected;
    bool all_answered = modal->all_answered();
    form->RichEdit1->document()->setModified(false);
    form.reset();
    modal.reset();
    QDir::setCurrent(home);
    dir.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable("unexpected modal windows: " + unexpected.join(u"; ")));
    QVERIFY(all_answered);
  }

  // ---- The window ----

  void menuItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QKeySequence>("shortcut");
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
    QCOMPARE(item->shortcut(), shortcut);  // a menu shows its item's shortcut beside the caption
  }

  void theWindowIsLaidOutAsDesigned() {
    QVERIFY(form->windowTitle().startsWith(u"Tessera 0.3 "));
    QCOMPARE(form->Plik1->title(), QStringLiteral("File"));
    QCOMPARE(form->Run1->title(), QStringLiteral("Script"));
    QCOMPARE(form->Help1->title(), QStringLiteral("Help"));
    QList<QAction*> file_items = form->Plik1->actions();
    QCOMPARE(file_items.first(), form->Nowy1);
    QVERIFY(file_items.at(file_items.size() - 2)->isSeparator());
    QCOMPARE(file_items.last(), form->Exit1);
    QVERIFY(form->N2->isSeparator());
    // The save, new and open buttons beside the file name on the first row; compile and reload below them.
    QCOMPARE(form->ToolBar1->actions().size(), 3);
    QVERIFY(!form->SpeedButton1->isEnabled());
    QCOMPARE(form->ToolBar1->geometry().top(), form->ToolBar3->geometry().top());
    QVERIFY(form->ToolBar1->geometry().left() < form->ToolBar3->geometry().left());
    QVERIFY(form->ToolBar2->geometry().top() >= form->ToolBar1->geometry().bottom());
    QCOMPARE(form->Label1->text(), QString());
    // The browser on the left, above each other: drive, directories, files; the editor above the output
    // panel.
    QVERIFY(form->DriveComboBox1->mapTo(form.get(), QPoint()).y() <
            form->DirectoryListBox1->mapTo(form.get(), QPoint()).y());
    QVERIFY(form->DirectoryListBox1->mapTo(form.get(), QPoint()).y() <
            form->FileListBox1->mapTo(form.get(), QPoint()).y());
    QVERIFY(form->FileListBox1->mapTo(form.get(), QPoint()).x() <
            form->RichEdit1->mapTo(form.get(), QPoint()).x());
    QVERIFY(form->RichEdit1->mapTo(form.get(), QPoint()).y() < form->Memo3->mapTo(form.get(), QPoint()).y());
    QVERIFY(form->Memo3->isReadOnly());
    QCOMPARE(form->RichEdit1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form->RichEdit1->font().family(), QStringLiteral("Courier New"));  // or the system's look-alike
    QCOMPARE(form->RichEdit1->font().pointSize(), 10);
    QCOMPARE(form->RichEdit1->font().styleHint(), QFont::TypeWriter);
    // The browser shows where the program started, and that is the current directory.
    QCOMPARE(form->shown_directory(), q(dir->path()));
    QCOMPARE(QDir::currentPath(), q(dir->path()));
    QVERIFY(form->DriveComboBox1->currentText().size() > 0);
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
    form->FileListBox1->setCurrentIndex(file);
    QCOMPARE(form->Label1->text(), q(*dir / "a.sma"));
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("new x;\nfor y\n"));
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
    form->DirectoryListBox1->setCurrentIndex(sub);
    QCOMPARE(form->shown_directory(), q(dir->path()));
    form->DirectoryListBox1->setFocus();
    QTest::keyClick(form->DirectoryListBox1, Qt::Key_Return);
    QCOMPARE(form->shown_directory(), q(*dir / "sub"));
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
    std::filesystem::remove(*dir / "a.sma");
    modal->answer_box(QMessageBox::Ok);
    form->SpeedButton5->click();
    QCOMPARE(modal->seen.size(), 1);
    QCOMPARE(modal->seen[0].title, QStringLiteral("Tessera"));
    QVERIFY(modal->seen[0].text.startsWith(QStringLiteral("Cannot open file \"") + q(*dir / "a.sma")));
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("kept\n"));
  }

  // ---- Saving and reloading ----

  void saveWithoutACurrentFileDoesNothing() {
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
    form->RichEdit1->selectAll();
    type(QStringLiteral("new text\nsecond line"));
    QVERIFY(form->RichEdit1->document()->isModified());
    use(how);
    QCOMPARE(dir->read("a.sma"), "new text\nsecond line");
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
    QTest::addColumn<int>(
        "answer");  // the button that answers the question about UTF-8; NoButton: none asked
    QTest::addColumn<QByteArray>("expected");

    // Every encoding with every style of line ends and every kind of edit. The lines hold characters beyond
    // ASCII, a no-break space among them, so that any re-encoding shows.
    const QStringList texts = {QStringLiteral("new s[] = \"\u00B3\u00E9\";"), QStringLiteral("main()"),
                               QStringLiteral("{"), QStringLiteral("  print(s);\u00A0"), QStringLiteral("}")};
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
    const QList<Encoding> encodings = {
        {"single-byte", false, ""}, {"UTF-8", true, ""}, {"UTF-8 with BOM", true, "\xEF\xBB\xBF"}};
    const QStringList edits = {"none",
                               "edit line 2",
                               "add a line after line 3",
                               "delete line 2",
                               "add a line at the end",
                               "add a Latin-1 character to line 2",
                               "add U+0142 to line 2"};
    auto bytes = [](QStringList texts, QStringList ends, bool utf8, const QByteArray& bom) {
      if (!ends.last().isEmpty()) {  // the editor's empty last line after a final line end
        texts.append(QString());
        ends.append(QString());
      }
      QString text;
      for (qsizetype i = 0; i < texts.size(); ++i) text += texts[i] + ends[i];
      return utf8 ? bom + text.toUtf8() : text.toLatin1();
    };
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
            if (!e.last().isEmpty()) {
              t.append(QString());
              e.append(QString());
            }
            e.last() = style.dominant;
            t.append(QStringLiteral("new z;"));
            e.append(QString());
          } else if (edit == u"add a Latin-1 character to line 2") {
            t[1] += QStringLiteral("\u00E9");
          } else if (edit == u"add U+0142 to line 2") {
            t[1] += QStringLiteral("\u0142");
            if (!utf8) {
              answer = QMessageBox::Save;
              utf8 = true;
            }
          }
          QTest::addRow("%s, %s, %s", encoding.name, style.name, qPrintable(edit))
              << input << edit << answer << bytes(t, e, utf8, encoding.bom);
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
    QByteArray all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes.append(char(b));
    QTest::newRow("every byte of a single-byte file, unedited")
        << all_bytes << "none" << int(QMessageBox::NoButton) << all_bytes;
    QTest::newRow("every byte of a single-byte file, another line edited")
        << QByteArray("x\n" + all_bytes) << "edit line 1" << int(QMessageBox::NoButton)
        << QByteArray("x // x\n" + all_bytes);
    QTest::newRow("an empty file") << QByteArray() << "none" << int(QMessageBox::NoButton) << QByteArray();
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << "none" << int(QMessageBox::NoButton) << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("a second byte-order mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFmain()\n") << "edit line 1" << int(QMessageBox::NoButton)
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFmain() // x\n");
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
      std::sort(buttons.begin(), buttons.end());
      QCOMPARE(buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Save, QMessageBox::Cancel}));
    }
    // A cancelled save keeps the edits unsaved; a save that was done is repeated unasked and unchanged.
    QCOMPARE(form->RichEdit1->document()->isModified(), answer == QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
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
    QVERIFY(modal->seen[0].text.contains(q(*dir / "b.sma")));
    if (answer == QMessageBox::Save) {
      QCOMPARE(dir->read("b.sma"), "s = \"\xC2\xB3\";\r\nmain()\xC5\x82\n");
    } else {
      QVERIFY(!dir->exists("b.sma"));
    }
    QCOMPARE(dir->read("a.sma"), original);
    // The current file is still single-byte: saving to it asks again.
    form->RichEdit1->document()->setModified(true);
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
    QCOMPARE(dir->read("d.sma"), "\xEF\xBB\xBFone\r\n  new y;\r\ntwo\nthree\r\n");
  }

  void reloadTakesTheEncodingAndLineEndsTheFileHasNow() {
    dir->write("a.sma", "one\ntwo\n");
    open(q(*dir / "a.sma"));
    dir->write("a.sma", "s = \"\xB3\";\rmain()\r");
    form->SpeedButton5->click();
    edit_as_user(QStringLiteral("add a line after line 1"));
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "s = \"\xB3\";\r  new y;\rmain()\r");
    dir->write("a.sma", "\xEF\xBB\xBFone\r\n");
    form->SpeedButton5->click();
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
    use(how);  // no edits: no question
    QCOMPARE(form->RichEdit1->toPlainText(), QStringLiteral("changed on disk\n"));

    type(QStringLiteral("edit "));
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
    form->Exit1->trigger();  // nothing to lose: no question
    QVERIFY(!form->isVisible());
  }

  // ---- Help and About ----

  void helpShowsItsMessage() {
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
    form->About1->trigger();
    QVERIFY(about->isVisible());
  }

  // ---- Keyword highlighting ----

  void keywordsAreFoundAsWholeWordsInAnyCase_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<KeywordHit>>("hits");
    QTest::newRow("all fourteen, in table order")
        << "operator enum const public native new if case break switch do while int for"
        << QList<KeywordHit>{{72, 3}, {68, 3}, {62, 5}, {59, 2}, {52, 6}, {46, 5}, {41, 4},
                             {38, 2}, {34, 3}, {27, 6}, {20, 6}, {14, 5}, {9, 4},  {0, 8}};
    QTest::newRow("any letter case") << "For INT wHiLe" << QList<KeywordHit>{{0, 3}, {4, 3}, {8, 5}};
    QTest::newRow("inside longer names") << "whilex forx xfor for_ @if if2 doing _do" << QList<KeywordHit>{};
    QTest::newRow("between other characters")
        << "a.for(if){do}" << QList<KeywordHit>{{2, 3}, {10, 2}, {6, 2}};
    QTest::newRow("the same word twice") << "do do" << QList<KeywordHit>{{0, 2}, {3, 2}};
    QTest::newRow("beside letters of other scripts")
        << QStringLiteral("żfor forż for") << QList<KeywordHit>{{10, 3}};
    QTest::newRow("empty") << "" << QList<KeywordHit>{};
  }
  void keywordsAreFoundAsWholeWordsInAnyCase() {
    QFETCH(QString, line);
    QFETCH(QList<KeywordHit>, hits);
    QCOMPARE(find_keywords(line), hits);
  }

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
    form->RichEdit1->setPlainText(QStringLiteral("for\nwhile\nint"));
    QCOMPARE(bold_words_of_line(*form, 2), QStringList{"int"});
    QCOMPARE(changes.size(), 1);  // the load itself, and nothing for the formats
    QVERIFY(!form->RichEdit1->document()->isModified());
    QCOMPARE(form->RichEdit1->document()->availableUndoSteps(), 0);
    QTextCursor end(form->RichEdit1->document());
    end.movePosition(QTextCursor::End);
    form->RichEdit1->setTextCursor(end);
    type(QStringLiteral("x"));
    QCOMPARE(changes.size(), 2);  // one key, one change
    QCOMPARE(form->RichEdit1->document()->availableUndoSteps(), 1);
    // The saved file holds only the text.
    dir->write("a.sma", "");
    form->Label1->setText(q(*dir / "a.sma"));
    form->SpeedButton3->click();
    QCOMPARE(dir->read("a.sma"), "for\nwhile\nintx");
  }

  // ---- Compiling ----

  void compileShowsTheStatusOrTheDiagnostics_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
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
      QCOMPARE(form->Memo3->toPlainText() + "\n", q(errors));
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
    QTRY_COMPARE(form->start_directory, q(*dir / "start"));
    // Browsing away without activating again keeps it.
    QVERIFY(form->set_directory(q(*dir / "elsewhere")));
    QCOMPARE(form->start_directory, q(*dir / "start"));

    QCOMPARE(compile_with(QStringLiteral("SpeedButton4")), 1);
    QVERIFY(form->Memo3->toPlainText().contains(u"warning 207"));
    QVERIFY(dir->exists("start/small-scripts/output.txt"));
    QVERIFY(!dir->exists("elsewhere/small-scripts/output.txt"));
    QCOMPARE(form->saved_directory, q(*dir / "elsewhere"));
    QCOMPARE(form->shown_directory(), q(*dir / "elsewhere"));
    QCOMPARE(QDir::currentPath(), q(*dir / "elsewhere"));
  }

  void aStartDirectoryLongerThanAnyFixedBufferCompiles() {
    std::string deep = "start";
    while (deep.size() < 400) deep += "/a-directory-name-of-some-length";
    dir->write(deep + "/small-scripts/override.sma", kWarns);
    QVERIFY(form->set_directory(q(*dir / deep)));
    form->FormActivate();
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
};

QTEST_MAIN(WorkbenchTest)
#include "workbench_test.moc"
