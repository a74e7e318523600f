// Cost of the plot window with a long trend behind it: opening it (copying the trend's
// points and drawing the first picture), a redraw while readings arrive, a wheel zoom and
// a pan, saving and loading a plot file, a file loaded twice (times no longer rising) and
// the redraw after it, and Export CSV.
//
//   bench_plotwindow [points per channel ...]    (default: 1000000 10000000)
//
// The trend is filled as polling fills it: 70 readings a second, three-decimal replies
// read by the reply reader, times in whole microseconds. Plot files are written and read
// for the first count only (a file of 10 million points a channel is about 600 MB).
#include "app/TrendPlot.h"
#include "core/ReadNumber.h"
#include "panel/PlotPointer.h"
#include "records/TForm_DisplayPlot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall-clock and CPU milliseconds of one piece of work.
struct Timing {
    double wallMs = 0, cpuMs = 0;
};

template <typename Work>
Timing timed(Work work)
{
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuMs();
    work();
    return {double(wall.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

void fill(TrendPlot* trend, qint64 readings)
{
    std::vector<double> volts, amps;
    for (int i = 0; i < 4096; ++i) {
        volts.push_back(ReadNumber(QByteArray::number(12.0 + std::sin(i * 2 * M_PI / 4096), 'f', 3)));
        amps.push_back(ReadNumber(QByteArray::number(0.5 + 0.1 * std::cos(i * 2 * M_PI / 4096), 'f', 4)));
    }
    for (qint64 i = 0; i < readings; ++i) {
        const double seconds = double(i * 1000000 / 70) / 1e6;
        trend->addPoint(seconds, volts[size_t(i / 7) % 4096], amps[size_t(i / 3) % 4096], 3.3 + 0.001 * double(i % 7));
    }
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
        counts = {1000000, 10000000};

    std::printf("Plot window 799x508 over a trend of 70 readings a second, offscreen; wall (CPU) in ms\n");
    std::printf("%11s %18s %18s %18s %18s %18s %18s %10s\n", "points/chan", "open", "redraw mean", "wheel mean",
        "pan mean", "save file", "load file", "file MB");
    Timing twice, afterTwice, csv;
    double csvMegabytes = 0;
    QTemporaryDir dir;
    for (size_t k = 0; k < counts.size(); ++k) {
        const qint64 n = counts[k];
        auto* trend = new TrendPlot;
        trend->resize(560, 240);
        fill(trend, n);
        auto* window = new TForm_DisplayPlot;
        window->setErrorDisplay([](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });

        // Opening: what the trend's double-click does before the window's loop runs.
        const Timing open = timed([&] {
            window->iPlotScanVoltage->clearChannels();
            window->iPlotScanVoltage->copyChannelsFrom(*trend);
            window->show();
            QApplication::processEvents();
            window->iPlotScanVoltage->redrawNow();
        });

        // Readings arriving: each one on both plots, then the window's redraw.
        constexpr int Redraws = 20;
        Timing redraw;
        for (int i = 0; i < Redraws; ++i) {
            const double seconds = double((n + i) * 1000000 / 70) / 1e6;
            trend->addPoint(seconds, 12.5, 0.5, 3.3);
            window->iPlotScanVoltage->addReading(seconds, 12.5, 0.5, 3.3);
            const Timing t = timed([&] { window->iPlotScanVoltage->redrawNow(); });
            redraw.wallMs += t.wallMs / Redraws;
            redraw.cpuMs += t.cpuMs / Redraws;
        }

        // The wheel about the pointer and a middle-button pan, each a redraw.
        Timing wheel, pan;
        ChannelPlot* plot = window->iPlotScanVoltage;
        const QRect area = plot->axisRect()->rect();
        for (int i = 0; i < Redraws; ++i) {
            const Timing t = timed([&] { window->pointer()->wheelZoom(i % 2 ? -1 : 1, area.left() + area.width() * 0.7); });
            wheel.wallMs += t.wallMs / Redraws;
            wheel.cpuMs += t.cpuMs / Redraws;
        }
        plot->fitAxesToData();
        const QPointF from = area.center();
        QMouseEvent press(QEvent::MouseButtonPress, from, plot->mapToGlobal(from), Qt::MiddleButton, Qt::MiddleButton, {});
        QApplication::sendEvent(plot, &press);
        for (int i = 0; i < Redraws; ++i) {
            const QPointF to = from + QPointF(-5.0 * (i + 1), 2.0 * (i % 3));
            QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::MiddleButton, {});
            const Timing t = timed([&] { QApplication::sendEvent(plot, &move); });
            pan.wallMs += t.wallMs / Redraws;
            pan.cpuMs += t.cpuMs / Redraws;
        }
        QMouseEvent release(QEvent::MouseButtonRelease, from, plot->mapToGlobal(from), Qt::MiddleButton, Qt::NoButton, {});
        QApplication::sendEvent(plot, &release);

        Timing save, load;
        double megabytes = 0;
        if (k == 0) {
            const QString path = dir.filePath(QStringLiteral("bench.plt"));
            save = timed([&] { window->savePlotFile(path); });
            megabytes = double(QFileInfo(path).size()) / 1e6;
            auto* other = new TForm_DisplayPlot;
            load = timed([&] { other->loadPlotFile(path); });
            if (other->iPlotScanVoltage->channel(0)->pointCount() != window->iPlotScanVoltage->channel(0)->pointCount())
                std::fprintf(stderr, "the loaded file holds a different number of points\n");
            // The same file again: times fall back to zero half-way, so the load sorts them.
            twice = timed([&] { other->loadPlotFile(path); });
            other->show();
            QApplication::processEvents();
            other->iPlotScanVoltage->setTracking(false);
            other->iPlotScanVoltage->xAxis->setRange(1000, 2000);
            for (int i = 0; i < Redraws; ++i) {
                const Timing t = timed([&] { other->iPlotScanVoltage->redrawNow(); });
                afterTwice.wallMs += t.wallMs / Redraws;
                afterTwice.cpuMs += t.cpuMs / Redraws;
            }
            const QString table = dir.filePath(QStringLiteral("bench.csv"));
            csv = timed([&] { window->exportCsv(table); });
            csvMegabytes = double(QFileInfo(table).size()) / 1e6;
            delete other;
        }
        const auto cell = [](const Timing& t) { return QByteArray::number(t.wallMs, 'f', 1) + " (" + QByteArray::number(t.cpuMs, 'f', 1) + ")"; };
        std::printf("%11lld %18s %18s %18s %18s %18s %18s %10.0f\n", static_cast<long long>(n), cell(open).constData(),
            cell(redraw).constData(), cell(wheel).constData(), cell(pan).constData(), k == 0 ? cell(save).constData() : "-",
            k == 0 ? cell(load).constData() : "-", megabytes);
        std::fflush(stdout);
        delete window;
        delete trend;
    }
    const auto cell = [](const Timing& t) { return QByteArray::number(t.wallMs, 'f', 1) + " (" + QByteArray::number(t.cpuMs, 'f', 1) + ")"; };
    std::printf("%lld points a channel: the file loaded a second time (sorted at the end) %s, a redraw after it %s; "
                "Export CSV %s, %.0f MB\n",
        static_cast<long long>(counts[0]), cell(twice).constData(), cell(afterTwice).constData(), cell(csv).constData(),
        csvMegabytes);
    std::printf("goals: open under 1000 ms, redraw, wheel and pan under 10 ms, save and load of 1000000 points a channel "
                "under 5000 ms each, the redraw after a second load under 10 ms, Export CSV of 1000000 points under 5000 ms\n");
    return 0;
}
