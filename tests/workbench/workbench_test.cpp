// The workbench's window driven as a user drives it: its menus, buttons, shortcuts, dialogs, file browser,
// editor and output panel, with the compiler running in process on scripts in a temporary directory.
#include <QClipboard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>
#include <memory>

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
    QCOMPARE(form->RichEdit1->lineWrapMode(), QTextEdit::NoWrap);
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
    QSignalSpy changes(form->RichEdit1, &QTextEdit::textChanged);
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
