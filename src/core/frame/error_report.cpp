#include "frame/error_report.h"

#include <cstdio>
#include <cstdlib>

#include "frame/console.h"
#include "frame/message_box.h"

void ReportCurrentException(const FileLine& where, bool withBox) noexcept {
    try {
        const std::string text =
            FormatMyExceptionChain(MyException::FromCurrent(where), "\n\t", "%eMsg %eLine %eFile");
        ConsolePrintColored("\n" + text + "\n", ConColorRed);
        if (withBox) MyMessageBox(nullptr, text, "ЗЕЛМАР", MB_ICONERROR);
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
