#pragma once
#include "store/CentralRun.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct pg_conn;

// The central records server: a PostgreSQL database reached with libpq, holding every
// station's runs in kelvane_runs and kelvane_records. An object is one try: its first
// call connects and the connection ends with the object (or at the first failure), so a
// corrected password file or server counts at the next try. Every call blocks and
// belongs on a worker thread. The connection string is never shown:
// messages name the server as host:port/dbname and give libpq's own reason.
class CentralServer {
public:
    explicit CentralServer(const QString& connectionString);
    ~CentralServer();
    CentralServer(const CentralServer&) = delete;
    CentralServer& operator=(const CentralServer&) = delete;

    // host:port/dbname as the string names them (libpq's defaults where it does not).
    QString label() const { return m_label; }
    // Why the string cannot be used (it cannot be read, or it holds a password);
    // empty when it can. Never quotes the string.
    QString unusable() const { return m_unusable; }

    // Sends one run in one transaction: its run row and all its records, or nothing.
    // A run already there is no error and is left as it is. False with reason (libpq's
    // words) when the server did not take it.
    bool push(const CentralRun& run, QString* reason);

    struct RunEntry {
        QString runId, tableName, station, port, instrument, outcome;
        QDateTime startedAt, endedAt;
    };
    // The latest runs, newest first.
    QList<RunEntry> latestRuns(int count, QString* reason);
    // One run's records in row order: Setting, Real, Max, Min, Pass.
    QList<QStringList> records(const QString& runId, QString* reason);

    // The two tables as made when missing.
    static const char* const RunsTable;
    static const char* const RecordsTable;

private:
    // The connection of this try, made (and the tables checked) on first use.
    pg_conn* connection(QString* reason);
    void disconnect();

    struct Closer {
        void operator()(pg_conn* c) const;
    };
    std::unique_ptr<pg_conn, Closer> m_connection;
    bool m_tablesChecked = false;
    QString m_connectionString;
    QString m_label;
    QString m_unusable;
};
