// The console window over the process's console: text drawn in its colours, writers on another
// thread that never wait for the window, the placement rules of "Консоль" and the "Отладка"
// toggle, and Ctrl+C / Ctrl+Break printing their line without ending anything.
#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>

#include "frame/console.h"
#include "frame/format.h"
#include "frame/ini_file.h"
#include "gui/gui_test_util.h"
#include "main/console_window.h"
#include "support/test_support.h"

namespace {

// The pixel of a cell that differs most from its background: where the glyph is drawn fully.
QColor StrongestInk(const QImage& img, const QRect& cell, const QColor& back) {
    // Starting from the background colour with a distance of -1 lets the first pixel always win,
    // so a cell holding only background returns the background colour itself. The strict
    // comparison keeps the first pixel, scanning row by row from the top left, among several that
    // are equally far.
    QColor best = back;
    int bestDistance = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The distance is the sum of the absolute red, green and blue differences, and alpha
            // is ignored. For example, grey 192,192,192 against black scores 576.
            const int d = std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                          std::abs(c.blue() - back.blue());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

// Each channel is checked on its own, and the bounds are inclusive. With a tolerance of 40 against
// grey 192, a pixel of 152,192,192 passes and one of 150,192,192 fails.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Writes the section as a saved placement would look. The right and bottom edges are stored as
// left + width and top + height, so QRect(30, 40, 420, 260) is stored as 30, 40, 450, 300, not as
// QRect::right() 449.
void WritePlacement(int showCmd, const QRect& r) {
    WindowPlacement wp;
    wp.showCmd = showCmd;
    wp.rcNormalPosition = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    WritePlacementKeys(wp, Form1Ini(), "Консоль");
}

// The main window's central area the console lives in.
struct Area {
    // The parent is declared before the console pointer, so it exists when the constructor creates
    // the console as its child. Qt's parent ownership deletes the console together with the Area.
    QWidget parent;
    TConsoleWindow* console;
    // The default of 800 × 600 is the area that the debugToggle rows take their left and top
    // limits from.
    explicit Area(QSize size = QSize(800, 600)) {
        parent.resize(size);
        console = new TConsoleWindow(&parent);
        // Only the parent is shown. The console stays hidden until a test shows it, and the first
        // test checks exactly that.
        parent.show();
    }
};

}  // namespace

class ConsoleWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    // One home lives across every test function of the class and is released in cleanupTestCase.
    void initTestCase() { home_ = std::make_unique<test::ScopedHome>("console-window"); }
    void cleanupTestCase() { home_.reset(); }
    // This runs before every test function and every data row, so no row sees console text or a
    // stored placement left by an earlier one.
    void init() {
        test::ResetConsole();
        Form1Ini().EraseSection("Консоль");
    }

    void createdHiddenAndShowsTheBufferInItsColours_data();
    void createdHiddenAndShowsTheBufferInItsColours();
    void writersNeverWaitForTheWindow();
    void loadedShowStates_data();
    void loadedShowStates();
    void savedAndRestored_data();
    void savedAndRestored();
    void debugToggle_data();
    void debugToggle();
    void ctrlBreakPrintsItsLine_data();
    void ctrlBreakPrintsItsLine();
    void dragAndHideByTheCaption();
    void screenshot();
};

// The set and clear columns are passed as the colour pair of ConsolePrintColored. The plain row
// passes 0 and 0 and expects the default grey on black.
void ConsoleWindowTest::createdHiddenAndShowsTheBufferInItsColours_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("clear");
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("paper");
    QTest::newRow("plain grey") << 0 << 0 << QColor(192, 192, 192) << QColor(0, 0, 0);
    QTest::newRow("red") << int(ConColorRed.set) << int(ConColorRed.clear) << QColor(255, 0, 0)
                         << QColor(0, 0, 0);
    QTest::newRow("yellow") << int(ConColorYellow.set) << int(ConColorYellow.clear)
                            << QColor(255, 255, 0) << QColor(0, 0, 0);
    QTest::newRow("cyan") << int(ConColorCyan.set) << int(ConColorCyan.clear) << QColor(0, 255, 255)
                          << QColor(0, 0, 0);
    // Background bits: white text on navy.
    QTest::newRow("white on navy") << 0x1F << 0x00 << QColor(255, 255, 255) << QColor(0, 0, 128);
}

void ConsoleWindowTest::createdHiddenAndShowsTheBufferInItsColours() {
    QFETCH(int, set);
    QFETCH(int, clear);
    QFETCH(QColor, ink);
    QFETCH(QColor, paper);
    // The Area is created before anything is printed, but the text is printed while the console is
    // still hidden, so the window must later draw a buffer that was filled without it.
    Area area;
    QVERIFY(area.console->isHidden());
    // Row 0 holds "строка 0". Row 1 holds "до ЖЖЖ после": "до" takes columns 0 and 1, the space
    // takes column 2, and the coloured letters take columns 3 to 5, which is what the loop below
    // checks.
    ConsolePrint("строка 0\n");
    ConsolePrint("до ");
    ConsolePrintColored("ЖЖЖ", {static_cast<uint16_t>(set), static_cast<uint16_t>(clear)});
    ConsolePrint(" после\n");
    area.console->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.parent));
    // Refresh is called before grabbing so the view takes in the text written before it was shown.
    area.console->Refresh();
    const QImage img = area.console->Viewport()->grab().toImage();
    for (int col = 3; col < 6; ++col) {
        const QRect cell = area.console->CellRect(col, 1);
        // The cell's corner must be exactly the paper colour, while the glyph is only compared
        // within a tolerance, because its edge pixels may blend with the paper.
        QCOMPARE(img.pixelColor(cell.topLeft()), paper);
        const QColor got = StrongestInk(img, cell, paper);
        QVERIFY2(Near(got, ink, 40), qPrintable(QStringLiteral("column %1: %2 instead of %3")
                                                    .arg(col)
                                                    .arg(got.name(), ink.name())));
    }
    // The text around keeps the plain colours.
    QCOMPARE(img.pixelColor(area.console->CellRect(1, 1).topLeft()), QColor(0, 0, 0));
    // Column 0 holds the uncoloured "д", so its strongest pixel must be the default grey.
    QVERIFY(Near(StrongestInk(img, area.console->CellRect(0, 1), Qt::black), QColor(192, 192, 192),
                 40));
    QCOMPARE(img.pixelColor(area.console->CellRect(2, 1).center()), QColor(0, 0, 0));  // a blank
}

// A writer must never depend on the UI thread: not while it is busy elsewhere, not while it
// repaints the window over and over.
void ConsoleWindowTest::writersNeverWaitForTheWindow() {
    Area area;
    area.console->resize(500, 300);
    area.console->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.parent));
    area.console->Refresh();

    // Each of the two phases writes 3000 lines, enough for writing to overlap with the UI thread's
    // work.
    constexpr int kLines = 3000;
    // The writer publishes its progress after each line, and the main thread polls it. It is
    // atomic because two threads touch it.
    std::atomic<int> written{0};
    auto writeLines = [&](int from) {
        for (int i = from; i < from + kLines; ++i) {
            ConsolePrintColored(Format("строка %d\n", i), ConColorCyan);
            // Storing i + 1 makes the value 3000 after the first writer and 6000 after the second,
            // which starts at kLines.
            written = i + 1;
        }
    };
    // 1. The UI thread serves nothing meanwhile.
    std::thread busyUi(writeLines, 0);
    // While this waits, the main thread does not service the window, so a writer that needed the
    // window would not reach kLines.
    const bool done = test::WaitUntil([&] { return written == kLines; });
    // The thread is joined before QVERIFY can return early, because a std::thread destroyed while
    // still joinable calls std::terminate.
    busyUi.join();
    QVERIFY(done);

    // 2. The UI thread repaints the window for as long as the writer writes.
    int repaints = 0;
    std::thread painting(writeLines, kLines);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop stops once every line is written or after 60 seconds. repaint() paints
    // synchronously, so each pass draws the buffer while the writer is still appending.
    while (written < 2 * kLines && std::chrono::steady_clock::now() < deadline) {
        area.console->Refresh();
        area.console->Viewport()->repaint();
        ++repaints;
    }
    painting.join();
    // This catches the deadline case, in which the loop ended before the writer had finished.
    QCOMPARE(written.load(), 2 * kLines);
    QVERIFY(repaints > 0);

    // Scrolled to its end, the view follows the text: the last line sits above the cursor row.
    area.console->Refresh();
    // After the last newline the cursor sits on an empty row, so the last written line is the row
    // above it.
    const int cursorRow = GUIConsole::Instance().Buffer().Cursor().y;
    // The top row plus the visible rows equals cursorRow + 1 exactly when the cursor row is the
    // bottom row on screen.
    QCOMPARE(area.console->TopRow() + area.console->VisibleRows(), cursorRow + 1);
    QCOMPARE(
        QString::fromStdString(GUIConsole::Instance().Buffer().RowText(cursorRow - 1)).trimmed(),
        QStringLiteral("строка %1").arg(2 * kLines - 1));
    const QImage img = area.console->Viewport()->grab().toImage();
    // The last line was written with ConColorCyan, so its first cell must be drawn in cyan.
    QVERIFY(Near(StrongestInk(img, area.console->CellRect(0, cursorRow - 1), Qt::black),
                 QColor(0, 255, 255), 40));
}

void ConsoleWindowTest::loadedShowStates_data() {
    // A value of -1 writes no placement at all. Every other value is stored with WritePlacement
    // before the console is created.
    QTest::addColumn<int>("showCmd");  // -1: no section
    QTest::addColumn<bool>("shown");
    QTest::newRow("no section") << -1 << false;
    QTest::newRow("SW_HIDE") << SW_HIDE << false;
    QTest::newRow("SW_SHOWNORMAL") << SW_SHOWNORMAL << true;
    QTest::newRow("SW_SHOWMINIMIZED") << SW_SHOWMINIMIZED << false;
    QTest::newRow("SW_SHOWMAXIMIZED") << SW_SHOWMAXIMIZED << true;
    QTest::newRow("SW_SHOWNOACTIVATE") << SW_SHOWNOACTIVATE << true;
    QTest::newRow("SW_SHOW") << SW_SHOW << true;
    // These two rows give the show command as a plain number, and like the other minimised rows
    // they must load as hidden.
    QTest::newRow("SW_MINIMIZE") << 6 << false;
    QTest::newRow("SW_SHOWMINNOACTIVE") << 7 << false;
}

void ConsoleWindowTest::loadedShowStates() {
    QFETCH(int, showCmd);
    QFETCH(bool, shown);
    const QRect stored(30, 40, 420, 260);
    // The section is written before the Area exists, so the console is created with a stored
    // placement already present.
    if (showCmd >= 0) WritePlacement(showCmd, stored);
    Area area;
    area.console->show();  // whatever it was, the first activation hides it first
    LoadConsolePlacement(*area.console);
    QCOMPARE(!area.console->isHidden(), shown);
    // The geometry is checked only when a placement was stored. The stored edges 30, 40, 450, 300
    // must come back as QRect(30, 40, 420, 260).
    if (showCmd >= 0) QCOMPARE(area.console->geometry(), stored);
}

void ConsoleWindowTest::savedAndRestored_data() {
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("parentGone");  // the main window is hidden by the time it saves
    QTest::newRow("shown") << true << false;
    QTest::newRow("hidden") << false << false;
    QTest::newRow("shown, main window already hidden") << true << true;
}

void ConsoleWindowTest::savedAndRestored() {
    QFETCH(bool, shown);
    QFETCH(bool, parentGone);
    const QRect where(25, 35, 480, 270);
    {
        Area area;
        area.console->setGeometry(where);
        area.console->setVisible(shown);
        // Hiding the parent makes isVisible() false even for a shown console. The expected
        // SW_SHOWNORMAL therefore requires the save to go by the console's own hidden state.
        if (parentGone) area.parent.hide();
        SaveConsolePlacement(*area.console);
    }
    // The default of -1 matches neither expected value, so a missing key fails the comparison.
    QCOMPARE(Form1Ini().ReadInteger("Консоль", "showCmd", -1), shown ? SW_SHOWNORMAL : SW_HIDE);
    Area again;
    LoadConsolePlacement(*again.console);
    QCOMPARE(!again.console->isHidden(), shown);
    QCOMPARE(again.console->geometry(), where);
}

void ConsoleWindowTest::debugToggle_data() {
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("shownAfter");
    QTest::addColumn<QPoint>("atAfter");
    // The main area is 800 × 600: the limits are left 700 and top 500.
    QTest::newRow("hidden: shown") << false << QPoint(20, 30) << true << QPoint(20, 30);
    QTest::newRow("shown: hidden") << true << QPoint(20, 30) << false << QPoint(20, 30);
    // 701 is one past the left limit of 700, so the console is moved back to (10, 10) as well as
    // shown.
    QTest::newRow("hidden beyond the right: back at (10, 10)")
        << false << QPoint(701, 30) << true << QPoint(10, 10);
    // A console that is shown but misplaced is moved back and stays shown, rather than being
    // hidden.
    QTest::newRow("shown below the bottom: back at (10, 10) and shown")
        << true << QPoint(20, 501) << true << QPoint(10, 10);
    // The limits are inclusive: (700, 500) is neither moved nor refused.
    QTest::newRow("on the limits: stays") << false << QPoint(700, 500) << true << QPoint(700, 500);
}

void ConsoleWindowTest::debugToggle() {
    QFETCH(bool, shownBefore);
    QFETCH(QPoint, at);
    QFETCH(bool, shownAfter);
    QFETCH(QPoint, atAfter);
    Area area;
    const QSize size(300, 200);
    area.console->setGeometry(QRect(at, size));
    area.console->setVisible(shownBefore);
    // The toggle is given the parent's size, and the limits are derived from that size.
    ToggleConsole(*area.console, area.parent.size());
    QCOMPARE(!area.console->isHidden(), shownAfter);
    QCOMPARE(area.console->geometry(), QRect(atAfter, size));
    // The next click undoes a plain toggle.
    if (atAfter == at) {
        ToggleConsole(*area.console, area.parent.size());
        QCOMPARE(!area.console->isHidden(), shownBefore);
    }
}

void ConsoleWindowTest::ctrlBreakPrintsItsLine_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+C") << int(Qt::Key_C);
    QTest::newRow("Ctrl+Break") << int(Qt::Key_Pause);
}

void ConsoleWindowTest::ctrlBreakPrintsItsLine() {
    QFETCH(int, key);
    Area area;
    // The main window's copy command has Ctrl+C too; in the console the key is the console's.
    auto* copy = new QAction(QStringLiteral("Копировать"), &area.parent);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    area.parent.addAction(copy);
    // The spy counts triggers of the main window's copy action, which must stay at zero because
    // the console has to take the key first.
    QSignalSpy copied(copy, &QAction::triggered);
    area.console->show();
    // Key clicks only reach the focused widget once the top-level window is active, so the test
    // waits for activation.
    area.parent.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area.parent));
    area.console->setFocus();
    QWidget* focused = QApplication::focusWidget();
    // Focus may land on a child of the console rather than on the console itself, so the key is
    // sent to whatever widget actually holds it.
    QVERIFY(focused && area.console->isAncestorOf(focused));
    QTest::keyClick(focused, static_cast<Qt::Key>(key), Qt::ControlModifier);
    const QString text = QString::fromStdString(test::ConsoleText());
    // The line must appear exactly once, even for Ctrl+C, which the console also treats as a
    // break.
    QCOMPARE(text.count(QStringLiteral("---Ctrl+Break pressed!---")), 1);
    // init reset the console, so after trimming the buffer holds nothing but that line.
    QCOMPARE(text.trimmed(), QStringLiteral("---Ctrl+Break pressed!---"));
    QCOMPARE(copied.count(), 0);
    QVERIFY(!area.console->isHidden());  // nothing ended
}

void ConsoleWindowTest::dragAndHideByTheCaption() {
    Area area;
    area.console->setGeometry(100, 100, 400, 250);
    area.console->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.parent));
    QWidget* caption = test::Child<QWidget>(*area.console, "consoleCaption");
    QCOMPARE(test::Child<QLabel>(*area.console, "lblConsole")->text(), QStringLiteral("Консоль"));
    // The mouse grabs the caption at its centre, so the press is well inside the caption and not
    // on its buttons.
    const QPoint grab(caption->width() / 2, caption->height() / 2);
    QTest::mousePress(caption, Qt::LeftButton, {}, grab);
    QTest::mouseMove(caption, grab + QPoint(50, 30));
    QTest::mouseRelease(caption, Qt::LeftButton, {}, grab + QPoint(50, 30));
    // A drag of (50, 30) from (100, 100) must end at (150, 130).
    QCOMPARE(area.console->pos(), QPoint(150, 130));
    // The size must stay 400 × 250: dragging the caption moves the window but never resizes it.
    QCOMPARE(area.console->size(), QSize(400, 250));
    // The hide button is a child of the console, found by its object name.
    QTest::mouseClick(test::Child<QWidget>(*area.console, "btnConsoleHide"), Qt::LeftButton);
    QVERIFY(area.console->isHidden());
}

void ConsoleWindowTest::screenshot() {
    // The text is printed before the Area is created, so the grab shows a buffer written while no
    // window existed.
    ConsolePrint("GUI CON initialized.\n");
    ConsolePrint("<MyTransfer::Manager.[members]>\n");
    ConsolePrint("txd: A5 A0 06 42 00 30 00 00 10 8B 1C\n");
    ConsolePrintColored("12.03.26 10:00  t=21,4  bat=4,125  20,9  0  0  0\n", ConColorCyan);
    ConsolePrintColored("12.03.26 10:01  t=21,4  P=98  20,9  0  0  0  вкл.\n", ConColorYellow);
    ConsolePrintColored("\nСВЯЗЬ ОТСУТСТВУЕТ! Нет ответа от прибора\n", ConColorRed);
    ConsolePrintColored("Часовой архив: поиск 12.03.26 10:00-14:00\n", ConColorMagenta);
    ConsolePrint("Опрос остановлен\n");
    Area area(QSize(760, 460));
    // A grey, auto-filled parent makes the console's edges stand out in the picture.
    QPalette grey = area.parent.palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    area.parent.setPalette(grey);
    area.parent.setAutoFillBackground(true);
    area.console->setGeometry(20, 20, 700, 400);
    area.console->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area.parent));
    area.console->Refresh();
    // mkpath also succeeds when the directory already exists.
    QVERIFY(QDir().mkpath(test::ScreenshotDir()));
    // The parent is grabbed rather than the console, so the picture shows the console inside its
    // area.
    const QImage img = area.parent.grab().toImage();
    QVERIFY(img.save(QDir(test::ScreenshotDir()).filePath(QStringLiteral("console_window.png"))));
}

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
