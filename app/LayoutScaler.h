#pragma once
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

// Keeps a window proportional: records each control's design geometry and font,
// and scales them by the ratio of the window's client size to its design size.
class LayoutScaler {
public:
    LayoutScaler(QSize designSize, qreal designPointSize);

    // Records a control's design geometry (again, for one already recorded) and gives it
    // its place at the current scale.
    void record(QWidget* widget, const QRect& designGeometry);
    void scaleTo(QSize clientSize);
    qreal scaledPointSize() const { return m_pointSize; }
    // Gives the window the scaled font, and also the widgets that would not take it from
    // the window: pop-up menus (windows of their own) and item views and their headings
    // (a style sheet stops them following the parent's font).
    void applyFont(QWidget* window) const;
    qreal ratioX() const { return m_rx; }
    qreal ratioY() const { return m_ry; }

    static constexpr qreal MinPointSize = 8;
    static constexpr qreal MaxPointSize = 48;

private:
    QRect scaled(const QRect& design) const;
    struct Entry {
        QPointer<QWidget> widget;
        QRect design;
    };
    QSize m_design;
    qreal m_designPointSize;
    qreal m_pointSize;
    qreal m_rx = 1, m_ry = 1;
    QList<Entry> m_entries;
};
