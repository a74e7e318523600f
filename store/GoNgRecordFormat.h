#pragma once
#include <QString>
#include <QStringList>

// A GO/NG record table on disk: one SQLite database file per recorder name in the
// record folder, holding one table of five text fields. Both the store (written at
// the end of a GO/NG run) and the table window (list, show, report, export) use these.
namespace GoNgRecordFormat {
inline const QString TableName = QStringLiteral("GoNG");
inline const QStringList FieldNames = {QStringLiteral("Setting"), QStringLiteral("Real"), QStringLiteral("Max"),
                                       QStringLiteral("Min"), QStringLiteral("Pass")};
constexpr int FieldSize = 20; // characters per field
// SQLite's application_id marks a file as one of ours, so a foreign database is never overwritten.
constexpr int ApplicationId = 0x4B4C564E; // "KLVN"
inline const QString CreateStatement = QStringLiteral(
    "CREATE TABLE GoNG (Setting TEXT, Real TEXT, Max TEXT, Min TEXT, Pass TEXT)");
// Beside the records, one row saying when, where and on what the run was made. Six
// fields, so the record table stays the file's only five-field table.
inline const QString RunTableName = QStringLiteral("GoNGRun");
inline const QString RunCreateStatement = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS GoNGRun (Started TEXT, Ended TEXT, Port TEXT, Instrument TEXT, Rows INTEGER, Outcome TEXT)");
}
