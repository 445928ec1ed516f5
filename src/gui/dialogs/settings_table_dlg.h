#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ColumnFitter;
class GridCanvas;
class QPushButton;
class TStringGrid;
namespace my {
class DrawGridCellManager;
}

// The shared design of the two settings dialogs: a string grid grd1 whose column 0 names the
// setting, column 1 holds a note (a unit) and column 2 the value; values are edited in place
// (column 2 from row 1 down only) and tested by per-row validators on "Применить"; the
// window's placement and the column widths persist in "form1.ini" under the dialog's section.
// Created for one use: the owner writes the values, shows it modally and reads them back.
class SettingsTableDlg : public QDialog {
    Q_OBJECT
public:
    // true: the text is valid.
    using Validator = std::function<bool(const std::string& text)>;

    ~SettingsTableDlg() override;  // saves the placement and the column widths

    TStringGrid* Grid() const { return grd1_; }
    // The value column: rows 1 … RowCount() - 1.
    std::string Value(int row) const;
    void SetValue(int row, const std::string& text);
    // The setting's caption (column 0).
    std::string Caption(int row) const;
    int RowCount() const;

    // The first row (in ascending order) whose validator refuses its text, or -1.
    int FirstInvalidRow() const;

    static constexpr int kRowHeight = 23;

protected:
    struct Row {
        const char* caption;
        const char* note;
    };
    // rows: the settings of rows 1 … n (row 0 is the header).
    SettingsTableDlg(const QString& name, const QString& title, std::string section,
                     const std::vector<Row>& rows, QWidget* parent);

    // Called for every cell after the shared colouring, before the text is drawn.
    virtual void BeforeCellText(int col, int row, GridCanvas& canvas);

    void SetValidator(int row, Validator validator);
    const Validator* ValidatorOf(int row) const;
    my::DrawGridCellManager& Drawing() { return *drawing_; }

    // "Применить" tests every validator; a refusal names the row in the input-error box and
    // keeps the dialog open. Any other result tests nothing.
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void LoadLayout();
    void SaveLayout() noexcept;

    std::string section_;
    TStringGrid* grd1_;
    std::unique_ptr<my::DrawGridCellManager> drawing_;
    ColumnFitter* fitter_ = nullptr;  // the grid's child
    std::map<int, Validator> validators_;
    bool activated_ = false;
};
