/*
 * Hosts a chart beside a scrolling column of collapsible panels: the series check list, the X and
 * both Y axis editors with their Авто boxes and time buttons, the view options and per-series
 * statistics. Widget signals and menu actions, each run through RunGuarded, change the chart's
 * ChartData and then call MarkDirty or ReplotNow. The chart's Drawn signal runs the other way,
 * refreshing editors, boxes, list and statistics from the drawn axes and keeping them in
 * lastDrawn_ for the delete-visible commands. FitColumnMinimum recomputes the column's minimum
 * width whenever a panel opens, a title or caption grows or the scroll bar shows. Settings are
 * saved to and loaded from an ini file, keyed by the controls' object names.
 */
#include "graph/frame_graph.h"

#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialogs/date_time_dlg.h"
#include "dialogs/grph_sets_dlg.h"
#include "frame/atomic_file.h"
#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "graph/axis_labels.h"
#include "graph/custom_colours.h"
#include "graph/drop_down_panel.h"
#include "qt_hooks/exception_display.h"
#include "widgets/bgr_color.h"
#include "widgets/popup_at_cursor.h"

namespace {

constexpr uint32_t kNavyBgr = 0x800000;
// Height of each series list item; AddSeries and SizeSeriesList compute the list's heights from
// it.
constexpr int kListItemHeight = 20;

const char* const kCaptionSeries = "График";
const char* const kCaptionX = "Ось X";
const char* const kCaptionY = "Ось Y слева";
const char* const kCaptionYRight = "Ось Y справа";
const char* const kCaptionView = "Вид";
const char* const kCaptionStatistics = "Статистика";
// The figures' texts: values to a thousandth (the records' finest unit), date-times whole.
const char* const kFigureFormat = "#0.###";
// StatisticsHtml replaces the space in this pattern with &nbsp;, so a date and its time never wrap
// onto separate lines.
const char* const kFigureDateTimeFormat = "dd.mm.yyyy hh:nn";

// The frame's check boxes and edits in its component order, as the settings file keeps them.
const char* const kControlOrder[] = {
    "edYMin",      "cbAutoYMin",      "edYMax",       "cbAutoYMax",  "edXMin",
    "cbAutoXMin",  "edXMax",          "cbAutoXMax",   "edYMinRight", "cbAutoYMinRight",
    "edYMaxRight", "cbAutoYMaxRight", "cbAutoLimitY", "cbNoZoom",    "cbShowPoints",
    "cbCrossHair", "cbShowLegend",    "cbThresholds", "cbEvents"};

// Colours the chart gives series that "graph.ini" does not colour (blue-green-red).
const uint32_t kPalette[] = {0x0000FF, 0x008000, 0xFF0000, 0xFF00FF, 0x808000, 0x000080,
                             0x800080, 0x008080, 0x800000, 0x808080, 0x000000};

// Incremented per frame constructed, so each frame gets its own object name: FrameGraph0,
// FrameGraph1 and so on.
int g_frameCounter = 0;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

QFont ColumnFont() {
    // Where the design's font is missing, the narrow sans serif with Arial's widths: the
    // column stays narrow (the system's default sans serif is much wider).
    QFont f;
    f.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial"});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(13);
    return f;
}

// Sets both WindowText and Text, so labels and check boxes as well as an editor's typed text take
// the colour; 0 is all channels zero.
void SetTextColour(QWidget* w, uint32_t bgr) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, FromBgr(bgr));
    pal.setColor(QPalette::Text, FromBgr(bgr));
    w->setPalette(pal);
}

// Writes with the system's decimal separator; ReadFloat reads such text back with
// TryStrToFloatAnyComma.
std::string FloatText(double v) {
    return FloatToStr(v, SystemDecimalSeparator());
}

// Falls back to def when the key is missing, its text does not parse, or it parses to an infinity
// or NaN: with def 0.0 the text "abc" reads as 0.0.
double ReadFloat(const IniFile& ini, const std::string& key, double def) {
    const std::string text = ini.ReadString("main", key, "");
    double v = 0.0;
    if (!TryStrToFloatAnyComma(text, v) || !std::isfinite(v)) return def;
    return v;
}

// Keys and wheel turns of the axis editors.
class EditorFilter : public QObject {
public:
    EditorFilter(TFrameGraph* frame, QLineEdit* edit, bool readOnlyX)
        : QObject(edit), frame_(frame), edit_(edit), x_(readOnlyX) {}

    // Only the editor this filter was made for is handled. A wheel event is swallowed even when
    // its vertical part is zero, so the editor's text is never scrolled by the wheel.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_) return false;
        if (event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (dy != 0) RunGuarded([&] { frame_->OnEditorWheel(edit_, dy > 0); });
            return true;
        }
        // Only the read-only X editors send their keys to OnXEditKey, whose result decides whether
        // the editor still sees the key; Y editors take keys normally and report edits through
        // textChanged.
        if (x_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            bool swallowed = false;
            RunGuarded([&] { swallowed = frame_->OnXEditKey(edit_, key); });
            return swallowed;
        }
        return false;
    }

private:
    TFrameGraph* frame_;
    QLineEdit* edit_;
    bool x_;
};

// A label that says when its width changed (the height of its wrapped text with it).
class WidthWatchLabel : public QLabel {
public:
    WidthWatchLabel(QWidget* parent, std::function<void()> widthChanged)
        : QLabel(parent), widthChanged_(std::move(widthChanged)) {}

protected:
    // Reacting only to width changes matters: FitStatisticsHeight changes the panel's height,
    // which resizes this label again, and a height-only change would otherwise call it back for
    // nothing.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        if (event->oldSize().width() != event->size().width()) widthChanged_();
    }

private:
    std::function<void()> widthChanged_;
};

QString Html(const std::string& s) {
    return Q(s).toHtmlEscaped();
}

std::string FigureText(double v) {
    return FormatFloatInUserLocale(kFigureFormat, v);
}

// Runs an action when the watched widget is shown or hidden.
class ShowHideFilter : public QObject {
public:
    ShowHideFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

    // Never swallows the event. It watches the vertical scroll bar, whose showing or hiding
    // changes the width the column needs.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) action_();
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

TFrameGraph::TFrameGraph(QWidget* parent)
    : QFrame(parent), chrt_(new GraphChart(this)), crossHair_(chrt_) {
    setObjectName(QString("FrameGraph%1").arg(g_frameCounter++));
    // The commands open the colour, text, settings, range and CSV-path dialogs through these
    // prompts_ functions, and each command first checks that its function is set.
    prompts_.pickColour = [this](const QColor& initial) {
        return custom_colours::PickColour(initial, this);
    };
    prompts_.inputText = [this](const std::string& caption, const std::string& prompt,
                                const std::string& value) -> std::optional<std::string> {
        QInputDialog dialog(this);
        dialog.setObjectName("InputBox");
        dialog.setWindowTitle(Q(caption));
        dialog.setLabelText(Q(prompt));
        dialog.setTextValue(Q(value));
        // A cancelled box gives nullopt, which callers treat as no change; an accepted empty text
        // is still returned as a value.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return S(dialog.textValue());
    };
    prompts_.editSettings = [this](GraphSettings& v) {
        TFormGrphSetsDlg dialog(v.colour, this);
        dialog.SetValue(TFormGrphSetsDlg::RowY1Title, v.leftTitle);
        dialog.SetValue(TFormGrphSetsDlg::RowY1Format, v.leftFormat);
        dialog.SetValue(TFormGrphSetsDlg::RowY2Title, v.rightTitle);
        dialog.SetValue(TFormGrphSetsDlg::RowY2Format, v.rightFormat);
        dialog.SetValue(TFormGrphSetsDlg::RowXFormat, v.dateTimeFormat);
        const bool ok = dialog.exec() == QDialog::Accepted;
        // Its colour dialog shares the custom colours.
        RunGuarded([] { custom_colours::SaveIfChanged(); });
        // v is written only when the dialog was accepted, so on cancel the caller's settings keep
        // their values.
        if (ok) {
            v.colour = dialog.Colour();
            v.leftTitle = dialog.Value(TFormGrphSetsDlg::RowY1Title);
            v.leftFormat = dialog.Value(TFormGrphSetsDlg::RowY1Format);
            v.rightTitle = dialog.Value(TFormGrphSetsDlg::RowY2Title);
            v.rightFormat = dialog.Value(TFormGrphSetsDlg::RowY2Format);
            v.dateTimeFormat = dialog.Value(TFormGrphSetsDlg::RowXFormat);
        }
        return ok;
    };
    // from and to are in-out: the dialog opens on the current range and they change only when the
    // user confirms.
    prompts_.askRange = [this](TDateTime& from, TDateTime& to) {
        TFormDateTimeDlg dialog(from, to, this);
        if (dialog.exec() != QDialog::Accepted) return false;
        std::tie(from, to) = dialog.Range();
        return true;
    };
    prompts_.askCsvPath = [this](const std::string& proposed) -> std::optional<std::string> {
        const QString path =
            QFileDialog::getSaveFileName(this, QString::fromUtf8("Сохранить видимое в CSV"),
                                         Q(proposed), QString::fromUtf8("CSV (*.csv)"));
        // An empty path is what the file dialog returns on cancel.
        if (path.isEmpty()) return std::nullopt;
        return S(path);
    };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(3);
    // Neither the column nor the chart can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    // BeforeDraw runs before each draw, so the automatic Y fit uses whichever series is current at
    // that moment.
    chrt_->SetBeforeDraw([this] { BeforeDraw(); });
    // When the crosshair is erased the axis panels get back their plain captions, replacing the
    // X=/Y= readouts.
    crossHair_.SetOnErase([this] { ResetCaptions(); });
    BuildMenus();
    BuildColumn();
    Splitter1->addWidget(ScrollBox1);
    Splitter1->addWidget(chrt_);
    Splitter1->setStretchFactor(0, 0);
    // Only the chart grows when the frame widens.
    Splitter1->setStretchFactor(1, 1);
    // The column starts as narrow as its controls allow: the plot takes the rest.
    Splitter1->setSizes({ScrollBox1->minimumWidth(), 600});

    // Each finished draw pushes the chart's state back into the column: the editors, the Авто
    // boxes, the series list and, when its panel is open, the statistics.
    connect(chrt_, &GraphChart::Drawn, this, [this] {
        RunGuarded([this] {
            UpdateAxisControls();
            UpdateStatistics();
        });
    });
    connect(chrt_, &GraphChart::ShiftClicked, this,
            [this](QPoint pos) { RunGuarded([&] { OnShiftClick(pos); }); });
    connect(chrt_, &GraphChart::EscapePressed, this,
            [this] { RunGuarded([this] { ClearReference(); }); });
    connect(chrt_, &GraphChart::MouseMove, this, [this](QPoint pos, Qt::MouseButtons buttons) {
        RunGuarded([&] { OnChartMouseMove(pos, buttons); });
    });
    // Pressing, releasing or zooming removes the crosshair, so it is never left over a plot that
    // has moved.
    connect(chrt_, &GraphChart::MouseDown, this, [this] { crossHair_.Erase(); });
    connect(chrt_, &GraphChart::MouseUp, this, [this] { crossHair_.Erase(); });
    connect(chrt_, &GraphChart::ZoomChanged, this, [this] { crossHair_.Erase(); });

    // The custom colours are read at most once per process; later frames find them loaded.
    custom_colours::EnsureLoaded();
}

// Qt deletes child widgets in QObject's destructor, after this body has run; removing the
// scroll-bar filter first keeps a show or hide during that teardown from calling FitColumnMinimum
// on a frame already partly destroyed.
TFrameGraph::~TFrameGraph() {
    // The column's widgets go after the frame: their last events must not reach it.
    delete scrollBarWatch_;
}

// ---------------------------------------------------------------- construction

void TFrameGraph::BuildColumn() {
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The scroll area fits its content to the viewport's width and scrolls vertically once the
    // panels are taller than the window.
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBox1->setFont(ColumnFont());
    auto* column = new QWidget;
    column->setObjectName("ScrollBox1Contents");
    column->setAutoFillBackground(true);
    QPalette pal = column->palette();
    pal.setColor(QPalette::Window, Qt::white);
    column->setPalette(pal);
    // Navy is the default text colour for the whole column; the editors, buttons and statistics
    // label set black for themselves.
    SetTextColour(column, kNavyBgr);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The column stays hidden while its panels are built.
    column->hide();
    clbSeriesList = new QListWidget;
    clbSeriesList->setObjectName("clbSeriesList");
    clbSeriesList->setFrameShape(QFrame::NoFrame);
    QFont listFont("Arial");
    listFont.setStyleHint(QFont::SansSerif);
    listFont.setPixelSize(16);
    clbSeriesList->setFont(listFont);
    // Every item shares one size, 20 pixels high, so the list's height follows from the series
    // count alone.
    clbSeriesList->setUniformItemSizes(true);
    clbSeriesList->setContextMenuPolicy(Qt::CustomContextMenu);
    clbSeriesList->resize(200, kListItemHeight + 10);
    // Ticking an item activates its series. RefreshSeriesList and AddSeries block the list's
    // signals, so their own changes never arrive here.
    connect(clbSeriesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        RunGuarded([&] {
            OnSeriesItemChanged(clbSeriesList->row(item), item->checkState() == Qt::Checked);
        });
    });
    // A right click first names the submenu after the selected series and records its index for
    // the menu's actions, then opens the menu at the click.
    connect(clbSeriesList, &QListWidget::customContextMenuRequested, this, [this](QPoint pos) {
        RunGuarded([&] {
            PrepareSeriesMenu();
            popupMenuGraph->exec(clbSeriesList->viewport()->mapToGlobal(pos));
        });
    });

    // Attach takes the control's current height as the panel's content height, so each group
    // builder sizes its widget before it gets here. Opening or closing any panel refits the
    // column's width.
    auto makePanel = [&](const char* caption, QWidget* content) {
        auto* p = new TFrameDropDownPanel(column);
        p->SetCaption(QString::fromUtf8(caption));
        p->Attach(content);
        p->Collapse();
        v->addWidget(p);
        connect(p, &TFrameDropDownPanel::ExpandedChanged, this,
                [this] { RunGuarded([this] { FitColumnMinimum(); }); });
        return p;
    };
    panelSeries = makePanel(kCaptionSeries, clbSeriesList);
    panelX = makePanel(kCaptionX, BuildXGroup());
    panelY = makePanel(kCaptionY, BuildYGroup(false));
    panelYRight = makePanel(kCaptionYRight, BuildYGroup(true));
    panelView = makePanel(kCaptionView, BuildViewGroup());
    panelStatistics = makePanel(kCaptionStatistics, BuildStatisticsGroup());
    v->addStretch(1);
    // Both need the finished panels: SizeSeriesList sets the series panel's height from the count,
    // and FitViewGroup sets the view panel's height from the boxes shown.
    SizeSeriesList();
    FitViewGroup();

    // The caption of "График" opens the chart menu instead of toggling.
    panelSeries->SetCaptionToggles(false);
    connect(panelSeries, &TFrameDropDownPanel::CaptionMouseDown, this,
            [this] { RunGuarded([this] { my::PopupAtCursor(PopupMenu2); }); });
    // Opening the statistics panel computes the figures at once instead of waiting for the next
    // draw, because UpdateStatistics does nothing while the panel is closed.
    connect(panelStatistics, &TFrameDropDownPanel::ExpandedChanged, this,
            [this] { RunGuarded([this] { UpdateStatistics(); }); });

    ScrollBox1->setWidget(column);
    column->show();
    FitColumnMinimum();
    // The filter is parented to the scroll area and watches its vertical bar: when the bar
    // appears, the column's minimum grows by the bar's width.
    scrollBarWatch_ =
        new ShowHideFilter(ScrollBox1, [this] { RunGuarded([this] { FitColumnMinimum(); }); });
    ScrollBox1->verticalScrollBar()->installEventFilter(scrollBarWatch_);
}

void TFrameGraph::FitColumnMinimum() {
    // Never narrower than its widest panel needs: the headers, and what an expanded one holds
    // ("Считать" and the "Авто" boxes whole, every series' title); wider by the scroll bar while
    // its panels are taller than the window. The panels start collapsed, so the column starts
    // narrow and the plot has most of the window; expanding one widens the column as it must.
    if (!panelStatistics) return;  // still being built
    // The list's items carry a fixed height only: their widths come from their titles, with
    // the room the style leaves around the check box and the text.
    const QFontMetrics fm(clbSeriesList->font());
    const QStyle* style = clbSeriesList->style();
    const int itemMargin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, clbSeriesList) + 1;
    int title = 0;
    for (int i = 0; i < clbSeriesList->count(); ++i)
        title = std::max(title, fm.horizontalAdvance(clbSeriesList->item(i)->text()));
    // With no titles, the list sets no minimum. Example: a widest title of 120 pixels, an
    // indicator of 13, a focus margin metric of 1 (itemMargin 2) and a frameless list give 120 +
    // 13 + 8 + 0 = 141.
    clbSeriesList->setMinimumWidth(
        title > 0 ? title + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, clbSeriesList) +
                        4 * itemMargin + 2 * clbSeriesList->frameWidth()
                  : 0);
    // A collapsed panel counts only its header, so closing panels lets the column narrow again.
    int needed = 0;
    for (const TFrameDropDownPanel* p :
         {panelSeries, panelX, panelY, panelYRight, panelView, panelStatistics})
        needed = std::max(needed, p->NeededWidth());
    const QScrollBar* bar = ScrollBox1->verticalScrollBar();
    // The bar's width counts only while it is shown, since only then does it take room from the
    // viewport.
    if (!bar->isHidden()) needed += bar->sizeHint().width();
    ScrollBox1->setMinimumWidth(needed + 2 * ScrollBox1->frameWidth());
}

// Builds two rows, minimum then maximum, each with a caption, an editor and an Авто box. Editors
// take names[0] and names[1], boxes names[2] and names[3]. X editors are read-only and open the
// range dialog on typing; Y editors apply each change that parses as it is typed.
QGridLayout* TFrameGraph::BuildAxisRows(QWidget* box, bool x, const char* const names[4],
                                        AxisRowControls& out) {
    auto* g = new QGridLayout(box);
    g->setContentsMargins(4, 4, 4, 4);
    g->setVerticalSpacing(4);
    const char* const captions[2] = {"Мин.", "Макс."};
    // Pointers to out's fields let one loop fill the minimum row's controls and then the maximum
    // row's.
    QLineEdit** edits[2] = {&out.editMin, &out.editMax};
    QCheckBox** boxes[2] = {&out.autoMin, &out.autoMax};
    for (int r = 0; r < 2; ++r) {
        auto* e = new QLineEdit(box);
        e->setObjectName(names[r]);
        e->setReadOnly(x);
        // Wide enough for a date and time ("9 мар 10:19:0") or a value.
        e->setMinimumWidth(84);
        SetTextColour(e, 0);
        e->installEventFilter(new EditorFilter(this, e, x));
        if (!x)
            connect(e, &QLineEdit::textChanged, this,
                    [this, e] { RunGuarded([&] { OnYEditChanged(e); }); });
        auto* c = new QCheckBox(QString::fromUtf8("Авто"), box);
        c->setObjectName(names[2 + r]);
        // clicked is emitted only for user clicks, not for setChecked, so UpdateAxisControls and
        // LoadSettings can set these boxes without re-entering OnAutoCheckBox.
        connect(c, &QCheckBox::clicked, this,
                [this, c] { RunGuarded([&] { OnAutoCheckBox(c); }); });
        g->addWidget(new QLabel(QString::fromUtf8(captions[r]), box), r, 0);
        g->addWidget(e, r, 1);
        g->addWidget(c, r, 2);
        *edits[r] = e;
        *boxes[r] = c;
    }
    return g;
}

QWidget* TFrameGraph::BuildXGroup() {
    grpBxX = new QWidget;
    grpBxX->setObjectName("grpBxX");
    // Attach reads this height, so the expanded X panel is 105 + 55 = 160 high.
    grpBxX->resize(250, 105);
    const char* const names[4] = {"edXMin", "edXMax", "cbAutoXMin", "cbAutoXMax"};
    AxisRowControls c;
    QGridLayout* g = BuildAxisRows(grpBxX, true, names, c);
    edXMin = c.editMin;
    edXMax = c.editMax;
    cbAutoXMin = c.autoMin;
    cbAutoXMax = c.autoMax;

    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    auto makeButton = [&](const char* name, const char* caption, int width) {
        auto* b = new QPushButton(QString::fromUtf8(caption), grpBxX);
        b->setObjectName(name);
        b->setFixedSize(width, 20);
        SetTextColour(b, 0);
        row->addWidget(b);
        return b;
    };
    Button1 = makeButton("Button1", "-", 20);
    Button2 = makeButton("Button2", "<", 20);
    Button3 = makeButton("Button3", "<<", 20);
    Button5 = makeButton("Button5", ">>", 20);
    Button6 = makeButton("Button6", ">", 20);
    Button7 = makeButton("Button7", "+", 20);
    row->addSpacing(3);
    Button4 = makeButton("Button4", "Считать", 67);
    row->addStretch(1);
    g->addLayout(row, 2, 0, 1, 3);
    // The six arrow and zoom buttons map to the time steps OnTimeButton applies to the bottom
    // axis; Считать has its own handler below.
    const std::pair<QPushButton*, TimeButton> buttons[] = {
        {Button1, TimeButton::kWiden},   {Button2, TimeButton::kBack},
        {Button3, TimeButton::kFarBack}, {Button5, TimeButton::kFarForward},
        {Button6, TimeButton::kForward}, {Button7, TimeButton::kNarrow}};
    for (const auto& [b, t] : buttons) {
        // A structured binding cannot be captured by a lambda before C++20, so the step is copied
        // into a plain local first.
        const TimeButton tb = t;
        connect(b, &QPushButton::clicked, this,
                [this, tb] { RunGuarded([&] { OnTimeButton(tb); }); });
    }
    // Считать runs readCommand_ when the owner has set one; otherwise the click does nothing.
    connect(Button4, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            if (readCommand_) readCommand_();
        });
    });
    return grpBxX;
}

QWidget* TFrameGraph::BuildYGroup(bool right) {
    auto* box = new QWidget;
    box->setObjectName(right ? "grpBxYRight" : "grpBxY");
    // An expanded Y panel is 75 + 55 = 130 high.
    box->resize(250, 75);
    const char* const leftNames[4] = {"edYMin", "edYMax", "cbAutoYMin", "cbAutoYMax"};
    const char* const rightNames[4] = {"edYMinRight", "edYMaxRight", "cbAutoYMinRight",
                                       "cbAutoYMaxRight"};
    AxisRowControls c;
    BuildAxisRows(box, false, right ? rightNames : leftNames, c);
    QLineEdit* eMin = c.editMin;
    QLineEdit* eMax = c.editMax;
    QCheckBox* cMin = c.autoMin;
    QCheckBox* cMax = c.autoMax;
    if (right) {
        grpBxYRight = box;
        edYMinRight = eMin;
        edYMaxRight = eMax;
        cbAutoYMinRight = cMin;
        cbAutoYMaxRight = cMax;
    } else {
        grpBxY = box;
        edYMin = eMin;
        edYMax = eMax;
        cbAutoYMin = cMin;
        cbAutoYMax = cMax;
    }
    return box;
}

QWidget* TFrameGraph::BuildViewGroup() {
    panelGraphView = new QWidget;
    panelGraphView->setObjectName("panelGraphView");
    panelGraphView->resize(250, 177);
    auto* v = new QVBoxLayout(panelGraphView);
    v->setContentsMargins(6, 6, 6, 6);
    auto make = [&](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), panelGraphView);
        c->setObjectName(name);
        v->addWidget(c);
        connect(c, &QCheckBox::clicked, this,
                [this, c] { RunGuarded([&] { OnViewCheckBox(c); }); });
        return c;
    };
    cbAutoLimitY = make("cbAutoLimitY", "Автоматическая развёртка");
    cbNoZoom = make("cbNoZoom", "Исходный размер");
    cbShowPoints = make("cbShowPoints", "Точки");
    cbCrossHair = make("cbCrossHair", "Курсор");
    cbShowLegend = make("cbShowLegend", "Заголовки");
    cbThresholds = make("cbThresholds", "Пороги");
    cbEvents = make("cbEvents", "События");
    // Unlike the other boxes, which start unchecked, these two start from the chart's own state.
    cbThresholds->setChecked(chrt_->ThresholdsShown());
    cbEvents->setChecked(chrt_->MarksShown());
    v->addStretch(1);
    return panelGraphView;
}

void TFrameGraph::FitViewGroup() {
    // The design's height for its first five boxes, and room for each further one shown.
    constexpr int kDesignHeight = 177;
    constexpr int kBoxRow = 24;
    int shown = 0;
    for (const QCheckBox* box : panelGraphView->findChildren<QCheckBox*>())
        if (!box->isHidden()) ++shown;
    // Example: all seven boxes shown give 177 + 2 × 24 = 225; with the events box hidden, six give
    // 177 + 24 = 201.
    panelView->SetContentHeight(kDesignHeight + std::max(0, shown - 5) * kBoxRow);
}

void TFrameGraph::SetEventMarksAvailable(bool available) {
    // Hiding the events box also turns marks off; when the box is made available again, marks come
    // back only if it is still checked.
    cbEvents->setHidden(!available);
    chrt_->SetMarksShown(available && cbEvents->isChecked());
    FitViewGroup();
}

QWidget* TFrameGraph::BuildStatisticsGroup() {
    grpBxStatistics = new QWidget;
    grpBxStatistics->setObjectName("grpBxStatistics");
    // This height holds only until the first FitStatisticsHeight replaces it with the text's
    // height.
    grpBxStatistics->resize(250, 60);
    auto* v = new QVBoxLayout(grpBxStatistics);
    v->setContentsMargins(6, 6, 6, 6);
    lblStatistics = new WidthWatchLabel(grpBxStatistics,
                                        [this] { RunGuarded([this] { FitStatisticsHeight(); }); });
    lblStatistics->setObjectName("lblStatistics");
    lblStatistics->setTextFormat(Qt::RichText);
    lblStatistics->setWordWrap(true);
    lblStatistics->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The figures can be selected and copied.
    lblStatistics->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As wide as the column gives, at least its longest line (UpdateStatistics).
    lblStatistics->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetTextColour(lblStatistics, 0);
    v->addWidget(lblStatistics);
    return grpBxStatistics;
}

void TFrameGraph::FitStatisticsHeight() {
    const int width = lblStatistics->width();
    // Until the label has been laid out there is no width to wrap its text to.
    if (width <= 0) return;
    // The label, the group's margins and the content panel's frame and margins.
    const int height = lblStatistics->heightForWidth(width) + 12 + 8;
    // Example: a label 200 wide whose text needs 80 gives 80 + 12 + 8 = 100. Setting the height
    // only when it differs keeps a resize from starting another.
    if (height != panelStatistics->ContentHeight()) panelStatistics->SetContentHeight(height);
}

void TFrameGraph::BuildMenus() {
    // Connects an action to a member command, so each command runs through RunGuarded.
    auto guarded = [this](QAction* a, void (TFrameGraph::*command)()) {
        connect(a, &QAction::triggered, this,
                [this, command] { RunGuarded([&] { (this->*command)(); }); });
    };
    auto action = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        return a;
    };
    popupMenuGraph = new QMenu(this);
    popupMenuGraph->setObjectName("popupMenuGraph");
    // The submenu's title is set by PrepareSeriesMenu each time the menu opens.
    menuSeries = popupMenuGraph->addMenu(QString());
    menuSeries->setObjectName("menuSeries");
    N1 = action(menuSeries, "N1", "Изменить цвет линии...");
    N2 = action(menuSeries, "N2", "Изменить толщину линии...");
    menuSeries->addSeparator();
    N8 = action(menuSeries, "N8", "Очистить");
    N9 = action(menuSeries, "N9", "Удалить видимые точки");
    menuSeries->addSeparator();
    menuVertAxis = action(menuSeries, "menuVertAxis", "Разместить справа");
    guarded(N1, &TFrameGraph::SeriesChangeColour);
    guarded(N2, &TFrameGraph::SeriesChangeWidth);
    guarded(N8, &TFrameGraph::SeriesClear);
    guarded(N9, &TFrameGraph::SeriesDeleteVisible);
    guarded(menuVertAxis, &TFrameGraph::SeriesSwapAxis);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    N7 = action(PopupMenu2, "N7", "Очистить");
    MenuItem5 = action(PopupMenu2, "MenuItem5", "Удалить видимые точки");
    MenuItem7 = action(PopupMenu2, "MenuItem7", "Настройка...");
    PopupMenu2->addSeparator();
    N3 = action(PopupMenu2, "N3", "Нормализовать график");
    X1 = action(PopupMenu2, "X1", "Нормализовать ось X");
    Y1 = action(PopupMenu2, "Y1", "Нормализовать ось Y");
    PopupMenu2->addSeparator();
    menuSaveCsv = action(PopupMenu2, "menuSaveCsv", "Сохранить видимое в CSV…");
    guarded(menuSaveCsv, &TFrameGraph::SaveVisibleCsv);
    guarded(N7, &TFrameGraph::ChartClear);
    guarded(MenuItem5, &TFrameGraph::ChartDeleteVisible);
    guarded(MenuItem7, &TFrameGraph::ChartSettings);
    // The three normalise commands refit the chosen axes to the data and then ask for a redraw.
    connect(N3, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            FitXAxis(chrt_->Data());
            FitYAxes(chrt_->Data());
            chrt_->MarkDirty();
        });
    });
    connect(X1, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            FitXAxis(chrt_->Data());
            chrt_->MarkDirty();
        });
    });
    connect(Y1, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            FitYAxes(chrt_->Data());
            chrt_->MarkDirty();
        });
    });
}

// ---------------------------------------------------------------- series

GraphSeries* TFrameGraph::AddSeries(std::unique_ptr<GraphSeries> series, const std::string& title) {
    // A null argument gets a default series.
    if (!series) series = std::make_unique<GraphSeries>();
    const int index = SeriesCount();
    series->SetHorizAxis(GraphSeries::kBottomAxis);
    series->SetTitle(title);
    // The colour comes from the "colors" key for this index in graph.ini, or else from the palette
    // by index modulo its 11 entries: the series at index 12 gets the second entry.
    const uint32_t def = kPalette[static_cast<size_t>(index) % std::size(kPalette)];
    series->SetColour(static_cast<uint32_t>(
        GraphIni().ReadInteger("colors", std::to_string(index), static_cast<int32_t>(def))));
    GraphSeries* s = chrt_->AddSeries(std::move(series));
    // The chart must now hold a series at index, the count taken before adding.
    MY_CHECK_TEXT(index > -1 && index < SeriesCount(), "nSer>-1 && nSer<chrt_->SeriesCount()");
    {
        // Blocked so adding the item does not reach OnSeriesItemChanged.
        const QSignalBlocker block(clbSeriesList);
        auto* item = new QListWidgetItem(Q(title));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setSizeHint(QSize(0, kListItemHeight));
        clbSeriesList->addItem(item);
    }
    // Refresh sets the new item's check state from the series' active flag and its text colour
    // from the series' colour.
    RefreshSeriesList();
    SizeSeriesList();
    return s;
}

int TFrameGraph::SeriesCount() const {
    return static_cast<int>(chrt_->Data().series.size());
}

GraphSeries* TFrameGraph::Series(int index) const {
    // Out-of-range indexes, −1 included, give null, and every caller here checks for it.
    if (index < 0 || index >= SeriesCount()) return nullptr;
    return chrt_->Data().series[static_cast<size_t>(index)].get();
}

// The selected series when it is active, otherwise the first active one; null when no series is
// active.
GraphSeries* TFrameGraph::CurrentSeries() const {
    const QList<QListWidgetItem*> selected = clbSeriesList->selectedItems();
    if (!selected.empty()) {
        GraphSeries* s = Series(clbSeriesList->row(selected.front()));
        if (s && s->Active()) return s;
    }
    return FirstActiveSeries(chrt_->Data());
}

void TFrameGraph::SizeSeriesList() {
    const int n = SeriesCount();
    // Example: three series make the series panel's content 3 × 20 + 40 = 100 high and the list 3
    // × 20 + 10 = 70.
    panelSeries->SetContentHeight(n * kListItemHeight + 40);
    clbSeriesList->setFixedHeight(n * kListItemHeight + 10);
    FitColumnMinimum();
}

void TFrameGraph::RefreshSeriesList() {
    const QSignalBlocker block(clbSeriesList);
    bool retitled = false;
    // Only rows present in both the list and the chart are walked, and each property is set only
    // when it differs.
    for (int i = 0; i < clbSeriesList->count() && i < SeriesCount(); ++i) {
        QListWidgetItem* item = clbSeriesList->item(i);
        const GraphSeries* s = Series(i);
        if (item->text() != Q(s->Title())) {
            item->setText(Q(s->Title()));
            retitled = true;
        }
        const QColor colour = FromBgr(s->Colour());
        if (item->foreground().color() != colour) item->setForeground(colour);
        const Qt::CheckState state = s->Active() ? Qt::Checked : Qt::Unchecked;
        if (item->checkState() != state) item->setCheckState(state);
    }
    // A changed title can change the widest title, so the column's minimum is refitted.
    if (retitled) FitColumnMinimum();
}

void TFrameGraph::OnSeriesItemChanged(int row, bool checked) {
    if (GraphSeries* s = Series(row)) s->SetActive(checked);
}

void TFrameGraph::SetTimeRange(TDateTime from, TDateTime to) {
    chrt_->Data().bottom.SetMinMax(from, to);
    chrt_->MarkDirty();
}

void TFrameGraph::SaveChartPng(const std::string& path) {
    chrt_->SavePng(path);
}

// ---------------------------------------------------------------- drawing

void TFrameGraph::BeforeDraw() {
    // The fit runs only while Автоматическая развёртка is checked.
    if (!cbAutoLimitY->isChecked()) return;
    ChartData& d = chrt_->Data();
    // The series is fitted on its own value axis: fitting the left axis to a right-axis
    // series would throw the left axis' series off the chart.
    if (const GraphSeries* s = CurrentSeries())
        AutoFitLeftAxis(d.VertAxis(s->VertAxis()), *s, d.bottom);
}

void TFrameGraph::SetEditorText(QLineEdit* edit, const std::string& text, double value,
                                const std::function<std::string(double)>& format) {
    // The editor being typed in keeps the user's text while it means the axis' value (or
    // does not parse yet), so the caret and a half-typed number stay.
    if (edit->hasFocus() && !edit->isReadOnly()) {
        double typed = 0.0;
        // Example: the user has typed "5" into the maximum and the axis maximum is 5.0; with the
        // format "#0.##" both give "5", so the typed text stays. Text that does not parse, such as
        // "5e", also stays.
        if (!TryStrToFloatAnyComma(S(edit->text()), typed) || format(typed) == format(value))
            return;
    }
    // Unchanged text is left alone, so the caret and any selection stay put.
    if (edit->text() == Q(text)) return;
    // Blocked so a Y editor's textChanged does not feed the shown value back as a user edit.
    const QSignalBlocker block(edit);
    const int caret = edit->cursorPosition();
    edit->setText(Q(text));
    // The caret keeps its position, clamped to the new text: a caret at 6 in a new text of 4
    // characters ends at 4.
    if (edit->hasFocus()) edit->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
}

void TFrameGraph::UpdateAxisControls() {
    const ChartData& d = chrt_->Data();
    // The delete-visible commands and ShownTimeRange use these axes as drawn, not axes changed
    // since the draw.
    lastDrawn_ = {d.bottom, d.left, d.right};

    const std::string dtf = chrt_->DateTimeFormat();
    const std::string lf = chrt_->LeftFormat(), rf = chrt_->RightFormat();
    auto dateText = [dtf](double v) { return EditorDateTimeText(dtf, v); };
    auto leftText = [lf](double v) { return FormatFloatInUserLocale(lf, v); };
    auto rightText = [rf](double v) { return FormatFloatInUserLocale(rf, v); };
    SetEditorText(edXMin, dateText(d.bottom.min), d.bottom.min, dateText);
    SetEditorText(edXMax, dateText(d.bottom.max), d.bottom.max, dateText);
    SetEditorText(edYMin, leftText(d.left.min), d.left.min, leftText);
    SetEditorText(edYMax, leftText(d.left.max), d.left.max, leftText);
    SetEditorText(edYMinRight, rightText(d.right.min), d.right.min, rightText);
    SetEditorText(edYMaxRight, rightText(d.right.max), d.right.max, rightText);

    // Исходный размер shows as checked while both the bottom and the left axes are automatic.
    const std::pair<QCheckBox*, bool> boxes[] = {
        {cbAutoXMin, d.bottom.autoMin},
        {cbAutoXMax, d.bottom.autoMax},
        {cbAutoYMin, d.left.autoMin},
        {cbAutoYMax, d.left.autoMax},
        {cbAutoYMinRight, d.right.autoMin},
        {cbAutoYMaxRight, d.right.autoMax},
        {cbNoZoom, d.bottom.Automatic() && d.left.Automatic()},
        {cbShowLegend, chrt_->LegendVisible()}};
    for (const auto& [box, checked] : boxes) {
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }
    RefreshSeriesList();
}

// ---------------------------------------------------------------- controls

void TFrameGraph::OnAutoCheckBox(QCheckBox* box) {
    // A box not in this list leaves the axes alone, but the chart is still marked dirty.
    ChartData& d = chrt_->Data();
    const bool on = box->isChecked();
    if (box == cbAutoXMin) d.bottom.autoMin = on;
    if (box == cbAutoXMax) d.bottom.autoMax = on;
    if (box == cbAutoYMin) d.left.autoMin = on;
    if (box == cbAutoYMax) d.left.autoMax = on;
    if (box == cbAutoYMinRight) d.right.autoMin = on;
    if (box == cbAutoYMaxRight) d.right.autoMax = on;
    chrt_->MarkDirty();
}

void TFrameGraph::OnViewCheckBox(QCheckBox* box) {
    const bool on = box->isChecked();
    if (box == cbNoZoom) {
        // Unchecking Исходный размер does nothing itself; the box follows the axes' state at the
        // next draw.
        if (on) ResetZoom();
    } else if (box == cbShowPoints) {
        chrt_->SetPointMarks(on);
    } else if (box == cbCrossHair) {
        // Checking the crosshair draws nothing until the mouse next moves over the chart.
        if (!on) crossHair_.Erase();
    } else if (box == cbShowLegend) {
        chrt_->SetLegendVisible(on);
    } else if (box == cbThresholds) {
        chrt_->SetThresholdsShown(on);
    } else if (box == cbEvents) {
        // Marks show only while the events box is both checked and available.
        chrt_->SetMarksShown(on && !cbEvents->isHidden());
    }
    chrt_->MarkDirty();
}

// Any editor other than the X and right-axis ones maps to the left axis.
ChartAxis& TFrameGraph::AxisOfEditor(QLineEdit* edit) {
    ChartData& d = chrt_->Data();
    if (edit == edXMin || edit == edXMax) return d.bottom;
    if (edit == edYMinRight || edit == edYMaxRight) return d.right;
    return d.left;
}

bool TFrameGraph::EditorIsMaximum(QLineEdit* edit) const {
    return edit == edXMax || edit == edYMax || edit == edYMaxRight;
}

void TFrameGraph::OnYEditChanged(QLineEdit* edit) {
    double v = 0.0;
    // Text that does not parse, or parses to an infinity or NaN, leaves the axis as it was while
    // the user keeps typing.
    if (!TryStrToFloatAnyComma(S(edit->text()), v) || !std::isfinite(v)) return;
    ChartData& d = chrt_->Data();
    ChartAxis& axis = AxisOfEditor(edit);
    if (EditorIsMaximum(edit))
        SetAxisMaximum(d, axis, v);
    else
        SetAxisMinimum(d, axis, v);
    // Typing a right limit unchecks that limit's Авто box, and stops the automatic fit only when
    // the current series is on the right axis. A left limit always stops it.
    if (edit == edYMinRight || edit == edYMaxRight) {
        (edit == edYMinRight ? cbAutoYMinRight : cbAutoYMaxRight)->setChecked(false);
        // The automatic fit would take back a limit of the axis it fits.
        const GraphSeries* s = CurrentSeries();
        if (s && s->VertAxis() == GraphSeries::kRightAxis) cbAutoLimitY->setChecked(false);
    } else {
        cbAutoLimitY->setChecked(false);
    }
    chrt_->MarkDirty();
}

// Returns whether the key is swallowed. Every key that reaches the switch's other cases is
// swallowed, so the read-only editor never sees typing.
bool TFrameGraph::OnXEditKey(QLineEdit* edit, int key) {
    switch (key) {
        // Focus moves and bare modifiers are not typing.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return false;
        case Qt::Key_Up:
        case Qt::Key_Down:
            StepAxisLimit(chrt_->Data().bottom, EditorIsMaximum(edit), key == Qt::Key_Up);
            break;
        default: {
            ChartAxis& bottom = chrt_->Data().bottom;
            TDateTime from = bottom.min, to = bottom.max;
            // The range dialog opens on the current range. On cancel, focus leaves the editor, so
            // further keys do not reopen the dialog.
            if (prompts_.askRange && prompts_.askRange(from, to)) {
                bottom.SetMinMax(from, to);
            } else if (QWidget* focused = window()->focusWidget()) {
                focused->clearFocus();
            }
            break;
        }
    }
    chrt_->ReplotNow();
    return true;
}

void TFrameGraph::OnEditorWheel(QLineEdit* edit, bool up) {
    StepAxisLimit(AxisOfEditor(edit), EditorIsMaximum(edit), up);
    chrt_->ReplotNow();
}

void TFrameGraph::OnTimeButton(TimeButton button) {
    ApplyTimeButton(chrt_->Data().bottom, button);
    chrt_->MarkDirty();
}

void TFrameGraph::ResetZoom() {
    // The automatic fit is turned off first, so BeforeDraw does not refit the left axis to one
    // series right after both axes were made automatic.
    cbAutoLimitY->setChecked(false);
    chrt_->UndoZoom();
    chrt_->Data().bottom.SetAutomatic();
    chrt_->Data().left.SetAutomatic();
    chrt_->MarkDirty();
}

// ---------------------------------------------------------------- menus

void TFrameGraph::PrepareSeriesMenu() {
    const QList<QListWidgetItem*> selected = clbSeriesList->selectedItems();
    // With nothing selected the index is −1, Series gives null, and the series submenu is hidden
    // while the rest of the menu still opens.
    const int index = selected.empty() ? -1 : clbSeriesList->row(selected.front());
    GraphSeries* s = Series(index);
    menuSeries->menuAction()->setVisible(s != nullptr);
    if (!s) return;
    menuIndex_ = index;
    // The title carries the one-based position and the quoted title: the second series titled T
    // reads 2. "T".
    menuSeries->setTitle(Q(Format("%d. \"%s\"", index + 1, s->Title().c_str())));
    // The item offers to move the series to whichever side it is not on.
    menuVertAxis->setText(Q(std::string("Разместить ") +
                            (s->VertAxis() == GraphSeries::kRightAxis ? "слева" : "справа")));
}

bool TFrameGraph::Confirm(const std::string& text) {
    // True only when the user pressed OK.
    return MyMessageBox(static_cast<QWidget*>(window()), text, "Подтверждение",
                        MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void TFrameGraph::SeriesChangeColour() {
    GraphSeries* s = Series(menuIndex_);
    if (!s || !prompts_.pickColour) return;
    // A cancelled colour dialog leaves the colour as it was; the list is refreshed either way.
    if (auto c = prompts_.pickColour(FromBgr(s->Colour()))) s->SetColour(ToBgr(*c));
    RefreshSeriesList();
}

void TFrameGraph::SeriesChangeWidth() {
    GraphSeries* s = Series(menuIndex_);
    if (!s || !prompts_.inputText) return;
    // The same text is the input box's caption and the caption of any error about the entered
    // width.
    const std::string field = "Толщина линии " + s->Title();
    const auto text = prompts_.inputText(field, "Задайте толщину линии " + s->Title(),
                                         std::to_string(s->PenWidth()));
    if (!text) return;
    int32_t width = 0;
    // A width outside these bounds stalls or garbles the drawing of a long series.
    if (!TryStrToIntBase(*text, 10, width) || width < kMinPenWidth || width > kMaxPenWidth) {
        ShowInputError(field, *text);
        return;
    }
    // Only a base-10 integer within the pen-width bounds gets here; anything else is reported and
    // ignored.
    s->SetPenWidth(width);
}

void TFrameGraph::SeriesClear() {
    GraphSeries* s = Series(menuIndex_);
    if (!s || !Confirm(Format("Очистить график \"%s\"?", s->Title().c_str()))) return;
    s->Clear();
    // Resetting the zoom afterwards fits the automatic axes to what remains.
    ResetZoom();
}

void TFrameGraph::SeriesDeleteVisible() {
    GraphSeries* s = Series(menuIndex_);
    if (!s || !Confirm(Format("Удалить видимые точки графика \"%s\"?", s->Title().c_str()))) return;
    // The series' own value axis decides what the user sees of it.
    const ChartAxis& y =
        s->VertAxis() == GraphSeries::kRightAxis ? lastDrawn_.right : lastDrawn_.left;
    DeleteVisiblePoints(*s, lastDrawn_.bottom, y);
    ResetZoom();
}

void TFrameGraph::SeriesSwapAxis() {
    GraphSeries* s = Series(menuIndex_);
    if (!s) return;
    s->SetVertAxis(s->VertAxis() == GraphSeries::kRightAxis ? GraphSeries::kLeftAxis
                                                            : GraphSeries::kRightAxis);
}

void TFrameGraph::ChartClear() {
    if (!Confirm("Очистить график?")) return;
    // Every series is cleared, active or not, and the marks and the Shift-click reference go with
    // them.
    for (auto& s : chrt_->Data().series) s->Clear();
    chrt_->Data().marks.clear();
    ClearReference();
    ResetZoom();
}

void TFrameGraph::ChartDeleteVisible() {
    if (!Confirm("Удалить видимые точки?")) return;
    for (auto& s : chrt_->Data().series) {
        // Inactive series keep all their points.
        if (!s->Active()) continue;
        const ChartAxis& y =
            s->VertAxis() == GraphSeries::kRightAxis ? lastDrawn_.right : lastDrawn_.left;
        DeleteVisiblePoints(*s, lastDrawn_.bottom, y);
    }
    ResetZoom();
}

void TFrameGraph::ChartSettings() {
    if (!prompts_.editSettings) return;
    // The dialog opens on the chart's current settings, and the chart changes only when the user
    // confirms.
    GraphSettings v;
    v.colour = chrt_->BackColour();
    v.leftTitle = chrt_->LeftTitle();
    v.leftFormat = chrt_->LeftFormat();
    v.rightTitle = chrt_->RightTitle();
    v.rightFormat = chrt_->RightFormat();
    v.dateTimeFormat = chrt_->DateTimeFormat();
    if (!prompts_.editSettings(v)) return;
    chrt_->SetBackColour(v.colour);
    chrt_->SetLeftTitle(v.leftTitle);
    chrt_->SetLeftFormat(v.leftFormat);
    chrt_->SetRightTitle(v.rightTitle);
    chrt_->SetRightFormat(v.rightFormat);
    chrt_->SetDateTimeFormat(v.dateTimeFormat);
}

// ---------------------------------------------------------------- crosshair

void TFrameGraph::ResetCaptions() {
    // Restores the panels' fixed captions after crosshair readouts have replaced them.
    panelY->SetCaption(QString::fromUtf8(kCaptionY));
    panelYRight->SetCaption(QString::fromUtf8(kCaptionYRight));
    panelX->SetCaption(QString::fromUtf8(kCaptionX));
}

void TFrameGraph::OnChartMouseMove(QPoint pos, Qt::MouseButtons buttons) {
    GraphSeries* s = CurrentSeries();
    if (!s) return;
    // The crosshair takes the current series' colour even when nothing is drawn this time.
    crossHair_.SetColour(s->Colour());
    // With a mouse button held down the chart is being dragged or zoomed, so the crosshair is
    // removed rather than drawn.
    if (buttons & (Qt::LeftButton | Qt::RightButton)) {
        crossHair_.Erase();
        return;
    }
    if (!cbCrossHair->isChecked()) return;
    crossHair_.SetSeries(s);
    const int index = crossHair_.DrawAt(pos.x(), pos.y());
    // A negative index means no point to show; the left panel's caption becomes the plain Ось Y
    // while the right panel keeps its own.
    if (index < 0) {
        panelY->SetCaption(QString::fromUtf8("Ось Y"));
        panelX->SetCaption(QString::fromUtf8(kCaptionX));
        return;
    }
    const size_t i = static_cast<size_t>(index);
    std::string x = Format("X=%s", AxisDateTimeText(chrt_->DateTimeFormat(), s->X(i)).c_str());
    std::string y = Format("Y=%s", FormatFloatInUserLocale(chrt_->LeftFormat(), s->Y(i)).c_str());
    // With a reference set, the readout adds the differences from it: a point at Y 12.5 against a
    // reference at 10 adds ΔY=2.5, written in the left format.
    if (const auto& ref = chrt_->CurrentReference()) {
        x += "  ΔT=" + DeltaTimeText(s->X(i) - ref->x);
        y += "  ΔY=" + FormatFloatInUserLocale(chrt_->LeftFormat(), s->Y(i) - ref->y);
    }
    panelX->SetCaption(Q(x));
    panelY->SetCaption(Q(y));
    // A caption wider than the column (a long date, a delta) widens it rather than being cut;
    // it only grows while the mouse moves, so the plot does not jump back and forth.
    if (std::max(panelX->NeededWidth(), panelY->NeededWidth()) > ScrollBox1->viewport()->width())
        FitColumnMinimum();
}

void TFrameGraph::OnShiftClick(QPoint pos) {
    // A Shift-click while a reference exists only removes it, so Shift-clicks alternate between
    // setting and clearing.
    if (chrt_->CurrentReference()) {
        ClearReference();
        return;
    }
    const GraphSeries* s = CurrentSeries();
    if (!s) return;
    // The reference is the current series' point nearest in X to the click's horizontal position.
    const int index = NearestPointIndex(*s, chrt_->XAtPixel(pos.x()));
    if (index < 0) return;
    const size_t i = static_cast<size_t>(index);
    chrt_->SetReference(GraphChart::Reference{s->X(i), s->Y(i), s->VertAxis()});
    // Redraws the crosshair at the click, so the captions pick up the new reference at once.
    OnChartMouseMove(pos, Qt::NoButton);
}

void TFrameGraph::ClearReference() {
    // Without a reference there is nothing to clear and the crosshair stays as it is.
    if (!chrt_->CurrentReference()) return;
    chrt_->SetReference(std::nullopt);
    crossHair_.Erase();
}

// ---------------------------------------------------------------- figures and CSV

void TFrameGraph::UpdateStatistics() {
    // Worked out only for an open panel, and again only when what it shows changed.
    if (!panelStatistics->Expanded()) return;
    const ChartData& d = chrt_->Data();
    // The key holds the shown time range and, per series, its point count and layout and style
    // versions; the figures are reworked only when one of these changes.
    std::vector<double> key = {d.bottom.min, d.bottom.max};
    for (const auto& series : d.series)
        key.insert(key.end(), {static_cast<double>(series->Count()),
                               static_cast<double>(series->LayoutVersion()),
                               static_cast<double>(series->StyleVersion())});
    if (key == statisticsKey_ && !statistics_.empty()) return;
    statisticsKey_ = std::move(key);
    statistics_.clear();
    for (int i = 0; i < SeriesCount(); ++i) {
        const GraphSeries* series = Series(i);
        // Only active series get figures; inactive ones are left out of the panel.
        if (series->Active())
            statistics_.push_back({i, FiguresInRange(*series, d.bottom.min, d.bottom.max)});
    }
    const QString html = Q(StatisticsHtml());
    // Unchanged HTML skips the relayout below, so the column does not jump on each draw.
    if (lblStatistics->text() != html) {
        lblStatistics->setText(html);
        // The column widens to show each figure on a line of its own, date-time included.
        QTextDocument doc;
        doc.setDefaultFont(lblStatistics->font());
        doc.setDocumentMargin(0);
        doc.setHtml(html);
        // The ideal width of the unwrapped HTML is rounded up, plus 2 pixels, and becomes the
        // label's minimum.
        lblStatistics->setMinimumWidth(static_cast<int>(std::ceil(doc.idealWidth())) + 2);
        FitColumnMinimum();
        FitStatisticsHeight();
    }
}

std::string TFrameGraph::StatisticsHtml() const {
    // With no active series the panel shows a single line of plain text.
    if (statistics_.empty()) return "Нет показанных графиков.";
    auto when = [](TDateTime t) {
        // The date and the time stay on one line.
        return ReplaceAll(FormatDateTime(kFigureDateTimeFormat, t), " ", "&nbsp;");
    };
    std::string out;
    for (const SeriesStatistics& st : statistics_) {
        const GraphSeries* s = Series(st.series);
        const Zelmar::SeriesFigures& f = st.figures;
        out += Format(
            "<p style=\"margin-top:0; margin-bottom:6px\"><b><font color=\"%s\">%s</font></b>",
            S(FromBgr(s->Colour()).name()).c_str(), S(Html(s->Title())).c_str());
        // A series with no points in the shown time gets its title and a note in place of figures.
        if (f.count == 0) {
            out += "<br>нет точек в показанном времени</p>";
            continue;
        }
        out += "<br>Мин.: " + FigureText(f.min) + " (" + when(f.minAt) + ")";
        out += "<br>Макс.: " + FigureText(f.max) + " (" + when(f.maxAt) + ")";
        out += "<br>Среднее: " + FigureText(f.mean);
        // Minute channels also get STEL, TWA and the minutes at each threshold; a figure that
        // cannot be worked out is shown as a dash.
        if (s->Rules().minuteChannel) {
            auto minutes = [](const std::optional<size_t>& m) {
                return m ? std::to_string(*m) : std::string("–");
            };
            out += "<br>STEL 15 мин: " + (f.stel15 ? FigureText(*f.stel15) : std::string("–"));
            out += "<br>TWA 8 ч: " + (f.twa8 ? FigureText(*f.twa8) : std::string("–"));
            out += "<br>Порог 1, мин: " + minutes(f.minutesAt1);
            out += "<br>Порог 2, мин: " + minutes(f.minutesAt2);
        }
        out += "</p>";
    }
    return out;
}

std::pair<double, double> TFrameGraph::ShownTimeRange() {
    // A pending replot is flushed first, so lastDrawn_ holds the axes now on screen.
    if (chrt_->ReplotPending()) chrt_->ReplotNow();
    return {lastDrawn_.bottom.min, lastDrawn_.bottom.max};
}

void TFrameGraph::SaveVisibleCsv() {
    if (!HasActiveSeries(chrt_->Data())) {
        MyMessageBox(static_cast<QWidget*>(window()),
                     "Ни один график не показан: сохранять в CSV нечего.",
                     "Сохранить видимое в CSV", MB_ICONINFORMATION);
        return;
    }
    // Without a path prompt the command stops here, before anything is written.
    if (!prompts_.askCsvPath) return;
    // Named after the window the graph is in.
    std::string name = "график";
    // The proposed name is the title of the nearest widget, this frame or an ancestor, with a
    // non-empty window title; with none it stays график, giving график.csv.
    for (const QWidget* w = this; w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) {
            name = S(w->windowTitle());
            break;
        }
    const auto path = prompts_.askCsvPath(name + ".csv");
    if (!path) return;
    const auto [from, to] = ShownTimeRange();
    const std::string csv = VisibleCsv(chrt_->Data(), from, to);
    // The error code from the atomic write is reported through strerror, along with the path.
    if (const int err = WriteFileAtomically(*path, csv); err != 0)
        MyMessageBox(static_cast<QWidget*>(window()),
                     Format("Не удалось записать CSV в %s: %s", path->c_str(), std::strerror(err)),
                     "Сохранить видимое в CSV", MB_ICONERROR);
}

// ---------------------------------------------------------------- settings

QCheckBox* TFrameGraph::CheckBoxByName(const std::string& name) const {
    // findChild searches all descendants, so each name in kControlOrder must be unique within the
    // frame.
    return findChild<QCheckBox*>(Q(name));
}

QLineEdit* TFrameGraph::EditByName(const std::string& name) const {
    return findChild<QLineEdit*>(Q(name));
}

void TFrameGraph::SaveSettings(const std::string& path) {
    ::unlink(path.c_str());
    IniFile ini(path);
    // Some sixty keys: one store instead of one per key.
    IniWriteBatch batch(ini);
    const ChartData& d = chrt_->Data();
    // The splitter knows the column's width also while the frame is not on screen.
    const int columnWidth = Splitter1->sizes().value(0, 0);
    // When the splitter reports no width yet, the column's minimum width is stored in its place.
    ini.WriteInteger("main", "ScrollBox1Width",
                     columnWidth > 0 ? columnWidth : ScrollBox1->minimumWidth());
    ini.WriteString("main", "правая", chrt_->RightTitle());
    ini.WriteString("main", "левая", chrt_->LeftTitle());
    ini.WriteString("main", "y1_format", chrt_->LeftFormat());
    ini.WriteString("main", "y2_format", chrt_->RightFormat());
    ini.WriteString("main", "dateTime_format", chrt_->DateTimeFormat());
    // Each name is written as a boolean when it names a check box, or as text when it names an
    // editor.
    for (const char* name : kControlOrder) {
        if (QCheckBox* c = CheckBoxByName(name))
            ini.WriteBool("main", name, c->isChecked());
        else if (QLineEdit* e = EditByName(name))
            ini.WriteString("main", name, S(e->text()));
    }
    for (int j = 0; j < SeriesCount(); ++j) {
        const GraphSeries* s = Series(j);
        // Sections are numbered by list position, so on load they apply to series by position, not
        // by title.
        const std::string section = Format("График_%d", j);
        ini.WriteInteger(section, "цвет", static_cast<int32_t>(s->Colour()));
        ini.WriteString(section, "наименование", s->Title());
        ini.WriteBool(section, "актив", s->Active());
        ini.WriteInteger(section, "VertAxis", s->VertAxis());
        ini.WriteInteger(section, "HorizAxis", s->HorizAxis());
        ini.WriteInteger(section, "толщина", s->PenWidth());
    }
    // The axis limits are written as numbers in the system's decimal notation; they are what
    // LoadSettings restores the axes from.
    ini.WriteString("main", "XMin", FloatText(d.bottom.min));
    ini.WriteString("main", "XMax", FloatText(d.bottom.max));
    ini.WriteString("main", "YMin", FloatText(d.left.min));
    ini.WriteString("main", "YMax", FloatText(d.left.max));
    ini.WriteString("main", "YMinRight", FloatText(d.right.min));
    ini.WriteString("main", "YMaxRight", FloatText(d.right.max));
    // Nothing reaches the file until this commit.
    batch.Commit();
}

void TFrameGraph::LoadSettings(const std::string& path) {
    const IniFile ini(path);
    const int width = ini.ReadInteger("main", "ScrollBox1Width", 0);
    if (width > 0) {
        // A column stored narrower than its controls need opens at their width.
        const int column = std::max(width, ScrollBox1->minimumWidth());
        const QList<int> sizes = Splitter1->sizes();
        // Example: a stored width of 150 under a minimum of 180 opens at 180; out of a total of
        // 800 the chart gets 620. Before layout the total is 0 and the chart gets 100.
        const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
        Splitter1->setSizes({column, std::max(total - column, 100)});
    }
    chrt_->SetRightTitle(ini.ReadString("main", "правая", chrt_->RightTitle()));
    chrt_->SetLeftTitle(ini.ReadString("main", "левая", chrt_->LeftTitle()));
    chrt_->SetLeftFormat(ini.ReadString("main", "y1_format", chrt_->LeftFormat()));
    chrt_->SetRightFormat(ini.ReadString("main", "y2_format", chrt_->RightFormat()));
    chrt_->SetDateTimeFormat(ini.ReadString("main", "dateTime_format", chrt_->DateTimeFormat()));

    // Each control the file sets reacts as if the user had set it.
    for (const char* name : kControlOrder) {
        // Keys missing from the file leave their controls untouched.
        if (!ini.ValueExists("main", name)) continue;
        if (QCheckBox* c = CheckBoxByName(name)) {
            {
                const QSignalBlocker block(c);
                c->setChecked(ini.ReadBool("main", name, c->isChecked()));
            }
            // View boxes sit in panelGraphView; the Авто boxes sit in their axis groups, so
            // parentage picks the handler.
            if (c->parentWidget() == panelGraphView)
                OnViewCheckBox(c);
            else
                OnAutoCheckBox(c);
        } else if (QLineEdit* e = EditByName(name)) {
            const std::string text = ini.ReadString("main", name, S(e->text()));
            {
                const QSignalBlocker block(e);
                e->setText(Q(text));
            }
            // A Y editor's text is applied as a typed limit, which also unchecks Авто boxes and
            // the automatic fit; those boxes come later in kControlOrder, so their saved states
            // are applied after and win.
            if (!e->isReadOnly()) OnYEditChanged(e);
        }
    }
    for (int j = 0; j < SeriesCount(); ++j) {
        GraphSeries* s = Series(j);
        const std::string section = Format("График_%d", j);
        s->SetColour(static_cast<uint32_t>(
            ini.ReadInteger(section, "цвет", static_cast<int32_t>(s->Colour()))));
        s->SetTitle(ini.ReadString(section, "наименование", s->Title()));
        s->SetActive(ini.ReadBool(section, "актив", s->Active()));
        const int vert = ini.ReadInteger(section, "VertAxis", s->VertAxis());
        // Any stored value other than the right axis puts the series on the left.
        s->SetVertAxis(vert == GraphSeries::kRightAxis ? GraphSeries::kRightAxis
                                                       : GraphSeries::kLeftAxis);
        // Only the bottom axis is accepted as a horizontal axis; any other stored value is
        // ignored.
        if (ini.ReadInteger(section, "HorizAxis", s->HorizAxis()) == GraphSeries::kBottomAxis)
            s->SetHorizAxis(GraphSeries::kBottomAxis);
        const int pen = ini.ReadInteger(section, "толщина", s->PenWidth());
        // An out-of-range width falls back to kMinPenWidth.
        s->SetPenWidth(pen >= kMinPenWidth && pen <= kMaxPenWidth ? pen : kMinPenWidth);
    }
    ChartData& d = chrt_->Data();
    const TDateTime now = Now();
    // These stored limits override the limits the editors set above. Without them the time axis
    // spans from Now() − 1.0 to Now(), and the value axes get 0 to 0.
    d.bottom.min = ReadFloat(ini, "XMin", now - 1.0);
    d.bottom.max = ReadFloat(ini, "XMax", now);
    d.left.min = ReadFloat(ini, "YMin", 0.0);
    d.left.max = ReadFloat(ini, "YMax", 0.0);
    d.right.min = ReadFloat(ini, "YMinRight", 0.0);
    d.right.max = ReadFloat(ini, "YMaxRight", 0.0);
    // The list picks up the loaded titles, colours and active flags before the redraw.
    RefreshSeriesList();
    chrt_->MarkDirty();
}
