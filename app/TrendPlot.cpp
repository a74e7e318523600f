#include "app/TrendPlot.h"

#include "panel/AxisTitlePicture.h"
#include "panel/TextPicture.h"

namespace {

// A legend entry whose size, and the box of its text, are measured once per name, font and
// icon size, and whose text is drawn from a picture, not laid out on every redraw of the
// trend.
class TrendLegendItem : public QCPPlottableLegendItem {
public:
    TrendLegendItem(QCPLegend* legend, ChannelGraph* channel)
        : QCPPlottableLegendItem(legend, channel)
        , m_channel(channel)
    {
    }

protected:
    // Drawn as the library draws an entry, with the text's box measured once. Pictures for
    // files and printers, and a framed icon, take the library's own way.
    void draw(QCPPainter* painter) override
    {
        if (getIconBorderPen().style() != Qt::NoPen || painter->modes().testFlag(QCPPainter::pmNoCaching)
            || painter->modes().testFlag(QCPPainter::pmVectorized)) {
            QCPPlottableLegendItem::draw(painter);
            return;
        }
        const QSize icon = mParentLegend->iconSize();
        const TextKey key{m_channel->name(), getFont(), icon.height(), painter->device() ? painter->device()->logicalDpiY() : 0};
        if (!(key == m_textKey)) {
            m_textBox = QFontMetrics(getFont(), painter->device()).boundingRect(0, 0, 0, icon.height(), Qt::TextDontClip, key.name);
            m_textKey = key;
        }
        m_text.draw(painter,
            QRect(mRect.x() + icon.width() + mParentLegend->iconTextPadding(), mRect.y(), m_textBox.width(),
                qMax(m_textBox.height(), icon.height())),
            Qt::TextDontClip, key.name, getFont(), getTextColor());
        const QRect iconRect(mRect.topLeft(), icon);
        painter->save();
        painter->setClipRect(iconRect, Qt::IntersectClip);
        m_channel->paintLegendIcon(painter, iconRect);
        painter->restore();
    }

    QSize minimumOuterSizeHint() const override
    {
        const Key key{mPlottable->name(), getFont(), mParentLegend->iconSize(), mParentLegend->iconTextPadding(), mMargins};
        if (!m_measured || !(key == m_key)) {
            m_size = QCPPlottableLegendItem::minimumOuterSizeHint();
            m_key = key;
            m_measured = true;
        }
        return m_size;
    }

private:
    struct Key {
        QString name;
        QFont font;
        QSize icon;
        int padding = 0;
        QMargins margins;
        bool operator==(const Key& o) const
        {
            return name == o.name && font == o.font && icon == o.icon && padding == o.padding && margins == o.margins;
        }
    };
    mutable bool m_measured = false;
    mutable Key m_key;
    mutable QSize m_size;

    struct TextKey {
        QString name;
        QFont font;
        int iconHeight = -1;
        int dpi = 0;
        bool operator==(const TextKey& o) const
        {
            return name == o.name && font == o.font && iconHeight == o.iconHeight && dpi == o.dpi;
        }
    };
    ChannelGraph* m_channel;
    TextKey m_textKey;
    QRect m_textBox;
    TextPicture m_text;
};

} // namespace

TrendPlot::TrendPlot(QWidget* parent)
    : ChannelPlot(parent)
{
    setBackground(QColor(192, 192, 192));
    // paintEvent covers every pixel with that background first: nothing behind the plot
    // needs painting when it redraws.
    setAttribute(Qt::WA_OpaquePaintEvent);
    axisRect()->setBackground(Qt::black);
    // The title row also holds the legend, so the legend never hides a trace.
    auto* top = new QCPLayoutGrid;
    plotLayout()->take(titleElement());
    plotLayout()->addElement(0, 0, top);
    top->addElement(0, 0, titleElement());
    axisRect()->insetLayout()->take(legend);
    top->addElement(0, 1, legend);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    top->setMargins(QMargins(2, 3, 4, 0)); // the legend's frame is its outer edge: keep it off the plot's edge
    legend->setMargins(QMargins(4, 1, 4, 1));

    // Laying the axis titles out again was a good part of every redraw.
    drawAxisTitleFromPicture(xAxis);
    drawAxisTitleFromPicture(yAxis);
    xAxis->setLabel(QStringLiteral("Time(S)"));
    xAxis->setNumberFormat(QStringLiteral("f"));
    xAxis->setNumberPrecision(1);
    xAxis->setRange(0, XSpan);
    setXSpan(XSpan);
    QFont bold = font();
    bold.setBold(true);
    yAxis->setLabelFont(bold);
    yAxis->setLabel(QStringLiteral("Value"));
    yAxis->setRange(0, 1);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        QPen grid(QColor(110, 110, 110), 0, Qt::DotLine);
        axis->grid()->setPen(grid);
        axis->grid()->setSubGridVisible(false);
    }

    const struct { const char* name; QColor color; } channels[] = {
        {"Voltage", Qt::red}, {"Current", QColor(40, 90, 255)}, {"DVM", Qt::yellow}};
    for (int c = 0; c < Channels; ++c) {
        channel(c)->setName(QString::fromLatin1(channels[c].name));
        channel(c)->setPen(QPen(channels[c].color, 1));
        channel(c)->removeFromLegend();
        legend->addItem(new TrendLegendItem(legend, channel(c)));
    }
    // No zoom box on the trend: the overlay shares the one paint buffer, which saves
    // blending an empty full-size layer onto the window at every redraw.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    legend->setVisible(true);
    legend->setFont(font());
    fitLegend();
    legend->setBrush(QColor(255, 255, 255, 200));
}

void TrendPlot::fitLegend()
{
    // Short line samples keep the legend narrow beside the title; it takes the width its
    // entries need, the title the rest of the row.
    const int line = QFontMetrics(legend->font()).height();
    legend->setIconSize(qRound(line * 1.4), qMax(4, line / 2));
    legend->setMaximumSize(legend->minimumOuterSizeHint());
}

void TrendPlot::changeEvent(QEvent* event)
{
    ChannelPlot::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitLegend();
}

void TrendPlot::drawUpdated()
{
    // Straight onto the window (see paintEvent), at once as before.
    repaint();
}

void TrendPlot::paintEvent(QPaintEvent*)
{
    // The trend moves with every redraw, so its paint buffers would be drawn afresh each
    // time anyway: drawing the layers straight onto the window spares clearing a
    // window-sized buffer and blending it onto the window again, a good part of a redraw.
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mBackgroundBrush.style() != Qt::NoBrush)
        painter.fillRect(mViewport, mBackgroundBrush);
    draw(&painter);
}
