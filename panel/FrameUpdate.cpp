#include "panel/FrameUpdate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

QList<QPointer<QWidget>> g_pending;
QPointer<QTimer> g_frame;

void endFrame()
{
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
    for (const QPointer<QWidget>& pending : std::as_const(g_pending))
        if (pending == widget)
            return;
    g_pending.append(widget);
    if (!g_frame) {
        g_frame = new QTimer(QCoreApplication::instance());
        g_frame->setSingleShot(true);
        g_frame->setInterval(IntervalMs);
        QObject::connect(g_frame, &QTimer::timeout, endFrame);
    }
    if (!g_frame->isActive())
        g_frame->start();
}
