/*
 * Stores and reads the GO/NG record tables, each an SQLite file opened through Qt SQL.
 * StoreGoNGResults checks the recorder name and folder, creates the file through a temporary when
 * it is missing, then replaceRows empties the record table and refills it, with the optional run
 * row, in one write transaction after isOurs has checked the application_id mark and the five text
 * columns. The readers open read-only and run the same check first, except readRun. Each use opens
 * its own uniquely named Connection and removes it on return, so calls never share a connection.
 */
#include "store/GoNgStore.h"

#include "core/UserFileMode.h"

#include "store/GoNgRecordFormat.h"
#include "store/RecordFolder.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVariant>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("GoNgStore", text); }

constexpr int SqliteNotADatabase = 26;
// 100 rows × 5 fields = 500 parameters per statement.
constexpr qsizetype RowsPerInsert = 100; // 500 parameters, well below SQLite's limit

// One connection of its own per use, under a name no other connection has, closed and
// removed when it goes out of scope. The file is opened through a URI so that SQLite
// never creates it: a missing file is an error here, not a new empty database.
class Connection {
public:
    Connection(const QString& path, bool readOnly)
    {
        // Atomic, so calls on different threads still get distinct connection names.
        static QAtomicInt counter;
        m_name = QStringLiteral("GoNGRecorder-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        url.setQuery(readOnly ? QStringLiteral("mode=ro") : QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        // The busy timeout waits up to 2000 ms for another connection's lock before failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000")
            + (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
        // isOpen() is judged by whether an error was kept here.
        if (!db.open())
            m_error = db.lastError();
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return !m_error.isValid(); }
    QSqlError openError() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    QSqlError m_error;
};

QString causeOf(const QSqlError& error)
{
    // SQLite's code 26 (not a database) gets its own text, saying the file was left as it was.
    if (error.nativeErrorCode().toInt() == SqliteNotADatabase)
        return tr("it is not a record table of this program (not an SQLite database), so it was left untouched");
    // The database's own words are preferred over Qt's combined text.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? tr("unknown error") : text;
}

QString notRecorded(const QString& path, const QString& cause)
{
    return tr("The GO/NG results were not recorded in %1: %2.").arg(QDir::toNativeSeparators(path), cause);
}

bool exec(QSqlQuery& query, const QString& statement, QString* cause)
{
    if (query.exec(statement))
        return true;
    *cause = causeOf(query.lastError());
    return false;
}

// Whether the open database is one of ours; cause says why not.
bool isOurs(const QSqlDatabase& db, QString* cause)
{
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("PRAGMA application_id"), cause))
        return false;
    // The mark must equal ApplicationId exactly; a file with a zero or different id is refused.
    const bool marked = query.next() && query.value(0).toInt() == GoNgRecordFormat::ApplicationId;
    QStringList fields;
    bool allText = true;
    // A missing table yields no rows, so fields stays empty and the check fails.
    if (!exec(query, QStringLiteral("PRAGMA table_info(\"%1\")").arg(GoNgRecordFormat::TableName), cause))
        return false;
    while (query.next()) {
        // Column 1 of table_info is the name, column 2 the declared type.
        fields << query.value(1).toString();
        allText = allText && query.value(2).toString().compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0;
    }
    // Names must match in number and order.
    if (marked && allText && fields == GoNgRecordFormat::FieldNames)
        return true;
    *cause = tr("it is not a record table of this program, so it was left untouched");
    return false;
}

// Gives "\"Setting\", \"Real\", \"Max\", \"Min\", \"Pass\"".
QString quotedFields()
{
    QStringList quoted;
    for (const QString& field : GoNgRecordFormat::FieldNames)
        quoted << QLatin1Char('"') + field + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

} // namespace

// An empty verdict wins over everything: {Pass, NoPass} gives NoPass, {Pass, ""} gives Incomplete,
// and an empty list gives Pass.
QString GoNgStore::outcomeOf(const QStringList& verdicts)
{
    bool allPass = true;
    for (const QString& verdict : verdicts) {
        if (verdict.isEmpty())
            return QStringLiteral("Incomplete");
        allPass = allPass && verdict == QLatin1String("Pass");
    }
    return allPass ? QStringLiteral("Pass") : QStringLiteral("NoPass");
}

QString GoNgStore::isoTime(const QDateTime& time)
{
    // Seconds only, with the local offset spelled out: 3600 s gives "+01:00".
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral("%1%2:%3").arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

GoNgStore::Result GoNgStore::StoreGoNGResults(const QString& baseDir, const QString& recorderName, const QList<Row>& rows,
                                              const std::optional<RunData>& run)
{
    Result result;
    result.problem = RecordFolder::recorderNameProblem(recorderName);
    if (!result.ok()) {
        result.problem = tr("The GO/NG results were not recorded: %1").arg(result.problem);
        return result;
    }
    const QString folder = RecordFolder::ensure(baseDir, &result.problem);
    if (folder.isEmpty()) {
        result.problem = tr("The GO/NG results were not recorded: %1").arg(result.problem);
        return result;
    }
    result.path = RecordFolder::tablePath(folder, recorderName);
    const QFileInfo info(result.path);
    // A dangling link counts as present, so it is left to replaceRows, whose open fails rather
    // than creating a file.
    if (!info.exists() && !info.isSymLink()) {
        const Result created = CreateGoNGTable(result.path);
        if (!created.ok())
            return created;
    }
    // An existing table has its rows replaced, not added to.
    return replaceRows(result.path, rows, run);
}

GoNgStore::Result GoNgStore::CreateGoNGTable(const QString& path)
{
    Result result{path, {}};
    QString cause;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        result.problem = notRecorded(path, tr("a file of that name is already there"));
        return result;
    }
    // The table is built under a temporary name and then given its own, so a failure
    // half-way never leaves a broken file that would block the name afterwards.
    QString tempPath;
    {
        // The temporary sits in the target folder, so the rename stays within one file system.
        QTemporaryFile temp(QDir(info.absolutePath()).filePath(QStringLiteral(".kelvane-XXXXXX.tmp")));
        // Kept after QTemporaryFile closes so SQLite can open it; the guard below removes it on
        // failure.
        temp.setAutoRemove(false);
        if (!temp.open()) {
            result.problem = notRecorded(path, temp.errorString());
            return result;
        }
        tempPath = temp.fileName();
    }
    auto removeTemp = qScopeGuard([&] { QFile::remove(tempPath); });
    {
        Connection connection(tempPath, false);
        if (!connection.isOpen()) {
            result.problem = notRecorded(path, causeOf(connection.openError()));
            return result;
        }
        QSqlQuery query(connection.db());
        // The mark and the table are set in one transaction, so the file never has one without the
        // other.
        if (!exec(query, QStringLiteral("BEGIN IMMEDIATE"), &cause)
            || !exec(query, QStringLiteral("PRAGMA application_id = %1").arg(GoNgRecordFormat::ApplicationId), &cause)
            || !exec(query, GoNgRecordFormat::CreateStatement, &cause) || !exec(query, QStringLiteral("COMMIT"), &cause)) {
            result.problem = notRecorded(path, cause);
            return result;
        }
    }
    // A temporary file starts as 0600; the record is the user's file like any other.
    applyUserFileMode(tempPath);
    // QFile::rename never replaces an existing file.
    QFile temp(tempPath);
    // Fails when the name was taken meanwhile; the message then says so.
    if (!temp.rename(path)) {
        result.problem = notRecorded(path, QFileInfo::exists(path) ? tr("a file of that name is already there") : temp.errorString());
        return result;
    }
    removeTemp.dismiss();
    return result;
}

GoNgStore::Result GoNgStore::replaceRows(const QString& path, const QList<Row>& rows, const std::optional<RunData>& run)
{
    Result result{path, {}};
    QString cause;
    Connection connection(path, false);
    if (!connection.isOpen()) {
        result.problem = notRecorded(path, causeOf(connection.openError()));
        return result;
    }
    QSqlQuery query(connection.db());
    // The write lock is taken before the file is judged, so nothing changes it in between.
    if (!exec(query, QStringLiteral("BEGIN IMMEDIATE"), &cause)) {
        result.problem = notRecorded(path, cause);
        return result;
    }
    // Rolls back on every early return after BEGIN IMMEDIATE.
    auto rollBack = qScopeGuard([&] { QSqlQuery(connection.db()).exec(QStringLiteral("ROLLBACK")); });
    if (!isOurs(connection.db(), &cause)
        || !exec(query, QStringLiteral("DELETE FROM \"%1\"").arg(GoNgRecordFormat::TableName), &cause)) {
        result.problem = notRecorded(path, cause);
        return result;
    }
    // Rows go in many to a statement: a statement per row costs most of the time in Qt SQL.
    const int fieldCount = int(GoNgRecordFormat::FieldNames.size());
    // Gives "(?,?,?,?,?)".
    const QString rowPlaceholders = QLatin1Char('(') + QStringList(fieldCount, QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
    auto insertStatement = [&](qsizetype count) {
        return QStringLiteral("INSERT INTO \"%1\" (%2) VALUES %3")
            .arg(GoNgRecordFormat::TableName, quotedFields(), QStringList(count, rowPlaceholders).join(QLatin1Char(',')));
    };
    QSqlQuery insert(connection.db());
    qsizetype prepared = 0;
    for (qsizetype first = 0; first < rows.size(); first += RowsPerInsert) {
        const qsizetype count = qMin<qsizetype>(RowsPerInsert, rows.size() - first);
        // Prepared again only when the chunk size changes: 250 rows run as 100 and 100 on one
        // statement, then 50 on a new one.
        if (count != prepared && !insert.prepare(insertStatement(count))) {
            result.problem = notRecorded(path, causeOf(insert.lastError()));
            return result;
        }
        prepared = count;
        for (qsizetype i = 0; i < count; ++i)
            for (int f = 0; f < fieldCount; ++f)
                insert.bindValue(int(i * fieldCount + f), fieldText(rows[first + i].value(f)));
        if (!insert.exec()) {
            result.problem = notRecorded(path, causeOf(insert.lastError()));
            return result;
        }
    }
    // Releases the statement before COMMIT.
    insert.finish();
    if (run) {
        QSqlQuery runRow(connection.db());
        // The run table is made when the file lacks it, then emptied, so it keeps one row.
        if (!exec(query, GoNgRecordFormat::RunCreateStatement, &cause)
            || !exec(query, QStringLiteral("DELETE FROM \"%1\"").arg(GoNgRecordFormat::RunTableName), &cause)
            || !runRow.prepare(QStringLiteral("INSERT INTO \"%1\" (Started, Ended, Port, Instrument, Rows, Outcome) "
                                              "VALUES (?, ?, ?, ?, ?, ?)").arg(GoNgRecordFormat::RunTableName))) {
            // An empty cause means the prepare failed, whose error sits on runRow.
            result.problem = notRecorded(path, cause.isEmpty() ? causeOf(runRow.lastError()) : cause);
            return result;
        }
        for (const QVariant& value : {QVariant(isoTime(run->started)), QVariant(isoTime(run->ended)), QVariant(run->port),
                 QVariant(run->instrument), QVariant(run->rows), QVariant(run->outcome)})
            runRow.addBindValue(value);
        if (!runRow.exec()) {
            result.problem = notRecorded(path, causeOf(runRow.lastError()));
            return result;
        }
        runRow.finish();
    }
    if (!exec(query, QStringLiteral("COMMIT"), &cause)) {
        result.problem = notRecorded(path, cause);
        return result;
    }
    rollBack.dismiss();
    return result;
}

bool GoNgStore::isRecordTable(const QString& path, QString* problem)
{
    QString cause;
    Connection connection(path, true);
    if (!connection.isOpen())
        cause = causeOf(connection.openError());
    else if (isOurs(connection.db(), &cause))
        return true;
    if (problem)
        *problem = tr("%1: %2.").arg(QDir::toNativeSeparators(path), cause);
    return false;
}

// An empty table gives an empty list and leaves problem untouched; problem is set only on failure.
QList<GoNgStore::Row> GoNgStore::readRows(const QString& path, QString* problem)
{
    QList<Row> rows;
    QString cause;
    Connection connection(path, true);
    if (!connection.isOpen()) {
        cause = causeOf(connection.openError());
    } else if (isOurs(connection.db(), &cause)) {
        QSqlQuery query(connection.db());
        query.setForwardOnly(true);
        // rowid order returns rows in the order replaceRows inserted them.
        if (exec(query, QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid").arg(quotedFields(), GoNgRecordFormat::TableName), &cause)) {
            while (query.next()) {
                Row row;
                for (int i = 0; i < GoNgRecordFormat::FieldNames.size(); ++i)
                    row << query.value(i).toString();
                rows << row;
            }
            return rows;
        }
    }
    if (problem)
        *problem = tr("%1: %2.").arg(QDir::toNativeSeparators(path), cause);
    return rows;
}

// Gives nullopt when the file cannot be opened, has no run table or no row; it does not check the
// file's mark.
std::optional<GoNgStore::StoredRun> GoNgStore::readRun(const QString& path)
{
    Connection connection(path, true);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT Started, Ended, Port, Instrument, Rows, Outcome FROM \"%1\"")
                        .arg(GoNgRecordFormat::RunTableName))
        || !query.next())
        return std::nullopt;
    // StoredRun takes Outcome (column 5) before Rows (column 4).
    StoredRun run{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
        query.value(3).toString(), query.value(5).toString(), query.value(4).toLongLong()};
    query.finish();
    return run;
}

QString GoNgStore::fieldText(const QString& text)
{
    // Cheap case first: a text of at most FieldSize UTF-16 units has at most that many code points.
    if (text.size() <= GoNgRecordFormat::FieldSize)
        return text;
    // Cuts only at grapheme boundaries, keeping at most FieldSize code points: 25 ASCII letters
    // keep the first 20.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    int codePoints = 0;
    qsizetype last = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        for (qsizetype i = last; i < next; ++i)
            if (!text.at(i).isLowSurrogate())
                ++codePoints;
        if (codePoints > GoNgRecordFormat::FieldSize)
            break;
        cut = next;
        last = next;
    }
    // The first grapheme alone exceeds FieldSize code points: cut after 20 code points, keeping
    // surrogate pairs whole.
    if (cut == 0) {
        // One "character" of more than FieldSize code points: cut between code points.
        int count = 0;
        while (cut < text.size() && count < GoNgRecordFormat::FieldSize) {
            cut += text.at(cut).isHighSurrogate() && cut + 1 < text.size() ? 2 : 1;
            ++count;
        }
    }
    return text.left(cut);
}
