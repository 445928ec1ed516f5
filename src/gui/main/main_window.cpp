/*
 * Builds and runs the main window. It has a toolbar with the connect, settings and report buttons
 * and a connection text, an MDI area for the context table, the event table and the two history
 * graphs, and a strip of four resizable status panels. The constructor lays out the widgets, grids
 * and menus and reads the stored status widths. The first show (FormActivate) creates the document
 * windows, graphs and console and restores their placement; the destructor saves that layout again
 * only if activation happened. Transfer notifications and user commands run through RunGuarded and
 * update the status panels, the connection text and the polling button, and archive reads replace
 * the manager's queue with one read task.
 */
#include "main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "device/zelmar_utils.h"
#include "dialogs/date_time_dlg.h"
#include "dialogs/form_grid_cols_dlg.h"
#include "dialogs/link_settings.h"
#include "dialogs/stored_archive_dlg.h"
#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/error_report.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "frame/my_exception.h"
#include "frame/startup.h"
#include "graph/frame_graph.h"
#include "main/console_window.h"
#include "main/debug_test_window.h"
#include "main/graph_report_chart.h"
#include "main/mdi_child.h"
#include "main/toolbar_icons.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/window_placement.h"
#include "transfer/ctrl_sys.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "widgets/bgr_color.h"
#include "widgets/column_fitter.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/grid_cell.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"

namespace {

// Converts a std::string, which fromStdString takes as UTF-8, to the QString the widgets need.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The window's size before FormActivate loads any stored placement.
constexpr int kDesignWidth = 985;
constexpr int kDesignHeight = 597;
// Background of selected grid cells, in the BGR order that FromBgr takes.
constexpr uint32_t kSelectedBgr = 0xB9FDF8;
constexpr uint32_t kFailureBgr = clRed;
// Ini section for the status panel widths: one integer key per panel index, written by SaveLayout.
const char* const kStatusSection = "STATUS_PANEL";
// Ini section for the main window's placement and for each grid's column widths and user-set
// column list.
const char* const kFormSection = "FORM1";
// Bounds of a stored status panel width.
constexpr int kMinStatusWidth = 50;
constexpr int kMaxStatusWidth = 2000;
// What earlier versions stored for a status panel nobody had widened.
constexpr int kOldDefaultStatusWidth = 50;
// Beside a grid's widths: which columns the user set (the others follow their contents).
const char* const kUserColsSuffix = "_USERCOLS";

// A font sized in pixels rather than points, bold only when asked.
QFont PixelFont(const QString& family, int px, bool bold = false) {
    QFont f(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Sets only the WindowText role, the colour a QLabel draws its text in, converting from the BGR
// value the caller passes.
void SetTextColour(QWidget* w, uint32_t bgr) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, FromBgr(bgr));
    w->setPalette(p);
}

// A picture under a flat 48 × 48 button; the clicks go to the button.
QLabel* Picture(QToolButton* button, const char* name, const QPixmap& pixmap) {
    auto* l = new QLabel(button);
    l->setObjectName(name);
    l->setPixmap(pixmap);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the icon in the 48 × 48 button: for example, an icon 32 pixels wide would start at
    // (48 − 32) / 2 = 8.
    l->setGeometry((48 - toolbar_icons::kWidth) / 2, (48 - toolbar_icons::kHeight) / 2,
                   toolbar_icons::kWidth, toolbar_icons::kHeight);
    return l;
}

// A status panel: a text longer than the panel ends in "…" (the whole text is its tooltip), so
// that a cut text never reads as a whole one.
class StatusPanelLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // QLabel's own painting is not called, so the text is always left-aligned and vertically
    // centred, whatever alignment the label holds.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        // Only the left edge moves in by the indent; the right edge keeps the full contents rect.
        const QRect area = contentsRect().adjusted(indent(), 0, 0, 0);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A status panel's width at first: its usual texts whole (the last panel takes the rest).
int UsualStatusWidth(const QLabel* panel, int idx) {
    // One sample text per panel index. The last is empty, so it gives 2 × frame + indent + 12, and
    // for a thin frame std::max raises that to 50.
    static const char* const kUsualTexts[TForm1::STATUS_PNLS_COUNT] = {
        "Опрос остановлен",
        "В архиве минутной истории нет записей за 09.03.26 12:00-13:00",
        "Связь установлена COM19 115200",
        "",
    };
    const QFontMetrics fm(panel->font());
    // The frame, the indent and a little room on the right; never below the stored minimum.
    return std::max(kMinStatusWidth, fm.horizontalAdvance(QString::fromUtf8(kUsualTexts[idx])) +
                                         2 * panel->frameWidth() + panel->indent() + 12);
}

// An auto-raised 48 × 48 tool button that takes no keyboard focus, so clicking it leaves focus
// where it was; the hint becomes its tooltip.
QToolButton* FlatButton(QWidget* parent, const char* name, const char* hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setFixedSize(48, 48);
    b->setToolTip(QString::fromUtf8(hint));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

TForm1::TForm1(InstrumentSession& session, QWidget* parent)
    : QMainWindow(parent), session_(session), manager_(session.Manager()) {
    setObjectName("Form1");
    setWindowTitle("ЗЕЛМАР");
    setFont(PixelFont("MS Sans Serif", 13));
    resize(kDesignWidth, kDesignHeight);

    auto* central = new QWidget(this);
    central->setObjectName("clientArea");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // BuildToolbar creates Panel1, so it has to run before Panel1 is added to the column.
    BuildToolbar();
    column->addWidget(Panel1);
    mdiArea_ = new QMdiArea(central);
    mdiArea_->setObjectName("mdiArea");
    column->addWidget(mdiArea_, 1);
    // BuildStatusStrip likewise creates panelStatus and the status panels that the width loop
    // below reads.
    BuildStatusStrip();
    column->addWidget(panelStatus);
    setCentralWidget(central);

    BuildTables();  // the grids exist before their drawing managers
    WatchRecords();
    // Each grid gets its own drawing manager, and both get the same hooks for fixed, hot and
    // selected cells.
    grd1Draw_ = std::make_unique<my::DrawGridCellManager>(grd1, true);
    grdEvtDraw_ = std::make_unique<my::DrawGridCellManager>(grdEvt, true);
    InstallDrawingHooks(*grd1Draw_);
    InstallDrawingHooks(*grdEvtDraw_);

    // The callback captures this; notifyToken_ holds the subscription and the destructor resets
    // it.
    notifyToken_ = manager_.Subscribe([this](uint32_t code, const std::string& text) {
        RunGuarded([&] { OnTransferNotify(code, text); });
    });

    // Status panel widths: 50 … 2000, else wide enough for the panel's usual texts; the last
    // panel fills the rest (applied when the strip has its width, ApplyStatusWidths).
    for (int i = 0; i < STATUS_PNLS_COUNT; ++i) {
        const int usual = UsualStatusWidth(statusPanels_[static_cast<size_t>(i)], i);
        int width = ReadBoundedInt(Form1Ini(), kStatusSection, std::to_string(i), kMinStatusWidth,
                                   kMaxStatusWidth, usual);
        // A stored 50 equals the old default, so it counts as never set. For example, a panel
        // stored at 50 whose usual text needs 180 pixels starts at 180, and a user who really
        // chose 50 also gets the usual width.
        if (width == kOldDefaultStatusWidth) width = usual;
        statusWidths_[static_cast<size_t>(i)] = width;
    }
    // Applied now with the layout's current width, and again in FormActivate once the stored
    // placement has set the window's real size.
    ApplyStatusWidths();

    BuildMenus();
    // from and to come in as the proposed range and go out as the chosen one; false means the
    // dialog was cancelled.
    prompts_.askRange = [this](TDateTime& from, TDateTime& to) {
        TFormDateTimeDlg dialog(from, to, this);
        if (dialog.exec() != QDialog::Accepted) return false;
        std::tie(from, to) = dialog.Range();
        return true;
    };
    // Cancelling, or closing with no instrument chosen (Chosen() below zero), returns false and
    // leaves the outputs as they were.
    prompts_.askStored = [this](const std::vector<Zelmar::Store::StoredInstrument>& instruments,
                                int& chosen, TDateTime& from, TDateTime& to) {
        TFormStoredArchiveDlg dialog(instruments, this);
        if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0) return false;
        chosen = dialog.Chosen();
        from = dialog.From();
        to = dialog.To();
        return true;
    };
    // Registered last, when the window is fully built; the destructor clears the registration only
    // if it still names this window.
    SetMainWindow(this);
}

TForm1::~TForm1() {
    myIO::AutoQuote trace("TForm1::~TForm1");
    try {
        // The stop runs inside try, so a failing stop is reported and the rest of the teardown
        // still runs.
        manager_.Stop();
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
    if (GetMainWindow() == this) SetMainWindow(nullptr);
    notifyToken_.reset();
    // The table goes with the window, its texts' source with this object.
    grdEvt->SetTextSource(nullptr);
    // The graphs, document windows and console exist only after the first activation, and only
    // then has the stored placement been loaded. Saving earlier would write the unrestored
    // placement over the stored one.
    if (activated_) {
        try {
            SaveLayout();
        } catch (...) {
            ReportCurrentException(MY_HERE, true);
        }
    }
}

// ---------------------------------------------------------------- building

void TForm1::BuildToolbar() {
    // Panel1 is created without a parent; the constructor's column layout adopts it.
    Panel1 = new QWidget;
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(53);
    Panel1->setAutoFillBackground(true);
    QPalette p = Panel1->palette();
    p.setColor(QPalette::Window, QColor(0xE3, 0xE3, 0xE3));  // cl3DLight
    Panel1->setPalette(p);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);

    Panel3 = new QWidget(Panel1);
    Panel3->setObjectName("Panel3");
    // Three 48-pixel buttons, two 6-pixel gaps and 6-pixel margins on each side make 168 pixels;
    // the stretch takes the remaining 9 of the fixed 177.
    Panel3->setFixedWidth(177);
    auto* buttons = new QHBoxLayout(Panel3);
    buttons->setContentsMargins(6, 2, 6, 2);
    buttons->setSpacing(6);
    btnCicleRun = FlatButton(Panel3, "btnCicleRun", "Соединится");
    // Both pictures sit on the one button, and ShowPollingState shows exactly one of them: the
    // connect picture while polling is stopped, the stop picture while it runs.
    imgCicleRun = Picture(btnCicleRun, "imgCicleRun", toolbar_icons::Connect());
    imgCicleStop = Picture(btnCicleRun, "imgCicleStop", toolbar_icons::Stop());
    imgCicleStop->hide();
    SpeedButton1 = FlatButton(Panel3, "SpeedButton1", "Настройка");
    Image1 = Picture(SpeedButton1, "Image1", toolbar_icons::Settings());
    SpeedButton2 = FlatButton(Panel3, "SpeedButton2", "Отчёт");
    Image2 = Picture(SpeedButton2, "Image2", toolbar_icons::Report());
    for (QToolButton* b : {btnCicleRun, SpeedButton1, SpeedButton2}) buttons->addWidget(b);
    buttons->addStretch(1);
    row->addWidget(Panel3);
    connect(btnCicleRun, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { btnCicleRunClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { SpeedButton1Click(); }); });
    // The report button and the report menu item share N1Click.
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { N1Click(); }); });

    panelConnect = new QLabel(Panel1);
    panelConnect->setObjectName("panelConnect");
    panelConnect->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    panelConnect->setAlignment(Qt::AlignCenter);
    panelConnect->setFont(PixelFont("Arial", 20));
    SetTextColour(panelConnect, clNavy);
    // The connection text takes all the row's width left after the button panel.
    row->addWidget(panelConnect, 1);
    row->setContentsMargins(0, 3, 4, 3);
}

void TForm1::BuildStatusStrip() {
    panelStatus = new QWidget;
    panelStatus->setObjectName("panelStatus");
    panelStatus->setFixedHeight(21);
    // The strip does not narrow to 100 pixels or less.
    panelStatus->setMinimumWidth(101);
    auto* l = new QHBoxLayout(panelStatus);
    l->setContentsMargins(0, 0, 0, 0);
    statusSplitter = new QSplitter(Qt::Horizontal, panelStatus);
    statusSplitter->setObjectName("statusSplitter");
    statusSplitter->setHandleWidth(5);
    // Dragging cannot collapse a panel to zero; each keeps at least its 20-pixel minimum.
    statusSplitter->setChildrenCollapsible(false);
    l->addWidget(statusSplitter);
    const char* names[STATUS_PNLS_COUNT] = {"Panel9", "Panel10", "Panel11", "Panel12"};
    for (int i = 0; i < STATUS_PNLS_COUNT; ++i) {
        auto* panel = new StatusPanelLabel(statusSplitter);
        panel->setObjectName(names[i]);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setMinimumWidth(20);
        panel->setIndent(3);
        // A long text must not widen the strip: the panel keeps the width the user gave it.
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        statusSplitter->addWidget(panel);
        // Only the last panel has a stretch factor, so a wider or narrower window changes only its
        // width.
        statusSplitter->setStretchFactor(i, i == STATUS_PNLS_COUNT - 1 ? 1 : 0);
        statusPanels_[static_cast<size_t>(i)] = panel;
    }
    // The named members point to the same labels as the array, for code that addresses the panels
    // by name.
    Panel9 = statusPanels_[0];
    Panel10 = statusPanels_[1];
    Panel11 = statusPanels_[2];
    Panel12 = statusPanels_[3];
    Panel12->setFont(PixelFont("MS Sans Serif", 15, true));
    SetTextColour(Panel12, clRed);
    // Dragging a panel's edge pushes the panels after it: they keep their widths and the last
    // one gives or takes the difference (the splitter alone would only trade with the next).
    connect(statusSplitter, &QSplitter::splitterMoved, this,
            [this](int, int handle) { RunGuarded([&] { PushStatusPanels(handle); }); });
}

// Called after each splitter move with the moved handle's index. statusPushSizes_ holds the sizes
// from before this move, and it is refreshed at the end so the next move starts from this one.
void TForm1::PushStatusPanels(int handle) {
    const QList<int> now = statusSplitter->sizes();
    const int n = static_cast<int>(now.size());
    // Handle 0, an index past the panels, or a size list of another length only records the
    // current sizes, with no correction.
    if (handle < 1 || handle >= n || statusPushSizes_.size() != now.size()) {
        statusPushSizes_ = now;
        return;
    }
    // Those before the handle are as they were, the one before it as dragged; those after it
    // as before the drag.
    QList<int> sizes = now;
    // Panels from the dragged handle up to the one before last get back their widths from before
    // the move. For example, with sizes 100, 100, 100, 400 and handle 1 dragged 30 to the right,
    // the splitter gives 130, 70, 100, 400, and this restores the second panel to 100.
    for (int i = handle; i < n - 1; ++i) sizes[i] = statusPushSizes_[i];
    int total = 0;
    for (int w : now) total += w;
    int others = 0;
    // In that example the total is 700 and the first three now add up to 130 + 100 + 100 = 330, so
    // the last gets 700 − 330 = 370.
    for (int i = 0; i < n - 1; ++i) others += sizes[i];
    const int lastMin = statusPanels_.back()->minimumWidth();
    // If the first three reached 690 of 700 and the last panel's minimum were 20, the shortfall is
    // 10: the dragged panel gives back 10 and the last panel stays at 20.
    if (total - others < lastMin) {
        // The last panel is as narrow as it goes: the dragged one stops there.
        sizes[handle - 1] -= lastMin - (total - others);
        others = total - lastMin;
    }
    sizes[n - 1] = total - others;
    statusSplitter->setSizes(sizes);
    // Reads back what the splitter actually applied, which may differ after its own minimum
    // checks.
    statusPushSizes_ = statusSplitter->sizes();
}

void TForm1::ApplyStatusWidths() {
    // The splitter shares out any width its sizes do not account for by their weights: the
    // last panel's size is what the first three leave, so theirs stay as given.
    if (QLayout* l = centralWidget()->layout()) l->activate();
    if (QLayout* l = panelStatus->layout()) l->activate();
    // Width left for the panels after the three 5-pixel handles. For example, a 985-pixel splitter
    // leaves 970, and stored widths of 120, 300 and 200 leave 350 for the last panel.
    int rest = statusSplitter->width() - (STATUS_PNLS_COUNT - 1) * statusSplitter->handleWidth();
    QList<int> sizes;
    for (int i = 0; i < STATUS_PNLS_COUNT - 1; ++i) {
        sizes.push_back(statusWidths_[static_cast<size_t>(i)]);
        rest -= sizes.back();
    }
    // The last panel asks for at least 50 even when the first three exceed the strip; the splitter
    // then resolves the excess itself.
    sizes.push_back(std::max(rest, 50));
    statusSplitter->setSizes(sizes);
    statusPushSizes_ = statusSplitter->sizes();
}

void TForm1::BuildTables() {
    const QFont tableFont = PixelFont("Arial", 18);
    auto setUp = [&](TStringGrid* g, const char* name) {
        g->setObjectName(name);
        g->setFont(tableFont);
        g->SetFontColor(Qt::black);
        g->SetDefaultRowHeight(25);
        g->SetRangeSelect(true);
        g->SetColSizing(true);
        g->SetShowHint(true);
        g->hide();  // until its document window takes it
    };
    grd1 = new TStringGrid(this);
    setUp(grd1, "grd1");
    // The context grid has a title row, seven rows from "Параметр" to "Порог 2", and four channel
    // columns after the column of row titles.
    grd1->SetColCount(5);
    grd1->SetRowCount(7);
    grd1->SetFixedCols(0);
    grd1->SetFixedRows(1);
    // Starting widths; FormActivate replaces them with the stored ones.
    ColWidthsFromText(grd1, "30 100 100 100 100");
    AddCopyMenuItem(grd1);
    AddRowMarkKeys(grd1);
    const char* rows[7] = {"Параметр", "Тип ячейки", "Дата регулировки", "ПГС 0",
                           "ПГС 1",    "Порог 1",    "Порог 2"};
    // Column 0 holds the row titles, and row 0 also carries the column titles set below.
    for (int r = 0; r < 7; ++r) grd1->SetCellUtf8(0, r, rows[r]);
    for (int c = 1; c <= 4; ++c) grd1->SetCellUtf8(c, 0, "Канал " + std::to_string(c));

    // The event table is a view of the minute records: its texts are made as it shows them.
    grdEvt = new TStringGrid(this);
    setUp(grdEvt, "grdEvt");
    // The column count comes from the text source, and the grid asks eventTexts_ for each cell's
    // text as it draws.
    grdEvt->SetColCount(EventTableSource::kColumns);
    grdEvt->SetTextSource(&eventTexts_);
    grdEvt->SetFixedRows(1);
    grdEvt->SetFixedCols(1);
    grdEvt->SetDefaultColWidth(40);
    // Only a double click on the title row has an effect (grdEvtDblClick ignores other rows).
    connect(grdEvt, &TStringGrid::cellDoubleClicked, this,
            [this](int col, int row) { RunGuarded([&] { grdEvtDblClick(col, row); }); });
    // Dates, values and titles whole until the user sets a width.
    for (TStringGrid* g : {grd1, grdEvt}) FitColumnsToContents(g);
}

void TForm1::InstallDrawingHooks(my::DrawGridCellManager& manager) {
    manager.SetOnBeforeText([](TStringGrid* grid, GridCanvas& canvas, int col, int row,
                               uint8_t flags, const QRect& drawRect, int& x, int&) {
        // Row 0 and column 0 are drawn in navy on the fixed colour in both grids, although grd1
        // declares no fixed column.
        if (col == 0 || row == 0) {
            canvas.SetBrushColor(grid->FixedColor());
            canvas.SetFontColor(FromBgr(clNavy));
        }
        // The checks run in order, so a later one overrides an earlier one: a selected title cell
        // gets the selection background, not the fixed colour.
        if (flags & my::cfHot) canvas.SetFontColor(FromBgr(clNavy));
        if (flags & my::cfSelected) {
            canvas.SetBrushColor(FromBgr(kSelectedBgr));
            canvas.SetFontColor(FromBgr(clNavy));
        }
        // Data rows start their text 3 pixels in from the cell's left; title rows keep the x the
        // manager chose.
        if (row != 0) x = drawRect.x() + 3;
    });
    // Only the titles widen their column; longer data texts are shortened instead.
    manager.SetOnAutoWidth(
        [](TStringGrid*, int, int row, bool& autoWiden) { autoWiden = row == 0; });
}

void TForm1::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");

    menuStandartWindow = bar->addMenu("Окно");
    menuStandartWindow->setObjectName("menuStandartWindow");
    struct Item {
        const char* text;
        std::function<void()> run;
    };
    // Each window command acts on the MDI area. The actions are kept in windowActions_ so they can
    // be disabled while no document window exists.
    const Item items[] = {
        {"Упорядочить", [this] { mdi::ArrangeIcons(mdiArea_); }},
        {"Расположить каскад", [this] { mdiArea_->cascadeSubWindows(); }},
        {"Свернуьть все окна", [this] { mdi::MinimizeAll(mdiArea_); }},
        {"Расположить горизонтально", [this] { mdi::TileHorizontally(mdiArea_); }},
        {"Расположить вертикально", [this] { mdi::TileVertically(mdiArea_); }},
        {"Закрыть", [this] { mdiArea_->closeActiveSubWindow(); }},
    };
    for (const Item& item : items) {
        QAction* a = menuStandartWindow->addAction(QString::fromUtf8(item.text));
        // The command is copied into the slot because items is local to this function and is gone
        // by the time the action fires.
        connect(a, &QAction::triggered, this, [run = item.run] { RunGuarded(run); });
        windowActions_.push_back(a);
    }
    // RebuildWindowList appends one entry per document window below this separator each time the
    // menu opens.
    windowListSeparator_ = menuStandartWindow->addSeparator();
    connect(menuStandartWindow, &QMenu::aboutToShow, this,
            [this] { RunGuarded([this] { RebuildWindowList(); }); });
    UpdateWindowActions();

    N1 = bar->addAction("Отчёт");
    N1->setObjectName("N1");
    connect(N1, &QAction::triggered, this, [this] { RunGuarded([this] { N1Click(); }); });
    menuStoredArchive = bar->addAction("Архив прибора…");
    menuStoredArchive->setObjectName("menuStoredArchive");
    menuStoredArchive->setToolTip("Записи прибора из хранилища, без связи с прибором");
    connect(menuStoredArchive, &QAction::triggered, this,
            [this] { RunGuarded([this] { StoredArchiveClick(); }); });

    menuDebug = bar->addMenu("Отладка");
    menuDebug->setObjectName("menuDebug");
    menuDebug->menuAction()->setObjectName("menuDebugAction");
    // Clicking the title opens the menu; that opening is the click.
    connect(menuDebug, &QMenu::aboutToShow, this,
            [this] { RunGuarded([this] { menuDebugClick(); }); });
    menuConsole = menuDebug->addAction("Консоль");
    menuConsole->setObjectName("menuConsole");
    connect(menuConsole, &QAction::triggered, this, [this] { RunGuarded([this] { N1Click(); }); });
    N12 = menuDebug->addAction("тест 1");
    N12->setObjectName("N12");
    connect(N12, &QAction::triggered, this, [this] { RunGuarded([this] { N12Click(); }); });
    // The debug menu appears only when MyParamStrT contains "-debug".
    menuDebug->menuAction()->setVisible(MyParamStrT::Instance().Contains("-debug"));
}

// Disabled until FormActivate has created the document windows.
void TForm1::UpdateWindowActions() {
    for (QAction* a : windowActions_) a->setEnabled(!mdiChildren_.empty());
}

// Old entries are dropped and new ones added each time, so the titles and the check on the active
// window are current. deleteLater keeps an action alive until control returns to the event loop,
// rather than deleting it at once.
void TForm1::RebuildWindowList() {
    for (QAction* a : windowListActions_) {
        menuStandartWindow->removeAction(a);
        a->deleteLater();
    }
    windowListActions_.clear();
    windowListSeparator_->setVisible(!mdiChildren_.empty());
    int n = 1;
    for (TFormMdiChild* child : mdiChildren_) {
        QAction* a =
            menuStandartWindow->addAction(QString("&%1 %2").arg(n++).arg(child->windowTitle()));
        a->setCheckable(true);
        a->setChecked(child == mdiArea_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, child] {
            RunGuarded([&] {
                // A minimized window is restored first, so choosing it actually shows it.
                if (child->isMinimized()) child->showNormal();
                mdiArea_->setActiveSubWindow(child);
            });
        });
        windowListActions_.push_back(a);
    }
}

TFrameGraph* TForm1::MakeHistoryGraph(ArchKind kind) {
    const bool hour = kind == ArchKind::Hour;
    auto* frame = new TFrameGraph;
    frame->setObjectName(hour ? "hourGraph" : "minuteGraph");
    frame->SetDateTimeFormat(hour ? "d mmm h:n" : "d mmm h:n:s");
    // A line joins records at most three archive steps apart (half a step of slack for records
    // off their step): a longer run of missing records is drawn as a gap, not as data.
    const double step = hour ? 1.0 / 24 : 1.0 / (24 * 60);
    frame->Chart()->SetMaxJoinGap(3.5 * step);
    // The graph's read command asks for a range of this graph's own archive.
    frame->SetReadCommand([this, kind] { RunGuarded([&] { RequestArchiveRead(kind); }); });
    // The first letter is a Latin "T"; the quote stands for a degree sign.
    const std::string titles[6] = {"Tемпература, \"С", hour ? "Аккумулятор" : "Давление",
                                   "Канал 1",          "Канал 2",
                                   "Канал 3",          "Канал 4"};
    // The series go in by index (0 temperature, 1 battery or pressure, 2–5 the channels), the
    // order HistoryPlot::Plot fills them in.
    auto& series = hour ? hourSeries_ : minuteSeries_;
    for (size_t i = 0; i < 6; ++i) series[i] = frame->AddSeries(titles[i]);
    (hour ? hourPlot_ : minutePlot_).Attach(frame, series);
    // Settings are loaded once the series exist; SaveLayout writes them back to the same two
    // files.
    frame->LoadSettings(SettingsFolder() + (hour ? "график1.ini" : "график2.ini"));
    return frame;
}

// ---------------------------------------------------------------- first activation

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormActivate runs once, on the first show; later shows only reach the base class.
    if (!activated_) RunGuarded([this] { FormActivate(); });
}

void TForm1::FormActivate() {
    // Enforces the once-only rule that showEvent keeps through activated_.
    MY_CHECK_TEXT(!activated_, "!wasCalledOnce");
    activated_ = true;
    if (QWidget* f = focusWidget()) f->clearFocus();

    IniFile& ini = Form1Ini();
    LoadWindowPlacement(this, ini, kFormSection);
    // The status widths are applied again now that the stored placement has set the window's real
    // width.
    ApplyStatusWidths();
    for (TStringGrid* g : {grd1, grdEvt}) {
        const std::string name = g->objectName().toStdString();
        ColWidthsFromText(g, Q(ini.ReadString(kFormSection, name + "_COLWIDTHS", "")));
        if (auto* fitter = g->findChild<ColumnFitter*>()) {
            fitter->SetUserSetText(Q(ini.ReadString(kFormSection, name + kUserColsSuffix, "")));
            fitter->ContentsChanged();
        }
    }
    const QFont menuFont("Arial", 11);
    QApplication::setFont(menuFont, "QMenu");
    QApplication::setFont(menuFont, "QMenuBar");
    menuBar()->setFont(menuFont);

    const std::pair<const char*, QWidget*> children[4] = {
        {"Контекст", grd1},
        {"События", grdEvt},
        {"Часовая история", nullptr},
        {"Минутная история", nullptr},
    };
    // The graphs are built here, at indexes 2 and 3, so each window's content exists before its
    // window. The order also fixes the "окно" section numbers used to save and restore placement.
    for (size_t k = 0; k < 4; ++k) {
        QWidget* content = children[k].second;
        if (k == 2) content = hourGraph_ = MakeHistoryGraph(ArchKind::Hour);
        if (k == 3) content = minuteGraph_ = MakeHistoryGraph(ArchKind::Minute);
        auto* child = new TFormMdiChild(QString::fromUtf8(children[k].first), content);
        child->setObjectName(QString("mdiChild%1").arg(k));
        // The grids were hidden when built, so the content is shown before its window takes it.
        content->show();
        mdiArea_->addSubWindow(child);
        child->show();
        mdiChildren_.push_back(child);
    }
    UpdateWindowActions();

    bool anyStored = false;
    for (size_t k = 0; k < mdiChildren_.size(); ++k) {
        const std::string section = "окно" + std::to_string(k);
        // A single stored section is enough to skip tiling.
        anyStored = anyStored || ini.SectionExists(section);
        LoadWindowPlacement(mdiChildren_[k], ini, section);
    }
    // A first start has no layout yet: the four windows share the area.
    if (!anyStored) mdiArea_->tileSubWindows();

    // The console comes above the documents; shown again only when its stored state asks.
    console_ = new TConsoleWindow(mdiArea_);
    console_->setObjectName("Console");
    LoadConsolePlacement(*console_);
    console_->raise();
}

void TForm1::SaveLayout() {
    IniFile& ini = Form1Ini();
    // About sixty keys: one store of the file instead of one per key.
    IniWriteBatch batch(ini);
    SaveWindowPlacement(this, ini, kFormSection);
    const QList<int> widths = statusSplitter->sizes();
    // Bounded by both the panel count and the splitter's list.
    for (int i = 0; i < STATUS_PNLS_COUNT && i < widths.size(); ++i)
        ini.WriteInteger(kStatusSection, std::to_string(i), widths[i]);
    for (TStringGrid* g : {grd1, grdEvt}) {
        const std::string name = g->objectName().toStdString();
        ini.WriteString(kFormSection, name + "_COLWIDTHS", ColWidthsToText(g).toStdString());
        if (const auto* fitter = g->findChild<ColumnFitter*>())
            ini.WriteString(kFormSection, name + kUserColsSuffix,
                            fitter->UserSetText().toStdString());
    }
    for (size_t k = 0; k < mdiChildren_.size(); ++k)
        SaveWindowPlacement(mdiChildren_[k], ini, "окно" + std::to_string(k));
    if (console_) SaveConsolePlacement(*console_);
    // The batch is committed before the graph settings, which go to their own files outside it.
    batch.Commit();
    if (hourGraph_) hourGraph_->SaveSettings(SettingsFolder() + "график1.ini");
    if (minuteGraph_) minuteGraph_->SaveSettings(SettingsFolder() + "график2.ini");
}

void TForm1::closeEvent(QCloseEvent* event) {
    // From here on, a transfer error goes to the console rather than a message box; Closed() tells
    // listeners the window is going.
    closing_ = true;
    event->accept();
    emit Closed();
}

// ---------------------------------------------------------------- the core's view

void TForm1::ClearContextCells() {
    // Clears grd1 from column 1 and row 1 on, keeping the row and column titles.
    RunGuarded([this] { ClearCells(grd1, 1, 1); });
}

void TForm1::SetContextCell(int col, int row, const std::string& text) {
    RunGuarded([&] { grd1->SetCellUtf8(col, row, text); });
}

QLabel* TForm1::StatusPanel(int idx) const {
    // Valid indexes are 0 to 3, one per status panel.
    MY_CHECK_TEXT(idx >= 0 && idx < STATUS_PNLS_COUNT, "idx<STATUS_PNLS_COUNT");
    return statusPanels_[static_cast<size_t>(idx)];
}

void TForm1::SetStatusText(int idx, const std::string& text) {
    RunGuarded([&] {
        QLabel* panel = StatusPanel(idx);
        panel->setText(Q(text));
        // The tooltip repeats the text, so a panel too narrow for it still shows it whole on
        // hover.
        panel->setToolTip(Q(text));
    });
}

void TForm1::SetStatusFontColor(int idx, uint32_t color) {
    RunGuarded([&] { SetTextColour(StatusPanel(idx), color); });
}

void TForm1::SetConnectionText(const std::string& text, uint32_t color) {
    RunGuarded([&] {
        // The port's close after a failure would wipe the failure's red text at once.
        if (linkFailed_ && text.empty()) return;
        // Any other text, including an empty one when no failure is showing, ends the failure
        // state and is shown.
        linkFailed_ = false;
        panelConnect->setText(Q(text));
        SetTextColour(panelConnect, color);
    });
}

// ---------------------------------------------------------------- notifications

void TForm1::OnTransferNotify(uint32_t code, const std::string& text) {
    switch (code) {
        case TransferManagerT::NtfTaskBegin:
        case TransferManagerT::NtfTaskEnd: {
            // A note set during the task replaces the end text once. It is also printed to the
            // console and then cleared, so the next task starts plain.
            const bool withNote = code == TransferManagerT::NtfTaskEnd && !pendingNote_.empty();
            Panel10->setText(Q(withNote ? pendingNote_ : text));
            // The whole text, also when the panel is narrower.
            Panel10->setToolTip(Panel10->text());
            if (withNote) ConsolePrint(pendingNote_ + "\n");
            pendingNote_.clear();
            // Undoes the bold that ShowTransferError sets, and any other emphasis.
            QFont f = Panel10->font();
            f.setBold(false);
            f.setItalic(false);
            f.setUnderline(false);
            Panel10->setFont(f);
            SetTextColour(Panel10, withNote ? clNavy : clBlack);
            break;
        }
        case TransferManagerT::NtfTaskError:
            ShowTransferError();
            break;
        case TransferManagerT::NtfPollStart:
            ShowPollingState(text, true);
            break;
        case TransferManagerT::NtfPollStop:
            ShowPollingState(text, false);
            break;
        default:
            break;
    }
}

void TForm1::ShowPollingState(const std::string& text, bool running) {
    SetStatusText(0, text);
    // While polling runs the button offers to disconnect and shows the stop picture; when polling
    // stops, the connect picture and tooltip come back.
    btnCicleRun->setToolTip(running ? "Разъединить" : "Соединится");
    imgCicleRun->setVisible(!running);
    imgCicleStop->setVisible(running);
}

void TForm1::ShowTransferError() {
    const MyExceptionPtr e = manager_.LastError();
    // With no stored error the message is empty, and the panel and box show only the task part.
    const std::string message = e ? e->GetMsg() : std::string();
    QFont f = Panel10->font();
    f.setBold(true);
    Panel10->setFont(f);
    SetTextColour(Panel10, kFailureBgr);
    Panel10->setText(Q(message));
    Panel10->setToolTip(Q(message));
    SetTextColour(panelConnect, clRed);
    panelConnect->setText("Связь отсутсвует");
    // linkFailed_ keeps the red "no connection" text until a non-empty connection text replaces
    // it.
    linkFailed_ = true;
    const TransferPtr task = manager_.CurrentTransfer();
    // An error reported with no current task is treated as broken state and checked here.
    MY_CHECK_TEXT(task, "task!=NULL");
    const std::string text =
        "СВЯЗЬ ОТСУТСТВУЕТ!\n\nОшибка выполнения операции \"" + task->GetName() + "\".\n" + message;
    if (closing_) {
        // The window is going: nobody would answer a box, the console keeps the failure.
        ConsolePrintColored(text + "\n", ConColorRed);
    } else {
        MyMessageBox(this, text, "Ошибка выполнения операции!", MB_ICONERROR);
    }
    // Polling stops after every reported failure, whether the failure was shown in a box or on the
    // console.
    manager_.Stop();
}

// ---------------------------------------------------------------- commands

void TForm1::btnCicleRunClick() {
    if (!manager_.IsPolling()) {
        // The running state shows before connecting, so the button already offers to disconnect
        // while Connect works.
        OnTransferNotify(TransferManagerT::NtfPollStart, "");
        linkFailed_ = false;
        // Tasks left from before are dropped, so a new run starts with an empty queue.
        manager_.Tasks().Clear();
        session_.Control().Connect();
        // Queuing holds the polling stopped for a moment, which notifies a stop: the running
        // state is shown again, until the manager confirms it.
        OnTransferNotify(TransferManagerT::NtfPollStart, "");
        manager_.Start();
    } else {
        manager_.Stop();
    }
}

void TForm1::SpeedButton1Click() {
    ShowLinkSettings();
}

void TForm1::N1Click() {
    // The report needs both graphs, which exist only after the first activation.
    MY_CHECK_TEXT(hourGraph_ && minuteGraph_, "hourGraph_ && minuteGraph_");
    RunReport(*grdEvt, *hourGraph_, *minuteGraph_);
}

void TForm1::menuDebugClick() {
    if (!console_) return;  // before the first activation there is no console to show
    ToggleConsole(*console_, mdiArea_->size());
    // Raised after showing, so it lies above the document windows.
    if (console_->isVisible()) console_->raise();
}

void TForm1::N12Click() {
    if (!formTest_) formTest_ = new TFormTest(session_, this);
    formTest_->show();
    formTest_->raise();
}

void TForm1::StoredArchiveClick() {
    Zelmar::Store::ArchiveStore* store = session_.Store();
    if (!store) {
        MyMessageBox(this, "Хранилище архивов не открыто: записи прибора здесь не сохраняются.",
                     "Архив прибора", MB_ICONWARNING);
        return;
    }
    const std::vector<Zelmar::Store::StoredInstrument> instruments = store->Instruments();
    if (instruments.empty()) {
        MyMessageBox(this,
                     "В хранилище нет ни одного прибора. Записи сохраняются при чтении архивов "
                     "прибора.",
                     "Архив прибора", MB_ICONINFORMATION);
        return;
    }
    int chosen = -1;
    TDateTime from = 0, to = 0;
    // The dialog fills chosen and the range; a cancel ends the command here.
    if (!prompts_.askStored(instruments, chosen, from, to)) return;
    MY_CHECK_TEXT(chosen >= 0 && chosen < static_cast<int>(instruments.size()),
                  "chosen<instruments.size()");
    const std::string& key = instruments[static_cast<size_t>(chosen)].key;
    // Both archives are read for the same instrument and range and shown together.
    const Zelmar::Store::StoredRead hour =
        store->ReadStored(key, Zelmar::Store::ArchiveKind::Hour, from, to);
    const Zelmar::Store::StoredRead minute =
        store->ReadStored(key, Zelmar::Store::ArchiveKind::Minute, from, to);
    ShowStoredArchive(hour, minute);
}

void TForm1::grdEvtDblClick(int, int row) {
    // Only a double click on the title row opens the column dialog.
    if (row != 0) return;
    TFormGridColsDlg dialog(this, 0, true, grdEvt, 3);
    dialog.exec();
}

std::pair<TDateTime, TDateTime> TForm1::ProposedRange(ArchKind kind) const {
    TFrameGraph* graph = kind == ArchKind::Hour ? hourGraph_ : minuteGraph_;
    MY_CHECK_TEXT(graph, "graph");
    const ChartAxis& axis = graph->Chart()->Data().bottom;
    // A zero at either end means the bottom axis has no range yet. The proposal is then the last
    // day for the hour graph, or the last hour for the minute graph (now − 1/24).
    if (axis.min == 0 || axis.max == 0) {
        const TDateTime now = Now();
        return {now - (kind == ArchKind::Hour ? 1.0 : 1.0 / 24), now};
    }
    return {axis.min, axis.max};
}

void TForm1::RequestArchiveRead(ArchKind kind) {
    auto [from, to] = ProposedRange(kind);
    if (!prompts_.askRange(from, to)) return;
    ReadArchiveRange(kind, from, to);
}

void TForm1::ReadArchiveRange(ArchKind kind, TDateTime from, TDateTime to) {
    // Polling and any queued tasks give way, so the read is the only task when Start runs.
    manager_.Stop();
    manager_.Tasks().Clear();
    manager_.AddTransfer(
        std::make_shared<ReadArchiveTask>(session_, kind == ArchKind::Hour, from, to), true);
    manager_.Start();
}
