// Cost of recording a GO/NG table at the end of a run: the tick that records it also
// holds up the polling, so it should stay short.
//
//   bench_store [rows] [repeats]    (default: 10000 rows, 10 repeats)
//
// Three figures: reading the rows out of the grid, the first store under a name (the
// table file made, then filled), and a later store that replaces a table of as many rows.
#include "panel/StepGrid.h"
#include "sequencers/StepTableModel.h"
#include "store/GoNgStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// CPU time of this process in ms: what the store itself costs, whatever else the machine runs.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void print(const char* what, const Spread& s)
{
    std::printf("  %-34s %8.1f %8.1f %8.1f\n", what, s.min, s.median, s.max);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    // A grid as a long run leaves it: setting, measured, limits, time, verdict.
    std::vector<GoNgStep> steps(static_cast<std::size_t>(rows));
    GoNgStepTable model(steps);
    StepGrid grid;
    grid.setStepTable(&model);
    for (int r = 1; r <= rows; ++r) {
        grid.setCell(1, r, QString::number(r % 30 + 0.5));
        grid.setCell(3, r, QStringLiteral("1.2"));
        grid.setCell(4, r, QStringLiteral("0.8"));
        grid.setCell(5, r, QStringLiteral("1"));
        model.setResult(r, QString::number(0.1 + r * 1e-6, 'g', 15), r % 7 ? QStringLiteral("Pass") : QStringLiteral("NoPass"));
    }

    QTemporaryDir base;
    std::vector<double> readMs, firstMs, replaceMs, replaceCpuMs;
    QList<GoNgStore::Row> table;
    for (int k = 0; k < repeats; ++k) {
        QElapsedTimer clock;
        clock.start();
        table.clear();
        table.reserve(rows);
        for (int r = 1; r < grid.gridRowCount(); ++r)
            table << GoNgStore::Row{grid.cell(1, r), grid.cell(2, r), grid.cell(3, r), grid.cell(4, r), grid.cell(6, r)};
        readMs.push_back(clock.nsecsElapsed() / 1e6);

        const QString name = QStringLiteral("Run%1").arg(k);
        clock.restart();
        const GoNgStore::RunData run{QDateTime::currentDateTime(), QDateTime::currentDateTime(), QStringLiteral("ttyUSB0"),
            QStringLiteral("KELVANE,L3250-SIM,0001,1.0"), rows, QStringLiteral("NoPass")};
        GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), name, table, run);
        firstMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        const double cpu = cpuMs();
        if (result.ok())
            result = GoNgStore::StoreGoNGResults(base.path(), name, table, run);
        replaceMs.push_back(clock.nsecsElapsed() / 1e6);
        replaceCpuMs.push_back(cpuMs() - cpu);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(result.problem));
            return 1;
        }
    }
    if (GoNgStore::readRows(GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("Check"), table).path).size() != rows) {
        std::fprintf(stderr, "the stored table does not hold %d rows\n", rows);
        return 1;
    }

    std::printf("GO/NG table of %d rows and its run row, %d repeats, times in ms\n", rows, repeats);
    std::printf("  %-34s %8s %8s %8s\n", "", "min", "median", "max");
    print("rows read from the grid", spread(readMs));
    print("first store (table made)", spread(firstMs));
    const Spread replace = spread(replaceMs);
    print("later store (rows replaced)", replace);
    print("  its CPU time", spread(replaceCpuMs));
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("machine load average: %.1f\n", load[0]);
    std::printf("goal: a store under 200 ms (median) -> %s\n", replace.median < 200 && spread(firstMs).median < 200 ? "met" : "MISSED");
    return 0;
}
