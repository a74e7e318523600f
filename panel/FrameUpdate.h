#pragma once
class QWidget;

// Widgets that change with every reply (readouts, traffic lamps) repaint at a display
// rate, like an instrument's own display refresh: what changed within a frame is
// repainted together in one pass of the window, never once per reply.
namespace FrameUpdate {
constexpr int IntervalMs = 40; // 25 frames a second

// Repaints the widget within a frame, together with whatever else changed in it (at once
// when it is hidden).
void request(QWidget* widget);
// Takes back a request: the widget is back to what it last painted, so repainting it
// would only send the same pixels to the screen again.
void withdraw(QWidget* widget);
} // namespace FrameUpdate
