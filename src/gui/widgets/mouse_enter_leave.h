#pragma once

#include <functional>

class QWidget;

namespace my {

// Called with entered = true when the mouse comes into the control and false when it leaves.
using MouseEnterLeaveHandler = std::function<void(QWidget* control, bool entered)>;

// Starts enter and leave notifications for control: entered is reported once per entry however
// many moves follow, left once per exit. A second subscription of the same control replaces its
// handler. The notifications last as long as the control; there is no unsubscribe.
void SubscribeMouseEnterLeave(QWidget* control, MouseEnterLeaveHandler handler);

// Whether the mouse is inside a subscribed control as far as its notifications go.
bool IsMouseInside(const QWidget* control);

}  // namespace my
