// The workbench on a real X server: a script open, compiled, its diagnostics in the output panel, and a
// screenshot of the window as the X server shows it. The image goes to $TESSERA_SCREENSHOT; the one in docs/
// is refreshed from it.
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <set>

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
    form.resize(860, 600);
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
    // The editor's caret on the first keyword line, as after reading the script.
    QTextCursor caret(form.RichEdit1->document()->findBlockByNumber(10));
    form.RichEdit1->setTextCursor(caret);
    QTest::qWait(300);  // let the X server show the last paint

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
  QApplication app(argc, argv);
  ScreenshotTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screenshot_test.moc"
