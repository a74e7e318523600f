#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One GO/NG run as the central records server takes it: its identity (made once, when
// the run is recorded), where and when it was made, and its rows as the local record
// holds them. The spool keeps it as a small JSON file until the server confirms it.
struct CentralRun {
    QString runId;     // a UUID, lower case, without braces
    QString tableName; // the recorder name without ".db"
    QString station;
    QString port;
    QString instrument;
    QString startedAt; // ISO 8601 with the UTC offset
    QString endedAt;
    QString outcome;
    QList<QStringList> rows; // Setting, Real, Max, Min, Pass

    // The table name of a recorder name: "GoNG" stays, "Line3.DB" gives "Line3".
    static QString tableNameOf(const QString& recorderName);
    static QString newRunId();

    QByteArray toJson() const;
    static std::optional<CentralRun> fromJson(const QByteArray& json);
};
