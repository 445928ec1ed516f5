#pragma once

class QWidget;

// Moves a top-level window to the middle of the primary screen's free area (its size as it is).
void CenterOnScreen(QWidget* window);
