/*
 * Turns the core's MB_ type word into a QMessageBox. The masked low bits choose the buttons, the
 * next bits the icon and the next the default button. The clicked button is translated back to its
 * ID value. ShowQtMessageBox sends the box to the UI thread through CallInUiThread when called
 * from another thread. The hook, installed once, keeps the hook it replaced in Previous to answer
 * while no QApplication exists; without either, the message goes to stderr and the answer is IDOK.
 */
#include "qt_hooks/message_box_hook.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <vector>

#include "frame/message_box.h"
#include "frame/ui_call.h"

namespace {

// The platform's values beyond those the core names.
constexpr unsigned kButtonsMask = 0x0000000F;
constexpr unsigned kIconMask = 0x000000F0;
constexpr unsigned kDefButtonMask = 0x00000F00;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;

// Pairs a Qt button with the ID value it answers. The order in the vector is both the order the
// buttons are added and the index the default-button bits choose.
struct Button {
    QMessageBox::StandardButton button;
    int id;
};

// An unknown button set falls back to OK alone, so the result is never empty; ShowOnUiThread
// relies on that for buttons[0] and buttons.size() - 1.
std::vector<Button> ButtonsOf(unsigned type) {
    switch (type & kButtonsMask) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, IDABORT},
                    {QMessageBox::Retry, IDRETRY},
                    {QMessageBox::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES},
                    {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Holds the hook replaced at installation; it stays empty until InstallQtMessageBoxHook runs.
MessageBoxHook& Previous() {
    static MessageBoxHook previous;
    return previous;
}

int ShowOnUiThread(void* owner, const std::string& text, const std::string& caption,
                   unsigned type) {
    const std::vector<Button> buttons = ButtonsOf(type);
    QMessageBox box(IconOf(type), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, static_cast<QWidget*>(owner));
    box.setObjectName("messageBox");
    box.setTextFormat(Qt::PlainText);
    for (const Button& b : buttons) box.addButton(b.button);
    // The default-button bits, shifted down by 8, give the index. For example, 0x100 picks the
    // second button, while 0x200 in an OK/Cancel box is clamped to index 1.
    const size_t def = std::min<size_t>((type & kDefButtonMask) >> 8, buttons.size() - 1);
    box.setDefaultButton(buttons[def].button);
    // In a one-button box, Esc answers that button; a Cancel button, when present, takes Esc
    // instead.
    if (buttons.size() == 1) box.setEscapeButton(buttons[0].button);
    for (const Button& b : buttons)
        if (b.id == IDCANCEL) box.setEscapeButton(b.button);
    if (!owner) box.setWindowModality(Qt::ApplicationModal);
    if (type & MB_SYSTEMMODAL) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // clickedButton is null when the box was closed without a button, so that case falls through
    // to the Esc answer below.
    for (const Button& b : buttons)
        if (clicked && box.standardButton(clicked) == b.button) return b.id;
    // Closed without a button (the window's close box): what Esc would answer.
    for (const Button& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return buttons.size() == 1 ? buttons[0].id : IDCANCEL;
}

}  // namespace

int ShowQtMessageBox(void* owner, const std::string& text, const std::string& caption,
                     unsigned type) {
    // Exists is checked first so this test does not create the call module; before the module
    // exists, the box is shown on the calling thread.
    if (ModuleImpl::Exists() && !ModuleImpl::Instance().IsUiThread()) {
        return CallInUiThread([&] { return ShowOnUiThread(owner, text, caption, type); }, MY_HERE);
    }
    return ShowOnUiThread(owner, text, caption, type);
}

void InstallQtMessageBoxHook() {
    // Installing twice would store this hook as its own predecessor, and the fallback branch would
    // then call itself.
    static bool installed = false;
    if (installed) return;
    installed = true;
    MessageBoxHook hook = [](void* owner, const std::string& text, const std::string& caption,
                             unsigned type) -> int {
        // Widgets need a QApplication; with a bare QCoreApplication, or no application at all, the
        // earlier hook answers.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            return ShowQtMessageBox(owner, text, caption, type);
        if (const MessageBoxHook& prev = Previous()) return prev(owner, text, caption, type);
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    };
    Previous() = SetMessageBoxHook(hook);
}
