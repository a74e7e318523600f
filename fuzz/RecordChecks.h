#pragma once
// What the readers of records/ files must do with any input; shared by their fuzz
// targets and the test that replays the findings (see ReaderChecks.h).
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

} // namespace readerchecks
