/*
 * Keeps a process-wide list of label groups, each acting as one hyperlink. A group holds QPointers
 * to its labels, so a deleted label reads as null instead of dangling. The enter or leave notice
 * of any member looks up that member's group and restyles every live label in it.
 * RemoveLabelsUnder drops groups by ownership, and a label whose group is gone keeps its last
 * look.
 */
#include "widgets/label_groups.h"

#include <QCursor>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <algorithm>

#include "widgets/bgr_color.h"
#include "widgets/mouse_enter_leave.h"

namespace my {
namespace {

// BGR values, converted by FromBgr; the trailing names give the resulting colours.
constexpr uint32_t kLinkColor = 0x800000;   // navy
constexpr uint32_t kHoverColor = 0xFF0000;  // blue

using Group = std::vector<QPointer<QLabel>>;

std::vector<Group>& Groups() {
    static std::vector<Group> groups;
    return groups;
}

void SetLook(QLabel* label, bool hovered) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, FromBgr(hovered ? kHoverColor : kLinkColor));
    label->setPalette(p);
    QFont f = label->font();
    f.setUnderline(hovered);
    label->setFont(f);
}

// A linear search over every label of every group. A label listed in two groups is found in the
// group added first.
const Group* GroupOf(const QLabel* label) {
    for (const Group& g : Groups())
        for (const QPointer<QLabel>& l : g)
            if (l == label) return &g;
    return nullptr;
}

void OnEnterLeave(QWidget* control, bool entered) {
    const Group* g = GroupOf(qobject_cast<QLabel*>(control));
    if (!g) return;  // the group was removed; the label keeps its last look
    for (const QPointer<QLabel>& l : *g)
        if (l) SetLook(l, entered);
}

bool IsOwnedBy(const QObject* object, const QObject* owner) {
    for (const QObject* o = object; o; o = o->parent())
        if (o == owner) return true;
    return false;
}

}  // namespace

void AddLabelGroup(const std::vector<QLabel*>& labels) {
    Group group;
    QString hint;
    for (QLabel* l : labels) {
        if (!l) continue;
        if (!group.empty()) hint += QLatin1Char(' ');
        hint += l->text();
        group.emplace_back(l);
    }
    if (group.empty()) return;
    // Null entries were skipped, and a list holding only nulls registers nothing. The group is
    // stored before subscribing, so the first enter notice already finds it.
    Groups().push_back(group);
    for (QLabel* l : labels) {
        if (!l) continue;
        SetLook(l, false);
        l->setToolTip(hint);
        l->setCursor(Qt::PointingHandCursor);
        SubscribeMouseEnterLeave(l, &OnEnterLeave);
    }
}

void RemoveLabelsUnder(QObject* owner) {
    if (!owner) return;
    std::vector<Group>& groups = Groups();
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [owner](const Group& g) {
                                    // A group whose labels are all gone is dropped as well.
                                    bool any = false, alive = false;
                                    for (const QPointer<QLabel>& l : g) {
                                        if (!l) continue;
                                        alive = true;
                                        if (IsOwnedBy(l, owner)) any = true;
                                    }
                                    // Groups whose labels are all destroyed are dropped too, so
                                    // the list does not keep growing with closed windows whose
                                    // owner was never passed in.
                                    return any || !alive;
                                }),
                 groups.end());
}

size_t LabelGroupCount() {
    return Groups().size();
}

}  // namespace my
