// The date-time range dialog: its pickers, Range() and the keys that close it.
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include "dialogs/date_time_dlg.h"
#include "gui/gui_test_util.h"

using test::Child;

// Date-time range dialog tests, each building its own dialog.
class DateTimeDlgTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheRangeItWasGiven() {
        const TDateTime from = EncodeDateTime(2013, 3, 12, 10, 15, 42, 500);
        const TDateTime to = EncodeDateTime(2013, 3, 14, 23, 59, 59, 999);
        TFormDateTimeDlg dlg(from, to);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Введите дату и время"));
        QCOMPARE(Child<QGroupBox>(dlg, "grpFrom")->title(), QStringLiteral("от"));
        QCOMPARE(Child<QGroupBox>(dlg, "grpTo")->title(), QStringLiteral("до"));
        QDateEdit* dFrom = Child<QDateEdit>(dlg, "dateFrom");
        QCOMPARE(dFrom->displayFormat(), QStringLiteral("dd MMMM yyyy"));
        QVERIFY(dFrom->calendarPopup());
        // The date follows the display format dd MMMM yyyy, with the month written as a word.
        QCOMPARE(dFrom->text(), QStringLiteral("12 марта 2013"));
        QCOMPARE(Child<QTimeEdit>(dlg, "timeFrom")->displayFormat(), QStringLiteral("HH:mm"));
        // HH:mm shows no seconds, so the 42 seconds of the given time are not shown.
        QCOMPARE(Child<QTimeEdit>(dlg, "timeFrom")->text(), QStringLiteral("10:15"));
        QCOMPARE(Child<QTimeEdit>(dlg, "timeTo")->text(), QStringLiteral("23:59"));
        QCOMPARE(Child<QPushButton>(dlg, "btnApply")->text(), QStringLiteral("Применить"));
        QCOMPARE(Child<QPushButton>(dlg, "btnCancel")->text(), QStringLiteral("Отмена"));
    }

    void rangeDropsSecondsAndKeepsTheOrder_data() {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        // The given values carry seconds and milliseconds, which Range must drop.
        QTest::newRow("seconds of the given value dropped")
            << QDateTime(QDate(2013, 3, 12), QTime(10, 15, 42, 500))
            << QDateTime(QDate(2013, 3, 12), QTime(11, 0, 59, 999));
        // A "to" earlier than "from" is returned as given, not swapped.
        QTest::newRow("to before from returned unchanged")
            << QDateTime(QDate(2020, 2, 29), QTime(23, 59, 30))
            << QDateTime(QDate(2019, 1, 1), QTime(0, 0, 1));
        // Midnight across the turn of the year, where dropping seconds changes nothing.
        QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 31), QTime(0, 0))
                                  << QDateTime(QDate(2027, 1, 1), QTime(0, 0));
    }
    void rangeDropsSecondsAndKeepsTheOrder() {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        // With whole false the seconds and milliseconds are zeroed, which is the value Range must
        // return, e.g. 10:15:42.500 becomes 10:15:00.000.
        auto enc = [](const QDateTime& d, bool whole) {
            return EncodeDateTime(d.date().year(), d.date().month(), d.date().day(),
                                  d.time().hour(), d.time().minute(), whole ? d.time().second() : 0,
                                  whole ? d.time().msec() : 0);
        };
        TFormDateTimeDlg dlg(enc(from, true), enc(to, true));
        const auto [f, t] = dlg.Range();
        QCOMPARE(f, enc(from, false));
        QCOMPARE(t, enc(to, false));
    }

    // Range reads the pickers as they are now, not the values given to the constructor; the 33
    // seconds set here are dropped.
    void rangeFollowsThePickers() {
        TFormDateTimeDlg dlg(EncodeDateTime(2013, 3, 12, 10, 15),
                             EncodeDateTime(2013, 3, 12, 11, 0));
        Child<QDateEdit>(dlg, "dateTo")->setDate(QDate(2014, 1, 2));
        Child<QTimeEdit>(dlg, "timeTo")->setTime(QTime(7, 5, 33));
        QCOMPARE(dlg.Range().second, EncodeDateTime(2014, 1, 2, 7, 5, 0, 0));
        QCOMPARE(dlg.Range().first, EncodeDateTime(2013, 3, 12, 10, 15, 0, 0));
    }

    void enterInAPickerConfirmsAndCancelRejects() {
        {
            TFormDateTimeDlg dlg(EncodeDateTime(2013, 3, 12, 10, 15),
                                 EncodeDateTime(2013, 3, 12, 11, 0));
            // A zero-delay timer runs only once exec has started its event loop, since exec blocks
            // until the dialog closes.
            QTimer::singleShot(0, &dlg, [&] {
                QTimeEdit* t = Child<QTimeEdit>(dlg, "timeFrom");
                t->setFocus();
                // Return in a picker accepts the whole dialog.
                QTest::keyClick(t, Qt::Key_Return);
            });
            QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        }
        {
            TFormDateTimeDlg dlg(EncodeDateTime(2013, 3, 12, 10, 15),
                                 EncodeDateTime(2013, 3, 12, 11, 0));
            QTimer::singleShot(0, &dlg, [&] {
                // A click on Отмена makes exec return Rejected.
                QTest::mouseClick(Child<QPushButton>(dlg, "btnCancel"), Qt::LeftButton);
            });
            QCOMPARE(dlg.exec(), int(QDialog::Rejected));
        }
    }
};

QTEST_MAIN(DateTimeDlgTest)
#include "date_time_dlg_test.moc"
