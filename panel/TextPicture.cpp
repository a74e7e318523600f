#include "panel/TextPicture.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace {

// Translation, and turns by right angles: what lays a picture on whole pixels unchanged.
bool keepsPixelsWhole(const QTransform& t)
{
    if (t.type() > QTransform::TxRotate)
        return false;
    const auto unit = [](qreal a, qreal b) {
        return (a == 0 && std::abs(b) == 1) || (b == 0 && std::abs(a) == 1);
    };
    return unit(t.m11(), t.m12()) && unit(t.m21(), t.m22());
}

QRect inkedArea(const QImage& image)
{
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void TextPicture::draw(QPainter* painter, const QRect& box, int flags, const QString& text, const QFont& font,
                       const QColor& color, QRect* drawn)
{
    const QTransform toDevice = QTransform::fromTranslate(box.left(), box.top()) * painter->transform();
    if (!painter->device() || box.isEmpty() || !keepsPixelsWhole(toDevice)) {
        painter->save();
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(box, flags, text, drawn);
        painter->restore();
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    // Room around the box: a descender or an overhang may cross its edge.
    const int pad = QFontMetrics(font).height() / 2 + 1;
    const QRectF area = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(box.size()))).adjusted(-pad, -pad, pad, pad);
    const QPoint corner(int(std::floor(area.left())), int(std::floor(area.top())));
    const QSize size(int(std::ceil(area.right())) - corner.x(), int(std::ceil(area.bottom())) - corner.y());
    // Only the hints that change how text looks; others come and go between redraws.
    const int hints = int(painter->renderHints() & (QPainter::Antialiasing | QPainter::TextAntialiasing));
    const Key key{text, font, color, flags, box.size(), toDevice * QTransform::fromTranslate(-corner.x(), -corner.y()),
                  ratio, hints};
    if (!(key == m_key)) {
        QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHints(QPainter::RenderHints(hints));
        p.setTransform(key.place);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(QPoint(0, 0), box.size()), flags, text, &m_box);
        p.end();
        // Only the pixels the text covers are kept: blending a whole box on every redraw
        // costs more than the text (and a tall one is even handed to worker threads).
        const QRect inked = inkedArea(picture);
        m_picture = QPixmap::fromImage(picture.copy(inked));
        m_picture.setDevicePixelRatio(ratio);
        m_at = QPointF(inked.topLeft()) / ratio;
        m_key = key;
    }
    if (drawn)
        *drawn = m_box.translated(box.topLeft());
    painter->save();
    painter->resetTransform();
    painter->drawPixmap(QPointF(corner) + m_at, m_picture);
    painter->restore();
}
