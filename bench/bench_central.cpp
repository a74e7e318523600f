// Central records under fire: 8 stations record 100 runs of 50 rows each through the
// real spool and sender, while their server connections are ended at random. Every run
// must land exactly once.
//
//   bench_central CONNSTRING     (a libpq connection string; the password from libpq's own sources)
//
// Prints: central: 800 runs, 40000 rows, L lost, D doubled, N runs/s
#include "store/CentralRecords.h"
#include "store/RunSpool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QDateTime>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Stations = 8;
constexpr int RunsPerStation = 100;
constexpr int RowsPerRun = 50;
constexpr int RetryMs = 200; // the program waits 30 s; here the ended connections must not stretch the figure

// The stations' connections carry a name of their own, so only they are ended.
QString withApplicationName(const QString& connection, const QString& name)
{
    if (connection.startsWith(QLatin1String("postgresql://")) || connection.startsWith(QLatin1String("postgres://")))
        return connection + (connection.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("application_name=") + name;
    return connection + QStringLiteral(" application_name=") + name;
}

PGconn* connect(const QString& connection)
{
    PGconn* c = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "bench_central: %s", PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr); // "PID ... is not a PostgreSQL backend"
    return c;
}

QString single(PGconn* c, const QByteArray& sql)
{
    PGresult* r = PQexec(c, sql.constData());
    QString value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        value = QString::fromUtf8(PQgetvalue(r, 0, 0));
    else
        std::fprintf(stderr, "bench_central: %s", PQerrorMessage(c));
    PQclear(r);
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_central CONNSTRING\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString tag = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    const QString stationsServer = withApplicationName(server, tag);

    QTemporaryDir folders;
    std::vector<std::unique_ptr<CentralRecords>> stations;
    int problems = 0;
    for (int s = 0; s < Stations; ++s) {
        stations.push_back(std::make_unique<CentralRecords>(
            CentralRecords::Settings{stationsServer, QStringLiteral("%1-%2").arg(tag).arg(s)},
            RunSpool::folder(folders.filePath(QString::number(s))), RetryMs));
        QObject::connect(stations.back().get(), &CentralRecords::problem, [&](const QString&) { ++problems; });
    }

    // Ends the stations' connections at random while they send.
    std::atomic<bool> done{false};
    std::atomic<int> ended{0};
    std::thread chaos([&] {
        PGconn* c = connect(server);
        if (!c)
            return;
        const QByteArray sql = "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = '"
            + tag.toUtf8() + "'";
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(50, 300)));
            ended += single(c, sql).toInt();
        }
        PQfinish(c);
    });

    QElapsedTimer clock;
    clock.start();
    QString problem;
    for (int r = 0; r < RunsPerStation; ++r) {
        for (int s = 0; s < Stations; ++s) {
            CentralRun run;
            run.runId = CentralRun::newRunId();
            run.tableName = QStringLiteral("Bench");
            run.port = QStringLiteral("SIM");
            run.instrument = QStringLiteral("KELVANE,R525,0,1.0");
            run.startedAt = run.endedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
            run.outcome = QStringLiteral("Pass");
            for (int row = 0; row < RowsPerRun; ++row)
                run.rows << QStringList{QString::number(row + 1), QStringLiteral("0.1"), QStringLiteral("1"), QStringLiteral("0"),
                    QStringLiteral("Pass")};
            if (!stations[size_t(s)]->record(run, &problem)) {
                std::fprintf(stderr, "bench_central: %s\n", qPrintable(problem));
                return 1;
            }
        }
        QCoreApplication::processEvents();
    }
    // Until every spool is empty, or ten minutes.
    auto waiting = [&] {
        int n = 0;
        for (int s = 0; s < Stations; ++s)
            n += int(RunSpool::waiting(RunSpool::folder(folders.filePath(QString::number(s)))).size());
        return n;
    };
    while (waiting() > 0 && clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = clock.elapsed() / 1000.0;
    done = true;
    chaos.join();
    stations.clear();

    PGconn* c = connect(server);
    if (!c)
        return 1;
    const QByteArray mine = "station like '" + tag.toUtf8() + "-%'";
    const int runRows = single(c, "select count(*) from kelvane_runs where " + mine).toInt();
    const int complete = single(c, "select count(*) from kelvane_runs u where " + mine
            + " and (select count(*) from kelvane_records r where r.run_id = u.run_id) = " + QByteArray::number(RowsPerRun)).toInt();
    const int records = single(c, "select count(*) from kelvane_records r join kelvane_runs u using (run_id) where " + mine).toInt();
    PQfinish(c);
    const int runs = Stations * RunsPerStation;
    const int lost = runs - complete;
    const int doubled = std::max(0, runRows - runs) + std::max(0, records - runs * RowsPerRun);
    std::printf("central: %d runs, %d rows, %d lost, %d doubled, %.0f runs/s\n", runs, runs * RowsPerRun, lost, doubled,
        runs / seconds);
    std::printf("  (%d connections ended, %d messages of trouble, %.1f s)\n", ended.load(), problems, seconds);
    return lost == 0 && doubled == 0 ? 0 : 1;
}
