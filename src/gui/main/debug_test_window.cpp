/*
 * Builds the debug test window's two tab pages, and links its buttons to two ways of putting work
 * on the session's transfer manager. "Перезагрузить" parses the two index fields and checks them
 * against the chosen archive's slot count. It then pauses the polling, clears the queued tasks and
 * queues a reload of first…last, which calls ReloadSlot per index. "Считать" stops the manager,
 * clears it and queues one ReadArchiveTask over the picker range. The form1.ini section is read
 * once in the constructor and written on hide and destruction, but only after the window has been
 * shown.
 */
#include "main/debug_test_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "device/zelmar_arch.h"
#include "frame/error_report.h"
#include "frame/ini_file.h"
#include "frame/message_box.h"
#include "frame/text_utils.h"
#include "qt_hooks/exception_display.h"
#include "qt_hooks/window_placement.h"
#include "transfer/device_tasks.h"
#include "transfer/instrument_session.h"
#include "transfer/transfer_manager.h"

namespace {

// These section and key names are what form1.ini holds: renaming one leaves the values saved under
// the old name unread.
const char* const kSection = "окно_тест";
const char* const kPageKey = "страница";
const char* const kReloadArchKey = "архив_индексов";
const char* const kFirstKey = "первый_индекс";
const char* const kLastKey = "последний_индекс";
const char* const kReadArchKey = "архив_даты";
const char* const kFromKey = "от";
const char* const kToKey = "до";
// The field names double as the form's labels and as the words in the error boxes, so a box names
// a field as the user sees it.
const char* const kFirstField = "Первый индекс";
const char* const kLastField = "Последний индекс";
// Picker values in the file, readable by a person.
const QString kDateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

// The reload transfer calls this with the pointer ReloadRange gave it (&arch), so that pointer
// must be a Zelmar::ArchiveImpl.
void ReloadSlot(void* arch, uint32_t index) {
    static_cast<Zelmar::ArchiveImpl*>(arch)->Reload(index);
}

// Item 0 is the hour archive and item 1 the minute one; ChosenArchive and ReadRange both read
// "index other than 1" against this order.
QComboBox* ArchiveChoice(const QString& name, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItem(QString::fromStdString(Zelmar::GetHourArch().Name()));
    box->addItem(QString::fromStdString(Zelmar::GetMinuteArch().Name()));
    return box;
}

// Only minutes are kept: a picker at 14:37:59 is stored as "… 14:37", and seconds come back as
// zero.
std::string DateTimeToIni(TDateTime t) {
    const DateParts d = DecodeDate(t);
    const TimeParts tm = DecodeTime(t);
    return QDateTime(QDate(d.year, d.month, d.day), QTime(tm.hour, tm.minute))
        .toString(kDateTimeFormat)
        .toStdString();
}

// def when the text is no date-time of that form.
TDateTime DateTimeFromIni(const std::string& text, TDateTime def) {
    // A missing key arrives here as the "" default, which fromString rejects, so def is returned.
    const QDateTime v = QDateTime::fromString(QString::fromStdString(text), kDateTimeFormat);
    if (!v.isValid()) return def;
    return EncodeDateTime(v.date().year(), v.date().month(), v.date().day(), v.time().hour(),
                          v.time().minute());
}

}  // namespace

TFormTest::TFormTest(InstrumentSession& session, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), session_(session) {
    setObjectName(QStringLiteral("FormTest"));
    setWindowTitle(QStringLiteral("тест 1"));

    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcTest"));

    auto* reloadPage = new QWidget(pages_);
    reloadPage->setObjectName(QStringLiteral("tsReload"));
    reloadArch_ = ArchiveChoice(QStringLiteral("cbReloadArch"), reloadPage);
    edFirst_ = new QLineEdit(reloadPage);
    edFirst_->setObjectName(QStringLiteral("edFirst"));
    edLast_ = new QLineEdit(reloadPage);
    edLast_->setObjectName(QStringLiteral("edLast"));
    auto* slotRange = new QLabel(reloadPage);
    slotRange->setObjectName(QStringLiteral("lblSlots"));
    // Shows the last usable slot as Count() − 1: an archive of 24 slots reads "слоты 0...23".
    auto showSlots = [this, slotRange] {
        slotRange->setText(
            QStringLiteral("слоты 0...%1").arg(ChosenArchive(reloadArch_).Count() - 1));
    };
    showSlots();
    // slotRange is the context object, so the connection goes away with the label.
    connect(reloadArch_, &QComboBox::currentIndexChanged, slotRange, showSlots);
    btnReload_ = new QPushButton(QStringLiteral("Перезагрузить"), reloadPage);
    btnReload_->setObjectName(QStringLiteral("btnReload"));
    auto* reloadForm = new QFormLayout;
    reloadForm->addRow(QStringLiteral("Архив"), reloadArch_);
    reloadForm->addRow(QString(), slotRange);
    reloadForm->addRow(QString::fromUtf8(kFirstField), edFirst_);
    reloadForm->addRow(QString::fromUtf8(kLastField), edLast_);
    auto* reloadColumn = new QVBoxLayout(reloadPage);
    reloadColumn->addLayout(reloadForm);
    reloadColumn->addStretch(1);
    reloadColumn->addWidget(btnReload_, 0, Qt::AlignRight);
    pages_->addTab(reloadPage, QStringLiteral("Индексы"));

    auto* readPage = new QWidget(pages_);
    readPage->setObjectName(QStringLiteral("tsRead"));
    readArch_ = ArchiveChoice(QStringLiteral("cbReadArch"), readPage);
    // The read page starts on the hour ending now: from = now − 1/24 day.
    const TDateTime now = Zelmar::TruncateDateTime(Now(), 2);
    from_ = MakeDateTimePickers(QStringLiteral("от"), QStringLiteral("grpFrom"), now - 1.0 / 24,
                                readPage);
    to_ = MakeDateTimePickers(QStringLiteral("до"), QStringLiteral("grpTo"), now, readPage);
    btnRead_ = new QPushButton(QStringLiteral("Считать"), readPage);
    btnRead_->setObjectName(QStringLiteral("btnRead"));
    auto* readForm = new QFormLayout;
    readForm->addRow(QStringLiteral("Архив"), readArch_);
    auto* readColumn = new QVBoxLayout(readPage);
    readColumn->addLayout(readForm);
    readColumn->addWidget(from_.group);
    readColumn->addWidget(to_.group);
    readColumn->addWidget(btnRead_, 0, Qt::AlignRight);
    pages_->addTab(readPage, QStringLiteral("Дата и время"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(pages_);

    // Both commands run inside RunGuarded, so an exception from one goes to the exception display
    // instead of leaving the slot.
    connect(btnReload_, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ReloadRange(); }); });
    connect(btnRead_, &QPushButton::clicked, this, [this] { RunGuarded([this] { ReadRange(); }); });

    // The natural size is set before the settings are read, so a placement loaded from the file
    // comes after it.
    adjustSize();
    // Guarded so that a failing read of the file still leaves a built window.
    RunGuarded([this] { LoadSettings(); });
}

TFormTest::~TFormTest() {
    // SaveSettings is noexcept and returns at once for a window never shown.
    SaveSettings();
}

void TFormTest::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Never reset: once shown, every later hide and the destruction write the section.
    shown_ = true;
}

void TFormTest::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    SaveSettings();
}

Zelmar::ArchiveImpl& TFormTest::ChosenArchive(const QComboBox* choice) const {
    return session_.Archive(choice->currentIndex() != 1);
}

// The text is trimmed first, so " 12 " parses as 12. A failure shows the box with the field's name
// and the text as typed.
bool TFormTest::ReadIndex(const QLineEdit* edit, const char* fieldName, int32_t& value) const {
    const std::string text = edit->text().trimmed().toStdString();
    if (TryStrToIntBase(text, 10, value)) return true;
    ShowInputError(fieldName, text);
    return false;
}

std::string TFormTest::ReloadRangeError(const Zelmar::ArchiveImpl& arch, int32_t first,
                                        int32_t last) {
    // Example with 24 slots: first 24 gives "… 24 вне диапазона 0...23 …"; first 5 and last 3 give
    // "… 5 больше последнего 3!"; 0 and 23 pass with "".
    const int64_t count = arch.Count();
    if (first < 0 || first >= count)
        return Format("%s %d вне диапазона 0...%lld архива \"%s\"!", kFirstField, first,
                      static_cast<long long>(count - 1), arch.Name().c_str());
    if (last < 0 || last >= count)
        return Format("%s %d вне диапазона 0...%lld архива \"%s\"!", kLastField, last,
                      static_cast<long long>(count - 1), arch.Name().c_str());
    if (first > last) return Format("Первый индекс %d больше последнего %d!", first, last);
    return "";
}

void TFormTest::ReloadRange() {
    int32_t first = 0, last = 0;
    // The || stops at the first bad field, so only one box is shown and last is not parsed.
    if (!ReadIndex(edFirst_, kFirstField, first) || !ReadIndex(edLast_, kLastField, last)) return;
    Zelmar::ArchiveImpl& arch = ChosenArchive(reloadArch_);
    // An index outside the archive would end in a failed check on the worker, shown as a lost
    // link: the user hears what is wrong instead.
    const std::string rangeError = ReloadRangeError(arch, first, last);
    if (!rangeError.empty()) {
        MyMessageBox(this, rangeError, "Некорректный ввод!", MB_ICONERROR);
        return;
    }
    TransferManagerT& tm = session_.Manager();
    bool initialised = false;
    {
        // The archive belongs to the worker while polling runs. Refused, the polling that ran
        // goes on as it was.
        TemporaryStopTransferManager pause(tm);
        // The initialised check runs inside the pause, since the archive is the worker's while
        // polling runs.
        initialised = arch.IsInitialized();
        if (initialised) {
            // Queued tasks are dropped, so the reload is the only task when the manager starts.
            tm.Tasks().Clear();
            tm.AddTransfer(
                std::make_shared<FromIndex2IndexTemplate>(
                    static_cast<uint32_t>(first), static_cast<uint32_t>(last), &ReloadSlot, &arch),
                false);
        }
    }
    // The box comes after the pause has ended, so polling already runs again while it waits for
    // the user.
    if (!initialised) {
        MyMessageBox(this,
                     Format("%s не инициализирован: сначала установите связь с прибором.",
                            arch.Name().c_str()),
                     "Архив не инициализирован!", MB_ICONWARNING);
        return;
    }
    tm.Start();
}

void TFormTest::ReadRange() {
    // Unlike ReloadRange, there is no pause scope and no check: the manager is stopped outright,
    // and any from/to pair is queued as the pickers hold it.
    const bool isHour = readArch_->currentIndex() != 1;
    TransferManagerT& tm = session_.Manager();
    tm.Stop();
    tm.Tasks().Clear();
    tm.AddTransfer(std::make_shared<ReadArchiveTask>(session_, isHour, from_.Value(), to_.Value()),
                   false);
    tm.Start();
}

void TFormTest::LoadSettings() {
    const IniFile& ini = Form1Ini();
    // Each choice is read with bounds 0…1 and default 0, matching the two pages and the two
    // archive items.
    pages_->setCurrentIndex(ReadBoundedInt(ini, kSection, kPageKey, 0, 1, 0));
    reloadArch_->setCurrentIndex(ReadBoundedInt(ini, kSection, kReloadArchKey, 0, 1, 0));
    // Without stored texts the reload fields offer slots 0…9.
    edFirst_->setText(QString::fromStdString(ini.ReadString(kSection, kFirstKey, "0")));
    edLast_->setText(QString::fromStdString(ini.ReadString(kSection, kLastKey, "9")));
    readArch_->setCurrentIndex(ReadBoundedInt(ini, kSection, kReadArchKey, 0, 1, 0));
    // The fallback is the constructor's value, so a missing or malformed key keeps the hour ending
    // now.
    from_.SetValue(DateTimeFromIni(ini.ReadString(kSection, kFromKey, ""), from_.Value()));
    to_.SetValue(DateTimeFromIni(ini.ReadString(kSection, kToKey, ""), to_.Value()));
    LoadWindowPlacement(this, ini, kSection);
}

// A window never shown has nothing of the user's: its unsized geometry would only overwrite
// what a shown one left.
void TFormTest::SaveSettings() noexcept {
    if (!shown_) return;
    // Called from the destructor, so every exception is caught and reported rather than leaving a
    // noexcept function.
    try {
        IniFile& ini = Form1Ini();
        SaveWindowPlacement(this, ini, kSection);
        ini.WriteInteger(kSection, kPageKey, pages_->currentIndex());
        ini.WriteInteger(kSection, kReloadArchKey, reloadArch_->currentIndex());
        ini.WriteString(kSection, kFirstKey, edFirst_->text().toStdString());
        ini.WriteString(kSection, kLastKey, edLast_->text().toStdString());
        ini.WriteInteger(kSection, kReadArchKey, readArch_->currentIndex());
        ini.WriteString(kSection, kFromKey, DateTimeToIni(from_.Value()));
        ini.WriteString(kSection, kToKey, DateTimeToIni(to_.Value()));
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
}
