// The link settings dialog: its rows, editors and validators, the refusals on "Применить" and
// on leaving the edit field, with the exact texts of the input-error box.
#include <unistd.h>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "dialogs/app_sets_dlg.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "gui/gui_test_util.h"
#include "support/serial_fixture.h"
#include "support/test_support.h"
#include "widgets/control_text.h"
#include "widgets/string_grid.h"

using test::Child;

namespace {

// Eight values that pass every check, one per grid row 1..8, so row r reads kGood[r - 1]; "COM2"
// passes only while a Ports fixture has put COM2 in the ports folder.
const LinkSettingsRows kGood = {"COM2", "9600", "1000", "50", "10", "0", "Нет", "Да"};

// A ports folder where COM2 and COM5 are present (character devices), and the adapters of
// the serial fixture in place of the machine's own.
struct Ports {
    // The members are built in declaration order, so the folder and the device fixture exist
    // before the two variables below take their paths.
    std::string dir = test::MakeTempDir("app-sets-ports");
    test::SerialFixture devices;
    test::ScopedEnv portsDir{"ZELMAR_PORTS_DIR", dir.c_str()};
    test::ScopedEnv deviceRoot{"ZELMAR_DEVICE_ROOT", devices.Root().c_str()};
    Ports() {
        // Both links point at /dev/null, a character device; if one link fails, QVERIFY records
        // the failure and returns, and the second name is never made.
        for (const char* name : {"COM2", "COM5"})
            QVERIFY(::symlink("/dev/null", (dir + "/" + name).c_str()) == 0);
    }
};

// Builds the exact text of the box for a refused value, e.g. Incorrect("-5", "Таймаут ответа")
// gives: Не корректные данные "-5" в поле "Таймаут ответа"!
std::string Incorrect(const std::string& text, const std::string& field) {
    return "Не корректные данные \"" + text + "\" в поле \"" + field + "\"!";
}
// Text of the box for an empty value; it differs from Incorrect in having no quoted text.
std::string Missing(const std::string& field) {
    return "Отсутствуют данные в поле \"" + field + "\"!";
}

// A dialog filled with the given rows and shown on screen, so that focus changes and key clicks
// reach its widgets as they would for a user.
struct Shown {
    TFormAppSetsDlg dlg;
    explicit Shown(const LinkSettingsRows& rows = kGood) {
        dlg.SetValues(rows);
        dlg.show();
        // Focus and F2 below depend on a real window, so the test waits until it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
    }
    QLineEdit* Edit() { return Child<QLineEdit>(dlg, "edValue"); }
    // Opens the cell's editor as a typed F2 does.
    void OpenEditor(int row) {
        // The grid takes the focus first, so that the F2 click goes to it and not to whatever held
        // the focus.
        dlg.Grid()->setFocus();
        // Column 2 holds the values; column 0 holds the captions and column 1 the units.
        dlg.Grid()->SetCurrentCell(2, row);
        QTest::keyClick(dlg.Grid(), Qt::Key_F2);
    }
    // Opens the edit field over the row's value and types text into it.
    QLineEdit* EditWith(int row, const QString& text) {
        OpenEditor(row);
        QLineEdit* ed = Edit();
        // Only a warning here: the caller's own checks report the failure with a clearer message.
        if (!QTest::qWaitFor([ed] { return ed->hasFocus(); }))
            qWarning("the edit field has no focus");
        // setText puts the text in at once, without key presses, so no key handler sees single
        // characters.
        ed->setText(text);
        return ed;
    }
};

}  // namespace

// Settings-dialog tests; a fresh ports folder and device fixture are made before each test and
// dropped after it, while one home directory serves the whole run.
class AppSetsDlgTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ScopedHome> home_;
    std::unique_ptr<Ports> ports_;

private slots:
    // One home for the program: "form1.ini" is opened once per process.
    void initTestCase() { home_ = std::make_unique<test::ScopedHome>("app-sets"); }
    // The home is released only after all tests, since the ini file stays open for the whole
    // process.
    void cleanupTestCase() { home_.reset(); }
    void init() {
        // Each test starts without anything an earlier test stored in the dialog's section.
        Form1Ini().EraseSection("Диалог_настроек");
        ports_ = std::make_unique<Ports>();
    }
    void cleanup() { ports_.reset(); }

    void rowsNotesAndEditors() {
        TFormAppSetsDlg dlg;
        TStringGrid* g = dlg.Grid();
        QCOMPARE(g->RowCount(), 9);
        // 9 rows of 23 pixels plus 100 gives 307.
        QCOMPARE(dlg.height(), 23 * 9 + 100);
        const QStringList captions{"COM-порт",
                                   "Скорость RS-232",
                                   "Таймаут ответа",
                                   "Задержка отправки",
                                   "Длительность ожидания символа приёма",
                                   "Количество повторов запроса",
                                   "Показывать посылки в консоли",
                                   "Показывать содержимое флэш в консоли"};
        // Only the three time rows carry a unit in column 1.
        const QStringList notes{"", "", "мс", "мс", "мс", "", "", ""};
        for (int r = 1; r <= 8; ++r) {
            QCOMPARE(g->Cell(0, r), captions[r - 1]);
            QCOMPARE(g->Cell(1, r), notes[r - 1]);
        }
        // The COMn of the ports folder, then the adapters found, each saying what it is.
        auto* port = Child<QComboBox>(dlg, "cbPort");
        const std::string dev = ports_->devices.Root() + "/dev/";
        // Expected order: the COMn names of the ports folder, then the fixture's adapters; the
        // FTDI adapter is listed by its by-id name, the rest by their path under the fixture root,
        // and each tooltip gives the /dev name, with a description where the fixture has one
        // (ttyUSB1 has none).
        const std::vector<std::pair<std::string, std::string>> items = {
            {"COM2", "/dev/null"},
            {"COM5", "/dev/null"},
            {ports_->devices.FtdiById(),
             std::string("/dev/ttyUSB0 — ") + test::SerialFixture::kFtdiText},
            {dev + "ttyACM0", std::string("/dev/ttyACM0 — ") + test::SerialFixture::kArduinoText},
            {dev + "ttyUSB1", "/dev/ttyUSB1"},
            {dev + "ttyS0", std::string("/dev/ttyS0 — ") + test::SerialFixture::kUartText},
        };
        // The count is checked first, so that no port of the machine itself can slip into the
        // list.
        QCOMPARE(port->count(), int(items.size()));
        for (int i = 0; i < port->count(); ++i) {
            QCOMPARE(port->itemText(i).toStdString(), items[i].first);
            QCOMPARE(port->itemData(i, Qt::ToolTipRole).toString().toStdString(), items[i].second);
        }
        // Not editable, so only a listed port can be picked in the editor.
        QVERIFY(!port->isEditable());
        auto* rate = Child<QComboBox>(dlg, "cbBaudRate");
        QStringList rates;
        for (int i = 0; i < rate->count(); ++i) rates << rate->itemText(i);
        QCOMPARE(rates, (QStringList{"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                     "19200", "38400", "56000", "57600", "115200"}));
        QCOMPARE(rate->maxVisibleItems(), 100);
        auto* yesNo = Child<QComboBox>(dlg, "cbYesNo");
        QCOMPARE(yesNo->count(), 2);
        QCOMPARE(yesNo->itemText(0), QStringLiteral("Да"));
        QCOMPARE(yesNo->itemText(1), QStringLiteral("Нет"));

        // A round trip: what SetValues puts in, Values returns unchanged.
        dlg.SetValues(kGood);
        QCOMPARE(dlg.Values(), kGood);
    }

    // An adapter chosen in the list is kept by its stable by-id name.
    void anAdapterChosenIsKeptByItsStableName() {
        // Catches every message box, so a refusal shows up as a record instead of a modal window.
        test::BoxRecorder boxes;
        Shown s;
        s.OpenEditor(TFormAppSetsDlg::RowPort);
        auto* port = Child<QComboBox>(s.dlg, "cbPort");
        // QTRY_VERIFY waits, because the focus reaches the combo box through queued events.
        QTRY_VERIFY(port->hasFocus());
        const QString byId = QString::fromStdString(ports_->devices.FtdiById());
        port->setCurrentIndex(port->findText(byId));
        // Return closes the combo editor and writes its text into the row's cell.
        QTest::keyClick(port, Qt::Key_Return);
        QVERIFY(!port->isVisible());
        QCOMPARE(s.dlg.Value(TFormAppSetsDlg::RowPort), byId.toStdString());
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
        // The by-id name passes the port check because the fixture provides that device.
        QVERIFY(boxes.Boxes().empty());
        QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
        QCOMPARE(s.dlg.Values()[0], byId.toStdString());
    }

    // Rows 4 and 5 are left out; they use the same edValue field as rows 3 and 6.
    void eachRowOpensItsEditor_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("editor");
        QTest::newRow("port") << 1 << "cbPort";
        QTest::newRow("rate") << 2 << "cbBaudRate";
        QTest::newRow("timeout") << 3 << "edValue";
        QTest::newRow("retries") << 6 << "edValue";
        QTest::newRow("trace") << 7 << "cbYesNo";
        QTest::newRow("flash") << 8 << "cbYesNo";
    }
    void eachRowOpensItsEditor() {
        QFETCH(int, row);
        QFETCH(QString, editor);
        Shown s;
        s.OpenEditor(row);
        auto* w = s.dlg.findChild<QWidget*>(editor);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QTRY_VERIFY(w->hasFocus());
        // The editor opens with the text already in the cell, here the matching kGood value.
        QCOMPARE(GetControlText(w), QString::fromStdString(kGood[row - 1]));
    }

    void applyRefusesWithTheRowsMessage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        auto add = [](const char* tag, int row, const std::string& text, const std::string& msg) {
            QTest::newRow(tag) << row << QString::fromStdString(text)
                               << QString::fromStdString(msg);
        };
        add("negative timeout", 3, "-5", Incorrect("-5", "Таймаут ответа"));
        add("empty delay", 4, "", Missing("Задержка отправки"));
        // COM9 is not in the ports folder, so the name is refused even though it has the COMn
        // form.
        add("absent port", 1, "COM9", Incorrect("COM9", "COM-порт"));
        add("unplugged adapter", 1, "/dev/serial/by-id/usb-gone",
            Incorrect("/dev/serial/by-id/usb-gone", "COM-порт"));
        // Port names are compared with their case kept, so "com2" does not match COM2.
        add("port in lower case", 1, "com2", Incorrect("com2", "COM-порт"));
        add("rate not a number", 2, "9600 бод", Incorrect("9600 бод", "Скорость RS-232"));
        // On "Применить" a trailing blank is refused, while the edit field trims its text (see the
        // " 250 " case below).
        add("trailing blank", 6, "3 ", Incorrect("3 ", "Количество повторов запроса"));
        // 4294967296 is 2^32, one more than the largest 32-bit unsigned value.
        add("beyond 32 bits", 5, "4294967296",
            Incorrect("4294967296", "Длительность ожидания символа приёма"));
    }
    void applyRefusesWithTheRowsMessage() {
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QString, message);
        test::BoxRecorder boxes;
        Shown s;
        // SetValue writes the cell directly, with no editor, so only the check on "Применить" can
        // catch the text.
        s.dlg.SetValue(row, text.toStdString());
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
        // Exactly one box: the first failing row stops the check.
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].text), message);
        QCOMPARE(QString::fromStdString(boxes.Boxes()[0].caption),
                 QStringLiteral("Некорректный ввод!"));
        QCOMPARE(boxes.Boxes()[0].type, unsigned(MB_ICONERROR));
        QVERIFY(s.dlg.isVisible());
        // The dialog stays open, and its result keeps the Rejected value it has before any close.
        QCOMPARE(s.dlg.result(), int(QDialog::Rejected));

        // Mended, it closes with OK.
        boxes.Clear();
        // With the row restored, all eight rows pass and the same click accepts.
        s.dlg.SetValue(row, kGood[row - 1]);
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
        QVERIFY(boxes.Boxes().empty());
        QVERIFY(!s.dlg.isVisible());
        QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
    }

    // Rows 1, 3 and 6 are all bad, but each click reports only the lowest failing row.
    void validatorsRunInAscendingRowOrder() {
        test::BoxRecorder boxes;
        LinkSettingsRows rows = kGood;
        // The vector index is the row number minus one.
        rows[5] = "x";   // row 6
        rows[2] = "-1";  // row 3
        rows[0] = "";    // row 1
        Shown s(rows);
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        // An empty port gives the Missing text, not Incorrect.
        QCOMPARE(boxes.Boxes()[0].text, Missing("COM-порт"));
        s.dlg.SetValue(1, "COM5");
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
        QCOMPARE(boxes.Boxes().size(), size_t(2));
        // After row 1 is fixed, row 3 is reported before row 6.
        QCOMPARE(boxes.Boxes()[1].text, Incorrect("-1", "Таймаут ответа"));
    }

    // Rows 7 and 8 take any text, even an empty one, while Cancel and Esc close the dialog without
    // checking anything.
    void flagsAcceptAnyTextAndCancelTestsNothing() {
        test::BoxRecorder boxes;
        LinkSettingsRows rows = kGood;
        rows[6] = "может быть";
        rows[7] = "";
        {
            Shown s(rows);
            QTest::mouseClick(Child<QPushButton>(s.dlg, "btnApply"), Qt::LeftButton);
            QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
        }
        // -5 in row 3 would make "Применить" refuse; the two blocks below show that Cancel and Esc
        // never test it.
        rows[2] = "-5";
        {
            Shown s(rows);
            QTest::mouseClick(Child<QPushButton>(s.dlg, "btnCancel"), Qt::LeftButton);
            QCOMPARE(s.dlg.result(), int(QDialog::Rejected));
            QVERIFY(!s.dlg.isVisible());
        }
        {
            Shown s(rows);
            QTest::keyClick(&s.dlg, Qt::Key_Escape);
            QVERIFY(!s.dlg.isVisible());
        }
        QVERIFY(boxes.Boxes().empty());
    }

    void leavingTheEditFieldWithARefusedTextKeepsItOpen() {
        test::BoxRecorder boxes;
        Shown s;
        QLineEdit* ed = s.EditWith(3, QStringLiteral("-1"));
        // Return moves the focus from the edit field to the grid; that is leaving the field, and
        // leaving runs the row's check.
        QTest::keyClick(ed, Qt::Key_Return);  // Enter gives the focus to the grid: leaving
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].text, Incorrect("-1", "Таймаут ответа"));
        QVERIFY(ed->isVisible());
        // After the box the focus comes back to the field so the user can correct the text.
        QTRY_VERIFY(ed->hasFocus());
        QVERIFY(s.dlg.isVisible());

        // A good text leaves quietly and lands in the cell, trimmed.
        ed->setText(QStringLiteral(" 250 "));
        QTest::keyClick(ed, Qt::Key_Return);
        // Still one box: the good text raised no new one.
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QVERIFY(!ed->isVisible());
        QCOMPARE(s.dlg.Value(3), std::string("250"));
    }

    // Cancel drops a refused text still in the edit field, and the cell keeps its value, "1000".
    void cancelWithARefusedTextInTheEditFieldClosesQuietly() {
        test::BoxRecorder boxes;
        Shown s;
        s.EditWith(3, QStringLiteral("-1"));
        QTest::mouseClick(Child<QPushButton>(s.dlg, "btnCancel"), Qt::LeftButton);
        QVERIFY(boxes.Boxes().empty());
        QCOMPARE(s.dlg.result(), int(QDialog::Rejected));
        QVERIFY(!s.dlg.isVisible());
        QCOMPARE(s.dlg.Value(3), kGood[2]);
    }

    // A box that pulls the focus away and gives it back must not make the dialog run its leaving
    // check, and so show the box, a second time.
    void aBoxThatTakesTheFocusShowsOnce() {
        // A box that behaves like a real one: it takes the focus into a window of its own.
        QWidget boxWindow;
        auto* boxEdit = new QLineEdit(&boxWindow);
        std::vector<std::string> texts;
        bool focusTaken = true;
        // The previous hook is kept so it can be put back after the test.
        MessageBoxHook prev =
            SetMessageBoxHook([&](void*, const std::string& text, const std::string&, unsigned) {
                texts.push_back(text);
                boxWindow.show();
                boxWindow.activateWindow();
                boxEdit->setFocus();
                QApplication::processEvents();
                // Stays true only if the box field held the focus on every call.
                focusTaken = focusTaken && QApplication::focusWidget() == boxEdit;
                boxWindow.hide();
                // The hook stands in for the box and answers as if OK were pressed.
                return IDOK;
            });
        {
            Shown s;
            QLineEdit* ed = s.EditWith(4, QStringLiteral("abc"));
            // Moving the focus to the grid leaves the edit field and raises the one box.
            s.dlg.Grid()->setFocus();  // the user clicks elsewhere in the window
            QApplication::processEvents();
            // Bringing the dialog back to the front returns the focus to it; that must not count
            // as another leave.
            s.dlg.activateWindow();
            QApplication::processEvents();
            QCOMPARE(texts.size(), size_t(1));
            QVERIFY(focusTaken);
            QCOMPARE(texts[0], Incorrect("abc", "Задержка отправки"));
            QVERIFY(ed->isVisible());
        }
        // Put back only after the dialog of the inner block has been destroyed.
        SetMessageBoxHook(prev);
    }

    void escInTheEditorRestoresTheCell() {
        test::BoxRecorder boxes;
        Shown s;
        QLineEdit* ed = s.EditWith(5, QStringLiteral("-99"));
        QTest::keyClick(ed, Qt::Key_Escape);
        // Esc drops the typed "-99" and puts back the cell's "10".
        QCOMPARE(s.dlg.Value(5), kGood[4]);
        QVERIFY(!ed->isVisible());
        QVERIFY(s.dlg.isVisible());  // Esc ended the edit, not the dialog
        QVERIFY(boxes.Boxes().empty());
    }
};

// QTEST_MAIN builds the application object that the dialogs need and runs every private slot as a
// test.
QTEST_MAIN(AppSetsDlgTest)
#include "app_sets_dlg_test.moc"
