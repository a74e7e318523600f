/*
 * Scales recorded controls and the window font by the ratio of the window's client size to its
 * design size. record stores a control's design rectangle and places it at the current ratios;
 * scaleTo recomputes both ratios, places every recorded control that still exists, and derives the
 * font size. applyFont only reads that size, so it follows scaleTo.
 */
#include "app/LayoutScaler.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QtMath>

#include <algorithm>

LayoutScaler::LayoutScaler(QSize designSize, qreal designPointSize)
    : m_design(designSize)
    , m_designPointSize(designPointSize)
    , m_pointSize(designPointSize)
{
}

void LayoutScaler::record(QWidget* widget, const QRect& designGeometry)
{
    const auto known = std::find_if(m_entries.begin(), m_entries.end(), [widget](const Entry& e) { return e.widget == widget; });
    if (known != m_entries.end())
        known->design = designGeometry;
    else
        m_entries.append({widget, designGeometry});
    widget->setGeometry(scaled(designGeometry));
}

QRect LayoutScaler::scaled(const QRect& design) const
{
    // Edges are scaled instead of sizes so that neighbours keep touching: x 10, width 10 at ratio
    // 1.25 gives x 13, right 25, width 12, and a neighbour at 20 starts at 25.
    const int x = qRound(design.x() * m_rx);
    const int y = qRound(design.y() * m_ry);
    const int right = qRound((design.x() + design.width()) * m_rx);
    const int bottom = qRound((design.y() + design.height()) * m_ry);
    return QRect(x, y, right - x, bottom - y);
}

void LayoutScaler::scaleTo(QSize clientSize)
{
    // A zero width or height would make zero ratios, so such a size leaves the last layout as it
    // was.
    if (clientSize.isEmpty())
        return;
    m_rx = qreal(clientSize.width()) / m_design.width();
    m_ry = qreal(clientSize.height()) / m_design.height();
    // A deleted control leaves a null QPointer and is skipped.
    for (const Entry& e : std::as_const(m_entries))
        if (e.widget)
            e.widget->setGeometry(scaled(e.design));
    // Text follows the smaller ratio so that it never outgrows its control.
    m_pointSize = qBound(MinPointSize, m_designPointSize * qMin(m_rx, m_ry), MaxPointSize);
}

void LayoutScaler::applyFont(QWidget* window) const
{
    const auto give = [this](QWidget* w) {
        // Fonts within 0.05 points are left alone, so an unchanged size causes no font change.
        if (qAbs(w->font().pointSizeF() - m_pointSize) > 0.05) {
            QFont f = w->font();
            f.setPointSizeF(m_pointSize);
            w->setFont(f);
        }
    };
    give(window);
    for (QMenu* menu : window->findChildren<QMenu*>())
        give(menu);
    // Header views are item views too; a heading is painted with its viewport's font.
    for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>()) {
        give(view);
        give(view->viewport());
    }
}
