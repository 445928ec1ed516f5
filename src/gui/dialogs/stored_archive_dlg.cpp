/*
 * Builds a dialog that lists the stored instruments and a date-time range to show. The constructor
 * adds one Describe line per instrument, in vector order, so a list row equals an index into
 * instruments_. It then adds the "С"/"По" picker groups and the apply/cancel row. Selecting a row
 * calls ProposeRange, which moves both pickers to the last day of that instrument's records. A
 * double-click accepts the dialog.
 */
#include "dialogs/stored_archive_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "device/zelmar_hrd.h"
#include "dialogs/apply_cancel.h"
#include "frame/date_time.h"
#include "qt_hooks/exception_display.h"

using Zelmar::Store::ArchiveKind;
using Zelmar::Store::StoredArchive;
using Zelmar::Store::StoredInstrument;

namespace {

QString ArchiveText(const char* name, const StoredArchive& a) {
    // An archive counts as empty when it has no records or no pieces. Otherwise the span runs from
    // the first piece's first record to the last piece's last record, which takes the pieces to be
    // in time order.
    if (a.records == 0 || a.pieces.empty()) return QString("%1: нет записей").arg(name);
    const QString span =
        QString::fromStdString(FormatDateTime("dd.mm.yy hh:nn", a.pieces.front().first) + " – " +
                               FormatDateTime("dd.mm.yy hh:nn", a.pieces.back().last));
    QString text =
        QString("%1: %2, %3")
            .arg(name, QString::fromStdString(Zelmar::Store::RecordsText(a.records)), span);
    // The part count appears only for an archive split into two or more pieces.
    if (a.pieces.size() > 1) text += QString(" (частей: %1)").arg(a.pieces.size());
    return text;
}

// The newest stored record of either archive; 0 when there is none.
TDateTime NewestRecord(const StoredInstrument& s) {
    // 0 marks "no record". The result is the greatest last instant over every piece of every
    // archive.
    TDateTime newest = 0;
    for (const StoredArchive& a : s.archives)
        for (const Zelmar::Store::StoredPiece& p : a.pieces) newest = std::max(newest, p.last);
    return newest;
}

}  // namespace

QString TFormStoredArchiveDlg::Describe(const StoredInstrument& s) {
    QStringList cells;
    for (const Zelmar::CellContext& c : s.cells)
        cells << QString::fromStdString(Zelmar::CellTypeName(c.type));
    return QString("%1   %2\nпоследняя связь %3\n%4\n%5")
        .arg(QString::fromStdString(s.key), cells.join(", "),
             QString::fromStdString(FormatDateTime("dd.mm.yy hh:nn", s.lastConnection)),
             ArchiveText("часовой архив", s.Archive(ArchiveKind::Hour)),
             ArchiveText("минутный архив", s.Archive(ArchiveKind::Minute)));
}

TFormStoredArchiveDlg::TFormStoredArchiveDlg(std::vector<StoredInstrument> instruments,
                                             QWidget* parent)
    : QDialog(parent), instruments_(std::move(instruments)) {
    setObjectName("FormStoredArchiveDlg");
    setWindowTitle("Архив прибора");
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        "Записи, сохранённые при чтении архивов прибора; связь с прибором не "
        "нужна.",
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    list_ = new QListWidget(this);
    list_->setObjectName("lstInstruments");
    list_->setAlternatingRowColors(true);
    for (const StoredInstrument& s : instruments_) list_->addItem(Describe(s));
    // The list is at least as wide as its widest line plus 40 px, so the longest description fits.
    list_->setMinimumWidth(list_->sizeHintForColumn(0) + 40);
    layout->addWidget(list_, 1);

    const TDateTime now = Now();
    auto* range = new QHBoxLayout;
    // The default range runs from one day before now to now, since date-times are day counts.
    from_ = MakeDateTimePickers("С", "grpFrom", now - 1, this);
    to_ = MakeDateTimePickers("По", "grpTo", now, this);
    range->addWidget(from_.group);
    range->addWidget(to_.group);
    layout->addLayout(range);

    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    buttons.apply->setText("Показать");
    buttons.apply->setDefault(true);
    layout->addLayout(buttons.row);

    connect(list_, &QListWidget::currentRowChanged, this,
            [this](int row) { RunGuarded([&] { ProposeRange(row); }); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    // Choose(0) comes after the connections, so its currentRowChanged signal already reaches
    // ProposeRange. The first instrument's range is therefore proposed at once.
    if (!instruments_.empty()) Choose(0);
}

int TFormStoredArchiveDlg::Chosen() const {
    return list_->currentRow();
}

void TFormStoredArchiveDlg::Choose(int index) {
    list_->setCurrentRow(index);
}

void TFormStoredArchiveDlg::ProposeRange(int index) {
    // This guard catches -1, which currentRowChanged sends when no row is current, and any index
    // past the instruments.
    if (index < 0 || index >= static_cast<int>(instruments_.size())) return;
    const TDateTime newest = NewestRecord(instruments_[static_cast<size_t>(index)]);
    // An instrument with no stored records leaves the pickers as they are.
    if (newest == 0) return;
    to_.SetValue(newest);
    from_.SetValue(newest - 1);
}
