// The desktop program as a process: SIGTERM and SIGINT close its window and run the normal
// shutdown (ini files and the log written, exit code 0); without a display it says so.
#include <signal.h>

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>

#include "frame/ini_file.h"
#include "support/test_support.h"

namespace {

// Strips every display variable so the child cannot reach the test's own screen; with display set
// it gets the offscreen platform instead. Both the home and the ports folder point at the temp
// folder, so the ini files and the log land there.
QProcessEnvironment Environment(const std::string& home, bool display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZELMAR_HOME", QString::fromStdString(home));
    env.insert("ZELMAR_PORTS_DIR", QString::fromStdString(home));
    return env;
}

// Every file under dir whose text holds `needle`.
int FilesHolding(const std::string& dir, const std::string& needle) {
    int n = 0;
    std::error_code ec;
    // Counts matching files, not matches. The error_code form gives an empty walk instead of
    // throwing, so a missing folder counts as 0.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() &&
            test::ReadFile(e.path().string()).find(needle) != std::string::npos)
            ++n;
    return n;
}

}  // namespace

class DesktopProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Each row runs the whole case once, with a fresh home named after the signal.
    void aSignalClosesTheWindowAndSavesEverything_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }
    void aSignalClosesTheWindowAndSavesEverything() {
        QFETCH(int, sig);
        QFETCH(QString, name);
        const std::string home = test::MakeTempDir("desktop-" + name.toStdString());
        QProcess p;
        p.setProcessEnvironment(Environment(home, true));
        p.start(ZELMAR_PATH, {});
        QVERIFY(p.waitForStarted(30000));
        // The program tells its terminal when the window is open.
        QByteArray err;
        // Reads stderr in 50 ms slices and appends each one, because readAllStandardError drains
        // the buffer. A process that exits early also ends the wait, so a crash fails at once with
        // its stderr as the message.
        QVERIFY(QTest::qWaitFor(
            [&] {
                p.waitForReadyRead(50);
                err += p.readAllStandardError();
                return err.contains("главное окно открыто") || p.state() == QProcess::NotRunning;
            },
            120000));
        QVERIFY2(p.state() == QProcess::Running, err.constData());
        // The signal goes only after the window has announced itself, so the shutdown of a running
        // window is what gets checked.
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), sig), 0);
        QVERIFY(p.waitForFinished(120000));
        // Picks up the output written during shutdown, so a bad exit code prints it too.
        err += p.readAllStandardError();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, err.constData());

        // These keys show that the window placement, the event grid's column widths, a status
        // panel and a child window were all stored.
        IniFile form1(home + "/form1.ini");
        QVERIFY(form1.ValueExists("FORM1", "rcNormalPosition.right"));
        QVERIFY(form1.ValueExists("FORM1", "grdEvt_COLWIDTHS"));
        QVERIFY(form1.ValueExists("STATUS_PANEL", "3"));
        QVERIFY(form1.ValueExists("окно3", "showCmd"));
        IniFile config(home + "/config.ini");
        QVERIFY(config.ValueExists("COMPORT", "Порт"));
        QVERIFY(config.ValueExists("Трансфер", "приоритет_второго_потока"));
        QVERIFY(test::FileExists(home + "/график1.ini"));
        QVERIFY(test::FileExists(home + "/график2.ini"));
        // The log holds the run's console, to its last line (an archiver found packs it away).
        if (!QStandardPaths::findExecutable("rar").isEmpty()) QSKIP("the log is packed by rar");
        // Exactly one file holds each phrase: one log for the run, written to its end.
        QCOMPARE(FilesHolding(home + "/Log", "Сигнал " + name.toStdString()), 1);
        QCOMPARE(FilesHolding(home + "/Log", "сохраняю содержимое консоли в логфайл"), 1);
        QCOMPARE(FilesHolding(home + "/Log", "TForm1::~TForm1"), 1);
    }

    void withoutADisplayItSaysSo() {
        const std::string home = test::MakeTempDir("desktop-no-display");
        QProcess p;
        p.setProcessEnvironment(Environment(home, false));
        p.start(ZELMAR_PATH, {});
        // Without a display the program exits with code 1 and never creates form1.ini.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("Нет графического экрана"));
        QVERIFY(!test::FileExists(home + "/form1.ini"));

        // The same QProcess runs again, still with the no-display environment, which --help does
        // not need.
        p.start(ZELMAR_PATH, {"--help"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY(help.contains("-debug"));
        QVERIFY(help.contains("ln -s /dev/ttyUSB0"));
        QVERIFY(help.contains("/dev/serial/by-id/"));
        QVERIFY(help.contains("usermod -aG dialout"));
        // Both folders print as home plus a slash, because the environment points both at it.
        QVERIFY(help.contains(QString::fromStdString("каталог настроек  " + home + "/\n")));
        QVERIFY(help.contains(QString::fromStdString("каталог данных    " + home + "/\n")));
    }
};

// The test itself needs no GUI; only the child program shows a window.
QTEST_GUILESS_MAIN(DesktopProgramTest)
#include "desktop_program_test.moc"
