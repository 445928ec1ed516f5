#include "dialogs/app_sets_dlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <algorithm>

#include "frame/text_utils.h"
#include "link/rs232_port.h"
#include "widgets/grid_editors.h"
#include "widgets/string_grid.h"

namespace {

const char* const kRates[] = {"110",   "300",   "600",   "1200",  "2400",  "4800",  "9600",
                              "14400", "19200", "38400", "56000", "57600", "115200"};

// The port list draws its items 18 pixels high.
class FixedHeightItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 18);
    }
};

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
    cbPort_->setItemDelegate(new FixedHeightItems(cbPort_));
    for (const std::string& name : my::RS232::EnumComPorts())
        cbPort_->addItem(QString::fromStdString(name));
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
    const std::vector<std::string> ports = my::RS232::EnumComPorts();
    return std::find(ports.begin(), ports.end(), text) != ports.end();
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
