/*
 * Draws the trend of the channels quickly. ChannelGraph keeps each channel's keys and values in
 * columns, shares the key column among channels while their keys agree, and updates statistics and
 * a min/max envelope of block levels as each point is appended. While keys arrive in order,
 * drawing and searches use binary and guided search, and a dense view is drawn one pixel column at
 * a time from the envelope instead of point by point. ChannelPlot owns the graphs, feeds each
 * reading to all channels, follows the newest reading while tracking, and fits or zooms the axes
 * on request. Legend rows with statistics and a title with cached size and text support it.
 */
#include "panel/ChannelPlot.h"

#include "panel/TextPicture.h"

#include "core/PlotPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds to the nearest float not above v, so an envelope minimum stored as a float never lies
// above the true minimum; for example, float(0.1) is 0.100000001, so it steps one float down.
float floatBelow(double v)
{
    float f = float(v);
    if (double(f) > v)
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// Mirror of floatBelow: the float never lies below v, so a stored maximum is never below the true
// one.
float floatAbove(double v)
{
    float f = float(v);
    if (double(f) < v)
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Far-off points (deep zoom) are pulled in before painting; the raster engine copes
// badly with coordinates in the billions.
double clampPixel(double p)
{
    // The clamp is applied to both coordinates of every point before it goes into the polyline.
    return std::clamp(p, -1e7, 1e7);
}

// The axis's own mapping from coordinates to pixels, with its range and rectangle read
// once per redraw instead of once per point: the same arithmetic, so the same pixels.
class PixelMap {
public:
    // For a non-linear axis or one without an axis rect, m_linear is false and every point goes
    // through coordToPixel.
    explicit PixelMap(const QCPAxis* axis)
        : m_axis(axis)
        , m_linear(axis->scaleType() == QCPAxis::stLinear && axis->axisRect())
    {
        if (!m_linear)
            return;
        const QCPRange range = axis->range();
        const QCPAxisRect* rect = axis->axisRect();
        m_vertical = axis->orientation() == Qt::Vertical;
        m_reversed = axis->rangeReversed();
        m_lower = range.lower;
        m_upper = range.upper;
        m_size = range.size();
        m_length = m_vertical ? rect->height() : rect->width();
        m_origin = m_vertical ? rect->bottom() : rect->left();
    }

    double operator()(double coord) const
    {
        if (!m_linear)
            return m_axis->coordToPixel(coord);
        // For example, range 0 to 10 on a rect with left 100 and width 200: coord 2.5 maps to 2.5
        // / 10 * 200 + 100 = 150. A vertical axis counts up from the rect's bottom edge.
        const double along = (m_reversed ? m_upper - coord : coord - m_lower) / m_size * m_length;
        return m_vertical ? m_origin - along : along + m_origin;
    }

private:
    const QCPAxis* m_axis;
    bool m_linear;
    bool m_vertical = false;
    bool m_reversed = false;
    double m_lower = 0, m_upper = 0, m_size = 0, m_length = 0, m_origin = 0;
};

// The statistics legend: a header row and one row per channel with its name, maximum,
// minimum and mean in columns.
struct LegendColumns {
    int name = 0;
    int number = 0;
    int gap = 0;
};

// The name column is as wide as the widest plottable's name in the legend, so every row lines its
// numbers up in the same columns.
LegendColumns legendColumns(const QCPLegend* legend, const QFont& font)
{
    const QFontMetrics metrics(font);
    LegendColumns c;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            c.name = std::max(c.name, metrics.horizontalAdvance(item->plottable()->name()));
    c.number = metrics.horizontalAdvance(QStringLiteral("-8.88888e-88")); // the widest 'g' form of six digits
    // The gap is two spaces wide, set before each number column.
    c.gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    return c;
}

QString statText(double v)
{
    // Six significant digits in 'g' form, as the column width assumes.
    return QString::number(v, 'g', 6);
}

class StatsHeaderItem : public QCPAbstractLegendItem {
public:
    StatsHeaderItem(QCPLegend* legend, std::shared_ptr<const QStringList> heads)
        : QCPAbstractLegendItem(legend)
        , m_heads(std::move(heads))
    {
    }

protected:
    void draw(QCPPainter* painter) override
    {
        painter->setFont(mFont);
        painter->setPen(QPen(mTextColor));
        const LegendColumns c = legendColumns(mParentLegend, mFont);
        // The heads sit right-aligned over the number columns, after the icon and name column just
        // as each channel row lays them out.
        int x = mRect.x() + mParentLegend->iconSize().width() + mParentLegend->iconTextPadding() + c.name;
        for (const QString& head : *m_heads) {
            x += c.gap;
            painter->drawText(QRect(x, mRect.y(), c.number, mRect.height()), Qt::AlignRight | Qt::AlignVCenter, head);
            x += c.number;
        }
    }
    QSize minimumOuterSizeHint() const override
    {
        const LegendColumns c = legendColumns(mParentLegend, mFont);
        const QFontMetrics metrics(mFont);
        // The width holds three number columns, matching the three statistics each channel row
        // draws.
        return QSize(mParentLegend->iconSize().width() + mParentLegend->iconTextPadding() + c.name + 3 * (c.gap + c.number),
                   metrics.height())
            + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
    }

private:
    std::shared_ptr<const QStringList> m_heads;
};

// A title whose size is measured, and whose text is laid out, once per text and font, not
// on every redraw: laying the text out again is a good part of what a redraw of the trend
// costs.
class FixedTextElement : public QCPTextElement {
public:
    using QCPTextElement::QCPTextElement;

    // Both size hints come from the cache filled by measure().
    QSize minimumOuterSizeHint() const override
    {
        measure();
        return m_minimum;
    }
    QSize maximumOuterSizeHint() const override
    {
        measure();
        return m_maximum;
    }

protected:
    void draw(QCPPainter* painter) override
    {
        // Printers and vector files get the text itself, drawn afresh.
        if (painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching)) {
            QCPTextElement::draw(painter);
            return;
        }
        m_picture.draw(painter, mRect, mTextFlags, mText, mainFont(), mainTextColor(), &mTextBoundingRect);
    }

private:
    void measure() const
    {
        // Remeasured only when the text, font or margins differ from the cached ones.
        if (m_measured && m_text == mText && m_font == mFont && m_margins == mMargins)
            return;
        m_minimum = QCPTextElement::minimumOuterSizeHint();
        m_maximum = QCPTextElement::maximumOuterSizeHint();
        m_text = mText;
        m_font = mFont;
        m_margins = mMargins;
        m_measured = true;
    }

    // Mutable because the const size hints fill the cache.
    mutable bool m_measured = false;
    mutable QString m_text;
    mutable QFont m_font;
    mutable QMargins m_margins;
    mutable QSize m_minimum, m_maximum;
    TextPicture m_picture;
};

class StatsLegendItem : public QCPPlottableLegendItem {
public:
    StatsLegendItem(QCPLegend* legend, ChannelGraph* graph)
        : QCPPlottableLegendItem(legend, graph)
        , m_graph(graph)
    {
    }

protected:
    void draw(QCPPainter* painter) override
    {
        painter->setFont(getFont());
        painter->setPen(QPen(getTextColor()));
        const QSize icon = mParentLegend->iconSize();
        // The icon is centred vertically in the row.
        const QRect iconRect(mRect.topLeft() + QPoint(0, (mRect.height() - icon.height()) / 2), icon);
        painter->save();
        // The clip keeps the icon's drawing inside its box.
        painter->setClipRect(iconRect, Qt::IntersectClip);
        m_graph->paintLegendIcon(painter, iconRect);
        painter->restore();
        const LegendColumns c = legendColumns(mParentLegend, getFont());
        int x = iconRect.right() + 1 + mParentLegend->iconTextPadding();
        painter->drawText(QRect(x, mRect.y(), c.name, mRect.height()), Qt::AlignLeft | Qt::AlignVCenter, m_graph->name());
        x += c.name;
        const ChannelGraph::Stats& s = m_graph->stats();
        // Maximum, minimum and mean in that order; with no numbers yet the columns stay blank but
        // keep their width.
        for (double v : {s.maxY, s.minY, s.meanY()}) {
            x += c.gap;
            if (s.numbers > 0)
                painter->drawText(QRect(x, mRect.y(), c.number, mRect.height()), Qt::AlignRight | Qt::AlignVCenter, statText(v));
            x += c.number;
        }
    }
    QSize minimumOuterSizeHint() const override
    {
        const LegendColumns c = legendColumns(mParentLegend, getFont());
        const QFontMetrics metrics(getFont());
        const QSize icon = mParentLegend->iconSize();
        return QSize(icon.width() + mParentLegend->iconTextPadding() + c.name + 3 * (c.gap + c.number),
                   std::max(icon.height(), metrics.height()))
            + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
    }

private:
    ChannelGraph* m_graph;
};

} // namespace

// ---- ChannelGraph ----

ChannelGraph::ChannelGraph(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPGraph(keyAxis, valueAxis)
    , m_keys(std::make_shared<ExactColumn>())
{
}

// A key below the previous one, or a NaN since the comparison then fails, marks the graph unsorted
// until clearPoints; the first point is never compared. Non-finite keys stay out of the key range.
void ChannelGraph::noteKey(double key)
{
    if (m_values.size() > 0 && !(key >= m_lastKey))
        m_sorted = false;
    m_lastKey = key;
    if (std::isfinite(key)) {
        m_stats.minX = m_stats.hasKeys ? std::min(m_stats.minX, key) : key;
        m_stats.maxX = m_stats.hasKeys ? std::max(m_stats.maxX, key) : key;
        m_stats.hasKeys = true;
    }
}

// The envelope holds one min and max per block: level l per 2^(Shift*(l+1)) points. An index at a
// block start opens a new level-0 block with empty min and max.
void ChannelGraph::noteValue(qsizetype index, double v)
{
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    if ((index & ((qsizetype(1) << Shift) - 1)) == 0) {
        m_openMin = Infinity;
        m_openMax = -Infinity;
    }
    // Values that are not numbers count in no statistic and leave the open block as it is.
    if (PlotPoint::isNumber(v)) {
        m_stats.minY = m_stats.numbers > 0 ? std::min(m_stats.minY, v) : v;
        m_stats.maxY = m_stats.numbers > 0 ? std::max(m_stats.maxY, v) : v;
        m_stats.sumY += v;
        ++m_stats.numbers;
        m_openMin = std::min(m_openMin, v);
        m_openMax = std::max(m_openMax, v);
    }
    const qsizetype count = index + 1;
    if ((count & ((qsizetype(1) << Shift) - 1)) != 0)
        return;
    // A level-0 block is complete: into the envelope, and on up through every level whose
    // block it completes.
    m_levels[0].min.push_back(m_openMin == Infinity ? float(Infinity) : floatBelow(m_openMin));
    // A block without a number keeps min at +inf and max at -inf, so it widens nothing when
    // valueRange reads it.
    m_levels[0].max.push_back(m_openMax == -Infinity ? -float(Infinity) : floatAbove(m_openMax));
    for (int l = 1; l < Levels; ++l) {
        // A block at level l closes only when count is a multiple of 2^(Shift*(l+1)); with Shift 4
        // as an example, count 256 closes a level-0 block of 16 and a level-1 block of 256, and
        // stops there.
        if ((count & ((qsizetype(1) << (Shift * (l + 1))) - 1)) != 0)
            break;
        const Level& below = m_levels[l - 1];
        // The last 2^Shift entries of the level below are exactly the blocks inside the one just
        // closed.
        const size_t first = below.min.size() - (size_t(1) << Shift);
        m_levels[l].min.push_back(*std::min_element(below.min.begin() + first, below.min.end()));
        m_levels[l].max.push_back(*std::max_element(below.max.begin() + first, below.max.end()));
    }
}

void ChannelGraph::appendPoint(double key, double value)
{
    // Keys shared with other channels are this channel's own from here on.
    if (m_keys.use_count() > 1)
        m_keys = std::make_shared<ExactColumn>(*m_keys);
    noteKey(key);
    m_keys->append(key);
    // The index is the value's position before the append, which noteValue uses to find block
    // starts and ends.
    noteValue(m_values.size(), value);
    m_values.append(value);
}

void ChannelGraph::clearPoints()
{
    // A fresh key column, so channels that shared keys with this one are not cleared with it.
    m_keys = std::make_shared<ExactColumn>();
    m_values.clear();
    for (Level& level : m_levels) {
        level.min = {};
        level.max = {};
    }
    m_stats = {};
    // An empty graph counts as sorted.
    m_sorted = true;
}

void ChannelGraph::sortByKey()
{
    if (m_sorted)
        return;
    std::vector<std::pair<double, double>> points;
    points.reserve(size_t(pointCount()));
    for (qsizetype i = 0; i < pointCount(); ++i)
        points.emplace_back(pointKey(i), pointValue(i));
    // stable_sort keeps points with equal keys in their arrival order; appending them again
    // rebuilds the statistics and envelope for the new order.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    clearPoints();
    for (const auto& [key, value] : points)
        appendPoint(key, value);
}

size_t ChannelGraph::memoryBytes() const
{
    // The value column and the envelope's reserved capacity are counted; the key column is not.
    size_t bytes = m_values.memoryBytes();
    for (const Level& level : m_levels)
        bytes += (level.min.capacity() + level.max.capacity()) * sizeof(float);
    return bytes;
}

// Capped at the largest int, since the library's interface takes int indices.
int ChannelGraph::dataCount() const { return int(std::min<qsizetype>(pointCount(), std::numeric_limits<int>::max())); }
double ChannelGraph::dataMainKey(int index) const { return pointKey(index); }
double ChannelGraph::dataSortKey(int index) const { return pointKey(index); }
double ChannelGraph::dataMainValue(int index) const { return pointValue(index); }
QCPRange ChannelGraph::dataValueRange(int index) const { return QCPRange(pointValue(index), pointValue(index)); }

QPointF ChannelGraph::dataPixelPosition(int index) const
{
    return QPointF(keyAxis()->coordToPixel(pointKey(index)), valueAxis()->coordToPixel(pointValue(index)));
}

int ChannelGraph::findBegin(double sortKey, bool expandedRange) const
{
    // With keys out of order no search is possible, so the whole data, from 0 to dataCount, is
    // returned.
    if (!m_sorted)
        return 0;
    const qsizetype i = lowerBound(sortKey);
    // expandedRange takes one more point before, when there is one.
    return int(expandedRange && i > 0 ? i - 1 : i);
}

int ChannelGraph::findEnd(double sortKey, bool expandedRange) const
{
    if (!m_sorted)
        return dataCount();
    qsizetype i = lowerBound(sortKey);
    // Steps past every point whose key equals sortKey; for example, keys 1, 2, 2, 3 and sortKey 2
    // give lowerBound 1 and end 3, or 4 when expanded.
    while (i < pointCount() && pointKey(i) <= sortKey)
        ++i;
    return int(expandedRange && i < pointCount() ? i + 1 : i);
}

QCPRange ChannelGraph::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    // Taken from the running statistics with no scan; the sign domain is not used.
    foundRange = m_stats.hasKeys;
    return QCPRange(m_stats.minX, m_stats.maxX);
}

QCPRange ChannelGraph::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    foundRange = m_stats.numbers > 0;
    return QCPRange(m_stats.minY, m_stats.maxY);
}

qsizetype ChannelGraph::lowerBound(double key) const { return firstKeyAtOrAbove(0, pointCount(), key); }

// Plain binary search for the first key not below key; it requires ascending keys in low..high.
qsizetype ChannelGraph::firstKeyAtOrAbove(qsizetype low, qsizetype high, double key) const
{
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (pointKey(mid) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

qsizetype ChannelGraph::firstAtOrAfter(qsizetype from, qsizetype to, double key) const
{
    // The keys in from..to must be ascending; if the first is already at or above key, it is the
    // answer.
    if (from >= to || pointKey(from) >= key)
        return from;
    // Readings come at a nearly steady rate, so the keys' spacing tells where to look;
    // widening steps from there bracket the answer in a few reads.
    const double first = pointKey(from);
    const double span = pointKey(to - 1) - first;
    // For example, from 0, to 101, keys 0 to 100 in steps of 1 and key 40.5: offset 40.5, guess
    // 40, key 40 is below, so low 40 and high 41, and the binary search returns 41.
    const double offset = span > 0 ? (key - first) / span * double(to - 1 - from) : 0.0;
    const qsizetype guess = from + qsizetype(std::clamp(offset, 0.0, double(to - 1 - from)));
    // Bracket: pointKey(low) < key, and high is 'to' or at or after the answer.
    qsizetype low, high;
    if (pointKey(guess) < key) {
        low = guess;
        high = low + 1;
        for (qsizetype step = 2; high < to && pointKey(high) < key; step *= 2) {
            low = high;
            high = std::min(to, low + step);
        }
    } else {
        high = guess; // above 'from', whose key is below
        low = high - 1;
        // The step doubles each time; low never goes below from, whose key is below key, so the
        // loop ends there at the latest.
        for (qsizetype step = 2; pointKey(low) >= key; step *= 2) {
            high = low;
            low = std::max(from, high - step);
        }
    }
    // The answer lies in low + 1 .. high, found by binary search.
    return firstKeyAtOrAbove(low + 1, high, key);
}

// Minimum and maximum of the values in from..to, read from whole envelope blocks where aligned and
// from single points elsewhere; a range without numbers leaves min +inf and max -inf.
void ChannelGraph::valueRange(qsizetype from, qsizetype to, double* min, double* max) const
{
    *min = std::numeric_limits<double>::infinity();
    *max = -std::numeric_limits<double>::infinity();
    while (from < to) {
        // The largest whole block that starts here and ends by 'to'.
        int l = 0;
        while (l < Levels) {
            const qsizetype size = qsizetype(1) << (Shift * (l + 1));
            // l ends as the number of levels whose block starts at from and fits before to; with
            // Shift 4 as an example, from 256 and to 600 give l 2, a block of 256 read from level
            // 1.
            if ((from & (size - 1)) != 0 || from + size > to)
                break;
            ++l;
        }
        if (l == 0) {
            // Single points up to the next block boundary (or the end), read in one go.
            const qsizetype size = qsizetype(1) << Shift;
            // (from | (size - 1)) + 1 is the next multiple of the block size above from.
            const qsizetype stop = std::min(to, (from | (size - 1)) + 1);
            m_values.widenMinMax(from, stop, min, max);
            from = stop;
        } else {
            const Level& level = m_levels[l - 1];
            // The block's index at that level: from divided by the block size.
            const auto block = size_t(from >> (Shift * l));
            *min = std::min(*min, double(level.min[block]));
            *max = std::max(*max, double(level.max[block]));
            from += qsizetype(1) << (Shift * l);
        }
    }
}

void ChannelGraph::draw(QCPPainter* painter)
{
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    const qsizetype n = pointCount();
    // Nothing to draw without both axes, without points or with an invisible pen.
    if (!keys || !values || n == 0 || mPen.style() == Qt::NoPen)
        return;
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);

    // Null and empty points leave a gap in the line.
    std::vector<QPointF> line;
    line.reserve(4096);
    // A run of one point draws nothing; a run ends at each gap.
    const auto flush = [&] {
        if (line.size() > 1)
            painter->drawPolyline(line.data(), int(line.size()));
        line.clear();
    };
    const PixelMap keyPixel(keys), valuePixel(values);
    const auto add = [&](double k, double v) {
        if (!std::isfinite(k) || !std::isfinite(v)) {
            flush();
            return;
        }
        line.emplace_back(clampPixel(keyPixel(k)), clampPixel(valuePixel(v)));
    };

    if (!m_sorted) {
        // Keys in any order (a loaded file): every point in turn, skipping repeats of a pixel.
        QPointF last(std::numeric_limits<double>::quiet_NaN(), 0);
        for (qsizetype i = 0; i < n; ++i) {
            const double k = pointKey(i), v = pointValue(i);
            if (!std::isfinite(k) || !std::isfinite(v)) {
                flush();
                continue;
            }
            // Points are compared by whole pixel; a point on the same pixel as the one before is
            // skipped.
            const QPointF p(std::floor(clampPixel(keyPixel(k))), std::floor(clampPixel(valuePixel(v))));
            if (line.empty() || p != last)
                add(k, v);
            last = p;
        }
        flush();
        return;
    }

    // The points in view, and one beyond each side so the line runs to the edges.
    const QCPRange range = keys->range();
    // One point before the view's lower edge and one at or after its upper edge, so the line
    // reaches both edges.
    const qsizetype begin = std::max<qsizetype>(0, lowerBound(range.lower) - 1);
    const qsizetype end = std::min(n, lowerBound(range.upper) + 1);
    // Column drawing needs at least 4096 points in view on a plain horizontal linear axis, where
    // each pixel column covers one key interval.
    const bool perColumn = mAdaptiveSampling && end - begin >= 4096 && keys->scaleType() == QCPAxis::stLinear
        && !keys->rangeReversed() && keys->orientation() == Qt::Horizontal;
    if (!perColumn) {
        for (qsizetype i = begin; i < end; ++i)
            add(pointKey(i), pointValue(i));
        flush();
        return;
    }
    qsizetype i = begin;
    while (i < end) {
        // The points of one pixel column: from this one up to the first beyond the column.
        const double pixel = std::floor(keyPixel(pointKey(i)));
        const double columnStart = keys->pixelToCoord(pixel);
        const double columnEnd = keys->pixelToCoord(pixel + 1);
        const double width = columnEnd - columnStart;
        // The max keeps the loop moving even when rounding puts columnEnd at or before the next
        // point's key.
        const qsizetype next = std::max(i + 1, firstAtOrAfter(i + 1, end, columnEnd));
        // Fewer than five points are drawn as they are; more are reduced to the first value,
        // minimum, maximum and last value along the column, keeping its full height and its joins
        // to the columns beside it.
        if (next - i < 5) {
            for (qsizetype k = i; k < next; ++k)
                add(pointKey(k), pointValue(k));
        } else {
            double min, max;
            valueRange(i, next, &min, &max);
            add(columnStart + width * 0.2, pointValue(i));
            // A column with no numbers has min above max, so only its first and last points are
            // added.
            if (min <= max) {
                add(columnStart + width * 0.25, min);
                add(columnStart + width * 0.75, max);
            }
            add(columnStart + width * 0.8, pointValue(next - 1));
        }
        i = next;
    }
    flush();
}

// ---- ChannelPlot ----

ChannelPlot::ChannelPlot(QWidget* parent)
    : QCustomPlot(parent)
    , m_readingKeys(std::make_shared<ExactColumn>())
{
    // A new top row holds the title above the axis rect.
    plotLayout()->insertRow(0);
    m_title = new FixedTextElement(this, QStringLiteral("Voltage/Current/DVM"), QFont(font().family(), 9, QFont::Bold));
    plotLayout()->addElement(0, 0, m_title);
    for (int c = 0; c < Channels; ++c) {
        // channel(c) takes graph c as this channel, so these graphs must be the plot's first
        // graphs, in this order.
        auto* g = new ChannelGraph(xAxis, yAxis);
        // All channels start sharing the plot's one key column.
        g->m_keys = m_readingKeys;
        g->setAdaptiveSampling(true);
    }
    setInteractions({});
    setNoAntialiasingOnDrag(true);
    // A zoom box stops tracking, or the next reading would scroll the view away again.
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this] {
        if (m_zoomBox)
            setTracking(false);
    });
}

ChannelGraph* ChannelPlot::channel(int index) const
{
    // The cast holds only while every graph index below the channel count is a ChannelGraph made
    // in the constructor.
    return static_cast<ChannelGraph*>(graph(index));
}

void ChannelPlot::setTitle(const QString& title) { m_title->setText(title); }
QString ChannelPlot::title() const { return m_title->text(); }

void ChannelPlot::addReading(double x, double voltage, double current, double dvm)
{
    const double ys[Channels] = {voltage, current, dvm};
    bool shared = true;
    for (int c = 0; c < Channels; ++c)
        shared = shared && channel(c)->m_keys == m_readingKeys && channel(c)->pointCount() == m_readingKeys->size();
    if (shared) {
        // The time is kept once for the three channels.
        for (int c = 0; c < Channels; ++c) {
            ChannelGraph* g = channel(c);
            g->noteKey(x);
            g->noteValue(g->m_values.size(), ys[c]);
            g->m_values.append(ys[c]);
        }
        // The key is appended once, after all channels noted their values, so each channel's
        // values and the column have the same length again.
        m_readingKeys->append(x);
    } else {
        for (int c = 0; c < Channels; ++c)
            channel(c)->appendPoint(x, ys[c]);
    }
    m_lastX = x;
    m_hasLastX = true;
    // markChanged flags a redraw instead of drawing at once.
    markChanged();
}

void ChannelPlot::appendPoint(int index, double x, double y)
{
    channel(index)->appendPoint(x, y);
    m_lastX = x;
    m_hasLastX = true;
    markChanged();
}

void ChannelPlot::clearChannels()
{
    m_readingKeys = std::make_shared<ExactColumn>();
    for (int c = 0; c < Channels; ++c) {
        channel(c)->clearPoints();
        channel(c)->m_keys = m_readingKeys;
    }
    m_hasLastX = false;
    markChanged();
}

void ChannelPlot::copyChannelsFrom(const ChannelPlot& other)
{
    // A deep copy, so the two plots never share a key column.
    m_readingKeys = std::make_shared<ExactColumn>(*other.m_readingKeys);
    for (int c = 0; c < Channels; ++c) {
        const ChannelGraph* from = other.channel(c);
        ChannelGraph* to = channel(c);
        // A channel that shared the other plot's common column shares this plot's copy; one with
        // its own keys gets its own copy.
        to->m_keys = from->m_keys == other.m_readingKeys ? m_readingKeys : std::make_shared<ExactColumn>(*from->m_keys);
        to->m_values = from->m_values;
        to->m_levels = from->m_levels;
        to->m_openMin = from->m_openMin;
        to->m_openMax = from->m_openMax;
        to->m_stats = from->m_stats;
        to->m_sorted = from->m_sorted;
        to->m_lastKey = from->m_lastKey;
    }
    m_lastX = other.m_lastX;
    m_hasLastX = other.m_hasLastX;
    markChanged();
}

void ChannelPlot::setTracking(bool on)
{
    m_tracking = on;
    markChanged();
}

void ChannelPlot::updateAxes()
{
    if (!m_tracking || m_held)
        return;
    if (m_hasLastX) {
        // For example, span 60 and last key 30: with m_xFromZero the range is 0 to 60, without it
        // -30 to 30.
        const double start = m_xFromZero ? std::max(0.0, m_lastX - m_xSpan) : m_lastX - m_xSpan;
        xAxis->setRange(start, start + m_xSpan);
    }
    for (QCPAxis* axis : valueAxes()) {
        bool any = false;
        double low = 0, high = 0;
        for (int c = 0; c < Channels; ++c) {
            const ChannelGraph::Stats& s = channel(c)->stats();
            if (s.numbers == 0 || channel(c)->valueAxis() != axis || !channel(c)->visible())
                continue;
            low = any ? std::min(low, s.minY) : s.minY;
            high = any ? std::max(high, s.maxY) : s.maxY;
            any = true;
        }
        if (!any)
            continue;
        // For example, low 1, high 3 and margin 0.1 give 0.8 to 3.2; flat data at 5 with margin
        // 0.1 gives 4.5 to 5.5, since 5 * 0.1 is 0.5 and at least 0.5 is used.
        const double spread = high - low;
        if (spread > 0)
            axis->setRange(low - spread * m_yMargin, high + spread * m_yMargin);
        else if (m_yMargin > 0)
            axis->setRange(low - std::max(0.5, std::abs(high) * m_yMargin), high + std::max(0.5, std::abs(high) * m_yMargin));
        // Flat data with no margin asked for: the range stays; it cannot be fitted.
    }
}

QList<QCPAxis*> ChannelPlot::valueAxes() const
{
    QList<QCPAxis*> axes;
    // Each axis once, even when several channels share it.
    for (int c = 0; c < Channels; ++c)
        if (!axes.contains(channel(c)->valueAxis()))
            axes << channel(c)->valueAxis();
    return axes;
}

void ChannelPlot::zoomAll(double spanFactor)
{
    setTracking(false);
    for (QCPAxis* axis : QList<QCPAxis*>{xAxis} + valueAxes()) {
        const QCPRange r = axis->range();
        const double centre = r.center();
        // For example, a factor of 0.5 halves each range around its centre, and 2 doubles it.
        const double half = r.size() * spanFactor / 2;
        axis->setRange(centre - half, centre + half);
    }
    redrawNow();
}

void ChannelPlot::fitAxesToData()
{
    setTracking(false);
    bool anyX = false;
    double minX = 0, maxX = 0;
    for (int c = 0; c < Channels; ++c) {
        const ChannelGraph::Stats& s = channel(c)->stats();
        if (s.hasKeys && channel(c)->visible()) {
            minX = anyX ? std::min(minX, s.minX) : s.minX;
            maxX = anyX ? std::max(maxX, s.maxX) : s.maxX;
            anyX = true;
        }
    }
    // An axis whose data has no spread keeps its range.
    if (anyX && maxX > minX)
        xAxis->setRange(minX, maxX);
    for (QCPAxis* axis : valueAxes()) {
        bool anyY = false;
        double minY = 0, maxY = 0;
        for (int c = 0; c < Channels; ++c) {
            const ChannelGraph::Stats& s = channel(c)->stats();
            if (s.numbers == 0 || channel(c)->valueAxis() != axis || !channel(c)->visible())
                continue;
            minY = anyY ? std::min(minY, s.minY) : s.minY;
            maxY = anyY ? std::max(maxY, s.maxY) : s.maxY;
            anyY = true;
        }
        if (anyY && maxY > minY)
            axis->setRange(minY, maxY);
    }
    redrawNow();
}

void ChannelPlot::resumeTracking()
{
    deselectAll();
    setTracking(true);
    redrawNow();
}

void ChannelPlot::setZoomBoxMode(bool on)
{
    m_zoomBox = on;
    setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
}

void ChannelPlot::setStatisticsLegend(bool on)
{
    // The legend is rebuilt from scratch: a header row first when statistics are on, then one row
    // per visible channel.
    legend->clearItems();
    if (on)
        legend->addItem(new StatsHeaderItem(legend, m_heads));
    for (int c = 0; c < Channels; ++c) {
        if (!channel(c)->visible())
            continue; // a hidden channel leaves no row
        if (on)
            legend->addItem(new StatsLegendItem(legend, channel(c)));
        else
            channel(c)->addToLegend();
    }
}

void ChannelPlot::setStatisticsHeads(const QStringList& heads)
{
    // Only a list of the same length replaces the heads; the header item holds the same shared
    // list and sees the change without a rebuild.
    if (heads.size() == m_heads->size())
        *m_heads = heads;
    markChanged();
}

void ChannelPlot::markChanged()
{
    // redrawNow clears the flag when it draws.
    m_dirty = true;
    m_redraw.changed();
}

void ChannelPlot::redrawNow()
{
    // The axes follow the data before the drawing.
    updateAxes();
    m_dirty = false;
    drawUpdated();
}

void ChannelPlot::changeEvent(QEvent* event)
{
    QCustomPlot::changeEvent(event);
    if (event->type() != QEvent::FontChange)
        return;
    // The plot's texts follow the window's font as the window is scaled.
    QFont f = font();
    legend->setFont(f);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setTickLabelFont(f);
        QFont labelFont = f;
        // Only the value axis's title is bold.
        labelFont.setBold(axis == yAxis);
        axis->setLabelFont(labelFont);
    }
    f.setBold(true);
    // The title is bold and 10% larger than the window's font.
    f.setPointSizeF(f.pointSizeF() * 1.1);
    m_title->setFont(f);
    markChanged();
}

void ChannelPlot::mouseDoubleClickEvent(QMouseEvent* event)
{
    QCustomPlot::mouseDoubleClickEvent(event);
    // The signal comes after the library has handled the double click.
    emit doubleClicked();
}
