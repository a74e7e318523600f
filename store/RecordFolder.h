#pragma once
#include <QString>
#include <QStringList>

// The record folder "Db" in a base folder (the program's folder, or wherever the
// records go when that is read-only) and the names of the record table files in it.
// Names are matched without regard to letter case, so "Db", "db" and "DB" are one
// folder and "GoNG.db" and "gong.DB" one table, as users of the tables expect.
namespace RecordFolder {

inline const QString FolderName = QStringLiteral("Db");

// The record folder of baseDir: an existing folder named "Db" in any letter case
// (the exact spelling first), else baseDir/Db, which need not exist yet.
QString path(const QString& baseDir);

// path(), making the folder (one level, no parents) when it is missing. On failure
// returns an empty text and sets problem to a message naming the folder and the cause.
QString ensure(const QString& baseDir, QString* problem = nullptr);

// Why a recorder name cannot name a table file (empty, a path separator, "." or "..",
// control characters, too long), as a sentence for the user; empty when it can.
QString recorderNameProblem(const QString& recorderName);

// The naming rule: the recorder name as typed when ".DB" is anywhere in it (letter
// case ignored), else the name followed by ".db". GoNG -> GoNG.db, Line3.DB -> Line3.DB,
// my.dbx -> my.dbx.
QString tableFileName(const QString& recorderName);

// The table file of recorderName in folder: an existing file whose name matches the
// naming rule in any letter case (the exact spelling first), else folder/tableFileName.
QString tablePath(const QString& folder, const QString& recorderName);

// The entry of folder named name in any letter case (the exact spelling first), else
// folder/name, which need not exist.
QString entryPath(const QString& folder, const QString& name);

// The files SQLite keeps beside the table file at tablePath ("-journal", "-wal", "-shm"),
// each ending in any letter case: on a FAT stick they are the same file, on other disks
// a journal of another spelling may still be the table's.
QStringList sideFiles(const QString& tablePath);

} // namespace RecordFolder
