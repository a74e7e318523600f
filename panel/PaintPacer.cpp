#include "panel/PaintPacer.h"

#include <QAbstractEventDispatcher>
#include <QThread>

PaintPacer::PaintPacer(int intervalMs, std::function<void()> paint, QObject* parent)
    : QObject(parent)
    , m_intervalMs(intervalMs)
    , m_paint(std::move(paint))
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &PaintPacer::flush);
    // The dispatcher announces every pass that is about to sleep; a due change is painted
    // there, after everything the pass handled.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &PaintPacer::paintIfDue);
}

void PaintPacer::changed()
{
    if (m_pending)
        return;
    m_pending = true;
    // The deadline keeps the promise of one interval at most when no due change comes, and
    // when no pass sleeps (a loop that only polls, as a test's wait does); a paint before
    // sleep stops it unfired.
    m_deadline.start(m_intervalMs);
}

void PaintPacer::flush()
{
    if (m_pending)
        paint();
}

void PaintPacer::paintIfDue()
{
    if (m_pending && (!m_sincePaint.isValid() || m_sincePaint.elapsed() >= m_intervalMs))
        paint();
}

void PaintPacer::paint()
{
    m_deadline.stop();
    m_pending = false;
    m_sincePaint.start();
    m_paint();
}
