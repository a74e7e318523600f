/*
 * Writes the channels as one CSV table merged on time. Each channel's point indexes are first put
 * in time order, then each pass takes the earliest unwritten time across all channels, writes it
 * once, and fills the cell of every channel whose next point has exactly that time. Rows build up
 * in one buffer, which is written out in chunks, and device failures end the write.
 */
#include "store/PlotCsv.h"

#include "core/PlotPoint.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <numeric>

namespace PlotCsv {

namespace {

// The points of a channel in time order, equal times in their own order.
std::vector<qsizetype> timeOrder(const PlotFile::ChannelSource& channel)
{
    // Starts from indexes in stored order and skips sorting when the times already never decrease;
    // stable_sort keeps points with equal times in their stored order.
    std::vector<qsizetype> order(size_t(channel.count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    bool sorted = true;
    for (qsizetype i = 1; i < channel.count && sorted; ++i)
        sorted = channel.x(i - 1) <= channel.x(i);
    if (!sorted)
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return channel.x(a) < channel.x(b); });
    return order;
}

QByteArray valueText(double y)
{
    if (PlotPoint::isNull(y))
        return "Null";
    if (PlotPoint::isEmpty(y))
        return "Empty";
    return PlotFile::numberText(y);
}

} // namespace

bool write(QIODevice& out, const std::vector<PlotFile::ChannelSource>& channels, QString* error)
{
    std::vector<std::vector<qsizetype>> orders;
    for (const auto& channel : channels)
        orders.push_back(timeOrder(channel));
    std::vector<size_t> next(channels.size(), 0);

    QByteArray text = "time,voltage,current,dvm\r\n";
    const auto flush = [&] {
        if (out.write(text) != text.size()) {
            if (error)
                *error = out.errorString();
            return false;
        }
        text.clear();
        return true;
    };
    // For example, with one channel at times 0 and 1 and another at time 1, the rows are "0,a0,"
    // and "1,a1,b0". A channel with two points at the same time advances only one per row, so its
    // second point gets a row of its own with the same time.
    for (;;) {
        // The earliest time not yet written; every channel with a point there fills its cell.
        double t = std::numeric_limits<double>::infinity();
        bool any = false;
        for (size_t c = 0; c < channels.size(); ++c)
            if (next[c] < orders[c].size()) {
                // The first channel with a pending point sets t, and later channels can only lower
                // it.
                t = any ? std::min(t, channels[c].x(orders[c][next[c]])) : channels[c].x(orders[c][next[c]]);
                any = true;
            }
        if (!any)
            break;
        text += PlotFile::numberText(t);
        for (size_t c = 0; c < channels.size(); ++c) {
            text += ',';
            if (next[c] < orders[c].size() && channels[c].x(orders[c][next[c]]) == t)
                text += valueText(channels[c].y(orders[c][next[c]++]));
        }
        text += "\r\n";
        // The buffer is written out once it passes 1 MiB. The final flush writes the rest, which
        // is the header alone when no channel has points.
        if (text.size() > (1 << 20) && !flush())
            return false;
    }
    return flush();
}

} // namespace PlotCsv
