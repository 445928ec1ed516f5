/*
 * Drives a shown TFrameGraph the way a user would, through its controls, menu actions, mouse and
 * key events and the UserPrompts hooks. It then checks the chart's data, captions and drawn
 * pixels, and the ini, CSV, PNG and colour files the frame writes. MakeFrame builds and shows each
 * frame, FillDay and CrosshairFrame give it known data, MouseEvent sends raw mouse events, OnModal
 * answers modal dialogs from a polling timer, and KeysInOrder reads the key order of an ini file.
 * The scoped home directory keeps every written file out of the real one, and some functions save
 * screenshots into the folder named by an environment variable.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "dialogs/grph_sets_dlg.h"
#include "frame/date_time.h"
#include "frame/format_float.h"
#include "frame/ini_file.h"
#include "frame/text_utils.h"
#include "graph/axis_labels.h"
#include "graph/custom_colours.h"
#include "graph/drop_down_panel.h"
#include "graph/frame_graph.h"
#include "graph/graph_chart.h"
#include "graph/graph_series.h"
#include "support/test_support.h"

namespace {

// The chart widget that receives the mouse (the drawing surface inside GraphChart).
QWidget* Surface(TFrameGraph& f) {
    // QList::value(0) yields nullptr when the chart has no child widgets; the first child found is
    // taken as the surface that gets the mouse.
    return f.Chart()->findChildren<QWidget*>().value(0);
}

std::unique_ptr<TFrameGraph> MakeFrame(const std::vector<std::string>& titles) {
    // Series are added before the frame is shown, and the fixed 1100 × 640 size keeps plot pixels
    // comparable between runs. A frame that never gets exposed yields nullptr, which callers check
    // with QVERIFY(f). ReplotNow draws at once, so PlotArea and PixelOf are valid straight away.
    auto f = std::make_unique<TFrameGraph>();
    for (const std::string& t : titles) f->AddSeries(t);
    f->resize(1100, 640);
    f->show();
    if (!QTest::qWaitForWindowExposed(f.get())) return nullptr;
    f->ReplotNow();
    return f;
}

// A day of minute data from 01.03.2024 for series i.
void FillDay(TFrameGraph& f, int points = 1440) {
    // k / 1440 is minute k as a fraction of a day. Series i swings ±3 around 20 + 5i with 1 + i
    // cycles a day, so series 1 reads 22 … 28 and series 2 27 … 33.
    const TDateTime start = EncodeDateTime(2024, 3, 1, 0, 0);
    for (int i = 0; i < f.SeriesCount(); ++i) {
        GraphSeries* s = f.Series(i);
        for (int k = 0; k < points; ++k) {
            const double t = k / 1440.0;
            s->AddXY(start + t, 20 + 5 * i + 3 * std::sin(2 * M_PI * (t * (1 + i) + 0.1 * i)));
        }
    }
}

// One red series of eleven points 2 h 24 min apart, alternating 3.5 and 1.25, the whole of it
// in view; the crosshair on.
std::unique_ptr<TFrameGraph> CrosshairFrame() {
    // 0x0000FF is drawn as red in the pixel checks below, so colours here are in blue-green-red
    // byte order. The k % 2 test gives 3.5 at even k and 1.25 at odd k, and the X step of 0.1 day
    // is 2 h 24 min.
    auto f = MakeFrame({"a"});
    if (!f) return f;
    GraphSeries* s = f->Series(0);
    s->SetColour(0x0000FF);
    for (int k = 0; k <= 10; ++k) s->AddXY(45000 + k / 10.0, k % 2 ? 1.25 : 3.5);
    f->Chart()->SetDateTimeFormat("hh:nn:ss");
    // 0.1 day of empty axis on each side, so the left edge of the plot lies before the first
    // point.
    f->Chart()->Data().bottom.SetMinMax(44999.9, 45001.1);
    f->Chart()->Data().left.SetMinMax(0, 10);
    // Ticks the crosshair box, which starts unticked.
    f->cbCrossHair->click();
    f->ReplotNow();
    return f;
}

void MouseEvent(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    // Unlike the QTest helpers, the event carries an explicit set of held buttons, so a move
    // during a drag can be sent directly.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The keys of an ini file in the order they stand, as "section/key".
QStringList KeysInOrder(const std::string& path) {
    // The file is read line by line instead of through IniFile, since the order of the keys in the
    // file is what gets checked. A trailing '\r' is dropped for CRLF files, a line starting with
    // '[' sets the section, and any other line with '=' yields "section/key".
    std::ifstream in(path);
    QStringList keys;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[') {
            section = line.substr(1, line.size() - 2);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            keys << QString::fromStdString(section + "/" + line.substr(0, eq));
        }
    }
    return keys;
}

// Runs f on the next modal dialog of type D once it is open.
template <class D>
void OnModal(std::function<void(D*)> f) {
    // The dialog's exec() blocks the code that opened it, so the answer comes from a timer polling
    // every 10 ms; the timer must be started before the action that opens the dialog. The callback
    // runs inside the dialog's own event loop, so accepting or rejecting there returns control to
    // the caller, and the timer stops and deletes itself at the first match.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            f(d);
        }
    });
    timer->start();
}

}  // namespace

class FrameGraphTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedHome> home_;

private slots:
    void initTestCase() {
        // The scoped home keeps the ini, colour and CSV files written here out of the user's home;
        // the screenshot folder is created up front for the grab().save() calls.
        home_ = std::make_unique<test::ScopedHome>("graph_frame");
        QDir().mkpath(qEnvironmentVariable("ZELMAR_SCREENSHOTS"));
    }
    void cleanupTestCase() { home_.reset(); }

    void namesLayoutAndSeriesColours() {
        // Written before the frame is built, so series 1 takes this colour from "graph.ini"; the
        // key is deleted at the end so that later frames fall back to the chart's own colours.
        GraphIni().WriteInteger("colors", "1", 0x00FF00);
        auto f = MakeFrame({"Tемпература", "Батарея", "Канал 1"});
        QVERIFY(f);
        QVERIFY(f->objectName().startsWith("FrameGraph"));
        // Each child is looked up by object name, and the failure message names the one that is
        // missing.
        for (const char* name : {"ScrollBox1",
                                 "Splitter1",
                                 "chrt_",
                                 "clbSeriesList",
                                 "grpBxX",
                                 "grpBxY",
                                 "grpBxYRight",
                                 "panelGraphView",
                                 "edXMin",
                                 "edXMax",
                                 "edYMin",
                                 "edYMax",
                                 "edYMinRight",
                                 "edYMaxRight",
                                 "cbAutoXMin",
                                 "cbAutoXMax",
                                 "cbAutoYMin",
                                 "cbAutoYMax",
                                 "cbAutoYMinRight",
                                 "cbAutoYMaxRight",
                                 "cbAutoLimitY",
                                 "cbNoZoom",
                                 "cbShowPoints",
                                 "cbCrossHair",
                                 "cbShowLegend",
                                 "Button1",
                                 "Button2",
                                 "Button3",
                                 "Button4",
                                 "Button5",
                                 "Button6",
                                 "Button7",
                                 "popupMenuGraph",
                                 "menuSeries",
                                 "PopupMenu2",
                                 "FrameDropDownPanel_clbSeriesList",
                                 "FrameDropDownPanel_grpBxX",
                                 "FrameDropDownPanel_grpBxY",
                                 "FrameDropDownPanel_grpBxYRight",
                                 "FrameDropDownPanel_panelGraphView"})
            QVERIFY2(f->findChild<QObject*>(name), name);
        // These names must belong to QAction objects, not merely to some QObject.
        for (const char* name : {"N1", "N2", "N8", "N9", "menuVertAxis", "N7", "MenuItem5",
                                 "MenuItem7", "N3", "X1", "Y1"})
            QVERIFY2(f->findChild<QAction*>(name), name);
        QCOMPARE(f->Button4->text(), QString("Считать"));
        QCOMPARE(f->cbAutoLimitY->text(), QString("Автоматическая развёртка"));
        QCOMPARE(f->panelView->Caption(), QString("Вид"));
        QCOMPARE(f->MenuItem7->text(), QString("Настройка..."));

        // Colours from "graph.ini" [colors] by index, else the chart's own.
        QCOMPARE(f->Series(1)->Colour(), 0x00FF00u);
        QVERIFY(f->Series(0)->Colour() != f->Series(2)->Colour());
        QCOMPARE(f->clbSeriesList->count(), 3);
        QCOMPARE(f->clbSeriesList->item(1)->text(), QString("Батарея"));
        QCOMPARE(f->clbSeriesList->item(1)->checkState(), Qt::Checked);
        QCOMPARE(f->clbSeriesList->item(1)->foreground().color(), QColor(0, 0xFF, 0));
        // The list is three rows of 20 pixels plus 10, and the panel content adds 40 around it.
        QCOMPARE(f->clbSeriesList->height(), 3 * 20 + 10);
        QCOMPARE(f->panelSeries->ContentHeight(), 3 * 20 + 40);

        // Unticking an item hides the series.
        f->clbSeriesList->item(2)->setCheckState(Qt::Unchecked);
        // The list's check state drives the series' Active flag.
        QVERIFY(!f->Series(2)->Active());
        GraphIni().DeleteKey("colors", "1");
    }

    // Collapsed, a panel is 40 high; expanded, it is 105 + 55 = 160. Clicks on the header, the
    // caption label or either picture all toggle it.
    void dropDownPanelsToggleAndLightUp() {
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        TFrameDropDownPanel* p = f->panelX;
        QVERIFY(!p->Expanded());
        QCOMPARE(p->height(), 40);
        QTest::mouseClick(p->Header(), Qt::LeftButton, {}, QPoint(150, 10));
        QVERIFY(p->Expanded());
        QCOMPARE(p->height(), 105 + 55);
        QTest::mouseClick(p->CaptionLabel(), Qt::LeftButton);
        QVERIFY(!p->Expanded());
        QTest::mouseClick(p->CollapsedPicture(), Qt::LeftButton);
        QVERIFY(p->Expanded());
        QVERIFY(p->ExpandedPicture()->isVisible() && !p->CollapsedPicture()->isVisible());

        // Enter lights the header and underlines the caption in blue; Leave restores the normal
        // colour and a black, plain caption.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(p->Header(), &enter);
        QCOMPARE(p->Header()->palette().color(QPalette::Window), QColor(0xE6, 0xE4, 0xE9));
        QVERIFY(p->CaptionLabel()->font().underline());
        QCOMPARE(p->CaptionLabel()->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(p->Header(), &leave);
        QCOMPARE(p->Header()->palette().color(QPalette::Window), p->NormalColour());
        QVERIFY(!p->CaptionLabel()->font().underline());
        QCOMPARE(p->CaptionLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));

        // The caption of "График" opens the chart menu instead of toggling.
        QString opened;
        // The zero-delay timer fires once the popup's own loop is running. It records the popup's
        // name and closes it, which lets mousePress return.
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = popup->objectName();
                popup->close();
            }
        });
        QTest::mousePress(f->panelSeries->CaptionLabel(), Qt::LeftButton);
        QCOMPARE(opened, QString("PopupMenu2"));
        // The press on this caption opened the menu but left the panel collapsed.
        QVERIFY(!f->panelSeries->Expanded());
    }

    // Both series span 0 … 100 with the fit on, so the left axis starts at -10 … 110. "150" lies
    // above 110 as a minimum, and "-0,2e2" is -20, below -10 as a maximum, so both are refused;
    // "250" as a maximum is accepted.
    void yEditorTakesCommaOrPoint_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << "edYMin"
                               << "1,5" << true << 1.5;
        QTest::newRow("point") << "edYMin"
                               << "1.5" << true << 1.5;
        QTest::newRow("letters") << "edYMin"
                                 << "abc" << false << 0.0;
        QTest::newRow("above the maximum") << "edYMin"
                                           << "150" << false << 0.0;
        QTest::newRow("below the minimum") << "edYMax"
                                           << "-0,2e2" << false << 0.0;
        QTest::newRow("maximum ok") << "edYMax"
                                    << "250" << true << 250.0;
        QTest::newRow("right minimum") << "edYMinRight"
                                       << "2,5" << true << 2.5;
    }
    void yEditorTakesCommaOrPoint() {
        QFETCH(QString, editor);
        QFETCH(QString, text);
        QFETCH(bool, applied);
        QFETCH(double, value);
        auto f = MakeFrame({"a", "b"});
        QVERIFY(f);
        f->Series(0)->AddXY(45000, 0);
        f->Series(0)->AddXY(45001, 100);
        f->Series(1)->SetVertAxis(GraphSeries::kRightAxis);
        f->Series(1)->AddXY(45000, 0);
        f->Series(1)->AddXY(45001, 100);
        f->cbAutoLimitY->setChecked(true);
        f->ReplotNow();
        const ChartData& d = f->Chart()->Data();
        // A copy of the three axes taken before any typing; d is a live reference and changes with
        // the editor.
        const ChartData before{{}, d.bottom, d.left, d.right, {}};
        QCOMPARE(before.left.min, -10.0);  // fitted by "Автоматическая развёртка"
        auto* e = f->findChild<QLineEdit*>(editor);
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        e->setFocus();
        QVERIFY(e->hasFocus());
        {
            // Clearing with the editor's signals blocked keeps the empty text from reaching the
            // frame as a limit.
            const QSignalBlocker block(e);
            e->clear();
        }
        // Typed key by key where every step is a valid limit, else set at once (typing
        // "150" would set 1 and 15 on the way).
        if (applied)
            QTest::keyClicks(e, text);
        else
            e->setText(text);
        QCOMPARE(e->text(), text);
        // The axis and the limit the row targets are taken from the editor's object name.
        const bool right = editor.endsWith("Right");
        const ChartAxis& axis = right ? d.right : d.left;
        const bool isMax = editor.contains("Max");
        if (applied) {
            QCOMPARE(isMax ? axis.max : axis.min, value);
            QVERIFY(!(isMax ? axis.autoMax : axis.autoMin));
        } else {
            const ChartAxis& was = right ? before.right : before.left;
            QCOMPARE(axis.min, was.min);
            QCOMPARE(axis.max, was.max);
        }
        // A parsed text unticks "Автоматическая развёртка" (the right axis' own "Авто" box
        // for the right-axis editors).
        double parsed = 0;
        // For left-axis editors, a number that parses unticks the fit even when it is refused,
        // while text that does not parse leaves it ticked. Right-axis editors leave it ticked and
        // untick the right axis' own "Авто" box instead.
        const bool parses = TryStrToFloatAnyComma(text.toStdString(), parsed);
        QCOMPARE(f->cbAutoLimitY->isChecked(), right || !parses);
        if (right) QVERIFY(!f->cbAutoYMinRight->isChecked());
        // The redraw leaves the typed text alone while it means the axis' value or does not
        // parse yet; a refused number shows the axis' value again.
        f->ReplotNow();
        // After a redraw a refused number is replaced by the axis' value, while accepted text and
        // text that does not parse stay as typed.
        if (applied || !parses)
            QCOMPARE(e->text(), text);
        else
            QVERIFY(e->text() != text);
    }

    // Series 0 spans 20 … 30 and series 1 spans 4 … 4.1.
    void automaticFitOnTheCurrentSeriesOwnAxis() {
        auto f = MakeFrame({"Канал", "Батарея"});
        QVERIFY(f);
        for (int k = 0; k <= 10; ++k) {
            f->Series(0)->AddXY(45000 + k, 20 + k);         // 20 … 30 on the left axis
            f->Series(1)->AddXY(45000 + k, 4 + k / 100.0);  // 4 … 4.1 on the right axis
        }
        f->Series(1)->SetVertAxis(GraphSeries::kRightAxis);
        ChartData& d = f->Chart()->Data();
        d.left.SetMinMax(0, 50);
        f->cbAutoLimitY->click();
        f->ReplotNow();
        QCOMPARE(d.left.min, 19.0);  // the first active series: 20 … 30 with 10 % margins
        QCOMPARE(d.left.max, 31.0);

        // With "Батарея" selected its own axis is fitted; the left axis stays.
        f->clbSeriesList->setCurrentRow(1);
        f->ReplotNow();
        QCOMPARE(d.left.min, 19.0);
        // Series 1 spans 0.1, so 10 % margins give 3.99 … 4.11, compared with a tolerance because
        // these sums are not exact in binary.
        QVERIFY(std::fabs(d.right.min - 3.99) < 1e-9 && std::fabs(d.right.max - 4.11) < 1e-9);
        // Typing a limit of that axis ends the automatic fit, so the limit stays.
        f->edYMaxRight->setText("5");
        // Here the current series is on the right axis, so its editor unticks the fit, unlike the
        // right-axis rows of yEditorTakesCommaOrPoint.
        QVERIFY(!f->cbAutoLimitY->isChecked());
        f->ReplotNow();
        QCOMPARE(d.right.max, 5.0);
    }

    void xEditorArrowsWheelAndRangeDialog() {
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        f->Series(0)->AddXY(45000, 1);
        f->Series(0)->AddXY(45001, 11);
        f->SetTimeRange(45000, 45001);
        f->ReplotNow();
        const ChartData& d = f->Chart()->Data();
        const QString before = f->edXMax->text();
        // Up moves the maximum by 1 % of the span 1, to 45001.01. Down then moves the minimum by 1
        // % of the new span 1.01, to 45000 - 0.0101, and both editors show the new limits.
        QTest::keyClick(f->edXMax, Qt::Key_Up);
        QCOMPARE(d.bottom.max, 45001.01);
        QTest::keyClick(f->edXMin, Qt::Key_Down);
        QCOMPARE(d.bottom.min, 45000 - 0.0101);
        QCOMPARE(f->edXMin->text().toStdString(),
                 EditorDateTimeText(f->Chart()->DateTimeFormat(), d.bottom.min));
        QVERIFY(f->edXMax->text() != before);

        // Any other key asks for the range with the present limits; the key goes nowhere.
        TDateTime askedFrom = 0, askedTo = 0;
        // The hook gets the present limits through its references, writes the new range into them
        // and returns true to accept it.
        f->UserPrompts().askRange = [&](TDateTime& from, TDateTime& to) {
            askedFrom = from;
            askedTo = to;
            from = 45100;
            to = 45102;
            return true;
        };
        const QString text = f->edXMin->text();
        QTest::keyClick(f->edXMin, Qt::Key_A);
        QCOMPARE(askedFrom, 45000 - 0.0101);
        QCOMPARE(askedTo, 45001.01);
        QCOMPARE(d.bottom.min, 45100.0);
        QCOMPARE(d.bottom.max, 45102.0);
        // The typed letter never reaches the editor, which shows the new minimum instead.
        QVERIFY(f->edXMin->text() != text + "a");
        QCOMPARE(f->edXMin->text().toStdString(),
                 EditorDateTimeText(f->Chart()->DateTimeFormat(), 45100));
        // Cancelled: nothing changes.
        f->UserPrompts().askRange = [](TDateTime&, TDateTime&) { return false; };
        // Returning false leaves the range as it was.
        QTest::keyClick(f->edXMax, Qt::Key_5);
        QCOMPARE(d.bottom.max, 45102.0);

        // The wheel steps the editor's own limit.
        const double max = d.left.max, min = d.left.min;
        // One notch up (angle delta 120) on edYMax raises the left maximum by 1 % of the span and
        // makes it non-automatic.
        QWheelEvent up(QPointF(5, 5), f->edYMax->mapToGlobal(QPointF(5, 5)), QPoint(),
                       QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f->edYMax, &up);
        QCOMPARE(d.left.max, max + (max - min) * 0.01);
        QVERIFY(!d.left.autoMax);
    }

    void timeButtonsAndZoomByMouse() {
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        // 100 points a minute apart; SetTimeRange fixes 45000 … 45004, so a quarter is 1 day.
        FillDay(*f, 100);
        f->SetTimeRange(45000, 45004);
        f->ReplotNow();
        // "<<" moves back three quarters, to 44997 … 45001; "+" then pulls each end in by a
        // quarter of that span, to 44998 … 45000.
        QTest::mouseClick(f->Button3, Qt::LeftButton);  // "<<"
        QCOMPARE(f->Chart()->Data().bottom.min, 44997.0);
        QCOMPARE(f->Chart()->Data().bottom.max, 45001.0);
        QTest::mouseClick(f->Button7, Qt::LeftButton);  // "+"
        QCOMPARE(f->Chart()->Data().bottom.min, 44998.0);
        QCOMPARE(f->Chart()->Data().bottom.max, 45000.0);

        // Dragging a rectangle zooms into it; dragging backwards undoes the zoom.
        f->ResetZoom();
        f->ReplotNow();
        const ChartData& d = f->Chart()->Data();
        const ChartAxis bottom = d.bottom;
        QWidget* s = Surface(*f);
        const QRect area = f->Chart()->PlotArea();
        // a and b are a quarter and a half of the way into the plot, so the drag from a to b goes
        // right and down.
        const QPoint a = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        const QPoint b = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
        MouseEvent(s, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        MouseEvent(s, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        MouseEvent(s, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
        QVERIFY(f->Chart()->Zoomed());
        QVERIFY(d.bottom.min > bottom.min && d.bottom.max < bottom.max);
        f->ReplotNow();
        // After a zoom the redraw unticks "Исходный размер"; after the backward drag restores the
        // range, the redraw ticks it again.
        QVERIFY(!f->cbNoZoom->isChecked());
        MouseEvent(s, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
        MouseEvent(s, QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!f->Chart()->Zoomed());
        QCOMPARE(d.bottom.min, bottom.min);
        f->ReplotNow();
        QVERIFY(f->cbNoZoom->isChecked());

        // Dragging with the right button scrolls.
        MouseEvent(s, QEvent::MouseButtonPress, b, Qt::RightButton, Qt::RightButton);
        // A right-button drag by a tenth of the plot width to the right moves the range a tenth of
        // its span earlier; the check below allows 1 % of the span for pixel rounding.
        MouseEvent(s, QEvent::MouseMove, b + QPoint(area.width() / 10, 0), Qt::NoButton,
                   Qt::RightButton);
        MouseEvent(s, QEvent::MouseButtonRelease, b + QPoint(area.width() / 10, 0), Qt::RightButton,
                   Qt::NoButton);
        const double span = bottom.max - bottom.min;
        QVERIFY(std::fabs((bottom.min - d.bottom.min) - span / 10) < span * 0.01);

        // "Исходный размер" gives the automatic axes back and unticks the automatic fit.
        f->ReplotNow();
        QVERIFY(!f->cbNoZoom->isChecked());
        f->cbAutoLimitY->setChecked(true);
        // The fit is ticked first so that the click can be seen to untick it; the same click makes
        // the bottom and left axes automatic.
        f->cbNoZoom->click();
        QVERIFY(d.bottom.Automatic() && d.left.Automatic());
        QVERIFY(!f->cbAutoLimitY->isChecked());
    }

    void settingsRoundTripEveryKeyInOrder() {
        // Everything set in this block is saved by SaveSettings before the frame is destroyed at
        // the block's end.
        const std::string path = home_->Dir() + "/график1.ini";
        {
            auto f = MakeFrame({"Tемпература", "Батарея", "Канал 1"});
            QVERIFY(f);
            FillDay(*f, 60);
            f->Series(1)->SetVertAxis(GraphSeries::kRightAxis);
            f->Series(2)->SetActive(false);
            f->Series(0)->SetPenWidth(3);
            f->Series(2)->SetColour(0x123456);
            f->Chart()->SetLeftTitle("°C");
            f->Chart()->SetRightTitle("В");
            f->Chart()->SetLeftFormat("#0.0");
            f->Chart()->SetDateTimeFormat("d mmm h:n");
            f->cbShowPoints->click();
            f->cbShowLegend->click();
            f->cbCrossHair->click();
            f->cbThresholds->click();
            f->cbEvents->click();
            f->SetTimeRange(EncodeDateTime(2024, 3, 1, 0, 10), EncodeDateTime(2024, 3, 1, 0, 50));
            f->Chart()->Data().right.SetMinMax(10, 30);
            f->Splitter1->setSizes({320, 780});
            f->ReplotNow();
            f->SaveSettings(path);
        }
        // Expected order: the "main" keys for the column width, axis titles and formats; then each
        // editor followed by its "Авто" box, and the view boxes; then the trailing limit keys;
        // then one section per series.
        QStringList expected = {"main/ScrollBox1Width", "main/правая",    "main/левая",
                                "main/y1_format",       "main/y2_format", "main/dateTime_format"};
        for (const char* k :
             {"edYMin", "cbAutoYMin", "edYMax", "cbAutoYMax", "edXMin", "cbAutoXMin", "edXMax",
              "cbAutoXMax", "edYMinRight", "cbAutoYMinRight", "edYMaxRight", "cbAutoYMaxRight",
              "cbAutoLimitY", "cbNoZoom", "cbShowPoints", "cbCrossHair", "cbShowLegend",
              "cbThresholds", "cbEvents"})
            expected << QString("main/") + k;
        // New sections go to the end of the file; the trailing "main" keys stay in "main".
        QStringList trailing = {"main/XMin", "main/XMax",      "main/YMin",
                                "main/YMax", "main/YMinRight", "main/YMaxRight"};
        expected << trailing;
        // Three series with six keys each, in sections numbered from 0.
        for (int j = 0; j < 3; ++j)
            for (const char* k :
                 {"цвет", "наименование", "актив", "VertAxis", "HorizAxis", "толщина"})
                expected << QString("График_%1/%2").arg(j).arg(k);
        QCOMPARE(KeysInOrder(path), expected);

        IniFile ini(path);
        QCOMPARE(ini.ReadString("main", "y1_format", ""), std::string("#0.0"));
        QCOMPARE(ini.ReadString("main", "ScrollBox1Width", ""), std::string("320"));
        // Ticked boxes are stored as "1" and unticked ones as "0"; cbAutoXMin is "0" because
        // SetTimeRange fixed the bottom axis.
        QCOMPARE(ini.ReadString("main", "cbShowPoints", ""), std::string("1"));
        QCOMPARE(ini.ReadString("main", "cbAutoXMin", ""), std::string("0"));
        // Colours are stored as decimal integers, so 0x123456 is stored as "1193046".
        QCOMPARE(ini.ReadString("График_2", "цвет", ""), std::to_string(0x123456));
        QCOMPARE(ini.ReadString("График_1", "VertAxis", ""), std::string("1"));
        QCOMPARE(ini.ReadString("График_0", "толщина", ""), std::string("3"));
        // Time limits are stored as day numbers with the system decimal separator.
        QCOMPARE(ini.ReadString("main", "XMin", ""),
                 FloatToStr(EncodeDateTime(2024, 3, 1, 0, 10), SystemDecimalSeparator()));

        // The second frame is built with other titles; loading brings back the stored titles,
        // widths, axes, colours and view settings.
        auto g = MakeFrame({"a", "b", "c"});
        QVERIFY(g);
        FillDay(*g, 60);
        g->LoadSettings(path);
        g->ReplotNow();
        QCOMPARE(g->Splitter1->sizes().value(0), 320);
        QCOMPARE(g->Series(0)->Title(), std::string("Tемпература"));
        QCOMPARE(g->Series(0)->PenWidth(), 3);
        QCOMPARE(g->Series(1)->VertAxis(), GraphSeries::kRightAxis);
        QVERIFY(!g->Series(2)->Active());
        QCOMPARE(g->Series(2)->Colour(), 0x123456u);
        QCOMPARE(g->clbSeriesList->item(2)->checkState(), Qt::Unchecked);
        QCOMPARE(g->Chart()->LeftTitle(), std::string("°C"));
        QCOMPARE(g->Chart()->RightTitle(), std::string("В"));
        QCOMPARE(g->Chart()->LeftFormat(), std::string("#0.0"));
        QCOMPARE(g->Chart()->DateTimeFormat(), std::string("d mmm h:n"));
        QVERIFY(g->cbShowPoints->isChecked() && g->Chart()->PointMarks());
        QVERIFY(g->cbShowLegend->isChecked() && g->Chart()->LegendVisible());
        QVERIFY(g->cbCrossHair->isChecked());
        // Both boxes start ticked, so the single click before saving left them unticked, and
        // loading keeps them that way.
        QVERIFY(!g->cbThresholds->isChecked() && !g->Chart()->ThresholdsShown());
        QVERIFY(!g->cbEvents->isChecked() && !g->Chart()->MarksShown());
        const ChartData& d = g->Chart()->Data();
        QCOMPARE(d.bottom.min, EncodeDateTime(2024, 3, 1, 0, 10));
        QCOMPARE(d.bottom.max, EncodeDateTime(2024, 3, 1, 0, 50));
        QVERIFY(!d.bottom.autoMin && !d.bottom.autoMax);
        QCOMPARE(d.right.min, 10.0);
        QCOMPARE(d.right.max, 30.0);
        QCOMPARE(g->edXMin->text().toStdString(),
                 EditorDateTimeText("d mmm h:n", EncodeDateTime(2024, 3, 1, 0, 10)));
        QCOMPARE(g->edYMaxRight->text().toStdString(), FormatFloatInUserLocale("#0.#######", 30));
    }

    // The file holds only the date-time format, so with no "XMin" the bottom axis is set to the
    // day up to the moment of loading. The bounds on both sides come from Now(), read just before
    // and just after the load.
    void loadingWithoutXMinShowsTheLastDay() {
        const std::string path = home_->Dir() + "/график2.ini";
        test::WriteFile(path, "[main]\ndateTime_format=dd.mm.yyyy hh:nn:ss\n");
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        const TDateTime before = Now();
        f->LoadSettings(path);
        const TDateTime after = Now();
        f->ReplotNow();
        const ChartData& d = f->Chart()->Data();
        QVERIFY(d.bottom.min >= before - 1 && d.bottom.min <= after - 1);
        QVERIFY(d.bottom.max >= before && d.bottom.max <= after);
        QCOMPARE(f->edXMin->text().toStdString(),
                 EditorDateTimeText("dd.mm.yyyy hh:nn:ss", d.bottom.min));
        QCOMPARE(f->edXMax->text().toStdString(),
                 EditorDateTimeText("dd.mm.yyyy hh:nn:ss", d.bottom.max));
        // Missing Y limits load as 0.
        QCOMPARE(d.left.min, 0.0);
        QCOMPARE(d.right.max, 0.0);
    }

    // Each stored value acts as if the user had set that control, so its reaction runs. The state
    // below is set opposite to the file first, so that every reaction shows.
    void loadingFiresEachControlsReaction() {
        const std::string path = home_->Dir() + "/reactions.ini";
        test::WriteFile(path,
                        "[main]\nedYMaxRight=50\ncbAutoYMinRight=0\ncbNoZoom=1\ncbShowPoints=1\n"
                        "cbCrossHair=0\ncbShowLegend=1\n[График_0]\nтолщина=100000\n"
                        "VertAxis=7\n");
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        FillDay(*f, 100);
        ChartData& d = f->Chart()->Data();
        d.bottom.SetMinMax(45000, 45001);
        d.left.SetMinMax(0, 1);
        f->ReplotNow();
        f->cbAutoLimitY->setChecked(true);
        // A drawn crosshair, for "cbCrossHair=0" to erase.
        f->Chart()->DrawCrossHair(f->Chart()->PlotArea().center(), 0xFF);
        f->Series(0)->SetPenWidth(4);
        QVERIFY(!f->cbNoZoom->isChecked());

        f->LoadSettings(path);
        QVERIFY2(d.bottom.Automatic() && d.left.Automatic(), "cbNoZoom=1 runs ResetZoom");
        QVERIFY(!f->cbAutoLimitY->isChecked());
        QVERIFY2(!d.right.autoMin, "cbAutoYMinRight=0");
        QVERIFY2(!d.right.autoMax && !f->cbAutoYMaxRight->isChecked(), "edYMaxRight typed");
        QVERIFY(f->Chart()->PointMarks());
        QVERIFY(f->Chart()->LegendVisible());
        QVERIFY2(!f->Chart()->CrossHairPosition(), "cbCrossHair=0 erases the crosshair");
        QCOMPARE(f->Series(0)->PenWidth(), 1);  // a stored width out of 1 … 20 loads as 1
        // VertAxis 7 names neither axis and loads as the left one.
        QCOMPARE(f->Series(0)->VertAxis(), GraphSeries::kLeftAxis);

        // A zoomed chart: "Исходный размер" undoes the zoom (all three axes come back).
        f->ReplotNow();
        // Zooms into the plot inset by 50 pixels on each side. The new file holds only cbNoZoom=1,
        // which alone undoes the zoom.
        f->Chart()->ZoomToPixels(f->Chart()->PlotArea().adjusted(50, 50, -50, -50));
        QVERIFY(f->Chart()->Zoomed());
        test::WriteFile(path, "[main]\ncbNoZoom=1\n");
        f->LoadSettings(path);
        QVERIFY(!f->Chart()->Zoomed());
        QCOMPARE(d.right.max, 0.0);         // "YMaxRight" missing
        QVERIFY(f->Chart()->PointMarks());  // keys not in the file leave their controls
    }

    // The series menu is hidden while nothing is selected. For row 1, its title is the 1-based
    // number and the quoted title, and the axis item's caption names the side the series would
    // move to.
    void seriesMenuCaptions() {
        auto f = MakeFrame({"Tемпература", "Батарея"});
        QVERIFY(f);
        f->clbSeriesList->clearSelection();
        f->PrepareSeriesMenu();
        QVERIFY(!f->menuSeries->menuAction()->isVisible());
        f->clbSeriesList->setCurrentRow(1);
        f->PrepareSeriesMenu();
        QVERIFY(f->menuSeries->menuAction()->isVisible());
        QCOMPARE(f->menuSeries->title(), QString("2. \"Батарея\""));
        QCOMPARE(f->menuVertAxis->text(), QString("Разместить справа"));
        QCOMPARE(f->SeriesMenuIndex(), 1);
        f->menuVertAxis->trigger();
        QCOMPARE(f->Series(1)->VertAxis(), GraphSeries::kRightAxis);
        f->PrepareSeriesMenu();
        QCOMPARE(f->menuVertAxis->text(), QString("Разместить слева"));
        QCOMPARE(f->CurrentSeries(), f->Series(1));
        f->Series(1)->SetActive(false);
        QCOMPARE(f->CurrentSeries(), f->Series(0));  // an inactive selection does not count
    }

    // Widths 1 … 20 are applied. Anything else, including an empty answer, keeps the width 2 and
    // shows one box whose text quotes the answer and names the prompt's caption.
    void lineWidthOneToTwenty_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("box");
        QTest::newRow("5") << "5" << 5 << "";
        QTest::newRow("20") << "20" << 20 << "";
        QTest::newRow("0") << "0" << 2
                           << "Не корректные данные \"0\" в поле \"Толщина линии Канал\"!";
        QTest::newRow("huge") << "100000" << 2
                              << "Не корректные данные \"100000\" в поле \"Толщина линии Канал\"!";
        QTest::newRow("negative") << "-3" << 2
                                  << "Не корректные данные \"-3\" в поле \"Толщина линии Канал\"!";
        QTest::newRow("text") << "abc" << 2
                              << "Не корректные данные \"abc\" в поле \"Толщина линии Канал\"!";
        QTest::newRow("empty") << "" << 2 << "Отсутствуют данные в поле \"Толщина линии Канал\"!";
    }
    void lineWidthOneToTwenty() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, box);
        auto f = MakeFrame({"Канал"});
        QVERIFY(f);
        f->Series(0)->SetPenWidth(2);
        f->clbSeriesList->setCurrentRow(0);
        f->PrepareSeriesMenu();
        std::string caption, prompt, proposed;
        // The hook records the caption, prompt and proposed text it was given, and answers with
        // the row's text.
        f->UserPrompts().inputText = [&](const std::string& c, const std::string& p,
                                         const std::string& v) -> std::optional<std::string> {
            caption = c;
            prompt = p;
            proposed = v;
            return text.toStdString();
        };
        // Records the message boxes shown while it lives, so none waits for a click.
        test::BoxRecorder boxes;
        f->N2->trigger();
        QCOMPARE(caption, std::string("Толщина линии Канал"));
        QCOMPARE(prompt, std::string("Задайте толщину линии Канал"));
        // The proposed text is the present width, 2.
        QCOMPARE(proposed, std::string("2"));
        QCOMPARE(f->Series(0)->PenWidth(), width);
        if (box.isEmpty()) {
            QVERIFY(boxes.Boxes().empty());
        } else {
            QCOMPARE(boxes.Boxes().size(), size_t(1));
            QCOMPARE(QString::fromStdString(boxes.Boxes()[0].text), box);
            QCOMPARE(boxes.Boxes()[0].caption, std::string("Некорректный ввод!"));
        }
    }

    void deleteVisiblePointsUsesTheSeriesOwnAxis() {
        auto f = MakeFrame({"Левая", "Правая"});
        QVERIFY(f);
        // X 45000 … 45010 all fall inside the bottom range 44990 … 45020 set below, so only Y
        // decides what is visible.
        for (int k = 0; k <= 10; ++k) {
            f->Series(0)->AddXY(45000 + k, k);             // 0 … 10
            f->Series(1)->AddXY(45000 + k, 500 + 50 * k);  // 500 … 1000
        }
        f->Series(1)->SetVertAxis(GraphSeries::kRightAxis);
        ChartData& d = f->Chart()->Data();
        d.bottom.SetMinMax(44990, 45020);
        d.left.SetMinMax(2, 10);
        d.right.SetMinMax(600, 900);
        f->ReplotNow();
        // The redraw used the right axis' limits as set.
        QCOMPARE(f->LastDrawn().right.max, 900.0);

        test::BoxRecorder boxes;
        f->clbSeriesList->setCurrentRow(1);
        f->PrepareSeriesMenu();
        f->N9->trigger();
        QCOMPARE(boxes.Boxes().at(0).text,
                 std::string("Удалить видимые точки графика \"Правая\"?"));
        QCOMPARE(boxes.Boxes().at(0).caption, std::string("Подтверждение"));
        // 600 and 900 lie on the limits and stay; 650 … 850 go.
        QCOMPARE(f->Series(1)->Ys(), (std::vector<double>{500, 550, 600, 900, 950, 1000}));
        QCOMPARE(f->Series(0)->Count(), size_t(11));
        // Afterwards the bottom and left axes are automatic again.
        QVERIFY2(d.bottom.Automatic() && d.left.Automatic(), "then ResetZoom");

        // The chart menu deletes per active series, each by its own axis.
        d.bottom.SetMinMax(44990, 45020);
        d.left.SetMinMax(2, 10);
        // The right axis 540 … 960 now also covers 550 and 950.
        d.right.SetMinMax(540, 960);
        f->ReplotNow();
        f->MenuItem5->trigger();
        QCOMPARE(boxes.Boxes().at(1).text, std::string("Удалить видимые точки?"));
        // Left 2 … 10 deletes 3 … 9 and keeps 0, 1, 2 and 10, with 2 and 10 on the limits; on the
        // right only 500 and 1000 lie outside 540 … 960.
        QCOMPARE(f->Series(0)->Ys(), (std::vector<double>{0, 1, 2, 10}));
        QCOMPARE(f->Series(1)->Ys(), (std::vector<double>{500, 1000}));

        f->N7->trigger();
        QCOMPARE(boxes.Boxes().at(2).text, std::string("Очистить график?"));
        QVERIFY(f->Series(0)->Empty() && f->Series(1)->Empty());
    }

    // This function's own scoped home gives a fresh colour file. Colours in it are hex in
    // blue-green-red order, so "0000ff" loads as red, while "zzz" does not parse.
    void customColoursSharedAndWrittenOnConfirm() {
        test::ScopedHome home("graph_colours");
        test::WriteFile(home.Dir() + "/graph.colors", "ColorB=0000ff\r\nColorC=zzz\r\n");
        auto a = MakeFrame({"a"});
        auto b = MakeFrame({"b"});
        QVERIFY(a && b);
        QCOMPARE(QColorDialog::customColor(1), QColor(Qt::red));  // loaded from the file

        // The user adds a custom colour in frame a's dialog and confirms.
        OnModal<QColorDialog>([](QColorDialog* d) {
            QCOMPARE(d->objectName(), QString("ColorDialog1"));
            QColorDialog::setCustomColor(3, QColor(0x12, 0x34, 0x56));
            d->setCurrentColor(QColor(0, 0x80, 0));
            d->accept();
        });
        a->clbSeriesList->setCurrentRow(0);
        a->PrepareSeriesMenu();
        a->N1->trigger();
        QCOMPARE(a->Series(0)->Colour(), 0x008000u);
        const std::string written = test::ReadFile(home.Dir() + "/graph.colors");
        std::string expected;
        // Sixteen lines, ColorA … ColorP: B keeps the file's value, D holds RGB 12 34 56 written
        // as "563412", and the rest are white, so C's unreadable value is not kept.
        for (int i = 0; i < 16; ++i) {
            const char* value = i == 1 ? "0000ff" : i == 3 ? "563412" : "ffffff";
            expected += std::string("Color") + char('A' + i) + "=" + value + "\r\n";
        }
        if (written != expected) {
            // Qt's own defaults may differ from white: compare what it holds.
            QCOMPARE(written, custom_colours::FileText());
            QVERIFY(written.find("ColorD=563412\r\n") != std::string::npos);
        }
        // Frame b's dialog offers it; cancelling changes nothing and writes nothing.
        QColor offered;
        // QColorDialog's custom colours are application-wide, so frame b's dialog offers the
        // colour added in frame a's.
        OnModal<QColorDialog>([&](QColorDialog* d) {
            offered = QColorDialog::customColor(3);
            d->reject();
        });
        b->clbSeriesList->setCurrentRow(0);
        b->PrepareSeriesMenu();
        const uint32_t bColour = b->Series(0)->Colour();
        b->N1->trigger();
        QCOMPARE(offered, QColor(0x12, 0x34, 0x56));
        QCOMPARE(b->Series(0)->Colour(), bColour);
        // Destroying the frames leaves the file as confirmed.
        b.reset();
        a.reset();
        // Neither destructor rewrites the file.
        QCOMPARE(test::ReadFile(home.Dir() + "/graph.colors"), written);
        int lines = 0;
        // Sixteen CRLF pairs and sixteen '\n' in all, so every line ends in CRLF.
        for (size_t p = written.find("\r\n"); p != std::string::npos;
             p = written.find("\r\n", p + 2))
            ++lines;
        QCOMPARE(lines, 16);
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 16);
    }

    void crosshairSnapsAndCaptions() {
        auto f = CrosshairFrame();
        QVERIFY(f);
        GraphSeries* s = f->Series(0);
        QWidget* surface = Surface(*f);
        // Point 4 is at 3.5; a mouse 3 px right of it and 40 px below it still snaps the crosshair
        // to it.
        const QPoint p4 = f->Chart()->PixelOf(*s, 4);
        QTest::mouseMove(surface, p4 + QPoint(3, 40));
        QCOMPARE(f->Chart()->CrossHairPosition().value_or(QPoint(-1, -1)), p4);
        QCOMPARE(f->panelX->Caption().toStdString(), "X=" + AxisDateTimeText("hh:nn:ss", s->X(4)));
        QCOMPARE(f->panelY->Caption().toStdString(),
                 "Y=" + FormatFloatInUserLocale("#0.#######", 3.5));
        // The pen is the series colour XOR white, 0xFFFF00; drawn in XOR over the white
        // background, it shows as the series' red.
        QCOMPARE(f->Chart()->CrossHairPen(), 0x0000FFu ^ 0xFFFFFFu);

        // Drawn in XOR: on the white plot the lines show in the series' colour.
        const QImage shot = f->Chart()->grab().toImage();
        const QRect area = f->Chart()->PlotArea();
        const QPoint onVertical(p4.x(), area.bottom() - 3);
        QCOMPARE(shot.pixelColor(onVertical), QColor(Qt::red));
        // Between the first two points the series runs far below the horizontal line.
        const QPoint p0 = f->Chart()->PixelOf(*s, 0), p1 = f->Chart()->PixelOf(*s, 1);
        const QPoint onHorizontal((p0.x() + p1.x()) / 2, p4.y());
        QCOMPARE(shot.pixelColor(onHorizontal), QColor(Qt::red));

        // Before the first point there is no nearest point.
        QTest::mouseMove(surface, QPoint(area.left() + 1, area.center().y()));
        QVERIFY(!f->Chart()->CrossHairPosition());
        QCOMPARE(f->panelX->Caption(), QString("Ось X"));
        QCOMPARE(f->panelY->Caption(), QString("Ось Y"));

        // Mouse down erases it and the panels get their names back.
        QTest::mouseMove(surface, p4);
        QVERIFY(f->Chart()->CrossHairPosition());
        // A press erases the crosshair and restores the names of the three panels.
        MouseEvent(surface, QEvent::MouseButtonPress, p4, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!f->Chart()->CrossHairPosition());
        QCOMPARE(f->panelY->Caption(), QString("Ось Y слева"));
        QCOMPARE(f->panelYRight->Caption(), QString("Ось Y справа"));
        QCOMPARE(f->panelX->Caption(), QString("Ось X"));
        MouseEvent(surface, QEvent::MouseMove, p4 + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
        QVERIFY2(!f->Chart()->CrossHairPosition(), "erased while a button is held");
        MouseEvent(surface, QEvent::MouseButtonRelease, p4 + QPoint(1, 1), Qt::LeftButton,
                   Qt::NoButton);
        // Unticking "Курсор" erases it.
        QTest::mouseMove(surface, p4 + QPoint(0, 5));
        QVERIFY(f->Chart()->CrossHairPosition());
        // Unticking the box erases the crosshair at once.
        f->cbCrossHair->click();
        QVERIFY(!f->Chart()->CrossHairPosition());
    }

    void thresholdLinesAndEventMarks() {
        auto f = MakeFrame({"Температура", "Канал 1", "Канал 2"});
        QVERIFY(f);
        FillDay(*f);  // Канал 1 reads 22…28, Канал 2 27…33
        Zelmar::FigureRules r;
        // Only series 1 and 2 get rules; series 0 has none and draws no lines.
        r.minuteChannel = r.thresholds = true;
        r.threshold1 = 24;
        r.threshold2 = 26;
        f->Series(1)->SetRules(r);
        r.threshold1 = 31;
        r.threshold2 = 60;  // beyond the axis: no line
        f->Series(2)->SetRules(r);
        f->Series(2)->SetVertAxis(GraphSeries::kRightAxis);
        f->Series(1)->SetColour(0x0000FF);
        const TDateTime day = EncodeDateTime(2024, 3, 1, 0, 0);
        ChartData& d = f->Chart()->Data();
        AddMark(d, {day + 0.25, "Включение"});
        AddMark(d, {day + 0.5, "Заряд, Выключение"});
        AddMark(d, {day + 0.9, "Сторожевой таймер"});
        f->SetTimeRange(day, day + 0.75);
        d.left.SetMinMax(0, 40);
        d.right.SetMinMax(20, 40);
        f->ReplotNow();

        using Line = GraphChart::ThresholdLine;
        const std::vector<Line>& lines = f->Chart()->DrawnThresholds();
        // 24 and 26 for series 1 on the left axis 0 … 40, and 31 for series 2 on the right axis 20
        // … 40: three lines, listed by series, then by threshold.
        QCOMPARE(lines.size(), size_t(3));
        const Line expected[] = {
            {1, 24, GraphSeries::kLeftAxis, 0x0000FF, "Порог 1, Канал 1"},
            {1, 26, GraphSeries::kLeftAxis, 0x0000FF, "Порог 2, Канал 1"},
            {2, 31, GraphSeries::kRightAxis, f->Series(2)->Colour(), "Порог 1, Канал 2"}};
        for (size_t i = 0; i < 3; ++i) {
            QCOMPARE(lines[i].series, expected[i].series);
            QCOMPARE(lines[i].value, expected[i].value);
            QCOMPARE(lines[i].vertAxis, expected[i].vertAxis);
            QCOMPARE(lines[i].colour, expected[i].colour);
            QCOMPARE(lines[i].label, expected[i].label);
        }
        // Drawn dashed across the plot in the series' colour, on its own axis.
        const QImage shot = f->Chart()->grab().toImage();
        const QRect area = f->Chart()->PlotArea();
        // Counts the red pixels in one row of the plot.
        auto redOnRow = [&](int y) {
            int red = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                red += shot.pixelColor(x, y) == QColor(Qt::red);
            return red;
        };
        const int y24 = f->Chart()->PixelAt(0, 24, GraphSeries::kLeftAxis).y();
        // The line at 24 is dashed: more than a third of the row is red, but not all of it. At
        // value 10 there is no threshold line, so fewer than 10 pixels are red.
        QVERIFY2(redOnRow(y24) > area.width() / 3, qPrintable(QString::number(redOnRow(y24))));
        QVERIFY(redOnRow(y24) < area.width());
        QVERIFY(redOnRow(f->Chart()->PixelAt(0, 10, GraphSeries::kLeftAxis).y()) < 10);
        // The marks within the time shown, in time order.
        const std::vector<ChartMark>& marks = f->Chart()->DrawnMarks();
        QCOMPARE(marks.size(), size_t(2));
        QCOMPARE(marks[0].x, day + 0.25);
        QCOMPARE(marks[1].text, std::string("Заряд, Выключение"));

        // A hidden series takes its lines with it; "Пороги" and "События" hide the rest.
        f->Series(1)->SetActive(false);
        // With series 1 inactive, only series 2's line at 31 is drawn.
        f->ReplotNow();
        QCOMPARE(f->Chart()->DrawnThresholds().size(), size_t(1));
        QCOMPARE(f->Chart()->DrawnThresholds()[0].series, size_t(2));
        // The two items fit in the opened "Вид" panel.
        f->panelView->Expand();
        QApplication::processEvents();
        // Each box's rectangle, in panel coordinates, must end above the panel's bottom.
        for (QCheckBox* box : {f->cbThresholds, f->cbEvents}) {
            const QRect r(box->mapTo(f->panelView, QPoint(0, 0)), box->size());
            QVERIFY2(r.bottom() < f->panelView->height(), qPrintable(box->text()));
        }
        // The screenshot is saved into the folder named by the environment variable.
        QVERIFY(f->grab().save(qEnvironmentVariable("ZELMAR_SCREENSHOTS") +
                               "/graph_frame_thresholds_and_events.png"));
        f->cbThresholds->click();
        f->cbEvents->click();
        f->ReplotNow();
        QVERIFY(f->Chart()->DrawnThresholds().empty());
        QVERIFY(f->Chart()->DrawnMarks().empty());
        // A graph without events does not offer the item.
        f->cbEvents->click();
        // The box was ticked again just above, yet with event marks unavailable it is hidden and
        // no marks are drawn.
        f->SetEventMarksAvailable(false);
        f->ReplotNow();
        QVERIFY(f->cbEvents->isHidden());
        QVERIFY(f->Chart()->DrawnMarks().empty());
    }

    // Series 1 has rules with threshold 50; series 2 is inactive and gets no statistics.
    void statisticsFollowTheTimeShown() {
        auto f = MakeFrame({"Температура", "Канал 1", "Канал 2"});
        QVERIFY(f);
        const TDateTime t0 = EncodeDateTime(2024, 3, 1, 8, 0);
        Zelmar::FigureRules r;
        r.minuteChannel = r.thresholds = true;
        r.threshold1 = 50;
        r.threshold2 = 100;
        f->Series(1)->SetRules(r);
        // An hour of 0, thirty minutes of 100, an hour of 0.
        for (int m = 0; m < 150; ++m) {
            f->Series(0)->AddXY(t0 + m / 1440.0, 20 + m % 7);
            f->Series(1)->AddXY(t0 + m / 1440.0, m >= 60 && m < 90 ? 100 : 0);
            f->Series(2)->AddXY(t0 + m / 1440.0, 1);
        }
        f->Series(2)->SetActive(false);
        f->SetTimeRange(t0, t0 + 149 / 1440.0);
        // The statistics panel is opened before the redraw.
        f->panelStatistics->Expand();
        f->ReplotNow();

        const auto& st = f->Statistics();
        QCOMPARE(st.size(), size_t(2));  // the shown series only
        QCOMPARE(st[0].series, 0);
        // Series 0 has no rules, so neither STEL nor threshold minutes are computed for it.
        QVERIFY(!st[0].figures.stel15 && !st[0].figures.minutesAt1);
        QCOMPARE(st[1].series, 1);
        const Zelmar::SeriesFigures& c = st[1].figures;
        // 150 minute points. STEL 15 is the largest 15-minute mean, 100 within the half hour at
        // 100. TWA 8 h is 30 minutes × 100 over 480 minutes = 6.25. Thirty minutes reach threshold
        // 1 (50), and the first 100 comes at minute 60, 09:00.
        QCOMPARE(c.count, size_t(150));
        QCOMPARE(c.max, 100.0);
        QCOMPARE(c.maxAt, t0 + 60 / 1440.0);
        QCOMPARE(c.stel15.value_or(-1), 100.0);
        QCOMPARE(c.twa8.value_or(-1), 6.25);
        QCOMPARE(c.minutesAt1.value_or(0), size_t(30));
        // The label is rich text, so date and time are joined by "&nbsp;", and the inactive
        // series' title must not appear.
        const QString text = f->lblStatistics->text();
        for (const std::string& line :
             {std::string("STEL 15 мин: 100"),
              "TWA 8 ч: " + FormatFloatInUserLocale("#0.###", 6.25),
              std::string("Порог 1, мин: 30"), std::string("Макс.: 100 (01.03.2024&nbsp;09:00)")})
            QVERIFY2(text.contains(QString::fromStdString(line)), qPrintable(text));
        QVERIFY(!text.contains("Канал 2"));

        // Zoomed to the first hour: nothing above 0 there.
        f->SetTimeRange(t0, t0 + 59 / 1440.0);
        f->ReplotNow();
        // Zoomed to minutes 0 … 59, the figures cover 60 points, all of them 0.
        QCOMPARE(f->Statistics()[1].figures.count, size_t(60));
        QCOMPARE(f->Statistics()[1].figures.max, 0.0);
        QCOMPARE(f->Statistics()[1].figures.minutesAt1.value_or(99), size_t(0));
        QVERIFY(f->lblStatistics->text().contains("STEL 15 мин: 0"));
        // The panel grew to show every line, and the column to show each line whole.
        QApplication::processEvents();
        // The label is at least as wide as the maximum line drawn with a plain space, and tall
        // enough for its text at that width.
        QVERIFY(f->lblStatistics->width() >=
                QFontMetrics(f->lblStatistics->font())
                    .horizontalAdvance("Макс.: 100 (01.03.2024 09:00)"));
        QVERIFY(f->lblStatistics->height() >=
                f->lblStatistics->heightForWidth(f->lblStatistics->width()));
    }

    void visibleRangeSavedAsCsv() {
        auto f = MakeFrame({"Канал 1", "Канал 2", "Канал 3"});
        QVERIFY(f);
        const TDateTime t0 = EncodeDateTime(2024, 3, 1, 8, 0);
        // Series 0 reads 0.5 × minute and series 1 has one point, at minute 3; inactive series 2
        // gets no column.
        for (int m = 0; m < 10; ++m) f->Series(0)->AddXY(t0 + m / 1440.0, m * 0.5);
        f->Series(1)->AddXY(t0 + 3 / 1440.0, 42);
        f->Series(2)->AddXY(t0 + 4 / 1440.0, 7);
        f->Series(2)->SetActive(false);
        // The range minutes 2 … 4 is inclusive and gives rows at 2, 3 and 4: series 0 reads 1, 1.5
        // and 2, and series 1 fills only minute 3.
        f->SetTimeRange(t0 + 2 / 1440.0, t0 + 4 / 1440.0);
        f->ReplotNow();
        const std::string path = home_->Dir() + "/видимое.csv";
        std::string proposed;
        // The hook gets a proposed path, which must be non-empty, and answers with the file to
        // write.
        f->UserPrompts().askCsvPath = [&](const std::string& p) -> std::optional<std::string> {
            proposed = p;
            return path;
        };
        f->menuSaveCsv->trigger();
        QVERIFY(!proposed.empty());
        std::ifstream in(path, std::ios::binary);
        std::stringstream got;
        got << in.rdbuf();
        QCOMPARE(got.str(), std::string("date_time,Канал 1,Канал 2\r\n"
                                        "2024-03-01T08:02:00,1,\r\n"
                                        "2024-03-01T08:03:00,1.5,42\r\n"
                                        "2024-03-01T08:04:00,2,\r\n"));
        // Cancelled: nothing is written.
        ::unlink(path.c_str());
        // Returning nullopt cancels.
        f->UserPrompts().askCsvPath = [](const std::string&) { return std::nullopt; };
        f->menuSaveCsv->trigger();
        QVERIFY(!test::FileExists(path));
        // A folder that does not exist: said in a box, nothing written.
        test::BoxRecorder boxes;
        const std::string nowhere = home_->Dir() + "/нет такой папки/видимое.csv";
        // The box text must begin with the failure message and the path, which rfind at position 0
        // checks.
        f->UserPrompts().askCsvPath = [&](const std::string&) { return nowhere; };
        f->menuSaveCsv->trigger();
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QVERIFY2(boxes.Boxes()[0].text.rfind("Не удалось записать CSV в " + nowhere, 0) == 0,
                 boxes.Boxes()[0].text.c_str());
        QVERIFY(!test::FileExists(nowhere));
        // Nothing shown: nothing to save, and no file is asked for.
        boxes.Clear();
        // With every series inactive, the frame says so in a box before asking for any path.
        for (int i = 0; i < 3; ++i) f->Series(i)->SetActive(false);
        bool asked = false;
        f->UserPrompts().askCsvPath = [&](const std::string&) {
            asked = true;
            return std::nullopt;
        };
        f->menuSaveCsv->trigger();
        QVERIFY(!asked);
        QCOMPARE(boxes.Boxes().size(), size_t(1));
        QCOMPARE(boxes.Boxes()[0].text,
                 std::string("Ни один график не показан: сохранять в CSV нечего."));
    }

    void deltaCursorCaptions() {
        auto f = CrosshairFrame();
        QVERIFY(f);
        GraphSeries* s = f->Series(0);
        QWidget* surface = Surface(*f);
        const QPoint p2 = f->Chart()->PixelOf(*s, 2), p5 = f->Chart()->PixelOf(*s, 5);
        // A Shift+click 30 px below point 2 sets point 2 as the reference without erasing the
        // crosshair or zooming.
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, p2 + QPoint(2, 30));
        QVERIFY(f->Chart()->CrossHairPosition());  // the click did not erase it
        QVERIFY(!f->Chart()->Zoomed());
        QCOMPARE(f->Chart()->CurrentReference().value().x, s->X(2));
        QTest::mouseMove(surface, p5);
        const std::string x5 = "X=" + AxisDateTimeText("hh:nn:ss", s->X(5));
        // From point 2 to point 5 is 3 × 2 h 24 min = 7:12:00, and ΔY is 1.25 − 3.5 = −2.25.
        QCOMPARE(f->panelX->Caption().toStdString(), x5 + "  ΔT=7:12:00");
        QCOMPARE(f->panelY->Caption().toStdString(),
                 "Y=" + FormatFloatInUserLocale("#0.#######", 1.25) +
                     "  ΔY=" + FormatFloatInUserLocale("#0.#######", -2.25));
        // Backwards and longer than a day.
        f->Chart()->SetReference(GraphChart::Reference{s->X(10), s->Y(10), 0});
        QTest::mouseMove(surface, p5 + QPoint(0, 3));
        QVERIFY(f->panelX->Caption().endsWith(QString::fromUtf8("ΔT=-12:00:00")));
        f->Chart()->SetReference(GraphChart::Reference{s->X(0) - 1, s->Y(0), 0});
        QTest::mouseMove(surface, p5);
        QVERIFY(f->panelX->Caption().endsWith(QString::fromUtf8("ΔT=1 д 12:00:00")));

        // Esc clears it, and so does a second Shift+click.
        QTest::keyClick(surface, Qt::Key_Escape);
        QVERIFY(!f->Chart()->CurrentReference());
        QTest::mouseMove(surface, p5 + QPoint(0, 2));
        QCOMPARE(f->panelX->Caption().toStdString(), x5);
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, p2);
        QVERIFY(f->Chart()->CurrentReference());
        // A Shift+click while a reference is set clears it rather than moving it.
        QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, p5);
        QVERIFY(!f->Chart()->CurrentReference());
        // In a narrow window the column widens so that the captions are never cut.
        f->Chart()->SetReference(GraphChart::Reference{s->X(0) - 1, s->Y(0), 0});
        // At 520 × 400 the long ΔT caption must still fit: each caption label is at least as wide
        // as its text and ends inside the column's viewport.
        f->resize(520, 400);
        QApplication::processEvents();
        f->ReplotNow();
        QTest::mouseMove(surface, f->Chart()->PixelOf(*s, 5));
        QApplication::processEvents();
        QVERIFY(f->panelX->Caption().endsWith(QString::fromUtf8("ΔT=1 д 12:00:00")));
        for (const TFrameDropDownPanel* p : {f->panelX, f->panelY}) {
            const QLabel* caption = p->CaptionLabel();
            const int right =
                caption->mapTo(f->ScrollBox1->viewport(), QPoint(caption->width(), 0)).x();
            QVERIFY2(
                caption->width() >= caption->fontMetrics().horizontalAdvance(caption->text()) &&
                    right <= f->ScrollBox1->viewport()->width(),
                qPrintable(caption->text()));
        }
    }

    void flatSeriesDrawsAndPointsArrivingInABurstCostOneRedraw() {
        auto f = MakeFrame({"flat"});
        QVERIFY(f);
        GraphSeries* s = f->Series(0);
        s->SetColour(0xFF0000);  // blue
        // Drawn is emitted on each redraw; waiting for it lets the queued redraw run.
        QSignalSpy drawn(f->Chart(), &GraphChart::Drawn);
        const uint64_t before = f->Chart()->ReplotCount();
        // 20000 points are added in one go; the redraw count after the wait shows they were drawn
        // in a single replot.
        for (int k = 0; k < 20000; ++k) s->AddXY(45000 + k / 1440.0, 5);
        QVERIFY(drawn.wait(5000));
        QCOMPARE(f->Chart()->ReplotCount(), before + 1);

        // Fitting a flat series gives the empty range 5 … 5, which the editor shows as "5".
        FitXAxis(f->Chart()->Data());
        FitYAxes(f->Chart()->Data());
        f->ReplotNow();
        QCOMPARE(f->Chart()->Data().left.min, 5.0);
        QCOMPARE(f->Chart()->Data().left.max, 5.0);
        QCOMPARE(f->edYMin->text(), QString("5"));
        const QImage shot = f->Chart()->grab().toImage();
        const QRect area = f->Chart()->PlotArea();
        // A flat line must still be drawn, here near the plot's vertical middle: in more than
        // three quarters of the columns, one of the five rows around the centre must be blue.
        int blue = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int dy = -2; dy <= 2; ++dy)
                if (shot.pixelColor(x, area.center().y() + dy) == QColor(Qt::blue)) {
                    ++blue;
                    break;
                }
        QVERIFY2(blue > area.width() * 3 / 4, qPrintable(QString::number(blue)));
    }

    // The hook sees the present settings (white background, default formats) and writes new ones.
    // Returning true applies them, and the editors then use the new left format.
    void chartSettingsCommand() {
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        TFrameGraph::GraphSettings offered;
        f->UserPrompts().editSettings = [&](TFrameGraph::GraphSettings& v) {
            offered = v;
            v.colour = 0xC0C0C0;
            v.leftTitle = "мг/м³";
            v.leftFormat = "0.00";
            v.rightTitle = "%";
            v.rightFormat = "0";
            v.dateTimeFormat = "hh:nn";
            return true;
        };
        f->MenuItem7->trigger();
        QCOMPARE(offered.colour, 0xFFFFFFu);
        QCOMPARE(offered.leftFormat, std::string("#0.#######"));
        QCOMPARE(offered.dateTimeFormat, std::string("h:n:s"));
        QCOMPARE(f->Chart()->BackColour(), 0xC0C0C0u);
        QCOMPARE(f->Chart()->LeftTitle(), std::string("мг/м³"));
        QCOMPARE(f->Chart()->LeftFormat(), std::string("0.00"));
        QCOMPARE(f->Chart()->RightFormat(), std::string("0"));
        QCOMPARE(f->Chart()->DateTimeFormat(), std::string("hh:nn"));
        f->ReplotNow();
        QCOMPARE(f->edYMin->text().toStdString(),
                 FormatFloatInUserLocale("0.00", f->Chart()->Data().left.min));
    }

    // A key other than the arrows in the X editor opens the date-time dialog; here it is the real
    // dialog, recognised by its object name.
    void throughTheRealDialogs() {
        auto f = MakeFrame({"a"});
        QVERIFY(f);
        f->SetTimeRange(EncodeDateTime(2013, 3, 12, 10, 15, 40), EncodeDateTime(2013, 3, 13, 8, 0));
        f->ReplotNow();
        bool opened = false;
        OnModal<QDialog>([&](QDialog* d) {
            opened = d->objectName() == "FormDateTimeDlg";
            const auto dates = d->findChildren<QDateEdit*>();
            const auto times = d->findChildren<QTimeEdit*>();
            // The second date edit and time edit are taken as the range's end and set to
            // 14.03.2013 09:30.
            if (dates.size() == 2 && times.size() == 2) {
                dates[1]->setDate(QDate(2013, 3, 14));
                times[1]->setTime(QTime(9, 30));
            }
            d->accept();
        });
        QTest::keyClick(f->edXMin, Qt::Key_Space);
        QVERIFY(opened);
        const ChartData& data = f->Chart()->Data();
        // The start comes back as 10:15, without the 40 seconds.
        QCOMPARE(data.bottom.min, EncodeDateTime(2013, 3, 12, 10, 15));
        QCOMPARE(data.bottom.max, EncodeDateTime(2013, 3, 14, 9, 30));

        std::string offeredFormat;
        OnModal<QDialog>([&](QDialog* d) {
            // Any other modal dialog is rejected, so no dialog is left waiting.
            auto* s = qobject_cast<TFormGrphSetsDlg*>(d);
            if (!s) return d->reject();
            offeredFormat = s->Value(TFormGrphSetsDlg::RowY1Format);
            s->SetValue(TFormGrphSetsDlg::RowY1Format, "0.0");
            s->SetValue(TFormGrphSetsDlg::RowXFormat, "hh:nn");
            s->SetColour(0xEEEEEE);
            // As if the user had added a custom colour in the dialog's colour dialog.
            QColorDialog::setCustomColor(5, QColor(1, 2, 3));
            s->accept();
        });
        f->MenuItem7->trigger();
        QCOMPARE(offeredFormat, std::string("#0.#######"));
        QCOMPARE(f->Chart()->LeftFormat(), std::string("0.0"));
        QCOMPARE(f->Chart()->DateTimeFormat(), std::string("hh:nn"));
        QCOMPARE(f->Chart()->BackColour(), 0xEEEEEEu);
        const std::string colours = test::ReadFile(custom_colours::FilePath());
        // Custom colour 5 is written as the sixth key, "ColorF", with RGB 1 2 3 in blue-green-red
        // order.
        QVERIFY2(colours.find("ColorF=030201\r\n") != std::string::npos, colours.c_str());
        f->ReplotNow();
        // With "hh:nn" the maximum editor shows 09:30.
        QCOMPARE(f->edXMax->text(), QString("09:30"));
    }

    void pictureAndScreenshots() {
        // Six series, with all panels open and points, legend and crosshair on, for the
        // screenshots.
        auto f = MakeFrame({"Tемпература", "Батарея", "Канал 1", "Канал 2", "Канал 3", "Канал 4"});
        QVERIFY(f);
        f->Chart()->SetDateTimeFormat("d mmm h:n");
        f->Chart()->SetLeftTitle("Значение");
        f->Chart()->SetRightTitle("Батарея, В");
        f->Series(1)->SetVertAxis(GraphSeries::kRightAxis);
        FillDay(*f);
        for (TFrameDropDownPanel* p : {f->panelSeries, f->panelX, f->panelY, f->panelView})
            p->Expand();
        f->cbShowPoints->click();
        f->cbShowLegend->click();
        f->cbCrossHair->click();
        f->ReplotNow();
        // Points are marked: an hour of minute points.
        f->SetTimeRange(EncodeDateTime(2024, 3, 1, 7, 0), EncodeDateTime(2024, 3, 1, 8, 0));
        f->ReplotNow();
        GraphSeries* s = f->Series(2);
        // 7 × 60 + 30 = 450 minutes from midnight, 07:30, inside the hour shown.
        const size_t i = 7 * 60 + 30;
        QTest::mouseMove(Surface(*f), f->Chart()->PixelOf(*s, i));
        f->clbSeriesList->setCurrentRow(2);
        // With series 2 selected, a mouse 9 px below its point still snaps to that point.
        QTest::mouseMove(Surface(*f), f->Chart()->PixelOf(*s, i) + QPoint(0, 9));
        QCOMPARE(f->Chart()->CrossHairPosition().value_or(QPoint()), f->Chart()->PixelOf(*s, i));

        const QString dir = qEnvironmentVariable("ZELMAR_SCREENSHOTS");
        QVERIFY(!dir.isEmpty());
        QVERIFY(f->grab().save(dir + "/graph_frame.png"));

        const std::string png = home_->Dir() + "/chart.png";
        f->SaveChartPng(png);
        const QImage picture(QString::fromStdString(png));
        // The saved picture has the fixed report size, whatever the frame's size.
        QCOMPARE(picture.size(), QSize(GraphChart::kPictureWidth, GraphChart::kPictureHeight));
        QVERIFY(picture.save(dir + "/graph_chart_for_report.png"));
        // The whole day, for a look at the labels.
        f->ResetZoom();
        f->ReplotNow();
        QVERIFY(f->grab().save(dir + "/graph_frame_day.png"));
    }

    void aGapOfMissingRecordsBreaksTheLine() {
        auto f = MakeFrame({"Канал 1"});
        QVERIFY(f);
        GraphChart* chart = f->Chart();
        constexpr double kMinute = 1.0 / 1440;
        // Points further apart than 3.5 minutes are not joined.
        chart->SetMaxJoinGap(3.5 * kMinute);
        GraphSeries* s = f->Series(0);
        s->SetColour(0x0000FF);  // red
        const TDateTime t0 = EncodeDateTime(2024, 3, 1, 10, 0);
        // Minutes 0…9, 20…29 (ten missing records), 32…35 (two missing: still one line).
        for (int m :
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32, 33, 34, 35})
            s->AddXY(t0 + m * kMinute, 5.0);
        f->SetTimeRange(t0 - 5 * kMinute, t0 + 50 * kMinute);
        chart->Data().left.SetMinMax(0, 10);
        f->ReplotNow();
        // The drawn points of series 0 carry a NaN Y where the line breaks. breaks lists the
        // minute before each NaN, or returns {-1} if a NaN comes first or last.
        auto breaks = [&] {
            std::vector<int> at;  // the minute before each break
            const auto drawn = chart->DrawnPoints(0);
            for (size_t i = 0; i < drawn.size(); ++i)
                if (std::isnan(drawn[i].second)) {
                    if (i == 0 || i + 1 == drawn.size()) return std::vector<int>{-1};
                    at.push_back(
                        static_cast<int>(std::lround((drawn[i - 1].first - t0) / kMinute)));
                }
            return at;
        };
        // Minutes 9 → 20 are 11 apart and break the line; 29 → 32 are 3 apart, under 3.5, and
        // join.
        QCOMPARE(breaks(), std::vector<int>{9});
        // A point arriving after a gap breaks the line too, whatever way it comes.
        s->AddXY(t0 + 45 * kMinute, 5.0);
        f->ReplotNow();
        // 35 → 45 is 10 minutes, which gives a second break.
        QCOMPARE(breaks(), (std::vector<int>{9, 35}));
        // Each break adds one NaN entry, two in all.
        QCOMPARE(chart->DrawnPoints(0).size(), s->Count() + 2);

        // On screen: red along the line where records follow each other, white in the gap.
        const QImage img = Surface(*f)->grab().toImage();
        // A one-point probe series maps a minute at value 5 to its pixel; red within one pixel
        // above or below it counts as drawn.
        auto pixelAt = [&](double minute) {
            GraphSeries probe;
            probe.AddXY(t0 + minute * kMinute, 5.0);
            const QPoint p = chart->PixelOf(probe, 0);
            for (int dy = -1; dy <= 1; ++dy)
                if (img.pixelColor(p.x(), p.y() + dy) == QColor(Qt::red)) return true;
            return false;
        };
        // 5.5 and 30.5 fall on joined stretches; 14.5 and 40 lie in the gaps.
        QVERIFY(pixelAt(5.5));
        QVERIFY(pixelAt(30.5));
        QVERIFY(!pixelAt(14.5));
        QVERIFY(!pixelAt(40));
    }

    void legendEntriesAreNeverCut_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("wide") << 1600 << true;
        QTest::newRow("tiled") << 700 << false;
        QTest::newRow("narrow") << 480 << false;
    }
    // At each width, every legend entry gets at least the width its text needs and stays inside
    // the surface; distinct top edges tell one row from several.
    void legendEntriesAreNeverCut() {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        auto f = MakeFrame(
            {"Tемпература, \"С", "Аккумулятор", "Канал 1", "Канал 2", "Канал 3", "Канал 4"});
        QVERIFY(f);
        FillDay(*f, 60);
        f->cbShowLegend->click();
        f->resize(width, 500);
        QApplication::processEvents();
        f->ReplotNow();
        const QRect chart = Surface(*f)->rect();
        const auto entries = f->Chart()->LegendEntries();
        QCOMPARE(entries.size(), size_t(6));
        QSet<int> rows;
        for (const GraphChart::LegendEntry& e : entries) {
            QVERIFY2(e.rect.width() >= e.neededWidth,
                     qPrintable(QString("%1 < %2").arg(e.rect.width()).arg(e.neededWidth)));
            QVERIFY(chart.contains(e.rect));
            rows.insert(e.rect.top());
        }
        // Only the widest window, 1600, fits all six entries in one row.
        QCOMPARE(rows.size() == 1, oneRow);
    }

    void theSideColumnShowsItsControlsAndLeavesThePlotMostOfTheWindow() {
        // A column stored far too narrow opens wide enough for what its panels show: their
        // captions while collapsed, so the plot has most of a tiled window.
        const std::string ini = home_->Dir() + "/narrow.ini";
        {
            // The block ends the IniFile before LoadSettings reads the same file.
            IniFile file(ini);
            file.WriteInteger("main", "ScrollBox1Width", 60);
        }
        const QString longTitle = "Tемпература, \"С";
        auto f = MakeFrame({"Канал 1", longTitle.toStdString()});
        QVERIFY(f);
        f->LoadSettings(ini);
        f->resize(510, 330);  // a history window tiled at 1024 × 768
        QApplication::processEvents();
        QScrollArea* column = f->ScrollBox1;
        for (TFrameDropDownPanel* p :
             {f->panelSeries, f->panelX, f->panelY, f->panelYRight, f->panelView}) {
            // Each caption, mapped into the column's viewport, must end inside it and be at least
            // as wide as its size hint.
            const QRect r(p->CaptionLabel()->mapTo(column->viewport(), QPoint(0, 0)),
                          p->CaptionLabel()->size());
            QVERIFY2(r.right() <= column->viewport()->rect().right() &&
                         r.width() >= p->CaptionLabel()->sizeHint().width(),
                     qPrintable(p->Caption()));
        }
        // Collapsed panels need only their captions, so the plot gets more than twice the column's
        // width.
        QVERIFY2(f->Chart()->width() > 2 * column->width(),
                 qPrintable(QString("%1 / %2").arg(f->Chart()->width()).arg(column->width())));

        // The series list open: every title whole beside its check box.
        f->panelSeries->Expand();
        QApplication::processEvents();
        QListWidget* list = f->clbSeriesList;
        // The list's viewport fits the long title plus a check box indicator.
        QVERIFY(list->viewport()->width() >=
                QFontMetrics(list->font()).horizontalAdvance(longTitle) +
                    list->style()->pixelMetric(QStyle::PM_IndicatorWidth));

        // Every panel open: the column widens to show "Считать" and the "Авто" boxes whole.
        for (TFrameDropDownPanel* p :
             {f->panelSeries, f->panelX, f->panelY, f->panelYRight, f->panelView})
            p->Expand();
        QApplication::processEvents();
        const QRect view = column->viewport()->rect();
        // With every panel open, each of these widgets lies wholly inside the viewport
        // horizontally.
        for (QWidget* w : std::initializer_list<QWidget*>{f->Button4, f->cbAutoXMax, f->cbAutoYMax,
                                                          f->edXMax, f->cbAutoLimitY}) {
            const QRect r(w->mapTo(column->viewport(), QPoint(0, 0)), w->size());
            QVERIFY2(r.left() >= 0 && r.right() <= view.right(), qPrintable(w->objectName()));
        }
        for (QWidget* w : std::initializer_list<QWidget*>{f->cbAutoXMax, f->cbAutoYMax, f->edXMax,
                                                          f->cbAutoLimitY})
            QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
        // "Считать" fits its text with 8 pixels to spare.
        QVERIFY(f->Button4->width() >=
                QFontMetrics(f->Button4->font()).horizontalAdvance(f->Button4->text()) + 8);
        // Its panels are taller than the window: it scrolls.
        QVERIFY(column->verticalScrollBar()->maximum() > 0);
        // The plot has most of the window.
        QVERIFY2(f->Chart()->width() > column->width(),
                 qPrintable(QString("%1 / %2").arg(f->Chart()->width()).arg(column->width())));
        ::unlink(ini.c_str());
    }
};

QTEST_MAIN(FrameGraphTest)
#include "frame_graph_test.moc"
