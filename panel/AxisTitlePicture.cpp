#include "panel/AxisTitlePicture.h"

#include <qcustomplot.h>

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {

// The axis keeps its painter in a protected member; this reaches it without touching the
// library.
struct AxisPainterSlot : QCPAxis {
    using QCPAxis::mAxisPainter;
};

class PictureTitlePainter : public QCPAxisPainterPrivate {
public:
    explicit PictureTitlePainter(QCustomPlot* plot)
        : QCPAxisPainterPrivate(plot)
    {
    }

    // The settings the axis keeps in its painter alone.
    void takeLookOf(const QCPAxisPainterPrivate& other)
    {
        type = other.type;
        basePen = other.basePen;
        lowerEnding = other.lowerEnding;
        upperEnding = other.upperEnding;
        labelPadding = other.labelPadding;
        labelFont = other.labelFont;
        labelColor = other.labelColor;
        label = other.label;
        tickLabelPadding = other.tickLabelPadding;
        tickLabelRotation = other.tickLabelRotation;
        tickLabelSide = other.tickLabelSide;
        substituteExponent = other.substituteExponent;
        numberMultiplyCross = other.numberMultiplyCross;
        tickLengthIn = other.tickLengthIn;
        tickLengthOut = other.tickLengthOut;
        subTickLengthIn = other.subTickLengthIn;
        subTickLengthOut = other.subTickLengthOut;
        tickPen = other.tickPen;
        subTickPen = other.subTickPen;
        tickLabelFont = other.tickLabelFont;
        tickLabelColor = other.tickLabelColor;
        axisRect = other.axisRect;
        viewportRect = other.viewportRect;
        offset = other.offset;
        abbreviateDecimalPowers = other.abbreviateDecimalPowers;
        reversedEndings = other.reversedEndings;
    }

    int size() override
    {
        const QString title = std::exchange(label, QString());
        int result = QCPAxisPainterPrivate::size();
        label = title;
        if (!label.isEmpty())
            result += bounds(QFontMetrics(labelFont), Qt::TextDontClip | Qt::AlignHCenter | Qt::AlignVCenter).height()
                + labelPadding;
        return result;
    }

    void draw(QCPPainter* painter) override
    {
        if (label.isEmpty() || painter->modes().testFlag(QCPPainter::pmVectorized)
            || painter->modes().testFlag(QCPPainter::pmNoCaching)
            || painter->transform().type() > QTransform::TxTranslate || !painter->device()) {
            QCPAxisPainterPrivate::draw(painter);
            return;
        }
        // Everything but the title as the library draws it; the tick labels' size places it.
        m_tickLabels = QSize();
        const QString title = std::exchange(label, QString());
        QCPAxisPainterPrivate::draw(painter);
        label = title;

        QPoint origin;
        switch (type) {
        case QCPAxis::atLeft: origin = axisRect.bottomLeft() + QPoint(-offset, 0); break;
        case QCPAxis::atRight: origin = axisRect.bottomRight() + QPoint(offset, 0); break;
        case QCPAxis::atTop: origin = axisRect.topLeft() + QPoint(0, -offset); break;
        case QCPAxis::atBottom: origin = axisRect.bottomLeft() + QPoint(0, offset); break;
        }
        const bool horizontal = QCPAxis::orientation(type) == Qt::Horizontal;
        const int outTicks = std::max(0, std::max(tickLengthOut, subTickLengthOut));
        int tickLabelsOut = 0;
        if (!tickLabels.isEmpty() && tickLabelSide == QCPAxis::lsOutside)
            tickLabelsOut = tickLabelPadding + (horizontal ? m_tickLabels.height() : m_tickLabels.width());
        const int margin = outTicks + tickLabelsOut + labelPadding;
        const int height = bounds(QFontMetrics(labelFont, painter->device()), Qt::TextDontClip).height();

        // Where the text goes: a box along the axis, turned for a vertical axis.
        QTransform place;
        QSize box;
        switch (type) {
        case QCPAxis::atLeft:
            place.translate(origin.x() - margin - height, origin.y());
            place.rotate(-90);
            box = QSize(axisRect.height(), height);
            break;
        case QCPAxis::atRight:
            place.translate(origin.x() + margin + height, origin.y() - axisRect.height());
            place.rotate(90);
            box = QSize(axisRect.height(), height);
            break;
        case QCPAxis::atTop:
            place.translate(origin.x(), origin.y() - margin - height);
            box = QSize(axisRect.width(), height);
            break;
        case QCPAxis::atBottom:
            place.translate(origin.x(), origin.y() + margin);
            box = QSize(axisRect.width(), height);
            break;
        }
        drawPicture(painter, place * painter->transform(), box);

        const int selectionOffset = outTicks + tickLabelsOut + labelPadding;
        switch (type) {
        case QCPAxis::atLeft:
            mLabelSelectionBox.setCoords(origin.x() - selectionOffset - height, axisRect.top(), origin.x() - selectionOffset, axisRect.bottom());
            break;
        case QCPAxis::atRight:
            mLabelSelectionBox.setCoords(origin.x() + selectionOffset + height, axisRect.top(), origin.x() + selectionOffset, axisRect.bottom());
            break;
        case QCPAxis::atTop:
            mLabelSelectionBox.setCoords(axisRect.left(), origin.y() - selectionOffset - height, axisRect.right(), origin.y() - selectionOffset);
            break;
        case QCPAxis::atBottom:
            mLabelSelectionBox.setCoords(axisRect.left(), origin.y() + selectionOffset + height, axisRect.right(), origin.y() + selectionOffset);
            break;
        }
        mLabelSelectionBox = mLabelSelectionBox.normalized();
    }

protected:
    void placeTickLabel(QCPPainter* painter, double position, int distanceToAxis, const QString& text,
                        QSize* tickLabelsSize) override
    {
        QCPAxisPainterPrivate::placeTickLabel(painter, position, distanceToAxis, text, tickLabelsSize);
        m_tickLabels = *tickLabelsSize;
    }

private:
    // The title's text box, measured once per text, font and flags (laying the text out is
    // what made the title dear).
    QRect bounds(const QFontMetrics& metrics, int flags)
    {
        const QString key = label + QChar(0) + labelFont.key() + QChar(0) + QString::number(flags) + QChar(0)
            + QString::number(metrics.fontDpi());
        auto it = m_bounds.constFind(key);
        if (it == m_bounds.constEnd()) {
            if (m_bounds.size() > 16)
                m_bounds.clear();
            it = m_bounds.insert(key, metrics.boundingRect(0, 0, 0, 0, flags, label));
        }
        return *it;
    }

    // Draws the title as the text would be drawn through `toDevice` into `box`, from a
    // picture on whole device pixels that holds the rest of the placing itself.
    void drawPicture(QCPPainter* painter, const QTransform& toDevice, const QSize& box)
    {
        const qreal ratio = painter->device()->devicePixelRatioF();
        // Room around the box: a descender or an overhang may cross its edge.
        const int pad = QFontMetrics(labelFont).height() / 2 + 1;
        const QRectF area = toDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(box))).adjusted(-pad, -pad, pad, pad);
        const QPoint corner(int(std::floor(area.left())), int(std::floor(area.top())));
        const QTransform inPicture = toDevice * QTransform::fromTranslate(-corner.x(), -corner.y());
        const QSize size(int(std::ceil(area.right())) - corner.x(), int(std::ceil(area.bottom())) - corner.y());
        // Only the hints that change how text looks; others come and go between redraws.
        const QPainter::RenderHints hints = painter->renderHints() & (QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (m_drawn.ratio == 0 || m_drawn.text != label || m_drawn.font != labelFont || m_drawn.color != labelColor
            || m_drawn.box != box || m_drawn.inPicture != inPicture || m_drawn.size != size || m_drawn.ratio != ratio
            || m_drawn.hints != hints) {
            QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter p(&picture);
            p.setRenderHints(hints);
            p.setTransform(inPicture);
            p.setFont(labelFont);
            p.setPen(QPen(labelColor));
            p.drawText(0, 0, box.width(), box.height(), Qt::TextDontClip | Qt::AlignCenter, label);
            p.end();
            // Only the pixels the text covers are kept: the box runs the axis's length, and
            // blending all of it on every redraw cost more than the text itself (large
            // pictures are even handed to worker threads).
            const QRect inked = inkedArea(picture);
            m_picture = QPixmap::fromImage(picture.copy(inked));
            m_picture.setDevicePixelRatio(ratio);
            m_pictureAt = QPointF(inked.topLeft()) / ratio;
            m_drawn = {label, labelFont, labelColor, box, inPicture, size, ratio, hints};
        }
        painter->save();
        painter->resetTransform();
        painter->drawPixmap(QPointF(corner) + m_pictureAt, m_picture);
        painter->restore();
    }

    static QRect inkedArea(const QImage& image)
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

    QSize m_tickLabels;
    QHash<QString, QRect> m_bounds;
    QPixmap m_picture;
    QPointF m_pictureAt; // its place from the corner of the whole box
    struct Drawn {
        QString text;
        QFont font;
        QColor color;
        QSize box;
        QTransform inPicture;
        QSize size;
        qreal ratio = 0;
        QPainter::RenderHints hints;
    } m_drawn;
};

} // namespace

void drawAxisTitleFromPicture(QCPAxis* axis)
{
    QCPAxisPainterPrivate*& slot = axis->*(&AxisPainterSlot::mAxisPainter);
    auto* painter = new PictureTitlePainter(axis->parentPlot());
    painter->takeLookOf(*slot);
    delete std::exchange(slot, painter);
}
