#pragma once
#include "store/PlotFile.h"

class QIODevice;

// The plot's points as a table for spreadsheets: UTF-8, a header "time,voltage,current,dvm",
// one row per time held, in time order; times in seconds, values as held (15 significant
// digits, "." whatever the locale); a cell is empty where its channel has no point at that
// time. Channels need not be sorted.
namespace PlotCsv {

bool write(QIODevice& out, const std::vector<PlotFile::ChannelSource>& channels, QString* error);

} // namespace PlotCsv
