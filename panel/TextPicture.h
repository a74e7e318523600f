#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTransform>

class QPainter;

// A text drawn from a picture made once per text, font, colour, box and place, instead of
// being laid out and drawn again on every redraw. The picture lies on whole device pixels
// and holds any fraction of the painter's shift itself, so the text lands exactly where
// drawing it afresh puts it. Painters that scale or turn by other than right angles get the
// text drawn afresh.
class TextPicture {
public:
    // Draws as painter->drawText(box, flags, text) would with that font and colour; the
    // text's bounding box goes to *drawn.
    void draw(QPainter* painter, const QRect& box, int flags, const QString& text, const QFont& font,
              const QColor& color, QRect* drawn = nullptr);

private:
    QPixmap m_picture; // only the pixels the text covers
    QPointF m_at; // their place in the picture of the whole box
    QRect m_box; // the text's bounding box, from the box's corner
    struct Key {
        QString text;
        QFont font;
        QColor color;
        int flags = 0;
        QSize size;
        QTransform place; // from the box's corner to the picture's; with size and font, gives its size
        qreal ratio = 0;
        int hints = 0;
        bool operator==(const Key&) const = default;
    } m_key;
};
