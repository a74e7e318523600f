#pragma once
#include "store/CentralRun.h"

#include <QString>
#include <QStringList>

// The runs waiting for the central records server: one file per run in a folder of the
// settings folder, named by the run's id. A file is written whole (a temporary file,
// flushed to disk, renamed, the folder flushed too) before the first try, so it survives
// a crash or power loss, and removed only after the server confirmed the commit.
namespace RunSpool {

inline const QString FolderName = QStringLiteral("Spool");
inline const QString Suffix = QStringLiteral(".json");

// settingsDir/Spool.
QString folder(const QString& settingsDir);
// Writes run into folder (made when missing); false with the cause when it could not.
bool write(const QString& folder, const CentralRun& run, QString* problem);
// The waiting files, oldest first.
QStringList waiting(const QString& folder);
bool remove(const QString& path);

} // namespace RunSpool
