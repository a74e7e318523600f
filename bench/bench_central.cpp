// Central records under fire: 8 stations record 100 runs of 50 rows each through the
// real spool and sender, while their server connections are ended at random. Every run
// must land exactly once.
//
//   bench_central CONNSTRING     (a libpq connection string; the password from libpq's own sources)
//
// Prints: central: 800 runs, 40000 rows, L lost, D doubled, N runs/s
#include "store/CentralRecords.h"
#include "store/RunSpool.h"

#include "records/TForm_GoNGTable.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The totals the server counts are checked against: 8 × 100 = 800 runs, and 800 × 50 = 40000 rows.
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

// Returns nullptr after printing libpq's message and freeing the connection, so every caller must
// check for null before use.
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

// Only a result of exactly one row gives a value; an error, or zero or several rows, prints the
// message and returns an empty string, which the callers' toInt() reads as 0.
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

// Waits for done() while the event loop runs; milliseconds taken, or -1 after 30 s.
double millisecondsUntil(const std::function<bool()>& done)
{
    // Each pass runs pending events for at most 1 ms, so the condition is rechecked about every
    // millisecond.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Sorts its own copy and expects at least one value; with the five figures taken here, size()/2 =
// 2 is the middle one and last() the slowest.
QString median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1 ms, slowest %2 ms").arg(values[values.size() / 2], 0, 'f', 1).arg(values.last(), 0, 'f', 1);
}

// How soon the records window shows the server's runs when it opens, and one run on Display.
void windowFigures(const QString& server, const QString& folder, const QString& tag)
{
    // The window reads the plain server string, not the stations' named one, so the chaos thread
    // never ends its connection.
    TForm_GoNGTable window;
    window.setRecordFolder(QDir(folder).filePath(QStringLiteral("Db")));
    window.setCentralServer(server);
    QList<double> listed, shown;
    for (int i = 0; i < 5; ++i) {
        window.RefreshTableList();
        listed << millisecondsUntil([&] { return window.serverListed(); });
        // The stations are named "<tag>-<n>", so this prefix finds a run recorded by this process
        // under the table name Bench; a miss ends the figures early.
        const int entry = window.TeThemeComboBox1->findText(QStringLiteral("Bench @ %1-").arg(tag), Qt::MatchStartsWith);
        if (entry < 0) {
            std::fprintf(stderr, "bench_central: no run of this bench in the window's list\n");
            return;
        }
        window.TeThemeComboBox1->setCurrentIndex(entry);
        // The second time runs from this click until serverRunShown() is true.
        window.TeThemeButton6->click();
        shown << millisecondsUntil([&] { return window.serverRunShown(); });
    }
    std::printf("records window: the server's runs listed in %s; a run of %d rows shown in %s (5 times each)\n",
        qPrintable(median(listed)), RowsPerRun, qPrintable(median(shown)));
}

// How soon the waiting count follows a run: down again once the server has taken it, or
// up by one when the server cannot be reached.
void labelFigures(const QString& server, const QString& folder)
{
    for (const bool reachable : {true, false}) {
        // Port 1 on the loopback refuses at once; connect_timeout=2 bounds the wait if it does
        // not.
        const QString to = reachable ? server : QStringLiteral("host=127.0.0.1 port=1 dbname=records connect_timeout=2");
        // Separate spool folders keep the refused runs from counting toward the reachable
        // station's waiting number.
        CentralRecords station(CentralRecords::Settings{to, QStringLiteral("label")},
            RunSpool::folder(QDir(folder).filePath(reachable ? QStringLiteral("taken") : QStringLiteral("refused"))));
        QList<double> times;
        for (int i = 0; i < 5; ++i) {
            bool told = false;
            // Refused runs stay in the spool, so the count climbs: the fifth run (i = 4) is seen
            // when the count reaches 5.
            const int expected = reachable ? 0 : i + 1;
            const QMetaObject::Connection c = QObject::connect(&station, &CentralRecords::waitingChanged,
                [&](int count) { told = told || count == expected; });
            CentralRun run;
            run.runId = CentralRun::newRunId();
            run.tableName = QStringLiteral("Label");
            run.startedAt = run.endedAt = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
            run.outcome = QStringLiteral("Pass");
            run.rows << QStringList{QStringLiteral("1"), QStringLiteral("0.1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("Pass")};
            QString problem;
            QElapsedTimer clock;
            clock.start();
            if (!station.record(run, &problem))
                return;
            millisecondsUntil([&] { return told; });
            times << double(clock.nsecsElapsed()) / 1e6;
            // told lives only for this pass while the lambda holds it by reference, so the
            // connection is dropped before told goes out of scope.
            QObject::disconnect(c);
        }
        std::printf("waiting count: %s from the run's record to %s\n", qPrintable(median(times)),
            reachable ? "0 (sent, taken by the server and confirmed)" : "one more (the server refuses the connection)");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Offscreen by default, so the bench runs without a display; a platform set by the caller is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_central CONNSTRING\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    // The process id makes the tag unique per run: it names the stations' connections, prefixes
    // their station names and filters the final counts.
    const QString tag = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    // Only the stations use the named string; the chaos and counting connections use the plain one
    // and are not ended.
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
    // The thread has its own libpq connection; if it cannot connect, the bench runs without ended
    // connections and the count stays 0.
    std::thread chaos([&] {
        PGconn* c = connect(server);
        if (!c)
            return;
        const QByteArray sql = "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = '"
            + tag.toUtf8() + "'";
        while (!done) {
            // A pause of 50 to 299 ms between rounds; each round ends every backend carrying the
            // tag and adds how many it ended.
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
        // One event pass per round of eight runs lets the senders work while recording goes on.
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
    // Taken before the chaos stops, so runs/s covers recording and draining, ended connections
    // included.
    const double seconds = clock.elapsed() / 1000.0;
    done = true;
    chaos.join();
    stations.clear();

    PGconn* c = connect(server);
    if (!c)
        return 1;
    const QByteArray mine = "station like '" + tag.toUtf8() + "-%'";
    const int runRows = single(c, "select count(*) from kelvane_runs where " + mine).toInt();
    // A run counts as complete only with exactly 50 rows.
    const int complete = single(c, "select count(*) from kelvane_runs u where " + mine
            + " and (select count(*) from kelvane_records r where r.run_id = u.run_id) = " + QByteArray::number(RowsPerRun)).toInt();
    const int records = single(c, "select count(*) from kelvane_records r join kelvane_runs u using (run_id) where " + mine).toInt();
    PQfinish(c);
    const int runs = Stations * RunsPerStation;
    // A run missing, short, or holding too many rows is lost.
    const int lost = runs - complete;
    // Excess runs and excess rows, each floored at 0: a run stored twice along with its rows, 801
    // runs and 40050 rows, gives 1 + 50 = 51; a single run whose rows doubled to 100 gives 0 + 50
    // = 50 doubled and is also lost.
    const int doubled = std::max(0, runRows - runs) + std::max(0, records - runs * RowsPerRun);
    std::printf("central: %d runs, %d rows, %d lost, %d doubled, %.0f runs/s\n", runs, runs * RowsPerRun, lost, doubled,
        runs / seconds);
    std::printf("  (%d connections ended, %d messages of trouble, %.1f s)\n", ended.load(), problems, seconds);
    windowFigures(server, folders.path(), tag);
    labelFigures(server, folders.path());
    // Only lost and doubled decide the status; the window and waiting-count figures are printed
    // but never fail it.
    return lost == 0 && doubled == 0 ? 0 : 1;
}
