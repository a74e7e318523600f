/*
 * Reads and writes the central PostgreSQL records database through libpq for one CentralServer
 * object. The constructor parses the connection string without connecting, builds the
 * host:port/dbname label, and marks the string unusable when it cannot be parsed or holds a
 * password; connection() then refuses before dialling. connection() opens lazily and caches the
 * link. push() checks or creates the two tables once per connection, then writes the run row and
 * its records in one transaction, and any failure drops the connection through disconnect().
 * latestRuns() and records() read back through the same helpers, which wrap results in owning
 * handles and turn failures into a plain reason string.
 */
#include "store/CentralServer.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>

#include <libpq-fe.h>

#include <memory>

namespace {

// A free function has no class tr() of its own, so texts are looked up under the "CentralServer"
// context.
QString tr(const char* text) { return QCoreApplication::translate("CentralServer", text); }

// Made once per database, under a transaction-scoped lock, so two stations that reach an
// empty database at the same moment do not both create them.
constexpr qint64 CreationLock = 0x4B4C564E43524543; // "KLVNCREC"
// Each chunk binds the run id once plus six values a row: 500 rows give 1 + 500 × 6 = 3001
// parameters.
constexpr int RowsPerInsert = 500;                  // about 3000 parameters, well below the limit

// Lets unique_ptr call PQclear, so every result is freed on every return path, including the early
// returns on failure.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's reason without its framing: 'connection to server at "h", port 5432 failed:
// FATAL:  password authentication failed for user "kv"' gives the words after FATAL.
QString plainReason(const char* message)
{
    QString text = QString::fromUtf8(message).trimmed();
    // Only the first line is kept, so any further lines of the message are dropped.
    text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    // Compiled once; the lazy .*? stops at the first " failed: ", so the host text inside the
    // quotes is removed along with the framing.
    static const QRegularExpression framing(QStringLiteral("^connection to server .*? failed: "));
    text.remove(framing);
    static const QRegularExpression severity(QStringLiteral("^(FATAL|ERROR|PANIC):\\s+"));
    text.remove(severity);
    // A caller never shows an empty reason.
    return text.isEmpty() ? tr("no reason given") : text;
}

// Prefers the server's primary diagnostic, which carries no framing; with no result, or a result
// without that field, it falls back to the connection's message cleaned by plainReason.
QString resultReason(const PGresult* result, PGconn* connection)
{
    if (result) {
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            return QString::fromUtf8(primary);
    }
    return plainReason(PQerrorMessage(connection));
}

// The server's notices (and the last words of an ended connection) would go to
// standard error; what matters comes back as the reason of the call that failed.
void ignoreNotice(void*, const char*) {}

// For statements that return no rows; true only on PGRES_COMMAND_OK, and a null result counts as
// failure.
bool command(PGconn* connection, const char* statement, QString* reason)
{
    Result result(PQexec(connection, statement));
    if (result && PQresultStatus(result.get()) == PGRES_COMMAND_OK)
        return true;
    *reason = resultReason(result.get(), connection);
    return false;
}

// Parameters go as text: a null QByteArray becomes SQL NULL, an empty non-null one an empty
// string. Returns a null Result with reason set when the status is not the expected one; inserts
// pass PGRES_COMMAND_OK.
Result query(PGconn* connection, const char* statement, const QList<QByteArray>& parameters, QString* reason,
    ExecStatusType expected = PGRES_TUPLES_OK)
{
    std::vector<const char*> values;
    values.reserve(size_t(parameters.size()));
    for (const QByteArray& p : parameters)
        values.push_back(p.isNull() ? nullptr : p.constData());
    Result result(PQexecParams(connection, statement, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (result && PQresultStatus(result.get()) == expected)
        return result;
    *reason = resultReason(result.get(), connection);
    return nullptr;
}

// A null QString becomes an empty non-null array, so such fields are stored as '' rather than
// NULL; push() passes a null array for timestamps to get NULL.
QByteArray utf8(const QString& text) { return text.isNull() ? QByteArray("") : text.toUtf8(); }

// False only when the query itself failed; *there is true only when both tables exist ("t" is
// PostgreSQL's text for true).
bool tablesThere(PGconn* connection, bool* there, QString* reason)
{
    Result result = query(connection,
        "select to_regclass('kelvane_runs') is not null and to_regclass('kelvane_records') is not null", {}, reason);
    if (!result)
        return false;
    *there = QByteArray(PQgetvalue(result.get(), 0, 0)) == "t";
    return true;
}

// Makes the tables that are missing; tables already there are used as they are.
bool ensureTables(PGconn* connection, QString* reason)
{
    bool there = false;
    if (!tablesThere(connection, &there, reason))
        return false;
    // Fast path: when both tables exist, no transaction or lock is taken.
    if (there)
        return true;
    if (!command(connection, "begin", reason))
        return false;
    // Issues a rollback on every early return after begin; the temporary Result frees the reply at
    // once.
    auto rollBack = qScopeGuard([&] { Result(PQexec(connection, "rollback")); });
    const QByteArray lock = QByteArray::number(CreationLock);
    // The lock lasts until commit or rollback; a second station blocks here and then finds the
    // tables made.
    if (!query(connection, "select pg_advisory_xact_lock($1::bigint)", {lock}, reason))
        return false;
    // Each table is looked at again under the lock, as another station may have made it since
    // tablesThere.
    Result runs = query(connection, "select to_regclass('kelvane_runs') is not null", {}, reason);
    if (!runs)
        return false;
    if (QByteArray(PQgetvalue(runs.get(), 0, 0)) != "t" && !command(connection, CentralServer::RunsTable, reason))
        return false;
    Result records = query(connection, "select to_regclass('kelvane_records') is not null", {}, reason);
    if (!records)
        return false;
    // Made after kelvane_runs, which its foreign key references.
    if (QByteArray(PQgetvalue(records.get(), 0, 0)) != "t" && !command(connection, CentralServer::RecordsTable, reason))
        return false;
    if (!command(connection, "commit", reason))
        return false;
    // After a successful commit there is nothing to roll back.
    rollBack.dismiss();
    return true;
}

} // namespace

const char* const CentralServer::RunsTable =
    "create table kelvane_runs(run_id uuid primary key, table_name text, station text, port text,"
    " instrument text, started_at timestamptz, ended_at timestamptz, outcome text)";
const char* const CentralServer::RecordsTable =
    "create table kelvane_records(run_id uuid references kelvane_runs, row_no integer, setting text,"
    " \"real\" text, \"max\" text, \"min\" text, pass text, primary key(run_id, row_no))";

// Defined here so the header needs only the forward declaration of pg_conn.
void CentralServer::Closer::operator()(pg_conn* c) const { PQfinish(c); }

CentralServer::~CentralServer() = default;

// Also clears m_tablesChecked, so a new connection checks the tables again.
void CentralServer::disconnect()
{
    m_connection.reset();
    m_tablesChecked = false;
}

PGconn* CentralServer::connection(QString* reason)
{
    // A string judged unusable at construction is never used to connect; the same reason comes
    // back each call.
    if (!m_unusable.isEmpty()) {
        *reason = m_unusable;
        return nullptr;
    }
    if (m_connection)
        return m_connection.get();
    // The string's own connect_timeout wins: the expanded string comes after the default.
    const QByteArray conninfo = m_connectionString.toUtf8();
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "kelvane", conninfo.constData(), nullptr};
    // The final 1 makes libpq expand the dbname value as a whole connection string, so host, user
    // and the rest come from m_connectionString.
    m_connection.reset(PQconnectdbParams(keywords, values, 1));
    if (!m_connection || PQstatus(m_connection.get()) != CONNECTION_OK) {
        *reason = m_connection ? plainReason(PQerrorMessage(m_connection.get())) : tr("out of memory");
        // A failed attempt still returns a PGconn, which disconnect() frees.
        disconnect();
        return nullptr;
    }
    // From here on the server's notices are dropped instead of printed.
    PQsetNoticeProcessor(m_connection.get(), ignoreNotice, nullptr);
    return m_connection.get();
}

CentralServer::CentralServer(const QString& connectionString)
    : m_connectionString(connectionString)
{
    char* error = nullptr;
    // The temporary QByteArray lives to the end of the full expression, which covers the parse.
    PQconninfoOption* options = PQconninfoParse(connectionString.toUtf8().constData(), &error);
    if (!options) {
        // libpq's words name the syntax fault; they do not repeat a password.
        m_unusable = tr("the Server= setting of [Records] cannot be read: %1")
                         .arg(error ? QString::fromUtf8(error).trimmed() : tr("out of memory"));
        PQfreemem(error);
        m_label = tr("(unreadable setting)");
        return;
    }
    QString host, hostaddr, port, dbname, user;
    bool password = false;
    // The array ends at an entry with a null keyword; a null val means the string did not set that
    // option.
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString key = QString::fromLatin1(o->keyword), value = QString::fromUtf8(o->val);
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("hostaddr"))
            hostaddr = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("dbname"))
            dbname = value;
        else if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("password"))
            password = true;
    }
    PQconninfoFree(options);
    // Example: "dbname=kv user=ops" gives "localhost:5432/kv"; "user=ops" alone gives
    // "localhost:5432/ops", as libpq's database defaults to the user name.
    if (host.isEmpty())
        host = hostaddr.isEmpty() ? QStringLiteral("localhost") : hostaddr;
    if (port.isEmpty())
        port = QStringLiteral("5432"); // libpq's default
    if (dbname.isEmpty())
        dbname = user;
    m_label = host + QLatin1Char(':') + port + QLatin1Char('/') + dbname;
    // Only the presence of a password is recorded; its value is never copied.
    if (password)
        m_unusable = tr("the Server= setting of [Records] holds a password, so it is not used: the password belongs "
                        "in the password file (PGPASSFILE, else ~/.pgpass) or in PGPASSWORD");
}

bool CentralServer::push(const CentralRun& run, QString* reason)
{
    PGconn* c = connection(reason);
    if (!c)
        return false;
    // Whatever fails ends this try's connection: the next try starts afresh.
    auto dropConnection = qScopeGuard([&] { disconnect(); });
    // The tables are checked once per connection, so later pushes on the same connection skip the
    // look-up.
    if (!m_tablesChecked && !ensureTables(c, reason))
        return false;
    m_tablesChecked = true;
    if (!command(c, "begin", reason))
        return false;
    auto rollBack = qScopeGuard([&] { Result(PQexec(c, "rollback")); });
    // A run the server has already (its answer lost after the commit) is no error, and
    // its records are not sent again.
    Result inserted = query(c,
        "insert into kelvane_runs(run_id, table_name, station, port, instrument, started_at, ended_at, outcome)"
        " values($1, $2, $3, $4, $5, $6, $7, $8) on conflict (run_id) do nothing",
        {utf8(run.runId), utf8(run.tableName), utf8(run.station), utf8(run.port), utf8(run.instrument),
            run.startedAt.isEmpty() ? QByteArray() : run.startedAt.toUtf8(),
            run.endedAt.isEmpty() ? QByteArray() : run.endedAt.toUtf8(), utf8(run.outcome)},
        reason, PGRES_COMMAND_OK);
    if (!inserted)
        return false;
    // PQcmdTuples gives "1" when the run row went in and "0" when the conflict skipped it; records
    // are sent only in the first case.
    if (QByteArray(PQcmdTuples(inserted.get())) == "1") {
        // Example: 1200 rows go as chunks of 500, 500 and 200 rows, each one statement.
        for (qsizetype first = 0; first < run.rows.size(); first += RowsPerInsert) {
            const qsizetype count = qMin<qsizetype>(RowsPerInsert, run.rows.size() - first);
            QByteArray statement = "insert into kelvane_records(run_id, row_no, setting, \"real\", \"max\", \"min\", pass) values ";
            QList<QByteArray> parameters{utf8(run.runId)};
            for (qsizetype i = 0; i < count; ++i) {
                // $1 is the run; each row takes the next six numbers.
                const int next = int(parameters.size()) + 1;
                statement += (i ? ",($1" : "($1");
                for (int f = 0; f < 6; ++f)
                    statement += ",$" + QByteArray::number(next + f);
                statement += ")";
                // row_no counts across chunks from 1, so the first row of the second chunk is 501.
                parameters << QByteArray::number(first + i + 1);
                for (int f = 0; f < 5; ++f)
                    parameters << utf8(run.rows[first + i].value(f));
            }
            if (!query(c, statement.constData(), parameters, reason, PGRES_COMMAND_OK))
                return false;
        }
    }
    rollBack.dismiss();
    if (!command(c, "commit", reason))
        return false;
    // Only a confirmed commit keeps the connection for further calls on this object.
    dropConnection.dismiss();
    return true;
}

QList<CentralServer::RunEntry> CentralServer::latestRuns(int count, QString* reason)
{
    QList<RunEntry> runs;
    PGconn* c = connection(reason);
    if (!c)
        return runs;
    bool there = false;
    // Missing tables give an empty list with reason left as it was: no runs yet is not an error.
    if (!tablesThere(c, &there, reason) || !there)
        return runs;
    Result result = query(c,
        "select run_id, table_name, station, port, instrument, outcome,"
        " (extract(epoch from started_at) * 1000)::bigint, (extract(epoch from ended_at) * 1000)::bigint"
        " from kelvane_runs order by started_at desc nulls last, run_id limit $1",
        {QByteArray::number(count)}, reason);
    if (!result)
        return runs;
    auto text = [&](int r, int c) { return QString::fromUtf8(PQgetvalue(result.get(), r, c)); };
    auto time = [&](int r, int c) {
        // A NULL time gives an invalid QDateTime.
        return PQgetisnull(result.get(), r, c) ? QDateTime()
                                                : QDateTime::fromMSecsSinceEpoch(QByteArray(PQgetvalue(result.get(), r, c)).toLongLong());
    };
    for (int r = 0; r < PQntuples(result.get()); ++r)
        runs << RunEntry{text(r, 0), text(r, 1), text(r, 2), text(r, 3), text(r, 4), text(r, 5), time(r, 6), time(r, 7)};
    return runs;
}

// An unknown run gives an empty list with no reason; missing tables make the query fail and set
// reason.
QList<QStringList> CentralServer::records(const QString& runId, QString* reason)
{
    QList<QStringList> rows;
    PGconn* c = connection(reason);
    if (!c)
        return rows;
    Result result = query(c,
        "select setting, \"real\", \"max\", \"min\", pass from kelvane_records where run_id = $1 order by row_no",
        {utf8(runId)}, reason);
    if (!result)
        return rows;
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        QStringList row;
        for (int c = 0; c < 5; ++c)
            row << QString::fromUtf8(PQgetvalue(result.get(), r, c));
        rows << row;
    }
    return rows;
}
