/*
 * Replaces a QCustomPlot axis's painter with one that draws the axis title through a TextPicture.
 * drawAxisTitleFromPicture reaches the axis's protected painter pointer, copies the old painter's
 * look into a PictureTitlePainter and deletes the old one. During size() and draw() the new
 * painter blanks the label around the library's own calls, so the library handles ticks, tick
 * labels and the axis line. It then adds or draws the title itself: it places the title from the
 * tick labels' measured size and sets the title's selection box as the library would. Text
 * measurements are cached per text, font and DPI, once for layout and once for drawing.
 */
#include "panel/AxisTitlePicture.h"

#include "panel/TextPicture.h"

#include <qcustomplot.h>

#include <algorithm>
#include <utility>

namespace {

// The axis keeps its painter in a protected member; this reaches it without touching the
// library.
struct AxisPainterSlot : QCPAxis {
    using QCPAxis::mAxisPainter;
};

// The axis reaches this painter through its painter pointer, for size() during layout and for
// draw() during painting.
class PictureTitlePainter : public QCPAxisPainterPrivate {
public:
    explicit PictureTitlePainter(QCustomPlot* plot)
        : QCPAxisPainterPrivate(plot)
    {
    }

    // The settings the axis keeps in its painter alone.
    void takeLookOf(const QCPAxisPainterPrivate& other)
    {
        // Every setting is copied so the axis looks the same after the swap; a setting not copied
        // here would keep the fresh painter's default.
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
        // Measured without the title, so its height comes from the cached box instead of the
        // library laying the text out each time.
        const QString title = std::exchange(label, QString());
        int result = QCPAxisPainterPrivate::size();
        label = title;
        if (!label.isEmpty())
            result += bounds(m_forLayout, QFontMetrics(labelFont), Qt::TextDontClip | Qt::AlignHCenter | Qt::AlignVCenter)
                          .height()
                + labelPadding;
        return result;
    }

    void draw(QCPPainter* painter) override
    {
        // Empty titles, vector and uncached painting (printers, exported files) and painters with
        // no device fall back to the library's drawing; the cached measure needs the device's font
        // metrics.
        if (label.isEmpty() || painter->modes().testFlag(QCPPainter::pmVectorized)
            || painter->modes().testFlag(QCPPainter::pmNoCaching) || !painter->device()) {
            QCPAxisPainterPrivate::draw(painter);
            return;
        }
        // Everything but the title as the library draws it; the tick labels' size places it.
        m_tickLabels = QSize();
        const QString title = std::exchange(label, QString());
        QCPAxisPainterPrivate::draw(painter);
        label = title;

        // origin is the start of the axis line, moved outward by the axis offset.
        QPoint origin;
        switch (type) {
        case QCPAxis::atLeft: origin = axisRect.bottomLeft() + QPoint(-offset, 0); break;
        case QCPAxis::atRight: origin = axisRect.bottomRight() + QPoint(offset, 0); break;
        case QCPAxis::atTop: origin = axisRect.topLeft() + QPoint(0, -offset); break;
        case QCPAxis::atBottom: origin = axisRect.bottomLeft() + QPoint(0, offset); break;
        }
        const bool horizontal = QCPAxis::orientation(type) == Qt::Horizontal;
        // Negative tick lengths point inward and take no room outside, hence the clamp at 0.
        const int outTicks = std::max(0, std::max(tickLengthOut, subTickLengthOut));
        int tickLabelsOut = 0;
        if (!tickLabels.isEmpty() && tickLabelSide == QCPAxis::lsOutside)
            tickLabelsOut = tickLabelPadding + (horizontal ? m_tickLabels.height() : m_tickLabels.width());
        // For example, on a left axis with ticks 5 out, tick label padding 5, tick labels 30 wide
        // and title padding 5: margin = 5 + 35 + 5 = 45 pixels from the axis line to the title.
        const int margin = outTicks + tickLabelsOut + labelPadding;
        // Measured with the painter device's metrics, so a device with another DPI causes a new
        // measurement instead of reusing the layout's.
        const int height = bounds(m_forDrawing, QFontMetrics(labelFont, painter->device()), Qt::TextDontClip).height();

        // Where the text goes: a box along the axis, turned for a vertical axis.
        QTransform place;
        QSize box;
        switch (type) {
        case QCPAxis::atLeft:
            // Left: turned -90 degrees so the text reads bottom to top, starting at the axis's
            // bottom; the box's width runs along the axis's height.
            place.translate(origin.x() - margin - height, origin.y());
            place.rotate(-90);
            box = QSize(axisRect.height(), height);
            break;
        case QCPAxis::atRight:
            // Right: turned 90 degrees from the top end; after the turn the box's height reaches
            // back toward the axis, so starting at margin + height leaves the gap of margin.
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
        // save and restore keep the added transform off the rest of the plot.
        painter->save();
        painter->setTransform(place, true);
        m_title.draw(painter, QRect(QPoint(0, 0), box), Qt::TextDontClip | Qt::AlignCenter, label, labelFont, labelColor);
        painter->restore();

        // The title's selection box as the library sets it.
        switch (type) {
        case QCPAxis::atLeft:
            mLabelSelectionBox.setCoords(origin.x() - margin - height, axisRect.top(), origin.x() - margin, axisRect.bottom());
            break;
        case QCPAxis::atRight:
            mLabelSelectionBox.setCoords(origin.x() + margin + height, axisRect.top(), origin.x() + margin, axisRect.bottom());
            break;
        case QCPAxis::atTop:
            mLabelSelectionBox.setCoords(axisRect.left(), origin.y() - margin - height, axisRect.right(), origin.y() - margin);
            break;
        case QCPAxis::atBottom:
            mLabelSelectionBox.setCoords(axisRect.left(), origin.y() + margin + height, axisRect.right(), origin.y() + margin);
            break;
        }
        // The right and bottom boxes are set with corners swapped; normalized() turns them into
        // proper rectangles.
        mLabelSelectionBox = mLabelSelectionBox.normalized();
    }

protected:
    void placeTickLabel(QCPPainter* painter, double position, int distanceToAxis, const QString& text,
                        QSize* tickLabelsSize) override
    {
        QCPAxisPainterPrivate::placeTickLabel(painter, position, distanceToAxis, text, tickLabelsSize);
        // The library grows this size over every tick label placed so far; the last value gives
        // the extent of all of them for the title's placement.
        m_tickLabels = *tickLabelsSize;
    }

private:
    // The title's text box, measured once per text, font and device: laying the text out
    // is what made the title dear. The layout and the drawing each keep their own.
    struct Measured {
        QString text;
        QFont font;
        qreal dpi = 0;
        QRect box;
    };
    QRect bounds(Measured& kept, const QFontMetrics& metrics, int flags)
    {
        // Remeasured only when text, font or DPI differ from what was kept; a zero rectangle with
        // TextDontClip gives the text's own extent.
        if (kept.text != label || kept.font != labelFont || kept.dpi != metrics.fontDpi())
            kept = {label, labelFont, metrics.fontDpi(), metrics.boundingRect(0, 0, 0, 0, flags, label)};
        return kept.box;
    }

    // Filled by placeTickLabel during the base draw and read afterwards in the same draw call.
    QSize m_tickLabels;
    Measured m_forLayout, m_forDrawing;
    TextPicture m_title;
};

} // namespace

void drawAxisTitleFromPicture(QCPAxis* axis)
{
    // Taking the member's address through AxisPainterSlot gives a pointer to QCPAxis's own member,
    // usable on any axis.
    QCPAxisPainterPrivate*& slot = axis->*(&AxisPainterSlot::mAxisPainter);
    auto* painter = new PictureTitlePainter(axis->parentPlot());
    // The look is copied while the old painter still exists; then the new painter takes the slot
    // and the old one is deleted.
    painter->takeLookOf(*slot);
    delete std::exchange(slot, painter);
}
