// The GO/NG record store: the record folder, the table file names, and what a store
// leaves in the file, read back with the sqlite3 command-line client.
#include "store/GoNgRecordFormat.h"
#include "store/GoNgStore.h"
#include "store/RecordFolder.h"
#include "store/RecordTableModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Row = GoNgStore::Row;

// Runs the sqlite3 client on file; the result rows as JSON objects.
QJsonArray sqlite3(const QString& file, const QString& sql, QString* error = nullptr)
{
    QProcess client;
    client.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-json"), file, sql});
    if (!client.waitForFinished(10000) || client.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(client.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput()).array();
}

// The record table's rows as the sqlite3 client reads them, in stored order.
QList<Row> clientRows(const QString& file)
{
    QList<Row> rows;
    const QJsonArray records = sqlite3(file, QStringLiteral("SELECT * FROM GoNG ORDER BY rowid"));
    for (const QJsonValue& record : records) {
        Row row;
        for (const QString& field : GoNgRecordFormat::FieldNames)
            row << record.toObject().value(field).toString();
        rows << row;
    }
    return rows;
}

QList<Row> numberedRows(int count, const QString& tag)
{
    QList<Row> rows;
    for (int i = 1; i <= count; ++i)
        rows << Row{QString::number(i), tag + QString::number(i), QStringLiteral("1.2"), QStringLiteral("0.8"), QStringLiteral("Pass")};
    return rows;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes dir refuse new files. Root ignores permission bits, so root sets the
// immutable flag instead. False when neither works here.
bool makeReadOnly(const QString& dir, bool on)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(dir).constData(), on ? 0555 : 0755) == 0;
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool canCreateFileIn(const QString& dir)
{
    QFile probe(QDir(dir).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

} // namespace

class TestRecordsStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QFAIL("the sqlite3 client is missing (scripts/install-deps.sh installs it)");
    }

    // A store from nothing: the folder, the file, the marked table, the rows in order
    // with every text as the grid had it (cut to 20 characters), no connection left behind.
    void firstStoreReadByTheClient()
    {
        QTemporaryDir base;
        const mode_t mask = ::umask(022);
        auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        const QList<Row> rows{
            {QStringLiteral("1"), QStringLiteral("0.998"), QStringLiteral("1.2"), QStringLiteral("0.8"), QStringLiteral("Pass")},
            {QStringLiteral("2,5"), QString(), QStringLiteral("1"), QStringLiteral("0"), QString()},
            {QStringLiteral("3"), QStringLiteral("1234567890123456789012345"), QStringLiteral("ä€"), QStringLiteral("0"), QStringLiteral("NoPass")},
        };
        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), rows);
        QVERIFY2(result.ok(), qPrintable(result.problem));
        QCOMPARE(entries(base.path()), QStringList{QStringLiteral("Db")});
        const QString file = base.filePath(QStringLiteral("Db/GoNG.db"));
        QCOMPARE(result.path, file);
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{QStringLiteral("GoNG.db")});
        // A new record file gets what the umask (022 here) gives, as the user's other files do.
        QCOMPARE(QFileInfo(file).permissions() & QFileDevice::Permissions(0x7077),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        QList<Row> expected = rows;
        expected[2][1] = QStringLiteral("12345678901234567890");
        QCOMPARE(clientRows(file), expected);
        QCOMPARE(GoNgStore::readRows(file), expected);

        const QJsonArray schema = sqlite3(file, QStringLiteral("SELECT name, type FROM pragma_table_info('GoNG')"));
        QStringList columns;
        for (const QJsonValue& column : schema)
            columns << column.toObject().value(QStringLiteral("name")).toString() + QLatin1Char(' ') + column.toObject().value(QStringLiteral("type")).toString();
        QCOMPARE(columns, (QStringList{QStringLiteral("Setting TEXT"), QStringLiteral("Real TEXT"), QStringLiteral("Max TEXT"),
                              QStringLiteral("Min TEXT"), QStringLiteral("Pass TEXT")}));
        const QJsonArray id = sqlite3(file, QStringLiteral("PRAGMA application_id"));
        QCOMPARE(id.first().toObject().value(QStringLiteral("application_id")).toInt(), GoNgRecordFormat::ApplicationId);
        QVERIFY(GoNgStore::isRecordTable(file));
        QVERIFY2(QSqlDatabase::connectionNames().isEmpty(), qPrintable(QSqlDatabase::connectionNames().join(QLatin1Char(' '))));
    }

    // Beside the records each store writes one run row in the same transaction, replacing
    // the one before; a file made by hand with the two statements of the record table is
    // still taken and gets its run table. No side file stays behind.
    void runTableBesideTheRecords()
    {
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("Db")));
        const QString file = base.filePath(QStringLiteral("Db/Bench.db"));
        QString error;
        sqlite3(file, QStringLiteral("PRAGMA application_id = 1263294030; "
                                     "CREATE TABLE GoNG (Setting TEXT, Real TEXT, Max TEXT, Min TEXT, Pass TEXT);"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QDateTime started(QDate(2026, 12, 13), QTime(14, 5, 9));
        for (const QString& outcome : {QStringLiteral("Incomplete"), QStringLiteral("NoPass")}) {
            const GoNgStore::RunData run{started, started.addSecs(75), QStringLiteral("ttyUSB0"),
                QStringLiteral("KELVANE,L3250,17,1.2"), 2, outcome};
            const GoNgStore::Result result =
                GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("bench"), numberedRows(2, QStringLiteral("r")), run);
            QVERIFY2(result.ok(), qPrintable(result.problem));
            QCOMPARE(result.path, file);
        }
        const QJsonArray runs = sqlite3(file, QStringLiteral("SELECT * FROM GoNGRun"));
        QCOMPARE(runs.size(), 1);
        const QJsonObject run = runs.first().toObject();
        const QString offset = GoNgStore::isoTime(started).right(6);
        QVERIFY2(QRegularExpression(QStringLiteral("^[+-]\\d\\d:\\d\\d$")).match(offset).hasMatch(), qPrintable(offset));
        QCOMPARE(run.value(QStringLiteral("Started")).toString(), QStringLiteral("2026-12-13T14:05:09") + offset);
        QCOMPARE(run.value(QStringLiteral("Ended")).toString(), QStringLiteral("2026-12-13T14:06:24") + offset);
        QCOMPARE(run.value(QStringLiteral("Port")).toString(), QStringLiteral("ttyUSB0"));
        QCOMPARE(run.value(QStringLiteral("Instrument")).toString(), QStringLiteral("KELVANE,L3250,17,1.2"));
        QCOMPARE(run.value(QStringLiteral("Rows")).toInt(), 2);
        QCOMPARE(run.value(QStringLiteral("Outcome")).toString(), QStringLiteral("NoPass"));
        QCOMPARE(clientRows(file), numberedRows(2, QStringLiteral("r")));
        // The record table stays the file's only five-field table.
        const QJsonArray fiveFields = sqlite3(file, QStringLiteral(
            "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND (SELECT count(*) FROM pragma_table_info(m.name)) = 5"));
        QCOMPARE(fiveFields.size(), 1);
        QCOMPARE(fiveFields.first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("GoNG"));
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{QStringLiteral("Bench.db")});
        const std::optional<GoNgStore::StoredRun> stored = GoNgStore::readRun(file);
        QVERIFY(stored);
        QCOMPARE(stored->outcome, QStringLiteral("NoPass"));
        QCOMPARE(stored->rows, 2);
    }

    void outcomeOfVerdicts_data()
    {
        QTest::addColumn<QStringList>("verdicts");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("all pass") << QStringList{"Pass", "Pass"} << "Pass";
        QTest::newRow("one fails") << QStringList{"Pass", "NoPass"} << "NoPass";
        QTest::newRow("one unmeasured") << QStringList{"NoPass", ""} << "Incomplete";
    }

    void outcomeOfVerdicts()
    {
        QFETCH(QStringList, verdicts);
        QFETCH(QString, outcome);
        QCOMPARE(GoNgStore::outcomeOf(verdicts), outcome);
    }

    // A later store under the same name holds only its own rows, fewer or more; a
    // store of no rows leaves the table empty.
    void laterStoreReplacesAllRows()
    {
        QTemporaryDir base;
        const QString file = base.filePath(QStringLiteral("Db/Line3.db"));
        for (const int count : {5, 2, 7, 0}) {
            const QList<Row> rows = numberedRows(count, QStringLiteral("run%1-").arg(count));
            const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("Line3"), rows);
            QVERIFY2(result.ok(), qPrintable(result.problem));
            QCOMPARE(clientRows(file), rows);
        }
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{QStringLiteral("Line3.db")});
    }

    void namingRule_data()
    {
        QTest::addColumn<QString>("recorderName");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("default") << "GoNG" << "GoNG.db";
        QTest::newRow("plain") << "Line3" << "Line3.db";
        QTest::newRow(".db typed") << "Line3.db" << "Line3.db";
        QTest::newRow(".DB typed") << "LINE3.DB" << "LINE3.DB";
        QTest::newRow(".Db typed") << "Line3.Db" << "Line3.Db";
        QTest::newRow(".DB inside") << "my.dbx" << "my.dbx";
        QTest::newRow(".db in the middle") << "a.db.old" << "a.db.old";
        QTest::newRow("db without a dot") << "mydb" << "mydb.db";
        QTest::newRow("other extension") << "run.txt" << "run.txt.db";
        QTest::newRow("spaces kept") << " line 3 " << " line 3 .db";
        QTest::newRow("URI characters") << "a?b#c%d 50%" << "a?b#c%d 50%.db";
        QTest::newRow("non-ASCII") << "Prüfung 電源" << "Prüfung 電源.db";
        // The journal SQLite writes beside a table needs 8 more bytes of the 255 a file name has.
        QTest::newRow("longest") << QString(244, QLatin1Char('n')) << QString(244, QLatin1Char('n')) + ".db";
    }

    // The naming rule, and a store under each name writes exactly that file.
    void namingRule()
    {
        QFETCH(QString, recorderName);
        QFETCH(QString, fileName);
        QCOMPARE(RecordFolder::tableFileName(recorderName), fileName);
        QCOMPARE(RecordFolder::recorderNameProblem(recorderName), QString());

        QTemporaryDir base;
        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), recorderName, numberedRows(1, QStringLiteral("r")));
        QVERIFY2(result.ok(), qPrintable(result.problem));
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{fileName});
        QCOMPARE(clientRows(base.filePath(QStringLiteral("Db/") + fileName)).size(), 1);
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("recorderName");
        QTest::addColumn<QString>("named"); // a word the message must hold
        QTest::newRow("empty") << "" << "empty";
        QTest::newRow("slash") << "a/b" << "\"/\"";
        QTest::newRow("slash only") << "/" << "\"/\"";
        QTest::newRow("backslash") << "C:\\records" << "\"\\\"";
        QTest::newRow("dot") << "." << "not a file name";
        QTest::newRow("dot dot") << ".." << "not a file name";
        QTest::newRow("tab") << "Line\t3" << "control character";
        QTest::newRow("line feed") << "Line3\n" << "control character";
        QTest::newRow("delete") << QStringLiteral("Line\x7f") << "control character";
        QTest::newRow("C1 control") << QStringLiteral("Line\u0085") << "control character";
        QTest::newRow("248 bytes") << QString(245, QLatin1Char('n')) << "too long";
        QTest::newRow("249 bytes in UTF-8") << QString(123, QChar(0xE4)) << "too long";
        QTest::newRow("long with .db") << QString(241, QLatin1Char('n')) + ".dbxxxx" << "too long";
    }

    // A name that cannot name a table file is refused with a message that says why,
    // and nothing is made: not even the record folder.
    void refusedNames()
    {
        QFETCH(QString, recorderName);
        QFETCH(QString, named);
        const QString problem = RecordFolder::recorderNameProblem(recorderName);
        QVERIFY2(problem.contains(named), qPrintable(problem));

        QTemporaryDir base;
        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), recorderName, numberedRows(2, QStringLiteral("r")));
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(problem), qPrintable(result.problem));
        QCOMPARE(entries(base.path()), QStringList());
    }

    void folderLetterCase_data()
    {
        QTest::addColumn<QStringList>("existing"); // folders there before the store
        QTest::addColumn<QString>("used");
        QTest::newRow("none: Db made") << QStringList() << "Db";
        QTest::newRow("Db") << QStringList{"Db"} << "Db";
        QTest::newRow("db") << QStringList{"db"} << "db";
        QTest::newRow("DB") << QStringList{"DB"} << "DB";
        QTest::newRow("dB") << QStringList{"dB"} << "dB";
        QTest::newRow("Db among others") << QStringList{"DB", "Db", "db"} << "Db";
        QTest::newRow("two, neither exact") << QStringList{"db", "DB"} << "DB";
    }

    // An existing record folder is used whatever its letter case, never a second one made,
    // and the same one every time.
    void folderLetterCase()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, used);
        QTemporaryDir base;
        for (const QString& name : existing)
            QVERIFY(QDir(base.path()).mkdir(name));
        QStringList after = existing.isEmpty() ? QStringList{QStringLiteral("Db")} : existing;
        after.sort();

        QCOMPARE(RecordFolder::ensure(base.path()), base.filePath(used));
        QCOMPARE(RecordFolder::path(base.path()), base.filePath(used));
        for (int run = 0; run < 2; ++run) {
            const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), numberedRows(1, QStringLiteral("r")));
            QVERIFY2(result.ok(), qPrintable(result.problem));
            QCOMPARE(result.path, base.filePath(used + QStringLiteral("/GoNG.db")));
        }
        QCOMPARE(entries(base.path()), after);
    }

    // Table files are matched in any letter case too: an existing gong.DB is GoNG's table.
    void tableFileLetterCase()
    {
        QTemporaryDir base;
        QVERIFY(GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("gong.DB"), numberedRows(3, QStringLiteral("a"))).ok());
        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), numberedRows(1, QStringLiteral("b")));
        QVERIFY2(result.ok(), qPrintable(result.problem));
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{QStringLiteral("gong.DB")});
        QCOMPARE(clientRows(base.filePath(QStringLiteral("Db/gong.DB"))), numberedRows(1, QStringLiteral("b")));
    }

    // Something other than a folder where the record folder goes: one message naming
    // it, nothing made, the thing left as it was.
    void folderCannotBeMade()
    {
        QTemporaryDir base;
        QFile blocker(base.filePath(QStringLiteral("db")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("notes");
        blocker.close();
        GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), numberedRows(1, QStringLiteral("r")));
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(base.filePath(QStringLiteral("db"))), qPrintable(result.problem));
        QCOMPARE(entries(base.path()), QStringList{QStringLiteral("db")});
        QCOMPARE(contents(blocker.fileName()), QByteArray("notes"));

        // A base folder that cannot hold folders at all (its path runs through a file).
        result = GoNgStore::StoreGoNGResults(blocker.fileName(), QStringLiteral("GoNG"), numberedRows(1, QStringLiteral("r")));
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(blocker.fileName() + QStringLiteral("/Db")), qPrintable(result.problem));
        QCOMPARE(contents(blocker.fileName()), QByteArray("notes"));
    }

    void foreignFileUntouched_data()
    {
        QTest::addColumn<QString>("sql");      // builds the file with the client; empty: text
        QTest::addColumn<QByteArray>("bytes"); // the file's bytes when sql is empty
        QTest::newRow("text file") << QString() << QByteArray("Setting;Real;Max;Min;Pass\n1;0.9;1;0;Pass\n");
        QTest::newRow("empty file") << QString() << QByteArray();
        QTest::newRow("same table, not ours") << QString::fromLatin1(
            "CREATE TABLE GoNG (Setting TEXT, Real TEXT, Max TEXT, Min TEXT, Pass TEXT);"
            "INSERT INTO GoNG VALUES ('their', 'rows', '1', '0', 'Pass');") << QByteArray();
        QTest::newRow("other tables") << QString::fromLatin1(
            "CREATE TABLE customers (name TEXT); INSERT INTO customers VALUES ('ACME');") << QByteArray();
        QTest::newRow("our mark, other fields") << QString::fromLatin1(
            "PRAGMA application_id = 1263294030; CREATE TABLE GoNG (Setting TEXT, Real REAL);"
            "INSERT INTO GoNG VALUES ('x', 1.5);") << QByteArray();
    }

    // A file under the table's name that is not a record table of this program stays
    // byte for byte as it was, and the message names it and says so.
    void foreignFileUntouched()
    {
        QFETCH(QString, sql);
        QFETCH(QByteArray, bytes);
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("Db")));
        const QString file = base.filePath(QStringLiteral("Db/GoNG.db"));
        if (sql.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            QString error;
            sqlite3(file, sql, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        const QByteArray before = contents(file);

        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), numberedRows(3, QStringLiteral("r")));
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(file) && result.problem.contains(QStringLiteral("not a record table")), qPrintable(result.problem));
        QCOMPARE(contents(file), before);
        QCOMPARE(entries(base.filePath(QStringLiteral("Db"))), QStringList{QStringLiteral("GoNG.db")});
        QVERIFY(!GoNgStore::isRecordTable(file));
    }

    void failedStoreKeepsPreviousRows_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("fails part-way") << "trigger";
        QTest::newRow("disk full") << "file size limit";
        QTest::newRow("read-only folder") << "read-only";
    }

    // A store that fails leaves the previous run's rows as they were (the transaction
    // is rolled back), says which file and why, and works again once the fault is gone.
    void failedStoreKeepsPreviousRows()
    {
        QFETCH(QString, fault);
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("Db"));
        const QString file = base.filePath(QStringLiteral("Db/GoNG.db"));
        const QList<Row> previous = numberedRows(3, QStringLiteral("first"));
        QVERIFY(GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), previous).ok());
        const QList<Row> next = numberedRows(250, QStringLiteral("second run "));

        std::function<void()> undo;
        if (fault == QLatin1String("trigger")) {
            // The third insert fails, after the old rows are gone and two new ones are in.
            QString error;
            sqlite3(file, QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON GoNG WHEN (SELECT count(*) FROM GoNG) >= 2 "
                                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"), &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            undo = [&] { sqlite3(file, QStringLiteral("DROP TRIGGER fail")); };
        } else if (fault == QLatin1String("file size limit")) {
            // No file of this process may grow past the table's present size.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit limit = old;
            limit.rlim_cur = rlim_t(QFileInfo(file).size());
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            undo = [old] { ::setrlimit(RLIMIT_FSIZE, &old); };
        } else {
            if (!makeReadOnly(folder, true) || canCreateFileIn(folder)) {
                makeReadOnly(folder, false);
                QSKIP("a folder that refuses new files cannot be made here (neither permissions nor the immutable flag)");
            }
            undo = [&] { makeReadOnly(folder, false); };
        }
        auto cleanup = qScopeGuard([&] { undo(); });

        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), next);
        undo();
        cleanup.dismiss();
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(file), qPrintable(result.problem));
        QCOMPARE(clientRows(file), previous);
        QCOMPARE(entries(folder), QStringList{QStringLiteral("GoNG.db")});

        const GoNgStore::Result again = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), next);
        QVERIFY2(again.ok(), qPrintable(again.problem));
        QCOMPARE(clientRows(file), next);
    }

    // A new table in a folder that refuses new files: the message names the file, and
    // no temporary file or half-made table is left behind.
    void newTableInReadOnlyFolder()
    {
        QTemporaryDir base;
        const QString folder = base.filePath(QStringLiteral("Db"));
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("Db")));
        if (!makeReadOnly(folder, true) || canCreateFileIn(folder)) {
            makeReadOnly(folder, false);
            QSKIP("a folder that refuses new files cannot be made here (neither permissions nor the immutable flag)");
        }
        auto cleanup = qScopeGuard([&] { makeReadOnly(folder, false); });
        const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("Line3"), numberedRows(2, QStringLiteral("r")));
        QVERIFY(!result.ok());
        QVERIFY2(result.problem.contains(base.filePath(QStringLiteral("Db/Line3.db"))), qPrintable(result.problem));
        QCOMPARE(entries(folder), QStringList());
    }

    // A table shown in the table window's grid (which stays open when the window closes)
    // does not stop the next store under its name.
    void shownTableDoesNotBlockTheStore()
    {
        QTemporaryDir base;
        const QList<Row> many = numberedRows(1000, QStringLiteral("r"));
        QVERIFY(GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), many).ok());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("GoNGRecorderTable"));
            db.setDatabaseName(base.filePath(QStringLiteral("Db/GoNG.db")));
            QVERIFY(db.open());
            RecordTableModel shown(nullptr, db);
            shown.setTable(GoNgRecordFormat::TableName);
            QVERIFY(shown.select());

            const GoNgStore::Result result = GoNgStore::StoreGoNGResults(base.path(), QStringLiteral("GoNG"), many.mid(0, 3));
            QVERIFY2(result.ok(), qPrintable(result.problem));
            QCOMPARE(clientRows(result.path), many.mid(0, 3));
            QCOMPARE(shown.rowCount(), 1000); // the grid still shows what it read
        }
        QSqlDatabase::removeDatabase(QStringLiteral("GoNGRecorderTable"));
    }

    void fieldText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("20 kept") << "12345678901234567890" << "12345678901234567890";
        QTest::newRow("25 cut to 20") << "1234567890123456789012345" << "12345678901234567890";
        QTest::newRow("measured value") << "-1.23456789012345E-300" << "-1.23456789012345E-3";
        QTest::newRow("non-ASCII counted as one") << QString(25, QChar(0xE4)) << QString(20, QChar(0xE4));
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pairs never split") << smile.repeated(25) << smile.repeated(20);
        QTest::newRow("19 then one beyond the pair") << QString(19, QLatin1Char('x')) + smile + smile << QString(19, QLatin1Char('x')) + smile;
        // Letter 20 carries an accent as a second code point: the letter goes with it.
        QTest::newRow("accent stays with its letter") << QString(19, QLatin1Char('x')) + QStringLiteral("e\u0301tc") << QString(19, QLatin1Char('x'));
        QTest::newRow("accent within 20") << QString(18, QLatin1Char('x')) + QStringLiteral("e\u0301tc") << QString(18, QLatin1Char('x')) + QStringLiteral("e\u0301");
    }

    void fieldText()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(GoNgStore::fieldText(text), stored);
    }
};

QTEST_GUILESS_MAIN(TestRecordsStore)
#include "tst_records_store.moc"
