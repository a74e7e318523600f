/*
 * Handles pointer input over a ChannelPlot through an event filter installed in the constructor.
 * Wheel notches zoom the time axis about the pointer, and a middle-button drag pans every axis. A
 * left press in zoom-box mode holds the view until release, and plain movement fills the readout
 * with the time and each shown channel's nearest value. Wheel events and pan presses, moves and
 * releases are consumed; other events reach the plot.
 */
#include "panel/PlotPointer.h"

#include "core/PlotPoint.h"
#include "panel/ChannelPlot.h"
#include "panel/TimeTicker.h"

#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// The point of a channel nearest to a time: bisection when its times rise, else a look at
// every point.
qsizetype nearestPoint(const ChannelGraph* g, double t)
{
    const qsizetype n = g->pointCount();
    if (n == 0)
        return -1;
    // Unsorted times are scanned linearly, and the strict comparison keeps the first of equally
    // near points.
    if (!g->isSorted()) {
        qsizetype best = 0;
        for (qsizetype i = 1; i < n; ++i)
            if (std::abs(g->pointKey(i) - t) < std::abs(g->pointKey(best) - t))
                best = i;
        return best;
    }
    // Lower-bound search: low ends at the first point whose time is not below t, or at n when
    // every time is below t.
    qsizetype low = 0, high = n;
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (g->pointKey(mid) < t)
            low = mid + 1;
        else
            high = mid;
    }
    // Every point lies before t, so the last one is nearest.
    if (low == n)
        return n - 1;
    // Ties go to the earlier point: with times 1 and 3 and t = 2, both are 1 away and the point at
    // 1 is returned.
    if (low > 0 && t - g->pointKey(low - 1) <= g->pointKey(low) - t)
        return low - 1;
    return low;
}

QString fullNumber(double v)
{
    // Fifteen significant digits show 0.1 as 0.1 rather than with its binary tail.
    return QString::number(v, 'g', 15);
}

} // namespace

PlotPointer::PlotPointer(ChannelPlot* plot, QLabel* readout, const TimeTicker* ticker, QObject* parent)
    : QObject(parent)
    , m_plot(plot)
    , m_readout(readout)
    , m_ticker(ticker)
    , m_units{QStringLiteral("V"), QStringLiteral("A"), QStringLiteral("V DVM")}
{
    plot->setMouseTracking(true);
    plot->installEventFilter(this);
}

QString PlotPointer::readoutAt(double seconds) const
{
    // One decimal more than the ticker last used, so a pointed time is finer than the axis labels.
    QString text = m_ticker->text(seconds, m_ticker->lastDecimals() + 1);
    if (!m_ticker->clock())
        text += QStringLiteral(" s");
    for (int c = 0; c < ChannelPlot::Channels; ++c) {
        const ChannelGraph* g = m_plot->channel(c);
        if (!g->visible())
            continue;
        const qsizetype i = nearestPoint(g, seconds);
        if (i < 0 || !PlotPoint::isNumber(g->pointValue(i)))
            continue;
        text += QStringLiteral("   ") + fullNumber(g->pointValue(i)) + QLatin1Char(' ') + m_units.value(c);
    }
    return text;
}

void PlotPointer::wheelZoom(double notches, double x)
{
    QCPAxis* axis = m_plot->xAxis;
    const double t = axis->pixelToCoord(x);
    // Both sides of t scale by the same factor, so t stays under the pointer. With range 0..10, t
    // = 4 and one notch forward (factor 0.85), the range becomes 0.6..9.1.
    const double factor = std::pow(WheelFactor, notches);
    const QCPRange r = axis->range();
    m_plot->setTracking(false);
    axis->setRange(t - (t - r.lower) * factor, t + (r.upper - t) * factor);
    m_plot->redrawNow();
}

bool PlotPointer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_plot)
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // 120 units a notch; finer wheels in proportion.
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0)
            wheelZoom(notches, wheel->position().x());
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton) {
            m_panning = true;
            const QPoint from = mouse->position().toPoint();
            m_panHeld.clear();
            // Horizontal axes take the pointer's x and the others its y.
            for (QCPAxis* axis : QList<QCPAxis*>{m_plot->xAxis} + m_plot->valueAxes())
                m_panHeld.append({axis, axis->pixelToCoord(axis->orientation() == Qt::Horizontal ? from.x() : from.y())});
            m_plot->setTracking(false);
            return true;
        }
        // A zoom box is drawn over a view that holds still until the release.
        if (mouse->button() == Qt::LeftButton && m_plot->zoomBoxMode())
            m_plot->holdView(true);
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (m_panning) {
            // The point under the pointer at the press stays under it.
            const auto along = [](const QCPAxis* axis, QPoint p) {
                return axis->orientation() == Qt::Horizontal ? p.x() : p.y();
            };
            // The time and values taken at the press go under the pointer. New tick labels
            // may change the data area's size, and with it the scale: once more then.
            for (int pass = 0; pass < 3; ++pass) {
                const QRect area = m_plot->axisRect()->rect();
                for (const auto& [axis, held] : m_panHeld)
                    axis->moveRange(held - axis->pixelToCoord(along(axis, at)));
                m_plot->redrawNow();
                if (m_plot->axisRect()->rect() == area)
                    break;
            }
            return true;
        }
        // The readout follows only a free pointer, not one dragging a zoom box or other tool.
        if (mouse->buttons() == Qt::NoButton && m_readout) {
            if (m_plot->axisRect()->rect().contains(at))
                m_readout->setText(readoutAt(m_plot->xAxis->pixelToCoord(at.x())));
            else
                m_readout->clear();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton && m_panning) {
            m_panning = false;
            return true;
        }
        // The hold is lifted on every left release, whatever the zoom-box mode was at the press.
        if (mouse->button() == Qt::LeftButton)
            m_plot->holdView(false);
        return false;
    }
    case QEvent::Leave:
        if (m_readout)
            m_readout->clear();
        return false;
    default:
        return false;
    }
}
