#pragma once
#include "records/ReportTemplate.h"

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;

// The object whose fill shows each record's judgement: red for "NOPASS" (any letter
// case), white for anything else.
inline const QString JudgementMemoName = QStringLiteral("memo15");

// Sets the device's paper and orientation from the template, without margins: the
// template's own margin is kept by the renderer.
void applyReportPageLayout(QPagedPaintDevice* device, const ReportTemplate& report);

// Prints the records through the template onto the device, one page after another.
// Returns false, with a sentence in error, when the device cannot be painted on.
// progress, when given, hears of every page begun (pages done so far, all pages) and
// stops the printing when it returns false; the pages done stay.
bool renderReport(QPagedPaintDevice* device, const ReportTemplate& report, const ReportData& data,
                  QString* error = nullptr, const std::function<bool(int done, int total)>& progress = {});

// The pages of one report, laid out once and painted one at a time, so a preview paints
// only the pages it shows. Printing and the preview draw with the same code.
class ReportPages {
public:
    // paperMm: the whole sheet, turned as it prints.
    ReportPages(const ReportTemplate& report, const ReportData& data, const QSizeF& paperMm);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    int count() const;
    QSizeF paperMm() const;
    // Paints page (from 0) with its top left at the painter's origin, at the resolution of
    // the painter's device.
    void paint(QPainter& painter, int page) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
