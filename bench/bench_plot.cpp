// Cost of the trend plot with long recordings: one append (a point on each of the three
// channels), one redraw, and the memory each point takes.
//
//   bench_plot [points per channel ...]    (default: 1000000 10000000 40000000)
//
// Two layouts of the same number of points: "spread", 70 readings a second (what a
// 38,400-baud line delivers per channel), so the visible 100 s hold 7,000 points a channel;
// and "dense", every point inside the visible 100 s, the worst case for a redraw. The
// readings are what the reply reader makes of three-decimal replies, the times whole
// microseconds, as the main window feeds them.
#include "app/TrendPlot.h"
#include "core/ReadNumber.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

// CPU time of this thread: on a busy machine the wall clock also counts other programs.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    double appendNs = 0;
    double storedBytes = 0; // per point per channel, as the channels count their storage
    double residentBytes = 0; // per point per channel, growth of the process
    double redrawMeanMs = 0;
    double redrawMaxMs = 0;
};

// Readings as the instrument sends them, read the way the program reads a reply: a slow
// sine of three-decimal replies on the voltage, a faster one on the current, and a
// flickering last digit on the voltmeter. Tables of one period keep the reply reader out
// of the timed appends.
struct Readings {
    static constexpr int Steps = 4096;
    std::vector<double> voltage, current, dvm;
    Readings()
    {
        for (int i = 0; i < Steps; ++i) {
            const double phase = 2 * M_PI * i / Steps;
            voltage.push_back(ReadNumber(QByteArray::number(12.0 + std::sin(phase), 'f', 3)));
            current.push_back(ReadNumber(QByteArray::number(0.5 + 0.1 * std::cos(phase), 'f', 4)));
            dvm.push_back(ReadNumber(QByteArray::number(3.3 + 0.001 * (i % 17), 'f', 3)));
        }
    }
    // The reading at a time: periods of 63 s (voltage) and 21 s (current).
    static size_t step(double seconds, double period) { return size_t(seconds / period * Steps) % Steps; }
};

Figures measure(qint64 points, double microsPerPoint, const Readings& r)
{
    Figures f;
    auto* plot = new TrendPlot;
    plot->resize(1000, 600);
    plot->show();
    QApplication::processEvents();
    plot->redrawNow();

    const double before = residentBytes();
    const double appendStart = threadCpuMs();
    for (qint64 i = 0; i < points; ++i) {
        const double seconds = double(qint64(double(i) * microsPerPoint)) / 1e6;
        plot->addPoint(seconds, r.voltage[Readings::step(seconds, 63)], r.current[Readings::step(seconds, 21)],
            r.dvm[size_t(i) % Readings::Steps]);
    }
    f.appendNs = (threadCpuMs() - appendStart) * 1e6 / double(points);
    plot->redrawNow();
    f.residentBytes = (residentBytes() - before) / double(points) / 3.0;
    // The three channels share one column of times.
    double stored = double(plot->channel(0)->keyMemoryBytes());
    for (int c = 0; c < 3; ++c)
        stored += double(plot->channel(c)->memoryBytes());
    f.storedBytes = stored / double(points) / 3.0;

    constexpr int Redraws = 20;
    std::vector<double> ms;
    for (int i = 0; i < Redraws; ++i) {
        // A new reading each time, as polling does between two redraws.
        plot->addPoint(double(qint64(double(points + i) * microsPerPoint)) / 1e6, 12.0, 0.5, 3.3);
        const double start = threadCpuMs();
        plot->redrawNow();
        ms.push_back(threadCpuMs() - start);
    }
    for (double v : ms)
        f.redrawMeanMs += v / Redraws;
    f.redrawMaxMs = *std::max_element(ms.begin(), ms.end());
    delete plot;
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<qint64> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QByteArray(argv[i]).toLongLong());
    if (counts.empty())
        counts = {1000000, 10000000, 40000000};
    const Readings readings;

    std::printf("TrendPlot 1000x600, offscreen; an append puts one point on each of the 3 channels; times are CPU time\n");
    std::printf("%-7s %11s %11s %15s %15s %13s %13s\n", "layout", "points/chan", "append (ns)", "redraw mean(ms)",
        "redraw max(ms)", "stored B/pt/ch", "process B/pt/ch");
    for (qint64 n : counts) {
        const struct { const char* name; double step; } layouts[] = {
            {"spread", 1e6 / 70.0}, {"dense", TrendPlot::XSpan * 1e6 / double(n)}};
        for (const auto& layout : layouts) {
            const Figures f = measure(n, layout.step, readings);
            std::printf("%-7s %11lld %11.1f %15.2f %15.2f %13.2f %13.2f\n", layout.name, static_cast<long long>(n),
                f.appendNs, f.redrawMeanMs, f.redrawMaxMs, f.storedBytes, f.residentBytes);
            std::fflush(stdout);
        }
    }
    std::printf("goals: redraw under 10 ms, at most 8 bytes per point per channel\n");
    return 0;
}
