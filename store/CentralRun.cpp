/*
 * Converts a central run to and from the compact JSON the spool keeps, and provides the helpers
 * for table names and run IDs. toJson and fromJson use the same key names, so a written run reads
 * back with the same fields. fromJson rejects text that does not parse, a document that is not an
 * object, and a run_id that is not a UUID. Missing fields become empty strings.
 */
#include "store/CentralRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

QString CentralRun::tableNameOf(const QString& recorderName)
{
    // The test ignores case, so "Line3.DB" loses its last three characters and gives "Line3".
    if (recorderName.endsWith(QLatin1String(".db"), Qt::CaseInsensitive))
        return recorderName.chopped(3);
    return recorderName;
}

QString CentralRun::newRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QByteArray CentralRun::toJson() const
{
    QJsonArray records;
    // Each row becomes an array of strings, in the row's order.
    for (const QStringList& row : rows)
        records.append(QJsonArray::fromStringList(row));
    const QJsonObject object{{QStringLiteral("run_id"), runId}, {QStringLiteral("table_name"), tableName},
        {QStringLiteral("station"), station}, {QStringLiteral("port"), port}, {QStringLiteral("instrument"), instrument},
        {QStringLiteral("started_at"), startedAt}, {QStringLiteral("ended_at"), endedAt},
        {QStringLiteral("outcome"), outcome}, {QStringLiteral("records"), records}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CentralRun> CentralRun::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    CentralRun run;
    run.runId = o.value(QStringLiteral("run_id")).toString();
    // A missing or malformed run_id gives a null UUID, and the whole run is refused.
    if (QUuid::fromString(run.runId).isNull())
        return std::nullopt;
    run.tableName = o.value(QStringLiteral("table_name")).toString();
    run.station = o.value(QStringLiteral("station")).toString();
    run.port = o.value(QStringLiteral("port")).toString();
    run.instrument = o.value(QStringLiteral("instrument")).toString();
    run.startedAt = o.value(QStringLiteral("started_at")).toString();
    run.endedAt = o.value(QStringLiteral("ended_at")).toString();
    run.outcome = o.value(QStringLiteral("outcome")).toString();
    // A records value that is not an array gives no rows, and a cell that is not a string becomes
    // an empty string.
    for (const QJsonValue& row : o.value(QStringLiteral("records")).toArray()) {
        QStringList texts;
        for (const QJsonValue& text : row.toArray())
            texts << text.toString();
        run.rows << texts;
    }
    return run;
}
