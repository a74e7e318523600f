#pragma once
#include <QDateTime>
#include <QList>
#include <optional>
#include <QString>
#include <QStringList>

// The GO/NG record store: one SQLite file per recorder name in the record folder,
// holding the table of GoNgRecordFormat. A store either replaces all the rows of a
// table or, when anything fails, leaves the file exactly as it was; a file that is not
// a record table of this program is never written.
class GoNgStore {
public:
    // One record: the texts of "Setting", "Real", "Max", "Min", "Pass" in that order.
    using Row = QStringList;

    // The run a store records: when (local time), on which port (as the settings name it),
    // on what (the identification reply as received), how many steps, and its outcome:
    // "Pass" (all measured and passed), "NoPass" (all measured, some failed) or "Incomplete".
    struct RunData {
        QDateTime started;
        QDateTime ended;
        QString port;
        QString instrument;
        int rows = 0;
        QString outcome;
    };
    // The outcome of a run from its rows' verdicts, an empty verdict meaning "not measured".
    static QString outcomeOf(const QStringList& verdicts);
    // ISO 8601 local time with its UTC offset: 2026-12-13T14:05:09+01:00.
    static QString isoTime(const QDateTime& time);

    struct Result {
        QString path;    // the table file, once known
        QString problem; // one message naming the file and the cause; empty on success
        bool ok() const { return problem.isEmpty(); }
    };

    // The whole store of a finished run: checks the recorder name, finds or makes the
    // record folder in baseDir, then creates the table when no file is there and
    // replaces its rows with rows.
    static Result StoreGoNGResults(const QString& baseDir, const QString& recorderName, const QList<Row>& rows,
                                   const std::optional<RunData>& run = std::nullopt);

    // Creates an empty record table at path. Refuses when anything is already there, and
    // leaves nothing behind when it fails.
    static Result CreateGoNGTable(const QString& path);

    // Empties the record table at path and appends rows, and replaces the run row with
    // run when given, in one transaction.
    static Result replaceRows(const QString& path, const QList<Row>& rows, const std::optional<RunData>& run = std::nullopt);

    // Whether path holds a record table of this program (marked by its application id,
    // with the table and fields of the format); problem says why not.
    static bool isRecordTable(const QString& path, QString* problem = nullptr);

    // The rows of the record table at path, in stored order; problem says why none.
    static QList<Row> readRows(const QString& path, QString* problem = nullptr);

    // The run row of the record table at path, texts as stored; nothing when the file
    // has no run table (recorded by an earlier version) or cannot be read.
    struct StoredRun {
        QString started, ended, port, instrument, outcome;
        qint64 rows = 0;
    };
    static std::optional<StoredRun> readRun(const QString& path);

    // A text as a field holds it: at most FieldSize characters (code points), cut where
    // a character ends so an accent never loses its letter.
    static QString fieldText(const QString& text);
};
