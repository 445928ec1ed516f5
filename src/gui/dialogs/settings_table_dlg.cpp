#include "dialogs/settings_table_dlg.h"

#include "dialogs/apply_cancel.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "frame/error_report.h"
#include "frame/ini_file.h"
#include "frame/text_utils.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/window_placement.h"
#include "widgets/bgr_color.h"
#include "widgets/column_fitter.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/grid_cell.h"
#include "widgets/grid_helpers.h"
#include "widgets/screen_center.h"
#include "widgets/string_grid.h"

namespace {

constexpr int kWidths[3] = {260, 100, 83};
constexpr uint32_t kHeaderColor = 0xDDDDDD;
const char* const kWidthsKey = "ширина_колонок";
// Beside the widths: the columns whose width the user set (the others fit their texts).
const char* const kUserColumnsKey = "колонки_пользователя";

}  // namespace

SettingsTableDlg::SettingsTableDlg(const QString& name, const QString& title, std::string section,
                                   const std::vector<Row>& rows, QWidget* parent)
    : QDialog(parent), section_(std::move(section)) {
    setObjectName(name);
    setWindowTitle(title);

    grd1_ = new TStringGrid(this);
    grd1_->setObjectName(QStringLiteral("grd1"));
    grd1_->setFrameShape(QFrame::NoFrame);
    grd1_->SetColCount(3);
    grd1_->SetRowCount(static_cast<int>(rows.size()) + 1);
    grd1_->SetFixedCols(0);
    grd1_->SetFixedRows(1);
    grd1_->SetDefaultRowHeight(kRowHeight);
    for (int c = 0; c < 3; ++c) grd1_->SetColWidth(c, kWidths[c]);
    grd1_->SetColSizing(true);
    grd1_->SetCell(0, 0, QStringLiteral("Параметр"));
    grd1_->SetCell(1, 0, QStringLiteral("Примечание"));
    grd1_->SetCell(2, 0, QStringLiteral("Значение"));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        grd1_->SetCellUtf8(0, r, rows[i].caption);
        grd1_->SetCellUtf8(1, r, rows[i].note);
    }

    // Captions, notes and values whole until the user sets a width.
    fitter_ = FitColumnsToContents(grd1_);

    drawing_ = std::make_unique<my::DrawGridCellManager>(grd1_, false);
    // The header: light grey, one point larger (as draw data, so texts are measured in it).
    my::CellDrawDataTag& header = drawing_->RowDrawData(0);
    header.brush->SetColor(FromBgr(kHeaderColor));
    QFont headerFont = grd1_->font();
    headerFont.setPointSizeF(headerFont.pointSizeF() + 1);
    header.font->SetFont(headerFont);
    // Texts are shortened with "..." rather than widening a column.
    drawing_->SetOnAutoWidth([](TStringGrid*, int, int, bool& autoWiden) { autoWiden = false; });
    drawing_->SetOnBeforeText([this](TStringGrid* grid, GridCanvas& canvas, int col, int row,
                                     uint8_t flags, const QRect& rect, int& x, int&) {
        x = rect.left() + 3;
        if (row == 0) return;
        if (col <= 1) canvas.SetBrushColor(grid->FixedColor());
        if (col == 2 && (flags & my::cfSelected)) {
            canvas.SetFontColor(Qt::white);
            canvas.SetBrushColor(QApplication::palette().color(QPalette::Highlight));
        }
        BeforeCellText(col, row, canvas);
    });
    // Only the values are edited, and only they.
    grd1_->SetOnSelectCell([](TStringGrid* grid, int col, int row, bool&) {
        SetGridEditing(grid, row >= 1 && col == 2);
    });

    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    // Enter belongs to the editors of the table (it ends an edit), never to a button. A click
    // on "Отмена" leaves an open editor alone: leaving it would test (and refuse) a value that
    // is about to be discarded, and the box would swallow the click.
    buttons.cancel->setFocusPolicy(Qt::TabFocus);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(grd1_, 1);
    outer->addLayout(buttons.row);

    grd1_->SetCurrentCell(2, 1);
    resize(kWidths[0] + kWidths[1] + kWidths[2] + 2 * outer->contentsMargins().left() + 2,
           kRowHeight * grd1_->RowCount() + 100);
    CenterOnScreen(this);
}

SettingsTableDlg::~SettingsTableDlg() {
    SaveLayout();
}

std::string SettingsTableDlg::Value(int row) const {
    return grd1_->CellUtf8(2, row);
}

void SettingsTableDlg::SetValue(int row, const std::string& text) {
    grd1_->SetCellUtf8(2, row, text);
}

std::string SettingsTableDlg::Caption(int row) const {
    return grd1_->CellUtf8(0, row);
}

int SettingsTableDlg::RowCount() const {
    return grd1_->RowCount();
}

void SettingsTableDlg::BeforeCellText(int, int, GridCanvas&) {}

void SettingsTableDlg::SetValidator(int row, Validator validator) {
    validators_[row] = std::move(validator);
}

const SettingsTableDlg::Validator* SettingsTableDlg::ValidatorOf(int row) const {
    auto it = validators_.find(row);
    return it == validators_.end() ? nullptr : &it->second;
}

int SettingsTableDlg::FirstInvalidRow() const {
    for (const auto& [row, valid] : validators_)  // the map keeps ascending row order
        if (valid && !valid(Value(row))) return row;
    return -1;
}

void SettingsTableDlg::done(int result) {
    if (result == QDialog::Accepted) {
        const int bad = FirstInvalidRow();
        if (bad >= 0) {
            ShowInputError(Caption(bad), Value(bad));
            return;
        }
    }
    QDialog::done(result);
}

void SettingsTableDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (activated_) return;
    activated_ = true;
    RunGuarded([this] { LoadLayout(); });
}

void SettingsTableDlg::LoadLayout() {
    IniFile& ini = Form1Ini();
    LoadWindowPlacement(this, ini, section_);
    ColWidthsFromText(grd1_, QString::fromStdString(ini.ReadString(section_, kWidthsKey, "")));
    fitter_->SetUserSetText(QString::fromStdString(ini.ReadString(section_, kUserColumnsKey, "")));
    fitter_->FitAutomatic();
    // The window widens to show the whole table (never beyond the screen).
    int table = 2 * grd1_->frameWidth();
    for (int c = 0; c < grd1_->ColCount(); ++c) table += grd1_->ColWidth(c);
    const int wanted = width() - grd1_->viewport()->width() + table;
    if (wanted > width()) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        resize(s ? std::min(wanted, s->availableGeometry().width()) : wanted, height());
    }
}

// A dialog that was never shown has nothing of the user's to keep: writing its unsized
// geometry would only overwrite the placement a shown one left.
void SettingsTableDlg::SaveLayout() noexcept {
    if (!activated_) return;
    try {
        IniFile& ini = Form1Ini();
        SaveWindowPlacement(this, ini, section_);
        ini.WriteString(section_, kWidthsKey, ColWidthsToText(grd1_).toStdString());
        ini.WriteString(section_, kUserColumnsKey, fitter_->UserSetText().toStdString());
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
}
