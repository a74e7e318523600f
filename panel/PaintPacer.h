#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Paints what changed at a bounded rate without a free-running timer. A change that comes
// at least an interval after the last paint is painted at the end of the event-loop pass
// that made it, before the loop sleeps: no wake-up of its own. A change that comes sooner
// waits for the next change that is due, or at the latest for a deadline an interval after
// it came; so while changes keep coming, the deadline never fires, and none waits longer
// than one interval.
class PaintPacer : public QObject {
public:
    PaintPacer(int intervalMs, std::function<void()> paint, QObject* parent = nullptr);

    // Something changed that is to be painted.
    void changed();
    // Paints at once what is pending.
    void flush();
    bool pending() const { return m_pending; }

private:
    void paintIfDue();
    void paint();

    int m_intervalMs;
    std::function<void()> m_paint;
    QElapsedTimer m_sincePaint; // invalid until the first paint
    QTimer m_deadline;
    bool m_pending = false;
};
