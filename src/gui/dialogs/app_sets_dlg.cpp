#include "dialogs/app_sets_dlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "frame/text_utils.h"
#include "link/port_names.h"
#include "widgets/grid_editors.h"
#include "widgets/string_grid.h"

namespace {

const char* const kRates[] = {"110",   "300",   "600",   "1200",  "2400",  "4800",  "9600",
                              "14400", "19200", "38400", "56000", "57600", "115200"};

// What an item of the port list says besides its name: where it leads and, for an adapter,
// maker, model and serial number.
constexpr int kPortNoteRole = Qt::UserRole + 1;
constexpr int kPortItemHeight = 18;
constexpr int kNoteGap = 12;

// The port list draws its items 18 pixels high: the name, then its note in the muted colour.
class PortItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString note = index.data(kPortNoteRole).toString();
        int width = QStyledItemDelegate::sizeHint(option, index).width();
        if (!note.isEmpty()) width += kNoteGap + option.fontMetrics.horizontalAdvance(note);
        return QSize(width, kPortItemHeight);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString note = index.data(kPortNoteRole).toString();
        if (note.isEmpty()) return;
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QWidget* w = o.widget;
        const QStyle* style = w ? w->style() : QApplication::style();
        QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &o, w);
        r.setLeft(r.left() + o.fontMetrics.horizontalAdvance(o.text) + kNoteGap);
        const bool selected = o.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(
            o.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                          o.fontMetrics.elidedText(note, Qt::ElideRight, r.width()));
        painter->restore();
    }
};

// "/dev/ttyUSB0 — FTDI FT232R USB UART, серийный номер A50285BI"; "" when there is nothing to
// add to the name.
QString PortNote(const PortEntry& p) {
    QString note = p.device == p.name ? QString() : QString::fromStdString(p.device);
    if (!p.description.empty())
        note += (note.isEmpty() ? "" : " — ") + QString::fromStdString(p.description);
    return note;
}

QComboBox* MakeList(const char* name, QWidget* parent) {
    auto* cb = new QComboBox(parent);
    cb->setObjectName(QString::fromLatin1(name));
    cb->setEditable(false);
    cb->hide();
    return cb;
}

}  // namespace

TFormAppSetsDlg::TFormAppSetsDlg(QWidget* parent)
    : SettingsTableDlg(QStringLiteral("FormAppSetsDlg"), QStringLiteral("Настройки связи"),
                       "Диалог_настроек",
                       {{"COM-порт", ""},
                        {"Скорость RS-232", ""},
                        {"Таймаут ответа", "мс"},
                        {"Задержка отправки", "мс"},
                        {"Длительность ожидания символа приёма", "мс"},
                        {"Количество повторов запроса", ""},
                        {"Показывать посылки в консоли", ""},
                        {"Показывать содержимое флэш в консоли", ""}},
                       parent) {
    cbPort_ = MakeList("cbPort", this);
    auto* items = new PortItems(cbPort_);
    cbPort_->setItemDelegate(items);
    // The COMn of the ports folder, then the adapters found; an adapter is kept by its stable
    // by-id name, so the same one is found again in another socket.
    int popupWidth = 0;
    for (const PortEntry& p : ListPorts()) {
        cbPort_->addItem(QString::fromStdString(p.name));
        const int i = cbPort_->count() - 1;
        const QString note = PortNote(p);
        cbPort_->setItemData(i, note, kPortNoteRole);
        cbPort_->setItemData(i, note, Qt::ToolTipRole);
        QStyleOptionViewItem option;
        option.initFrom(cbPort_->view());
        popupWidth =
            std::max(popupWidth, items->sizeHint(option, cbPort_->model()->index(i, 0)).width());
    }
    // The names are long and say much: the list opens as wide as they need, within the screen.
    popupWidth += cbPort_->view()->verticalScrollBar()->sizeHint().width();
    if (const QScreen* screen = cbPort_->screen())
        popupWidth = std::min(popupWidth, screen->availableGeometry().width());
    cbPort_->view()->setMinimumWidth(popupWidth);
    cbBaudRate_ = MakeList("cbBaudRate", this);
    cbBaudRate_->setMaxVisibleItems(100);
    for (const char* rate : kRates) cbBaudRate_->addItem(QString::fromLatin1(rate));
    cbYesNo_ = MakeList("cbYesNo", this);
    cbYesNo_->addItems({QStringLiteral("Да"), QStringLiteral("Нет")});
    edValue_ = new QLineEdit(this);
    edValue_->setObjectName(QStringLiteral("edValue"));
    edValue_->hide();

    SetValidator(RowPort, &IsPresentPort);
    for (int row = RowBaud; row <= RowRetries; ++row) SetValidator(row, &IsNonNegativeInt);

    // The edit field's own exit reaction runs after the editor service has written the cell.
    SetExitHandler(edValue_, [this](QWidget*) { OnEditExit(); });

    auto& editors = StringgridControl::Ctrl2DtT::Instance();
    editors.AttachRowEditor(cbPort_, Grid(), RowPort);
    editors.AttachRowEditor(cbBaudRate_, Grid(), RowBaud);
    editors.AttachRowEditor(cbYesNo_, Grid(), RowShowPackets);
    editors.AttachRowEditor(cbYesNo_, Grid(), RowShowFlash);
    editors.AttachGridEditor(edValue_, Grid());
}

TFormAppSetsDlg::~TFormAppSetsDlg() {
    StringgridControl::Ctrl2DtT::Instance().DetachEditorsUnder(this);
}

void TFormAppSetsDlg::SetValues(const LinkSettingsRows& rows) {
    // A present device the search does not list (a tty bound by hand) is offered as well.
    const QString port = QString::fromStdString(rows[0]);
    if (cbPort_->findText(port, Qt::MatchExactly) < 0 && IsPortPresent(rows[0]))
        cbPort_->addItem(port);
    for (size_t i = 0; i < rows.size(); ++i) SetValue(static_cast<int>(i) + 1, rows[i]);
}

LinkSettingsRows TFormAppSetsDlg::Values() const {
    LinkSettingsRows rows;
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = Value(static_cast<int>(i) + 1);
    return rows;
}

bool TFormAppSetsDlg::IsNonNegativeInt(const std::string& text) {
    int32_t v = 0;
    return TryStrToIntBase(text, 10, v) && v >= 0;
}

bool TFormAppSetsDlg::IsPresentPort(const std::string& text) {
    return IsPortPresent(text);
}

void TFormAppSetsDlg::OnEditExit() {
    // The box takes the focus while it is up; that must not count as leaving the field again.
    if (checkingExit_) return;
    const int row = Grid()->Row();
    const Validator* valid = ValidatorOf(row);
    // The text as it went into the cell: blanks around it are not the user's data.
    const std::string text = edValue_->text().trimmed().toStdString();
    if (!valid || (*valid)(text)) return;
    checkingExit_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{checkingExit_};
    ShowInputError(Caption(row), text);
    edValue_->show();
    edValue_->raise();
    edValue_->setFocus(Qt::OtherFocusReason);
}
