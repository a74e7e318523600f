#pragma once
#include <QString>

// Where the settings file and the record folder live. The program folder when it can be
// written (a build or a per-user install); otherwise (a system-wide install) a folder
// of the user's own, seeded once from the program folder's Config.dat and Db/ files.
struct DataFolder {
    QString path;
    QString notice; // said once, the first time the user's folder is taken into use
};

DataFolder chooseDataFolder(const QString& programDir, const QString& userDir, bool programDirWritable);

// Whether a file can be made in the folder (a read-only mount says no even to root).
bool isWritableFolder(const QString& dir);
