#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QIODevice;

// Plot files (*.plt): text, one title line, then one line per point index with an X and a
// Y field for each channel, fields separated by tabs, lines ended by CR LF. A point's Y may
// be "Null" or "Empty" (see PlotPoint); a channel with fewer points leaves both fields
// empty. Reading and writing are functions over bytes; opening files is the caller's.
namespace PlotFile {

// A channel as the writer sees it.
struct ChannelSource {
    QString title;
    qsizetype count = 0;
    std::function<double(qsizetype)> x, y;
};

// Writes the file. decimalPoint is the user's decimal separator. False with the reason in
// *error when the device fails.
bool write(QIODevice& out, const std::vector<ChannelSource>& channels, QChar decimalPoint, QString* error);
QByteArray toBytes(const std::vector<ChannelSource>& channels, QChar decimalPoint);

// Lines longer than this are refused: a point line holds a few dozen characters.
constexpr qsizetype MaxLineLength = 64 * 1024;

struct ReadResult {
    bool ok = true; // false when a pair or line was skipped
    qsizetype skipped = 0; // damaged pairs and lines left out
    qsizetype line = 0; // the 1-based line of the first of them
    QString error; // "<n> damaged pair(s) skipped, the first on line <L> (<what>)"
};

// Reads a file and hands every point to sink, in file order, for channels 0..channels-1;
// pairs beyond them are ignored. A damaged pair (a blank field, a field that is not a
// finite number) adds nothing and an over-long line is left out whole; reading goes on.
using PointSink = std::function<void(int channel, double x, double y)>;
ReadResult read(QIODevice& in, int channels, const PointSink& sink);

struct Parsed {
    std::vector<std::vector<std::pair<double, double>>> channels;
    ReadResult result;
};
Parsed parse(const QByteArray& bytes, int channels = 3);

// A number as the file writes it: general form, at most 15 significant digits.
QByteArray numberText(double value, char decimalPoint = '.');

} // namespace PlotFile
