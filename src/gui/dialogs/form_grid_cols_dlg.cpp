/*
 * Shows a check list of a grid's column (or row) titles and applies each tick to the grid's
 * visibility at once. The constructor fills the list from the grid, sizes and centres the window,
 * and connects itemChanged to ItemChanged. ItemChanged applies one item, or, for the last item,
 * all items but the first, while updating_ keeps that loop's own writes from coming back as
 * changes. The first show loads the saved placement and the destructor saves it. An event filter
 * on the list and its viewport re-lays the columns on resize and closes the dialog on Esc or
 * Enter.
 */
#include "dialogs/form_grid_cols_dlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "frame/ini_file.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/window_placement.h"
#include "widgets/bgr_color.h"
#include "widgets/grid_helpers.h"
#include "widgets/string_grid.h"

namespace {

constexpr int kItemHeight = 25;
const char* const kSection = "ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ";
// The caption the size is measured from, before the mode's word goes in.
const char* const kDesignCaption = "Выбирите видимые столбцы таблицы";

}  // namespace

TFormGridColsDlg::TFormGridColsDlg(QWidget* owner, int index, bool columnsMode, TStringGrid* grid,
                                   int columns)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      grid_(grid),
      columnsMode_(columnsMode),
      columns_(std::max(1, columns)),
      list_(new QListWidget(this)) {
    setObjectName("FormGridColsDlg");
    QFont f("Arial");
    f.setPixelSize(15);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, FromBgr(0x800000));
    pal.setColor(QPalette::Text, FromBgr(0x800000));
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    pal.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);  // the first item
    setPalette(pal);

    list_->setObjectName("checkList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->installEventFilter(this);
    // Resize events arrive at the viewport and key presses at the list, so both need the filter.
    list_->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);

    // Items: the titles, then "Показать все"; the first cannot be changed.
    const int count = columnsMode ? grid->ColCount() : grid->RowCount();
    const QFontMetrics fm(font());
    auto sized = [&fm](QListWidgetItem* item) {
        // Each item is its text's width plus 40 pixels, and 25 pixels high.
        item->setSizeHint(QSize(fm.horizontalAdvance(item->text()) + 40, kItemHeight));
        return item;
    };
    for (int i = 0; i < count; ++i) {
        auto* item =
            sized(new QListWidgetItem(columnsMode ? grid->Cell(i, index) : grid->Cell(index, i)));
        // Without ItemIsEnabled the first item is greyed and cannot be ticked; its check still
        // starts from the grid's state.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                       (i == 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled));
        const bool visible = columnsMode ? IsColVisible(grid, i) : IsRowVisible(grid, i);
        item->setCheckState(visible ? Qt::Checked : Qt::Unchecked);
        list_->addItem(item);
    }
    auto* all = sized(new QListWidgetItem("Показать все"));
    all->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    all->setCheckState(Qt::Unchecked);
    list_->addItem(all);

    // Size: one item height per item plus 100, the caption's width plus 100; with several
    // columns the height of the longest column, the width of the widest items.
    const int items = list_->count();
    // The division rounds up: 7 items in 3 columns give 3 rows.
    const int rows = (items + columns_ - 1) / columns_;
    int width = fm.horizontalAdvance(QString::fromUtf8(kDesignCaption)) + 100;
    int height = items * kItemHeight + 100;
    if (columns_ > 1) {
        int widest = 0;
        for (int i = 0; i < items; ++i)
            widest = std::max(widest, fm.horizontalAdvance(list_->item(i)->text()));
        width = std::max(width, columns_ * (widest + 40));
        // With several columns the height counts rows rather than items, plus a margin of 4
        // instead of 100, and the width fits every column at its widest item.
        height = rows * kItemHeight + 4;
        list_->setFlow(QListView::TopToBottom);
        list_->setWrapping(true);
        list_->setResizeMode(QListView::Adjust);
        list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    resize(width, height);

    setWindowTitle(QString("Выбирите видимые %1 таблицы").arg(columnsMode ? "столбцы" : "строки"));
    // The first column or row is forced visible, as its item cannot be changed.
    if (columnsMode)
        SetColVisible(grid, 0, true);
    else
        SetRowVisible(grid, 0, true);

    // The dialog is centred on the primary screen here; the first show may then move it to the
    // saved placement.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connect(list_, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { RunGuarded([&] { ItemChanged(item); }); });
}

TFormGridColsDlg::~TFormGridColsDlg() {
    // Saves on each destruction, so the section holds this dialog's last size and place.
    RunGuarded([this] { SaveWindowPlacement(this, Form1Ini(), kSection); });
}

void TFormGridColsDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // placed_ makes the saved placement load on the first show only, so a later show keeps where
    // the user moved the dialog.
    if (placed_) return;
    placed_ = true;
    RunGuarded([this] { LoadWindowPlacement(this, Form1Ini(), kSection); });
}

void TFormGridColsDlg::LayOutColumns() {
    // A single column keeps the list's default layout. With 3 columns and a 600-pixel viewport,
    // each grid cell is 200 by 25.
    if (columns_ <= 1) return;
    // Each column takes an equal share of the width; items run down and on into the next.
    list_->setGridSize(QSize(std::max(1, list_->viewport()->width() / columns_), kItemHeight));
}

bool TFormGridColsDlg::eventFilter(QObject* watched, QEvent* event) {
    // The columns are re-laid on every viewport resize, so their widths follow the window.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) LayOutColumns();
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Each of these keys closes the dialog, and the event is consumed so the list's own key
        // handling never sees it.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            close();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormGridColsDlg::ItemChanged(QListWidgetItem* item) {
    // updating_ is set during the "Показать все" loop, whose setCheckState calls raise itemChanged
    // again; without this check each call would re-enter and apply twice.
    if (updating_) return;
    const int i = list_->row(item);
    const int last = list_->count() - 1;
    const bool checked = item->checkState() == Qt::Checked;
    // Every item but the last applies alone; item i matches grid column (or row) i, because the
    // items were added in grid order.
    if (i < last) {
        Apply(i, checked);
        return;
    }
    updating_ = true;
    // k starts at 1, so the locked first item and the first column stay as they are; the last item
    // keeps the state just clicked.
    for (int k = 1; k < last; ++k) {
        list_->item(k)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        Apply(k, checked);
    }
    updating_ = false;
}

// Picks a row or a column by the mode given at construction.
void TFormGridColsDlg::Apply(int i, bool visible) {
    if (columnsMode_)
        SetColVisible(grid_, i, visible);
    else
        SetRowVisible(grid_, i, visible);
}
