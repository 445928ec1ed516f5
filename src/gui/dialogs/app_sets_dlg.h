#pragma once

#include <array>
#include <string>

#include "dialogs/settings_table_dlg.h"

class QComboBox;
class QLineEdit;

// The value texts of the link settings dialog, rows 1 … 8 (index 0 is row 1).
using LinkSettingsRows = std::array<std::string, 8>;

// The link settings dialog: the eight serial-link settings with their notes, edited in
// editors floating over the value cells — the present ports: the COMn of the ports folder and
// the adapters found, each with where it leads and what it is (row 1), the 13 baud rates
// (row 2), "Да"/"Нет" (rows 7 and 8) and an edit field for the timings (rows 3 … 6). Rows 1 … 6
// have validators: a present port (a COMn or a device path), non-negative decimal integers.
// Leaving the edit field with a refused text shows the input-error box and keeps the field
// open. Placement and column widths in "form1.ini" [Диалог_настроек].
class TFormAppSetsDlg : public SettingsTableDlg {
    Q_OBJECT
public:
    enum Rows {
        RowPort = 1,
        RowBaud,
        RowAnswerTimeout,
        RowWriteDelay,
        RowCharWait,
        RowRetries,
        RowShowPackets,
        RowShowFlash
    };

    explicit TFormAppSetsDlg(QWidget* parent = nullptr);
    ~TFormAppSetsDlg() override;  // lets its floating editors go

    void SetValues(const LinkSettingsRows& rows);
    LinkSettingsRows Values() const;

    // The validators' rules.
    static bool IsNonNegativeInt(const std::string& text);
    static bool IsPresentPort(const std::string& text);

private:
    void OnEditExit();

    QComboBox* cbPort_;
    QComboBox* cbBaudRate_;
    QComboBox* cbYesNo_;
    QLineEdit* edValue_;
    bool checkingExit_ = false;
};
