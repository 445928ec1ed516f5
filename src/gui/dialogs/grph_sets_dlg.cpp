/*
 * Specialises the settings table for the graph: six text rows, with the colour row kept out of the
 * grid's editor. The colour lives in colour_, not in the cell. Starting an edit of that cell opens
 * the colour dialog through ChooseColour. BeforeCellText paints the cell's brush and font alike in
 * that colour, so any text in the cell cannot be read.
 */
#include "dialogs/grph_sets_dlg.h"

#include <QColorDialog>

#include "widgets/bgr_color.h"
#include "widgets/grid_cell.h"
#include "widgets/string_grid.h"

TFormGrphSetsDlg::TFormGrphSetsDlg(uint32_t colour, QWidget* parent)
    : SettingsTableDlg(QStringLiteral("FormGrphSetsDlg"), QStringLiteral("Настройки графика"),
                       "Диалог_настроек_графика",
                       {{"Цвет", ""},
                        {"Ось Y1: подпись", ""},
                        {"Ось Y1: формат", ""},
                        {"Ось Y2: подпись", ""},
                        {"Ось Y2: формат", ""},
                        {"Ось X: формат", ""}},
                       parent),
      colour_(colour & 0xFFFFFF) {
    // The colour row is edited in the colour dialog; the other rows with the grid's editor.
    Grid()->SetOnGetEditText([this](TStringGrid*, int col, int row, QString&) {
        // Returning true for the colour cell keeps the grid's text editor closed there; every
        // other cell gets false and the usual editor.
        if (col != 2 || row != RowColour) return false;
        ChooseColour();
        return true;
    });
}

void TFormGrphSetsDlg::SetColour(uint32_t colour) {
    colour_ = colour & 0xFFFFFF;
    // The cell's text does not change; the refresh repaints the cell in the new colour through
    // BeforeCellText.
    RefreshCell(Grid(), 2, RowColour);
}

void TFormGrphSetsDlg::ChooseColour() {
    QColorDialog dlg(FromBgr(colour_), this);
    dlg.setObjectName(QStringLiteral("ColorDialog1"));
    dlg.setWindowTitle(QStringLiteral("Цвет"));
    // A cancelled dialog or an invalid colour leaves colour_ as it was.
    if (dlg.exec() == QDialog::Accepted && dlg.selectedColor().isValid())
        SetColour(ToBgr(dlg.selectedColor()));
    // No control keeps the focus: a key typed next must not reopen the dialog.
    if (QWidget* f = focusWidget()) f->clearFocus();
    // Repaints the grid so the colour cell shows the outcome even when the colour is unchanged.
    Grid()->viewport()->update();
}

void TFormGrphSetsDlg::BeforeCellText(int col, int row, GridCanvas& canvas) {
    if (col != 2 || row != RowColour) return;
    canvas.SetBrushColor(FromBgr(colour_));
    canvas.SetFontColor(FromBgr(colour_));
}
