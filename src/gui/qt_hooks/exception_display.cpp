#include "qt_hooks/exception_display.h"

#include <QApplication>
#include <QWidget>

#include "frame/message_box.h"
#include "frame/my_exception.h"

void ShowApplicationExceptionBox(const std::string& message) {
    QWidget* owner = qobject_cast<QApplication*>(QCoreApplication::instance())
                         ? QApplication::activeWindow()
                         : nullptr;
    MyMessageBox(owner, message, "ЗЕЛМАР", MB_ICONERROR);
}

void ShowCurrentException() {
    MyExceptionPtr e = MyException::FromCurrent(MY_HERE);
    try {
        ShowApplicationExceptionBox(e->GetMsg());
    } catch (...) {
        // The display itself failed (no window system left): nothing more can be shown.
    }
}
