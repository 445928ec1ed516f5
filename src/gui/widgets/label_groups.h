#pragma once

#include <cstddef>
#include <vector>

class QLabel;
class QObject;

namespace my {

// Makes the labels one link button: navy text, a hand cursor, the hint of the group (the
// captions joined with one blank) and, while the mouse is over any of them, every label of the
// group blue and underlined. The labels' own click handling stays the owner's. One label makes
// a single link.
void AddLabelGroup(const std::vector<QLabel*>& labels);

// Removes every group that holds a label owned, directly or through other objects, by owner
// (the owner itself included). Windows call it when they go.
void RemoveLabelsUnder(QObject* owner);

// The number of groups registered (for tests and checks).
size_t LabelGroupCount();

}  // namespace my
