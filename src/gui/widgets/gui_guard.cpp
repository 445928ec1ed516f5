/*
 * Runs the handler inside a catch-all. Any exception becomes an error message box with its text,
 * and if building or showing that box throws too, ReportCurrentException takes the failure
 * instead.
 */
#include "widgets/gui_guard.h"

#include "frame/error_report.h"
#include "frame/message_box.h"
#include "frame/my_exception.h"

namespace my {

bool GuardedUiCall(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        try {
            const MyExceptionPtr e = MyException::FromCurrent(MY_HERE);
            MyMessageBox(nullptr, e->GetMsg(), "ЗЕЛМАР", MB_ICONERROR);
        } catch (...) {
            ReportCurrentException(MY_HERE, false);
        }
        return false;
    }
}

}  // namespace my
