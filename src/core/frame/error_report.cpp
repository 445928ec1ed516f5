#include "frame/error_report.h"

#include <cstdio>
#include <cstdlib>

#include "frame/console.h"
#include "frame/message_box.h"

void ReportCurrentException(const FileLine& where, bool withBox) noexcept {
    try {
        const MyExceptionPtr e = MyException::FromCurrent(where);
        ConsolePrintColored("\n" + FormatMyExceptionChain(e, "\n\t", "%eMsg %eLine %eFile") + "\n",
                            ConColorRed);
        // The places in the source are for the log; the user reads what went wrong.
        if (withBox)
            MyMessageBox(nullptr, FormatMyExceptionChain(e, "\n", "%eMsg"), "ЗЕЛМАР", MB_ICONERROR);
    } catch (...) {
        // Nothing is left to report with.
    }
}

void EndProcessWithReport(const std::string& text, const std::string& caption,
                          const std::string& taskbarTitle) noexcept {
    try {
        ConsolePrintColored("\n" + text + "\n", ConColorRed);
        MyMessageBox(nullptr, text, caption, MB_ICONERROR, taskbarTitle);
        GUIConsole::Instance().DumpToLog();
    } catch (...) {
        // The process ends all the same.
    }
    std::fflush(nullptr);
    std::_Exit(1);
}
