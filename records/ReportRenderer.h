#pragma once
#include "records/ReportTemplate.h"

#include <functional>

class QPagedPaintDevice;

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
