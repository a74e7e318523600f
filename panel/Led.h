/*
 * Declares an indicator lamp that paints from two cached pictures, one for each state. setActive()
 * compares the new state with m_paintedActive to decide whether a repaint is still needed.
 */
#pragma once
#include <QColor>
#include <QPixmap>
#include <QWidget>

/// A rectangular indicator lamp, lit or dark.
class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    void toggle() { setActive(!m_active); }

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLamp(QPainter& painter, bool active) const;

    bool m_active = false;
    bool m_paintedActive = false; // the state on screen
    // Index 0 holds the dark lamp and 1 the lit one. paintEvent() rebuilds both together whenever
    // m_cacheKey no longer matches the current key.
    QPixmap m_cache[2];
    struct CacheKey {
        QSize size;
        qreal ratio = 0;
        QRgb color = 0;
        bool enabled = false;
        QRgb background = 0;
        bool operator==(const CacheKey& o) const
        {
            return size == o.size && ratio == o.ratio && color == o.color && enabled == o.enabled && background == o.background;
        }
    };
    CacheKey m_cacheKey;
    QColor m_color = QColor(0x2c, 0xe8, 0x3c);
};
