#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "dialogs/date_time_pickers.h"

class InstrumentSession;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace Zelmar {
class ArchiveImpl;
}

// The debug test window "тест 1": small and always on top, two pages.
//   - "Индексы": reload the slots first…last of the hour or the minute archive as a transfer
//     (FromIndex2IndexTemplate calling the archive's Reload for every index). An archive that
//     is not initialised yet or a range outside 0 ≤ first ≤ last < slot count is refused with a
//     box saying what is wrong, and nothing is queued.
//   - "Дата и время": a date-time range read of either archive by hand (ReadArchiveTask, queued
//     as the main window's "Считать" does); the result reaches the main window through the
//     core's main-window view, this window shows no records.
// form1.ini section "окно_тест" keeps its placement, the page, the archive choices, the edit
// texts and the picker values: loaded at construction, saved when it hides and when it goes.
class TFormTest : public QWidget {
    Q_OBJECT
public:
    explicit TFormTest(InstrumentSession& session, QWidget* parent = nullptr);
    ~TFormTest() override;

    // The two commands, as the buttons run them (a failure goes to the exception display).
    void ReloadRange();
    void ReadRange();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Why first…last cannot be reloaded from arch, "" when it can (the slot count only: it
    // needs no stop of the polling).
    static std::string ReloadRangeError(const Zelmar::ArchiveImpl& arch, int32_t first,
                                        int32_t last);
    Zelmar::ArchiveImpl& ChosenArchive(const QComboBox* choice) const;
    // Parses an index field; shows the input-error box and returns false when it is no integer.
    bool ReadIndex(const QLineEdit* edit, const char* fieldName, int32_t& value) const;
    void LoadSettings();
    void SaveSettings() noexcept;

    InstrumentSession& session_;
    QTabWidget* pages_ = nullptr;
    QComboBox* reloadArch_ = nullptr;
    QLineEdit* edFirst_ = nullptr;
    QLineEdit* edLast_ = nullptr;
    QPushButton* btnReload_ = nullptr;
    QComboBox* readArch_ = nullptr;
    DateTimePickers from_;
    DateTimePickers to_;
    QPushButton* btnRead_ = nullptr;
    bool shown_ = false;  // something of the user's to keep
};
