// Central records: every recorded GO/NG run also lands, exactly once, in a PostgreSQL
// database, through a spool that outlives crashes and a server that is away. Runs
// against a throwaway server of its own; read back with psql and sqlite3.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "remote/ScpiServerConfig.h"
#include "core/CommandText.h"
#include "panel/Knob.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "records/TDBGridExport.h"
#include "records/TForm_GoNGTable.h"
#include "sequencers/StepTableModel.h"
#include "store/CentralRecords.h"
#include "store/RunSpool.h"
#include "support/PgServer.h"
#include "support/ProgramFolder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTextStream>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A run of two rows, as the GO/NG page would record it.
CentralRun sampleRun(const QString& table)
{
    CentralRun run;
    // A fresh id on each call, so no two sample runs share a run_id, which is the primary key of
    // kelvane_runs on the server.
    run.runId = CentralRun::newRunId();
    run.tableName = table;
    run.port = QStringLiteral("SIM");
    run.instrument = QStringLiteral("KELVANE,R525,0,1.0");
    run.startedAt = QStringLiteral("2026-12-13T10:00:00+01:00");
    run.endedAt = QStringLiteral("2026-12-13T10:00:05+01:00");
    run.outcome = QStringLiteral("NoPass");
    // Two rows, the second NoPass, matching the run's NoPass outcome; the landing checks below
    // expect exactly two records per run ("1 2").
    run.rows = {{"1", "0.1", "0.15", "0.05", "Pass"}, {"2", "0.2", "0.15", "0.05", "NoPass"}};
    return run;
}

// Another process stands for one station: its own settings folder, the real spool and
// sender. It waits for a line on its input before recording, so stations can start together.
int stationMain(int argc, char* argv[])
{
    // A QCoreApplication is enough: a station here is the spool and sender only, with no window.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments(); // --station DIR SERVER STATION [record TABLE]
    QTextStream out(stdout);
    // Argument 3 is the server string and argument 4 the station name; the spool sits in the
    // settings folder given as argument 2. Argument 5 is "record" and argument 6 the table, when
    // present.
    CentralRecords central({args.value(3), args.value(4)}, RunSpool::folder(args.value(2)), 1000);
    // Each change of the waiting count is printed as "waiting N"; serverAwayAndKilled waits for
    // "waiting 0" to know the spool has drained.
    QObject::connect(&central, &CentralRecords::waitingChanged, [&](int n) { out << "waiting " << n << Qt::endl; });
    // Each problem text is printed on one line; the parent waits for the "problem" prefix and then
    // checks the message, and passwordNowhere later scans these lines.
    QObject::connect(&central, &CentralRecords::problem, [&](const QString& m) { out << "problem " << m << Qt::endl; });
    if (args.value(5) == QLatin1String("record")) {
        // Printed before blocking on stdin, so the parent knows the process is up before it sends
        // the line that starts the recording.
        out << "ready" << Qt::endl;
        char line[16];
        // Blocks until the parent writes a line; end of input (the parent gone) ends the station
        // with 2 and records nothing.
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        QString problem;
        // Only a false return ends the process here; otherwise the event loop below keeps the
        // sender running, and its progress is reported through the two connections above.
        if (!central.record(sampleRun(args.value(6)), &problem)) {
            out << "failed " << problem << Qt::endl;
            return 1;
        }
    }
    // Runs until the process is killed; nothing here quits the loop, so Station's destructor ends
    // it with kill().
    return app.exec();
}

// Wraps a child run of this same test executable in station mode; main sends it to stationMain
// when argv[1] is "--station".
class Station {
public:
    Station(const QString& dir, const QString& server, const QString& name, const QString& recordTable = {})
    {
        // Same argument order as stationMain reads: --station DIR SERVER STATION, then "record
        // TABLE" only when a table is given.
        QStringList args{QStringLiteral("--station"), dir, server, name};
        if (!recordTable.isEmpty())
            args << QStringLiteral("record") << recordTable;
        // applicationFilePath is this test binary, so the child runs the real CentralRecords and
        // RunSpool code in a process that can be killed on its own.
        m_process.start(QCoreApplication::applicationFilePath(), args);
    }
    // kill rather than terminate, since the child's event loop never ends by itself; after
    // killHard this is a second kill of a finished process.
    ~Station()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits for a line starting with prefix; all output is kept.
    bool waitFor(const QString& prefix, int ms = 30000)
    {
        // One clock for the whole wait, so ms bounds the total time over any number of reads, not
        // each read.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            // Drains every complete line before waiting again; lines after a match stay unread in
            // the process buffer for the next waitFor, so successive calls see output in order.
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_output << line;
                if (line.startsWith(prefix))
                    return true;
            }
            // A short wait so the elapsed check runs at least every 200 ms, even when no output
            // arrives.
            m_process.waitForReadyRead(200);
        }
        return false;
    }
    // Any line releases the child's fgets; it reads at most 15 characters of it.
    void go() { m_process.write("go\n"); }
    void killHard()
    {
        m_process.kill(); // SIGKILL: nothing of the program runs after it
        m_process.waitForFinished(5000);
    }
    // The lines waitFor has read, then stderr, which is a separate channel here because no merged
    // channel mode is set; stdout lines not yet read by waitFor are left out.
    QString output() { return m_output.join(QLatin1Char('\n')) + QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QStringList m_output;
};

} // namespace

// QtTest runs the slots in declaration order, and the tests depend on it:
// twoStationsOnEmptyDatabase drops the tables and has the program create them, tablesAsStated
// reads those tables, recordsWindowShowsServerRun reads the folder programRunLands left behind,
// and passwordNowhere checks what all the others wrote and printed.
class TestCentral : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void twoStationsOnEmptyDatabase();
    void tablesAsStated();
    void programRunLands_data();
    void programRunLands();
    void recordsWindowShowsServerRun();
    void failingTriggerLeavesNothing();
    void serverAwayAndKilled();
    void refusedLogin_data();
    void refusedLogin();
    void passwordNowhere();

private:
    // A GO/NG run of two rows (Pass, then NoPass) on the built-in simulated supply.
    void runGoNg(TForm_Main& f, const QString& recorder);
    // Writes a SIM configuration into the folder, adds the Records server and station, then opens
    // and shows the main window on that folder.
    std::unique_ptr<TForm_Main> stationWindow(ProgramFolder& folder, const QString& server, const QString& station);
    // psql's answer, or its error (so a failed query shows in the comparison).
    QString count(const QString& sql)
    {
        QString error;
        const QString answer = m_server->psql(sql, &error);
        return error.isEmpty() ? answer : error;
    }

    // One server for the whole test case, made in initTestCase; serverAwayAndKilled stops it and
    // starts it again.
    std::unique_ptr<PgServer> m_server;
    QTemporaryDir m_root; // every settings folder of these tests
    // Filled by the message hook set in initTestCase; tests clear it before a run and count what
    // arrives.
    QStringList m_messages;
    QStringList m_outputs; // what the stations printed
    // Replaced on each data row of programRunLands, so the URI row's folder is the one that stays;
    // recordsWindowShowsServerRun reads its Db folder and passwordNowhere scans it.
    std::unique_ptr<ProgramFolder> m_lastFolder;
};

void TestCentral::initTestCase()
{
    // The C locale as default, so any text the code formats through QLocale() comes out the same
    // on every host.
    QLocale::setDefault(QLocale::c());
    // Collects every text handed to the message hook instead of showing it, so tests can count the
    // messages and read their wording.
    setMessageHook([this](const QString& text) { m_messages << text; });
    // With these unset, libpq takes no host, port, user, database, service or password from the
    // environment; only the connection strings under test and PGPASSFILE count.
    for (const char* name : {"PGPASSWORD", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGSERVICE"})
        qunsetenv(name);
    m_server = std::make_unique<PgServer>();
    QVERIFY2(m_server->problem().isEmpty(), qPrintable(m_server->problem()));
    // libpq reads the password from this file, so the connection strings the tests hand the
    // program never carry one; refusedLogin swaps the file and restores it.
    qputenv("PGPASSFILE", QFile::encodeName(m_server->passFile()));
}

// Two stations, each the real program with a settings folder of its own beside one
// program folder, start at once with a run waiting in their spools (recorded while the
// server was away) and reach an empty database together: both runs land, the tables
// made once.
void TestCentral::twoStationsOnEmptyDatabase()
{
    QString error;
    // One statement drops both tables together despite the foreign key, so the stations meet a
    // database with no tables and must create them.
    m_server->psql(QStringLiteral("drop table if exists kelvane_records, kelvane_runs"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    std::vector<std::unique_ptr<QProcess>> stations;
    for (const QString& name : {QStringLiteral("line-a"), QStringLiteral("line-b")}) {
        // Each station gets its own settings folder under m_root, so the two spools are separate.
        const QString dir = m_root.filePath(name);
        QVERIFY(QDir().mkpath(dir));
        {
            // Scoped so QSettings is destroyed and the ini file written before the program starts
            // and reads it.
            QSettings ini(QDir(dir).filePath(QStringLiteral("Kelvane.ini")), QSettings::IniFormat);
            // line-a is given the keyword form and line-b the URI form, so both connection string
            // forms have to create the tables.
            ini.setValue(QStringLiteral("Records/Server"), name == QLatin1String("line-a") ? m_server->keywordString() : m_server->uriString());
            ini.setValue(QStringLiteral("Records/Station"), name);
        }
        // The run goes straight into the spool before either process starts, as if it had been
        // recorded while the server was away; the station name tells the two runs apart on the
        // server.
        CentralRun run = sampleRun(QStringLiteral("Twin"));
        run.station = name;
        QString problem;
        QVERIFY2(RunSpool::write(RunSpool::folder(dir), run, &problem), qPrintable(problem));
    }
    for (const QString& name : {QStringLiteral("line-a"), QStringLiteral("line-b")}) {
        stations.push_back(std::make_unique<QProcess>());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the real GUI program run with no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        stations.back()->setProcessEnvironment(environment);
        stations.back()->setProcessChannelMode(QProcess::MergedChannels);
        stations.back()->start(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane"), {QStringLiteral("--config-dir"), m_root.filePath(name)});
    }
    // Polls until both station names are on the server, up to 30 s; a psql error would never equal
    // the expected text, so it shows in the failed comparison.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("select string_agg(station, ',' order by station) from kelvane_runs "
                                                   "where table_name = 'Twin'")),
        QStringLiteral("line-a,line-b"), 30000);
    // Each spool must empty once its run has landed.
    for (const QString& name : {QStringLiteral("line-a"), QStringLiteral("line-b")})
        QTRY_VERIFY_WITH_TIMEOUT(RunSpool::waiting(RunSpool::folder(m_root.filePath(name))).isEmpty(), 15000);
    for (auto& station : stations) {
        // terminate first so the program can quit by itself; kill only if it is still running
        // after 15 s.
        station->terminate();
        if (!station->waitForFinished(15000))
            station->kill();
        // Kept for passwordNowhere, which scans everything the stations printed.
        m_outputs << QString::fromLocal8Bit(station->readAll());
    }
    // Two runs of two rows each give 4; a run sent twice, or tables made twice with records lost,
    // would give another count.
    QCOMPARE(count(QStringLiteral("select count(*) from kelvane_records r join kelvane_runs u using (run_id) where table_name = 'Twin'")),
        QStringLiteral("4"));
}

// The tables as the database's other users rely on them, read from the catalogue.
void TestCentral::tablesAsStated()
{
    // The column names and types as information_schema spells them, in column order; the tables
    // are the ones the program created in twoStationsOnEmptyDatabase.
    QCOMPARE(count(QStringLiteral("select string_agg(column_name || ' ' || data_type, ', ' order by ordinal_position) "
                                  "from information_schema.columns where table_name = 'kelvane_runs'")),
        QStringLiteral("run_id uuid, table_name text, station text, port text, instrument text, "
                       "started_at timestamp with time zone, ended_at timestamp with time zone, outcome text"));
    QCOMPARE(count(QStringLiteral("select string_agg(column_name || ' ' || data_type, ', ' order by ordinal_position) "
                                  "from information_schema.columns where table_name = 'kelvane_records'")),
        QStringLiteral("run_id uuid, row_no integer, setting text, real text, max text, min text, pass text"));
    // Ordered by table name, then constraint type (f foreign key, p primary key): exactly these
    // three constraints and no other.
    QCOMPARE(count(QStringLiteral("select string_agg(conrelid::regclass::text || ' ' || contype::text || ' ' || pg_get_constraintdef(oid), "
                                  "'; ' order by conrelid::regclass::text, contype) from pg_constraint "
                                  "where conrelid in ('kelvane_runs'::regclass, 'kelvane_records'::regclass)")),
        QStringLiteral("kelvane_records f FOREIGN KEY (run_id) REFERENCES kelvane_runs(run_id); "
                       "kelvane_records p PRIMARY KEY (run_id, row_no); kelvane_runs p PRIMARY KEY (run_id)"));
}

std::unique_ptr<TForm_Main> TestCentral::stationWindow(ProgramFolder& folder, const QString& server, const QString& station)
{
    // The SIM configuration comes first, and the Records keys are then added to the same
    // Kelvane.ini.
    folder.writeConfig(QStringLiteral("SIM"));
    {
        // Scoped so the settings are written before TForm_Main reads the folder.
        QSettings ini(folder.file(QStringLiteral("Kelvane.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Records/Server"), server);
        ini.setValue(QStringLiteral("Records/Station"), station);
    }
    auto f = std::make_unique<TForm_Main>(folder.path());
    f->show();
    return f;
}

void TestCentral::runGoNg(TForm_Main& f, const QString& recorder)
{
    // Waits up to 20 s for the link to answer and the voltage knob to be usable before any command
    // is queued.
    QTRY_VERIFY_WITH_TIMEOUT(f.link().isAnswering() && f.iKnob_Voltage->isEnabled(), 20000);
    // Queued in this order: current setting 1, voltage 0.5, output on.
    f.link().append(CurrCommand(1));
    f.link().append(VoltCommand(0.5));
    f.link().append(OutputCommand(true));
    // Waits until the present-current readout shows 0.05 within 0.002, so the supply is on before
    // the sequence starts.
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(f.iSevenSegmentAnalog_PresentCurrent->value() - 0.05) < 0.002, 10000);
    StepGrid* grid = f.TeThemeStringGridGoNg;
    // At least three grid rows: rows 1 and 2 are filled below, and row 0 is left alone.
    while (grid->gridRowCount() < 3)
        f.MenuItemGoNgAppend->trigger();
    // 0.1 A within 0.05..0.15, then 0.2 A above it.
    const QList<QStringList> rows{{"1", "0.15", "0.05", "0.5"}, {"2", "0.15", "0.05", "0.5"}};
    // Columns 1, 3, 4 and 5 take list items 0, 1, 2 and 3; for row 1: column 1 "1", column 3
    // "0.15", column 4 "0.05", column 5 "0.5". Column 2 is not set.
    for (int r = 1; r <= 2; ++r)
        for (int c : {1, 3, 4, 5})
            grid->setCell(c, r, rows[r - 1].value(c == 1 ? 0 : c - 2));
    // The recorder name entered here becomes the local table and file name.
    f.TeThemeEdit2->setText(recorder);
    f.TeThemeButton_GoNGRun->click();
    // GoNgActive must be set as soon as Run is clicked; the wait after it lasts until the sequence
    // has ended.
    QVERIFY(f.state().GoNgActive);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state().SequenceActive, 20000);
}

void TestCentral::programRunLands_data()
{
    // One row per connection string form the server accepts.
    QTest::addColumn<bool>("uri");
    QTest::newRow("keyword string") << false;
    QTest::newRow("URI") << true;
}

// The program records a run locally as ever, and the server holds one run row and the
// same records, texts as the local file holds them, soon after.
void TestCentral::programRunLands()
{
    QFETCH(bool, uri);
    // With "Uri.DB" the local file takes the name as given; "Keyword" gets ".db" appended (see the
    // file path below). On the server, the table name drops the extension: "Uri.DB" lands as table
    // "Uri".
    const QString recorder = uri ? QStringLiteral("Uri.DB") : QStringLiteral("Keyword");
    const QString table = uri ? QStringLiteral("Uri") : QStringLiteral("Keyword");
    // A new program folder for each row; the one from the last row stays in m_lastFolder.
    m_lastFolder = std::make_unique<ProgramFolder>();
    std::unique_ptr<TForm_Main> f
        = stationWindow(*m_lastFolder, uri ? m_server->uriString() : m_server->keywordString(), QStringLiteral("bench-3"));
    // Cleared so that only this run's messages count, and it must add none.
    m_messages.clear();
    runGoNg(*f, recorder);
    const QString where = QStringLiteral("from kelvane_runs where table_name = '%1' and station = 'bench-3'").arg(table);
    // Exactly one run row for this table and station, polled for up to 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("select count(*) ") + where), QStringLiteral("1"), 15000);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    // The waiting label hides and the spool folder empties once the run has landed.
    QTRY_VERIFY(f->Label_CentralWaiting->isHidden());
    QCOMPARE(QDir(RunSpool::folder(m_lastFolder->path())).entryList(QDir::Files), QStringList());

    QProcess sqlite;
    const QString file = m_lastFolder->file(QStringLiteral("Db/") + (uri ? recorder : recorder + QStringLiteral(".db")));
    // sqlite3 prints fields separated by '|', one line per row: the two GoNG records, then the one
    // GoNGRun row, three lines in all.
    sqlite.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file,
        QStringLiteral("select Setting, Real, Max, Min, Pass from GoNG order by rowid; "
                       "select Port, Instrument, Outcome, Started, Ended from GoNGRun")});
    QVERIFY(sqlite.waitForFinished(30000));
    const QStringList local = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(local.size(), 3);
    QVERIFY2(local[0].endsWith(QLatin1String("|Pass")) && local[1].endsWith(QLatin1String("|NoPass")), qPrintable(local.join('\n')));
    const QString runId = count(QStringLiteral("select run_id ") + where);
    // The server's records, joined the same way in row_no order, must equal the first two local
    // lines character for character.
    QCOMPARE(count(QStringLiteral("select string_agg(concat_ws('|', setting, real, max, min, pass), E'\\n' order by row_no) "
                                  "from kelvane_records where run_id = '%1'").arg(runId)),
        local.mid(0, 2).join(QLatin1Char('\n')));
    QCOMPARE(count(QStringLiteral("select string_agg(row_no::text, ',' order by row_no) from kelvane_records where run_id = '%1'").arg(runId)),
        QStringLiteral("1,2"));
    // The local run line splits into Port, Instrument, Outcome, Started and Ended; the first three
    // compare as text.
    const QStringList run = local[2].split(QLatin1Char('|'));
    QCOMPARE(count(QStringLiteral("select concat_ws('|', port, instrument, outcome) ") + where), run.mid(0, 3).join(QLatin1Char('|')));
    // The same instants, time zone and all.
    QCOMPARE(count(QStringLiteral("select started_at = '%1'::timestamptz and ended_at = '%2'::timestamptz ").arg(run[3], run[4]) + where),
        QStringLiteral("t"));
}

// The window lists the server's runs after the local tables and shows one read-only;
// Report and Excel take it as they take a local table.
void TestCentral::recordsWindowShowsServerRun()
{
    // Depends on programRunLands having left its folder, with the local file Uri.DB and the server
    // run of table Uri.
    QVERIFY(m_lastFolder);
    TForm_GoNGTable window;
    window.setRecordFolder(m_lastFolder->file(QStringLiteral("Db")));
    window.setCentralServer(m_server->keywordString());
    window.RefreshTableList();
    QCOMPARE(window.TeThemeComboBox1->itemText(0), QStringLiteral("Uri.DB")); // local tables first, at once
    // The server part of the list arrives later than the local part, so it is polled.
    QTRY_VERIFY_WITH_TIMEOUT(window.serverListed(), 15000);
    // Index 0 is the local table, so the server entry must come after it; the count is printed
    // when it is missing.
    const int entry = window.TeThemeComboBox1->findText(QStringLiteral("Uri @ bench-3 "), Qt::MatchStartsWith);
    QVERIFY2(entry > 0, qPrintable(QString::number(window.TeThemeComboBox1->count())));
    // A server entry reads "table @ station date time (server)".
    QVERIFY2(QRegularExpression(QStringLiteral("^Uri @ bench-3 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(server\\)$"))
                 .match(window.TeThemeComboBox1->itemText(entry)).hasMatch(),
        qPrintable(window.TeThemeComboBox1->itemText(entry)));
    // Button7 is enabled for the local entry and disabled once the server entry is chosen.
    QVERIFY(window.TeThemeButton7->isEnabled());
    window.TeThemeComboBox1->setCurrentIndex(entry);
    QVERIFY(!window.TeThemeButton7->isEnabled());
    // Button6 loads the chosen entry; the server run arrives asynchronously, then Button2 is
    // enabled and Edit stays disabled.
    window.TeThemeButton6->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.serverRunShown(), 15000);
    QVERIFY(window.TeThemeButton2->isEnabled());
    QVERIFY(!window.TeThemeButtonEdit->isEnabled());

    const QString runId = count(QStringLiteral("select run_id from kelvane_runs where table_name = 'Uri' and station = 'bench-3'"));
    // The server's records as lines of setting|real|max|min|pass, one per row.
    const QStringList server = count(QStringLiteral("select string_agg(concat_ws('|', setting, real, max, min, pass), E'\\n' "
                                                    "order by row_no) from kelvane_records where run_id = '%1'").arg(runId))
                                   .split(QLatin1Char('\n'));
    // The grid shows one row per server record in the same five columns.
    QAbstractItemModel* grid = window.DBGrid1->model();
    QCOMPARE(grid->rowCount(), server.size());
    QCOMPARE(grid->columnCount(), 5);
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList shown;
        for (int c = 0; c < 5; ++c)
            shown << grid->index(r, c).data().toString();
        QCOMPARE(shown.join(QLatin1Char('|')), server[r]);
    }
    // No edit, neither through the grid nor through its model.
    const QModelIndex first = grid->index(0, 0);
    QVERIFY(!(grid->flags(first) & Qt::ItemIsEditable));
    // Every way of editing is tried: the disabled Edit button, a double-click and a typed key on
    // the first cell. No editor may open, setData must fail, and the cell must keep the server's
    // first field.
    window.TeThemeButtonEdit->click();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.DBGrid1->setCurrentIndex(first);
    QTest::mouseDClick(window.DBGrid1->viewport(), Qt::LeftButton, {}, window.DBGrid1->visualRect(first).center());
    QTest::keyClicks(window.DBGrid1, QStringLiteral("9"));
    QVERIFY(!window.DBGrid1->findChild<QLineEdit*>());
    QVERIFY(!grid->setData(first, QStringLiteral("9")));
    QCOMPARE(first.data().toString(), server[0].section(QLatin1Char('|'), 0, 0));

    // The report takes the same rows as the grid; the last row is compared field by field.
    QCOMPARE(window.reportData().rows.size(), server.size());
    QCOMPARE(window.reportData().rows.last().join(QLatin1Char('|')), server.last());
    TDBGridExport exporter;
    exporter.Show_Progress = false;
    // The exporter reads what the grid shows, so the workbook comes from the server run.
    exporter.DB_Grid = window.DBGrid1;
    QTemporaryDir out;
    const QString book = out.filePath(QStringLiteral("run.xlsx"));
    QString error;
    QVERIFY2(exporter.writeWorkbook(book, &error), qPrintable(error));
    QProcess python;
    // openpyxl reads the first sheet from its second row on, so the header row is skipped; empty
    // cells become "" and fields are joined with '|' as above.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"),
        QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                       "print('\\n'.join('|'.join('' if c is None else str(c) for c in r) for r in ws.iter_rows(min_row=2, values_only=True)))"),
        book});
    QVERIFY(python.waitForFinished(60000));
    // stderr is appended, so a Python error shows in the failure message.
    const QString sheet = QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError()).trimmed();
    // endsWith lets anything printed before the data rows pass; the server rows must come last and
    // whole.
    QVERIFY2(sheet.endsWith(server.join(QLatin1Char('\n'))), qPrintable(sheet));

    // A server that does not answer: one line says so, the local tables stay.
    TForm_GoNGTable away;
    away.setRecordFolder(m_lastFolder->file(QStringLiteral("Db")));
    // Port 1 on the local host, where a refusal is expected; connect_timeout=2 keeps the attempt
    // short.
    away.setCentralServer(QStringLiteral("host=127.0.0.1 port=1 dbname=records user=kv connect_timeout=2"));
    away.RefreshTableList();
    QTRY_VERIFY_WITH_TIMEOUT(away.serverListed(), 15000);
    // The local entry plus one note for the server.
    QVERIFY(away.TeThemeComboBox1->count() >= 2);
    // The note is the last entry, naming host:port/database, then the reason.
    const QString note = away.TeThemeComboBox1->itemText(away.TeThemeComboBox1->count() - 1);
    QVERIFY2(note.startsWith(QLatin1String("Records server 127.0.0.1:1/records: ")) && note.contains(QLatin1String("refused")),
        qPrintable(note));
}

// A trigger fails half-way through the records: nothing of the run stays on the server
// and it waits; once the trigger is gone the run lands once and whole.
void TestCentral::failingTriggerLeavesNothing()
{
    QString error;
    // The trigger raises on row 2, after row 1 has gone in, so the run can only stay off the
    // server if all its inserts are undone together.
    m_server->psql(QStringLiteral("create function kelvane_refuse() returns trigger language plpgsql as "
                                  "$$ begin if new.row_no = 2 then raise exception 'row 2 refused by the test'; end if; "
                                  "return new; end $$; create trigger refuse before insert on kelvane_records "
                                  "for each row execute function kelvane_refuse()"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    ProgramFolder folder;
    std::unique_ptr<TForm_Main> f = stationWindow(folder, m_server->keywordString(), QStringLiteral("bench-4"));
    m_messages.clear();
    runGoNg(*f, QStringLiteral("Trig"));
    // Exactly one message for the failed send, within 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 15000);
    // The message names the server, table, station and reason, and says the run is kept and sent
    // again.
    QVERIFY2(m_messages[0].startsWith(QStringLiteral("Records server 127.0.0.1:%1/records did not take run Trig of station bench-4: "
                                                     "row 2 refused by the test. The run is kept and sent again every 30 s.")
                                          .arg(m_server->port())),
        qPrintable(m_messages[0]));
    QTRY_VERIFY(f->Label_CentralWaiting->isVisible());
    QCOMPARE(f->Label_CentralWaiting->text(), QStringLiteral("1 run(s) waiting for the server"));
    // With the SCPI clients shown too, at 1280 x 720: the status bar's labels lie side by
    // side, each within the bar, and the two counts show their whole texts.
    f->startScpiServer(ScpiServerConfig{true, QHostAddress(QHostAddress::LocalHost), 0, {}});
    f->showNormal();
    f->resize(1280, 720);
    // Waits until the resize has taken effect before geometries are compared.
    QTRY_COMPARE(f->width(), 1280);
    QList<QLabel*> shown;
    // Only the labels that are shown count for the layout check.
    for (QLabel* label : f->TeThemeStatusBar->findChildren<QLabel*>())
        if (!label->isHidden())
            shown << label;
    QVERIFY(shown.contains(f->Label_ScpiClients) && shown.contains(f->Label_CentralWaiting));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Each shown label lies within the bar, and each pair is checked once for overlap.
        QVERIFY2(f->TeThemeStatusBar->rect().contains(shown[i]->geometry()), qPrintable(shown[i]->objectName()));
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                qPrintable(shown[i]->objectName() + QStringLiteral(" over ") + shown[j]->objectName()));
    }
    for (QLabel* count : {f->Label_ScpiClients, f->Label_CentralWaiting})
        QVERIFY2(count->fontMetrics().horizontalAdvance(count->text()) <= count->contentsRect().width(), qPrintable(count->text()));
    // No run row for bench-4, and no record anywhere without its run.
    QCOMPARE(count(QStringLiteral("select count(*) from kelvane_runs where station = 'bench-4'")), QStringLiteral("0"));
    QCOMPARE(count(QStringLiteral("select count(*) from kelvane_records r where not exists "
                                  "(select 1 from kelvane_runs u where u.run_id = r.run_id)")),
        QStringLiteral("0"));
    // The same trouble again is not a second message.
    f->centralRecords()->sendNow();
    // Dropping the trigger lets the next send go through.
    m_server->psql(QStringLiteral("drop trigger refuse on kelvane_records; drop function kelvane_refuse()"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    f->centralRecords()->sendNow();
    QTRY_VERIFY_WITH_TIMEOUT(f->Label_CentralWaiting->isHidden(), 15000);
    // The repeated failure and the later success added no message.
    QCOMPARE(m_messages.size(), 1);
    // One line per bench-4 run: "1 2" means exactly one run row holding both records.
    QCOMPARE(count(QStringLiteral("select count(*) || ' ' || (select count(*) from kelvane_records r where r.run_id = u.run_id) "
                                  "from kelvane_runs u where station = 'bench-4' group by run_id")),
        QStringLiteral("1 2"));
}

// The server is away: the run waits in the spool; the station is killed; once the server
// and the station are back the run lands exactly once, also when its answer was lost
// after the commit (the spool file back again).
void TestCentral::serverAwayAndKilled()
{
    // The server is stopped first, so the station's record can only go to the spool.
    QVERIFY(m_server->stop());
    const QString dir = m_root.filePath(QStringLiteral("crash"));
    QByteArray spooled;
    {
        Station station(dir, m_server->keywordString(), QStringLiteral("crash-1"), QStringLiteral("Crash"));
        QVERIFY(station.waitFor(QStringLiteral("ready")));
        station.go();
        // The station reports the refused connection and keeps running, with the run in its spool.
        QVERIFY2(station.waitFor(QStringLiteral("problem")), qPrintable(station.output()));
        QVERIFY2(station.output().contains(QStringLiteral("Records server 127.0.0.1:%1/records did not take run Crash of station "
                                                          "crash-1: Connection refused")
                                               .arg(m_server->port())),
            qPrintable(station.output()));
        // Killed with no chance to clean up, so whatever the spool holds must already be on disk.
        station.killHard();
        m_outputs << station.output();
    }
    // Exactly one spool file survives the kill; its bytes are kept so they can be put back later.
    const QStringList waiting = RunSpool::waiting(RunSpool::folder(dir));
    QCOMPARE(waiting.size(), 1);
    QFile file(waiting.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    spooled = file.readAll();
    file.close();
    QVERIFY(m_server->start());
    // Round one sends the spooled run. Round two finds the same file again after the commit and
    // must not add a second run.
    for (int round = 0; round < 2; ++round) {
        // No record argument: this station only sends what its spool already holds.
        Station station(dir, m_server->keywordString(), QStringLiteral("crash-1"));
        QVERIFY2(station.waitFor(QStringLiteral("waiting 0")), qPrintable(station.output()));
        m_outputs << station.output();
        QVERIFY(RunSpool::waiting(RunSpool::folder(dir)).isEmpty());
        // "1 2" after both rounds: one run with its two records, however often it was sent.
        QCOMPARE(count(QStringLiteral("select count(*) || ' ' || (select count(*) from kelvane_records r where r.run_id = u.run_id) "
                                      "from kelvane_runs u where station = 'crash-1' group by run_id")),
            QStringLiteral("1 2"));
        // The commit went through but the file stayed, as if the answer was lost.
        QFile again(waiting.first());
        // The same bytes, so the same run_id, written back as if the commit's answer had been
        // lost.
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write(spooled);
    }
    // Removes the file the last round wrote back, so no run is left waiting.
    QFile::remove(waiting.first());
}

void TestCentral::refusedLogin_data()
{
    QTest::addColumn<bool>("inSetting"); // the password written into Server= rather than a wrong one in the file
    QTest::newRow("wrong password in the file") << false;
    QTest::newRow("password in Server=") << true;
}

// A refused login says libpq's reason once; a Server= holding a password is not used;
// once the password file is right (and Server= holds none) the run lands once.
void TestCentral::refusedLogin()
{
    QFETCH(bool, inSetting);
    // The file ends in .pgpass, so passwordNowhere skips it; it holds "not-" followed by the real
    // password.
    const QString passFile = m_root.filePath(QStringLiteral("wrong.pgpass"));
    QFile wrong(passFile);
    QVERIFY(wrong.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Owner-only permissions, since libpq ignores a password file that others can read.
    wrong.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    wrong.write(QStringLiteral("127.0.0.1:%1:*:kv:not-%2\n").arg(m_server->port()).arg(m_server->password()).toUtf8());
    wrong.close();
    // With the password in Server=, the right file is in place, so the refusal must come from the
    // program's own check and not from the server.
    qputenv("PGPASSFILE", QFile::encodeName(inSetting ? m_server->passFile() : passFile));
    // The URI with the password inserted after "kv" and before "@".
    const QString server = inSetting ? m_server->uriString().replace(QStringLiteral("kv@"), QStringLiteral("kv:%1@").arg(m_server->password()))
                                     : m_server->keywordString();
    // Each row has its own folder and station, so the two rows' spools and server rows do not mix.
    const QString dir = m_root.filePath(inSetting ? QStringLiteral("inline") : QStringLiteral("refused"));
    const QString station = inSetting ? QStringLiteral("inline-1") : QStringLiteral("refused-1");
    QStringList said;
    {
        CentralRecords central({server, station}, RunSpool::folder(dir), 60000);
        connect(&central, &CentralRecords::problem, this, [&](const QString& m) { said << m; });
        QString problem;
        // record succeeds although the server refuses, because the run is kept in the spool.
        QVERIFY(central.record(sampleRun(QStringLiteral("Login")), &problem));
        QTRY_COMPARE_WITH_TIMEOUT(said.size(), 1, 15000);
        // Two more sends must not repeat the message, and the run stays waiting.
        central.sendNow();
        central.sendNow();
        QCOMPARE(central.waiting(), 1);
    }
    m_outputs << said;
    QCOMPARE(said.size(), 1);
    const QString expected = inSetting ? QStringLiteral("the Server= setting of [Records] holds a password, so it is not used: "
                                                        "the password belongs in the password file")
                                       : QStringLiteral("password authentication failed for user \"kv\"");
    QVERIFY2(said[0].startsWith(QStringLiteral("Records server 127.0.0.1:%1/records did not take run Login of station %2: ")
                                    .arg(m_server->port()).arg(station))
            && said[0].contains(expected),
        qPrintable(said[0]));
    // Nothing of the run reached the server.
    QCOMPARE(count(QStringLiteral("select count(*) from kelvane_runs where station = '%1'").arg(station)), QStringLiteral("0"));

    // Corrected: the right password file, a Server= without a password.
    qputenv("PGPASSFILE", QFile::encodeName(m_server->passFile()));
    // A new sender on the same spool folder finds the waiting run without a record call.
    CentralRecords central({m_server->keywordString(), station}, RunSpool::folder(dir), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(central.waiting(), 0, 15000);
    QCOMPARE(count(QStringLiteral("select count(*) from kelvane_runs where station = '%1'").arg(station)), QStringLiteral("1"));
}

// After all of it the password is in no file the program wrote and in nothing it said.
void TestCentral::passwordNowhere()
{
    // The password as bytes, searched for in every file and every output.
    const QByteArray password = m_server->password().toUtf8();
    QStringList written;
    for (const QString& root : {m_root.path(), m_lastFolder ? m_lastFolder->path() : QString()}) {
        if (root.isEmpty())
            continue;
        // Hidden files and every subfolder are included.
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".pgpass")))
                continue; // the test's own password file
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password), qPrintable(path));
            written << path;
        }
    }
    // At least one file must have been checked, so an empty search cannot pass.
    QVERIFY(!written.isEmpty());
    // Covers what the stations printed and every message the program gave.
    for (const QString& text : m_outputs + m_messages)
        QVERIFY2(!text.toUtf8().contains(password), qPrintable(text));
}

int main(int argc, char* argv[])
{
    // A child started by Station goes to stationMain before any QApplication exists.
    if (argc > 1 && std::strcmp(argv[1], "--station") == 0)
        return stationMain(argc, argv);
    // Widgets need a QApplication for the window tests.
    QApplication app(argc, argv);
    TestCentral test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_central.moc"
