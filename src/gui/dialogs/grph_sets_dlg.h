#pragma once

#include <cstdint>

#include "dialogs/settings_table_dlg.h"

// The graph settings dialog: the chart colour (row 1, painted in the colour; editing it opens
// the colour dialog), the axis titles and formats as texts (rows 2 … 6: "Ось Y1: подпись",
// "Ось Y1: формат", "Ось Y2: подпись", "Ось Y2: формат", "Ось X: формат"). No validators.
// Placement and column widths in "form1.ini" [Диалог_настроек_графика].
class TFormGrphSetsDlg : public SettingsTableDlg {
    Q_OBJECT
public:
    enum Rows { RowColour = 1, RowY1Title, RowY1Format, RowY2Title, RowY2Format, RowXFormat };

    // colour: a blue-green-red value.
    explicit TFormGrphSetsDlg(uint32_t colour, QWidget* parent = nullptr);

    uint32_t Colour() const { return colour_; }
    void SetColour(uint32_t colour);

    // Opens the colour dialog with the dialog's colour; OK takes the chosen one. What the
    // grid does when the user starts to edit the colour row.
    void ChooseColour();

protected:
    void BeforeCellText(int col, int row, GridCanvas& canvas) override;

private:
    uint32_t colour_;
};
