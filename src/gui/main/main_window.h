#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "main/event_table.h"
#include "main/history_plot.h"
#include "main/records_model.h"
#include "store/archive_store.h"
#include "transfer/main_window_view.h"
#include "transfer/transfer_manager.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QSplitter;
class QToolButton;
class TFormMdiChild;
class TFrameGraph;
class TStringGrid;
class TConsoleWindow;
class TFormTest;
class GraphSeries;
class InstrumentSession;

namespace my {
class DrawGridCellManager;
}

// The application's main window, a multi-document window: the toolbar (connect, link settings,
// report) with the connection panel, the status strip, the menus "Окно", "Отчёт" and "Отладка",
// and at its first activation four document windows: the context table "Контекст", the event
// table "События" and the history graphs "Часовая история" and "Минутная история". It is the
// core's main-window view while it lives: a read's records come to it in batches while the read
// runs and go into one records model per archive, which the graphs and the event table show as
// they grow; the window itself holds no records. Every call of the core (and every command)
// shows its own failure in the application's exception display instead of passing it on.
class TForm1 : public QMainWindow, public MainWindowView {
    Q_OBJECT
public:
    static constexpr int STATUS_PNLS_COUNT = 4;
    enum class ArchKind { Hour, Minute };

    // The window of a session: its transfers, its link and what its reads deliver.
    explicit TForm1(InstrumentSession& session, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- the core's main-window view (UI thread) ----
    void ClearContextCells() override;
    void SetContextCell(int col, int row, const std::string& text) override;
    void SetStatusText(int idx, const std::string& text) override;
    void SetStatusFontColor(int idx, uint32_t color) override;
    void SetConnectionText(const std::string& text, uint32_t color) override;
    void InstrumentConnected(const std::string& key) override;
    void ShowArchiveRecords(const RecordBatch& batch) override;
    void ShowHourArchive(const ArchReadResult& r) override;
    void ShowMinuteArchive(const ArchReadResult& r) override;

    // ---- reactions ----
    void OnTransferNotify(uint32_t code, const std::string& text);
    void ShowPollingState(const std::string& text, bool running);
    void ShowTransferError();
    // The event table shows the minute records anew.
    void FillEventTable();

    // ---- commands (the controls run these; failures go to the exception display) ----
    void btnCicleRunClick();   // connect / disconnect
    void SpeedButton1Click();  // link settings
    void N1Click();            // report
    void menuDebugClick();     // the debug console shown or hidden
    void N12Click();           // the debug test window
    // "Архив прибора…": a stored instrument and a range, shown from the archive store.
    void StoredArchiveClick();
    // Shows the stored records of one instrument (its two archives over one range) in the
    // graphs and the event table, instead of what was shown.
    void ShowStoredArchive(const Zelmar::Store::StoredRead& hour,
                           const Zelmar::Store::StoredRead& minute);
    // A double click in the event table: the visible-columns dialog, for the title row only.
    void grdEvtDblClick(int col, int row);
    // "Считать" of a history graph: the range dialog, then ReadArchiveRange.
    void RequestArchiveRead(ArchKind kind);
    // Plans the read of [from, to] as the only transfer and starts polling.
    void ReadArchiveRange(ArchKind kind, TDateTime from, TDateTime to);
    // The range "Считать" proposes: what the graph shows, else the last day (hour graph) or
    // the last hour (minute graph) up to now.
    std::pair<TDateTime, TDateTime> ProposedRange(ArchKind kind) const;

    // ---- state, for the report and for tests ----
    bool IsActivated() const { return activated_; }
    const RecordsModel& HourRecords() const { return hourRecords_; }
    const RecordsModel& MinuteRecords() const { return minuteRecords_; }
    TFrameGraph* HourGraph() const { return hourGraph_; }
    TFrameGraph* MinuteGraph() const { return minuteGraph_; }
    // Child k: 0 "Контекст", 1 "События", 2 "Часовая история", 3 "Минутная история".
    const std::vector<TFormMdiChild*>& MdiChildren() const { return mdiChildren_; }
    QMdiArea* MdiArea() const { return mdiArea_; }
    QLabel* StatusPanel(int idx) const;
    InstrumentSession& Session() const { return session_; }
    TConsoleWindow* Console() const { return console_; }
    TFormTest* FormTest() const { return formTest_; }
    // The hour graph's series: temperature, battery, channels 1…4; the minute graph's:
    // temperature, pressure, channels 1…4.
    GraphSeries* HourSeries(int i) const { return hourSeries_.at(static_cast<size_t>(i)); }
    GraphSeries* MinuteSeries(int i) const { return minuteSeries_.at(static_cast<size_t>(i)); }

    // How the commands ask the user; the defaults open the real dialogs. Tests answer them.
    struct Prompts {
        // The date-time range dialog: from and to in, the chosen range out; false: cancelled.
        std::function<bool(TDateTime& from, TDateTime& to)> askRange;
        // The stored-archive dialog: the instrument chosen (its index) and the range.
        std::function<bool(const std::vector<Zelmar::Store::StoredInstrument>& instruments,
                           int& chosen, TDateTime& from, TDateTime& to)>
            askStored;
    };
    Prompts& UserPrompts() { return prompts_; }

    // The named controls (objectName as the member's name).
    QWidget* Panel1 = nullptr;  // toolbar strip
    QWidget* Panel3 = nullptr;  // its buttons
    QToolButton* btnCicleRun = nullptr;
    QLabel* imgCicleRun = nullptr;
    QLabel* imgCicleStop = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLabel* Image1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* panelConnect = nullptr;
    QWidget* panelStatus = nullptr;
    QSplitter* statusSplitter = nullptr;
    QLabel* Panel9 = nullptr;
    QLabel* Panel10 = nullptr;
    QLabel* Panel11 = nullptr;
    QLabel* Panel12 = nullptr;
    TStringGrid* grd1 = nullptr;
    TStringGrid* grdEvt = nullptr;
    QMenu* menuStandartWindow = nullptr;   // "Окно"
    QAction* N1 = nullptr;                 // "Отчёт"
    QAction* menuStoredArchive = nullptr;  // "Архив прибора…"
    QMenu* menuDebug = nullptr;            // "Отладка"
    QAction* menuConsole = nullptr;        // "Консоль"
    QAction* N12 = nullptr;                // "тест 1"

signals:
    // The window has been closed by the user or by a signal of the system: the application's
    // message loop ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolbar();
    void BuildStatusStrip();
    void BuildTables();
    void BuildMenus();
    void InstallDrawingHooks(my::DrawGridCellManager& manager);
    void ApplyStatusWidths();
    void PushStatusPanels(int handle);
    void FormActivate();
    TFrameGraph* MakeHistoryGraph(ArchKind kind);
    void SaveLayout();
    void RebuildWindowList();
    void UpdateWindowActions();

    // The archive display (see main_window_archive.cpp).
    void WatchRecords();
    void ShowArchive(ArchKind kind, const ArchReadResult& r);
    void ForgetPreviousInstrument();
    void ClearShownRecords();
    // Status panel 1 says how a read or a view of the store went, and the console keeps it.
    void NoteStatus(const std::string& text, uint32_t colour);

    InstrumentSession& session_;
    TransferManagerT& manager_;
    TransferManagerT::Connection notifyToken_;
    std::unique_ptr<my::DrawGridCellManager> grd1Draw_;
    std::unique_ptr<my::DrawGridCellManager> grdEvtDraw_;
    RecordsModel hourRecords_;
    RecordsModel minuteRecords_;
    EventTableSource eventTexts_{minuteRecords_};
    HistoryPlot hourPlot_{true, hourRecords_};
    HistoryPlot minutePlot_{false, minuteRecords_};
    TFrameGraph* hourGraph_ = nullptr;
    TFrameGraph* minuteGraph_ = nullptr;
    std::array<GraphSeries*, 6> hourSeries_{};
    std::array<GraphSeries*, 6> minuteSeries_{};
    std::vector<TFormMdiChild*> mdiChildren_;
    std::array<QLabel*, STATUS_PNLS_COUNT> statusPanels_{};
    std::array<int, STATUS_PNLS_COUNT> statusWidths_{};  // as read at construction
    QList<int> statusPushSizes_;                         // the panels' widths before a drag
    QMdiArea* mdiArea_ = nullptr;
    std::vector<QAction*> windowActions_;  // the MDI actions of "Окно", in order
    QAction* windowListSeparator_ = nullptr;
    std::vector<QAction*> windowListActions_;
    TConsoleWindow* console_ = nullptr;  // the debug console, a child window of the MDI area
    TFormTest* formTest_ = nullptr;      // the debug test window, made at the first "тест 1"
    Prompts prompts_;
    bool activated_ = false;
    bool closing_ = false;
    // The red "Связь отсутсвует" of a failure stays until the next connection, although the
    // port's close that follows the failure clears the connection panel.
    bool linkFailed_ = false;
    // The instrument whose records are shown (its key in the session), to tell another one.
    std::string shownInstrument_;
    // Said in status panel 1 when the running transfer ends (a read without records).
    std::string pendingNote_;
};
