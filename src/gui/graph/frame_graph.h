#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/date_time.h"
#include "graph/chart_helpers.h"
#include "graph/crosshair_helper.h"
#include "graph/graph_chart.h"

class QAction;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollArea;
class QSplitter;
class QWidget;
class TFrameDropDownPanel;

// The time-graph view of a history window: the chart with its series, and beside it a column
// of collapsible panels with the series list, the range editors of the three axes and the
// view options. Its owner adds the series, feeds them points (GraphSeries::AddXY), sets the
// "Считать" command and restores and saves the settings.
class TFrameGraph : public QFrame {
    Q_OBJECT
public:
    explicit TFrameGraph(QWidget* parent = nullptr);
    ~TFrameGraph() override;

    // ---- the owner's interface ----
    // Takes a series (a new one when series is null), titles it, colours it from "graph.ini"
    // [colors] and lists it.
    GraphSeries* AddSeries(std::unique_ptr<GraphSeries> series, const std::string& title);
    GraphSeries* AddSeries(const std::string& title) { return AddSeries(nullptr, title); }
    int SeriesCount() const;
    GraphSeries* Series(int index) const;
    // The series selected in the list when it is active, else the first active one, else null.
    GraphSeries* CurrentSeries() const;
    GraphChart* Chart() const { return chrt_; }
    void SetDateTimeFormat(const std::string& format) { chrt_->SetDateTimeFormat(format); }
    void SetReadCommand(std::function<void()> command) { readCommand_ = std::move(command); }
    // A bottom axis range of the owner's choice (the range just read).
    void SetTimeRange(TDateTime from, TDateTime to);
    // The chart as a PNG picture at its on-screen size; raises MyException on failure.
    void SaveChartPng(const std::string& path);

    void SaveSettings(const std::string& path);
    void LoadSettings(const std::string& path);

    void ResetZoom();
    void UpdateAxisControls();
    // Draws now what is pending (the chart otherwise redraws on a short timer).
    void ReplotNow() { chrt_->ReplotNow(); }

    // ---- reactions and commands (what the controls and menus run) ----
    void OnAutoCheckBox(QCheckBox* box);
    void OnViewCheckBox(QCheckBox* box);
    void OnYEditChanged(QLineEdit* edit);
    // Up/Down step the limit; any other key asks for the time range. True: key swallowed.
    bool OnXEditKey(QLineEdit* edit, int key);
    void OnEditorWheel(QLineEdit* edit, bool up);
    void OnTimeButton(TimeButton button);
    // Prepares the series list's menu for the selected item (or hides the series submenu).
    void PrepareSeriesMenu();
    int SeriesMenuIndex() const { return menuIndex_; }
    void SeriesChangeColour();
    void SeriesChangeWidth();
    void SeriesClear();
    void SeriesDeleteVisible();
    void SeriesSwapAxis();
    void ChartClear();
    void ChartDeleteVisible();
    void ChartSettings();
    void OnChartMouseMove(QPoint pos, Qt::MouseButtons buttons);

    // The ranges of the last drawing (what the user saw); the deleting commands use them.
    struct DrawnRanges {
        ChartAxis bottom, left, right;
    };
    const DrawnRanges& LastDrawn() const { return lastDrawn_; }
    CrossHairHelper& CrossHair() { return crossHair_; }

    // What the graph settings dialog edits.
    struct GraphSettings {
        uint32_t colour = 0xFFFFFF;  // the chart's colour, blue-green-red
        std::string leftTitle;
        std::string leftFormat;
        std::string rightTitle;
        std::string rightFormat;
        std::string dateTimeFormat;
    };
    // How the frame asks the user; the defaults open the real dialogs.
    struct Prompts {
        std::function<std::optional<QColor>(const QColor& initial)> pickColour;
        // An input box: caption, prompt, proposed text → the text, or none when cancelled.
        std::function<std::optional<std::string>(
            const std::string& caption, const std::string& prompt, const std::string& value)>
            inputText;
        std::function<bool(GraphSettings&)> editSettings;
        std::function<bool(TDateTime& from, TDateTime& to)> askRange;
    };
    Prompts& UserPrompts() { return prompts_; }

    // Line widths a user may set.
    static constexpr int kMinPenWidth = 1;
    static constexpr int kMaxPenWidth = 20;

private:
    void BuildColumn();
    void FitColumnMinimum();
    struct AxisRowControls {
        QLineEdit* editMin = nullptr;
        QLineEdit* editMax = nullptr;
        QCheckBox* autoMin = nullptr;
        QCheckBox* autoMax = nullptr;
    };
    // The "Мин." and "Макс." rows of an axis panel: names of the two edits, then of the two
    // "Авто" boxes. The X axis' edits are read-only.
    QGridLayout* BuildAxisRows(QWidget* box, bool x, const char* const names[4],
                               AxisRowControls& out);
    QWidget* BuildXGroup();
    QWidget* BuildYGroup(bool right);
    QWidget* BuildViewGroup();
    void BuildMenus();
    void SizeSeriesList();
    void RefreshSeriesList();
    void OnSeriesItemChanged(int row, bool checked);
    void BeforeDraw();
    void ResetCaptions();
    void SetEditorText(QLineEdit* edit, const std::string& text, double value,
                       const std::function<std::string(double)>& format);
    bool Confirm(const std::string& text);
    QCheckBox* CheckBoxByName(const std::string& name) const;
    QLineEdit* EditByName(const std::string& name) const;
    ChartAxis& AxisOfEditor(QLineEdit* edit);
    bool EditorIsMaximum(QLineEdit* edit) const;

    GraphChart* chrt_;
    CrossHairHelper crossHair_;
    DrawnRanges lastDrawn_;
    Prompts prompts_;
    std::function<void()> readCommand_;
    int menuIndex_ = -1;
    QObject* scrollBarWatch_ = nullptr;  // refits the column when its scroll bar comes or goes

public:
    // The named controls (objectName as the caption says).
    QSplitter* Splitter1 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QListWidget* clbSeriesList = nullptr;
    QWidget* grpBxX = nullptr;
    QWidget* grpBxY = nullptr;
    QWidget* grpBxYRight = nullptr;
    QWidget* panelGraphView = nullptr;
    QLineEdit* edXMin = nullptr;
    QLineEdit* edXMax = nullptr;
    QLineEdit* edYMin = nullptr;
    QLineEdit* edYMax = nullptr;
    QLineEdit* edYMinRight = nullptr;
    QLineEdit* edYMaxRight = nullptr;
    QCheckBox* cbAutoXMin = nullptr;
    QCheckBox* cbAutoXMax = nullptr;
    QCheckBox* cbAutoYMin = nullptr;
    QCheckBox* cbAutoYMax = nullptr;
    QCheckBox* cbAutoYMinRight = nullptr;
    QCheckBox* cbAutoYMaxRight = nullptr;
    QCheckBox* cbAutoLimitY = nullptr;
    QCheckBox* cbNoZoom = nullptr;
    QCheckBox* cbShowPoints = nullptr;
    QCheckBox* cbCrossHair = nullptr;
    QCheckBox* cbShowLegend = nullptr;
    QPushButton* Button1 = nullptr;              // "-"
    QPushButton* Button2 = nullptr;              // "<"
    QPushButton* Button3 = nullptr;              // "<<"
    QPushButton* Button4 = nullptr;              // "Считать"
    QPushButton* Button5 = nullptr;              // ">>"
    QPushButton* Button6 = nullptr;              // ">"
    QPushButton* Button7 = nullptr;              // "+"
    TFrameDropDownPanel* panelSeries = nullptr;  // "График"
    TFrameDropDownPanel* panelX = nullptr;       // "Ось X"
    TFrameDropDownPanel* panelY = nullptr;       // "Ось Y слева"
    TFrameDropDownPanel* panelYRight = nullptr;  // "Ось Y справа"
    TFrameDropDownPanel* panelView = nullptr;    // "Вид"
    QMenu* popupMenuGraph = nullptr;
    QMenu* menuSeries = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;
    QAction* menuVertAxis = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* N7 = nullptr;
    QAction* MenuItem5 = nullptr;
    QAction* MenuItem7 = nullptr;
    QAction* N3 = nullptr;
    QAction* X1 = nullptr;
    QAction* Y1 = nullptr;
};
