/*
 * Batches repaints: each visible widget that asks is queued once, and one PaintPacer, created
 * lazily, calls endFrame to repaint the whole queue together.
 */
#include "panel/FrameUpdate.h"

#include "panel/PaintPacer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace {

QList<QPointer<QWidget>> g_pending;
QPointer<PaintPacer> g_pacer;

void endFrame()
{
    // The list is swapped out first, so a request made during a repaint goes into the next frame's
    // list.
    const QList<QPointer<QWidget>> widgets = std::exchange(g_pending, {});
    for (const QPointer<QWidget>& widget : widgets)
        if (widget)
            widget->update();
}

} // namespace

void FrameUpdate::request(QWidget* widget)
{
    if (!widget->isVisible()) {
        widget->update();
        return;
    }
    if (!g_pending.contains(widget))
        g_pending.append(widget);
    if (!g_pacer)
        g_pacer = new PaintPacer(IntervalMs, endFrame, QCoreApplication::instance());
    g_pacer->changed();
}

void FrameUpdate::withdraw(QWidget* widget)
{
    g_pending.removeOne(widget);
}
