#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <set>

class QTableView;

// Column widths that follow their contents until the user sets them, for any table view:
//   - a column whose width the user has not set fits its contents (its title and its widest
//     value) when it is filled; a column without values only widens to its title, so a table
//     that is emptied and filled again does not jump;
//   - a double click on a title's right edge fits that column, which then follows its contents
//     again;
//   - a width the user set by dragging a column's edge is kept.
// The owner keeps which columns are the user's (UserSetText) beside the widths it stores.
//
// A view with a QHeaderView is served by itself: the model's signals say when contents change,
// the header's drags and double clicks are the user's. A view that draws its own titles passes
// its measure and calls ContentsChanged, UserResized and FitColumn itself.
class ColumnFitter : public QObject {
    Q_OBJECT
public:
    // What column col needs: the width of its title and its widest value, in pixels, and
    // whether it holds any value.
    struct Need {
        int width = 0;
        bool values = false;
    };
    using Measure = std::function<Need(int col)>;

    // Lives as long as the view (its child). Without a measure: the larger of the header's and
    // the view's size hints of the column, with values while the model has rows.
    explicit ColumnFitter(QTableView* view, Measure measure = {});

    bool IsUserSet(int col) const { return userSet_.count(col) != 0; }
    void SetUserSet(int col, bool set);
    // The user's columns as their indices, each followed by one blank ("1 4 "), and back;
    // whatever is not a column index is skipped.
    QString UserSetText() const;
    void SetUserSetText(const QString& text);

    // Fits now every shown column that is not the user's and holds values.
    void FitAutomatic();
    // Fits one column now (also one the user had set: it follows its contents again).
    void FitColumn(int col);
    // The contents changed: the automatic columns fit once, when control returns to the event
    // loop, however many changes came meanwhile.
    void ContentsChanged();
    // A drag of col's edge by the user ended: its width is the user's from now on.
    void UserResized(int col);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(int col);
    Need MeasureColumn(int col) const;

    QTableView* view_;
    const QObject* headerViewport_ = nullptr;
    Measure measure_;
    std::set<int> userSet_;
    bool pending_ = false;
    bool headerPressed_ = false;
    int applying_ = 0;  // widths set by the fitter itself are nobody's
};
