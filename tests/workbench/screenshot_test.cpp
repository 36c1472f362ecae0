// The workbench on a real X server: a script open, compiled, its diagnostic marked in the editor's gutter and
// listed below it, the find bar open, and a screenshot of the window as the X server shows it. The image goes
// to $TESSERA_SCREENSHOT; the one in docs/ is refreshed from it.
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <set>

#include "line_number_gutter.h"
#include "main_window.h"
#include "temp_dir.h"
#include "xvfb_server.h"

using tessera::test::TempDir;
using tessera::workbench::TForm1;

namespace {

// A script as a user writes it, with a misspelt #pragma that the compiler warns about.
const char* const kScript = R"(// Gives each player points and prints those above the bar.
#include <amxrun>
#pragma dynamik 4096

const MAX_PLAYERS = 8;
new points[MAX_PLAYERS];

main()
{
    for (new i = 0; i < MAX_PLAYERS; i++)
    {
        points[i] = i * 10;
        if (points[i] > 40)
            printf("player %d: %d\n", i, points[i]);
    }
    while (points[0] < 5)
        points[0]++;
}
)";

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowWithAScriptAndItsDiagnostics() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A game server's script directory, as the workbench is started on it.
    TempDir dir;
    dir.write("gameserver/small-scripts/override.sma", kScript);
    dir.write("gameserver/server.cfg", "port 7777\n");
    dir.write("gameserver/readme.txt", "Scripts live in small-scripts/.\n");
    TForm1 form;
    form.start_at(QString::fromStdString(dir / "gameserver"));
    form.move(0, 0);
    form.resize(1000, 700);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Label1->text(), QString::fromStdString(dir / "gameserver/small-scripts/override.sma"));

    QSignalSpy finished(&form, &TForm1::compilation_finished);
    form.SpeedButton4->click();
    QVERIFY(finished.wait(60000));
    int status = finished.at(0).at(0).toInt();
    QVERIFY(status == 1 || status == 2);
    QString errors = QString::fromStdString(dir.read("gameserver/small-scripts/output.txt"));
    QVERIFY(errors.contains(u"small-scripts/override.sma(3) : warning 207: "));
    QCOMPARE(form.Memo3->toPlainText() + "\n", errors);
    // The warning is marked on its line, and its row is in the list.
    QCOMPARE(form.RichEdit1->strongest_marker_on(3), std::optional(tessera::workbench::MarkerKind::warning));
    QVERIFY(form.DiagnosticList1->topLevelItemCount() >= 1);
    QCOMPARE(form.DiagnosticList1->topLevelItem(0)->text(3), QStringLiteral("207"));
    // Looking for "points" from the top: the find bar open, the first one selected.
    form.RichEdit1->moveCursor(QTextCursor::Start);
    form.Find1->trigger();
    form.FindBar1->find_field->setText(QStringLiteral("points"));
    form.FindBar1->whole_word->setChecked(true);
    QVERIFY(form.FindBar1->find(true));
    QCOMPARE(form.RichEdit1->textCursor().blockNumber(), 0);  // "points" in the comment
    QVERIFY(form.FindBar1->find(true));
    QCOMPARE(form.RichEdit1->textCursor().blockNumber(), 5);
    QTest::qWait(300);  // let the X server show the last paint

    // The gutter's icon column holds a drawn icon on the warning's line and nothing on the line above it.
    QImage gutter = form.RichEdit1->gutter()->grab().toImage();
    auto icon_colours = [&](int line) {
      QRectF box = form.RichEdit1->block_box(form.RichEdit1->document()->findBlockByNumber(line - 1));
      std::set<QRgb> seen;
      const qreal ratio = gutter.devicePixelRatio();
      for (int y = int(box.top() * ratio); y < int(box.bottom() * ratio); ++y)
        for (int x = int(3 * ratio); x < int((3 + box.height()) * ratio) && x < gutter.width(); ++x)
          seen.insert(gutter.pixel(x, y));
      return seen.size();
    };
    QCOMPARE(icon_colours(2), std::size_t(1));
    QVERIFY2(icon_colours(3) > 3, qPrintable(QString::number(icon_colours(3))));

    QImage shot = form.screen()->grabWindow(form.winId()).toImage();
    QCOMPARE(shot.size(), form.size() * form.devicePixelRatio());
    // A drawn window, not an empty frame: text, icons and panels give it many colours.
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2) {
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
    }
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size()) + " colours"));

    const char* target = std::getenv("TESSERA_SCREENSHOT");
    QVERIFY2(target && *target, "TESSERA_SCREENSHOT names the file for the image");
    QVERIFY(shot.save(QString::fromLocal8Bit(target), "PNG"));
    QImage saved(QString::fromLocal8Bit(target));
    QCOMPARE(saved.size(), shot.size());
  }
};

int main(int argc, char** argv) {
  tessera::test::XvfbServer server("1024x768x24");
  if (server.display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The window's remembered size and places are the test's own, not the user's.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QApplication app(argc, argv);
  ScreenshotTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screenshot_test.moc"
