/*
 * Test helpers that write and read GoNG record tables in SQLite files. RecordFile opens each file
 * under a fresh UUID connection name, so several files can be open at once without clashing. Its
 * destructor closes and removes that connection. create() stamps the application id, makes the
 * table with the store's own statement and inserts the rows in one transaction. rows() reads them
 * back as strings in rowid order. sampleRecords builds rows that mix Pass, differently cased
 * NoPass and empty judgements.
 */
#pragma once
// Record tables for tests, written the way the record store writes them.
#include "store/GoNgRecordFormat.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <stdexcept>

// Reads or writes one table file through a connection of its own, removed afterwards.
class RecordFile {
public:
    explicit RecordFile(const QString& path)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("cannot open test table");
    }
    ~RecordFile()
    {
        // The handle from database() is a temporary destroyed at the end of this statement, so no
        // copy is left when removeDatabase runs.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlQuery query() const { return QSqlQuery(QSqlDatabase::database(m_name, false)); }

    void create(const QList<QStringList>& rows) const
    {
        QSqlQuery q = query();
        q.exec(QStringLiteral("PRAGMA application_id = %1").arg(GoNgRecordFormat::ApplicationId));
        q.exec(GoNgRecordFormat::CreateStatement);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO GoNG (Setting, Real, Max, Min, Pass) VALUES (?, ?, ?, ?, ?)"));
        for (const QStringList& row : rows) {
            // A row shorter than five columns binds a default QString for each missing column
            // instead of failing.
            for (int i = 0; i < 5; ++i)
                q.bindValue(i, row.value(i));
            q.exec();
        }
        // The commit runs on a new query because q holds the prepared insert; it ends the
        // transaction opened by BEGIN on the same connection.
        QSqlQuery(QSqlDatabase::database(m_name, false)).exec(QStringLiteral("COMMIT"));
    }
    QList<QStringList> rows() const
    {
        QList<QStringList> out;
        QSqlQuery q = query();
        q.exec(QStringLiteral("SELECT Setting, Real, Max, Min, Pass FROM GoNG ORDER BY rowid"));
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 5; ++i)
                row << q.value(i).toString();
            out << row;
        }
        return out;
    }

private:
    QString m_name;
};

inline void writeRecordTable(const QString& path, const QList<QStringList>& rows)
{
    RecordFile(path).create(rows);
}

// n records "S001".. with every third judged NoPass in a different letter case.
inline QList<QStringList> sampleRecords(int n)
{
    static const QStringList noPass = {QStringLiteral("NoPass"), QStringLiteral("nopass"), QStringLiteral("NOPASS")};
    QList<QStringList> rows;
    for (int i = 1; i <= n; ++i) {
        // NoPass takes priority over the rule of seven. i=3 gives "nopass", i=6 "NOPASS", i=9
        // "NoPass", and i=21 "nopass", while i=7 and i=14 get an empty judgement.
        const QString pass = i % 3 == 0 ? noPass[(i / 3) % 3] : (i % 7 == 0 ? QString() : QStringLiteral("Pass"));
        // Settings are zero-padded to three digits, so i=5 gives S005 with Real 5.250.
        rows << QStringList{QStringLiteral("S%1").arg(i, 3, 10, QChar(u'0')), QStringLiteral("%1.250").arg(i),
                            QStringLiteral("9.000"), QStringLiteral("0.500"), pass};
    }
    return rows;
}
