#pragma once
// What the readers of records/ files must do with any input; shared by their fuzz
// targets and the test that replays the findings (see ReaderChecks.h).
#include "core/PlotPoint.h"
#include "store/PlotFile.h"
#include "records/ReportTemplate.h"

#include <QString>
#include <cmath>

namespace readerchecks {

// Report templates: an input is either refused with a sentence, or gives a template whose
// page has room and whose bands lay out a few records on a bounded number of pages.
inline QString reportTemplate(const QByteArray& bytes)
{
    QString error;
    const std::optional<ReportTemplate> report = parseReportTemplate(bytes, &error);
    if (!report)
        return error.isEmpty() ? QStringLiteral("refused without a reason") : QString();
    const QSizeF page = report->pageSizeMm();
    const double contentHeight = page.height() - 2 * report->margin;
    if (!(std::isfinite(contentHeight) && contentHeight > 0))
        return QStringLiteral("accepted with no room on the page (%1 mm)").arg(contentHeight);
    constexpr int Records = 7;
    const QList<ReportPage> pages = layoutReport(*report, Records, contentHeight);
    if (pages.isEmpty() || pages.size() > Records + 2)
        return QStringLiteral("%1 pages for %2 records").arg(pages.size()).arg(Records);
    int placed = 0;
    for (const ReportPage& p : pages)
        for (const PlacedBand& band : p)
            placed += band.kind == ReportBand::Record;
    if (placed != Records)
        return QStringLiteral("%1 of %2 records placed").arg(placed).arg(Records);
    return {};
}

// Plot files: an input is either refused at a line it names, or its points are finite or
// marked Null/Empty; and what the program writes from them it reads back as it wrote it.
inline QString plotFile(const QByteArray& bytes)
{
    const PlotFile::Parsed parsed = PlotFile::parse(bytes);
    if (!parsed.result.ok && (parsed.result.line < 1 || !parsed.result.error.contains(QString::number(parsed.result.line))))
        return QStringLiteral("refused without naming its line: %1").arg(parsed.result.error);
    for (const auto& channel : parsed.channels)
        for (const auto& [x, y] : channel)
            if (!std::isfinite(x) || !(std::isfinite(y) || PlotPoint::isNull(y) || PlotPoint::isEmpty(y)))
                return QStringLiteral("a point that is not a number: %1, %2").arg(x).arg(y);
    const auto written = [](const PlotFile::Parsed& from) {
        std::vector<PlotFile::ChannelSource> sources;
        for (const auto& channel : from.channels)
            sources.push_back({QStringLiteral("Channel"), qsizetype(channel.size()),
                [&channel](qsizetype i) { return channel[size_t(i)].first; },
                [&channel](qsizetype i) { return channel[size_t(i)].second; }});
        return PlotFile::toBytes(sources, QLatin1Char('.'));
    };
    const QByteArray once = written(parsed);
    const PlotFile::Parsed reread = PlotFile::parse(once);
    if (!reread.result.ok)
        return QStringLiteral("a file the program wrote is refused: %1").arg(reread.result.error);
    if (written(reread) != once)
        return QStringLiteral("a file the program wrote reads back with other numbers");
    return {};
}

} // namespace readerchecks
