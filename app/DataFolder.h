#pragma once
#include <QString>

// Where the settings file and the record folder live: the settings folder. The program
// folder when it can be written (a build or a per-user install); otherwise (a system-wide
// install) a folder of the user's own, seeded once from the program folder's Config.dat
// and Db/ files. --config-dir names one instead.
struct DataFolder {
    QString path;
    QString notice; // said once, the first time the user's folder is taken into use
};

DataFolder chooseDataFolder(const QString& programDir, const QString& userDir, bool programDirWritable);

// Gives a settings folder without Config.dat the program folder's first settings and the
// record folder's templates; never touches the user's own files.
void seedSettingsFolder(const QString& programDir, const QString& dir);

// Makes the folder and its parents; on failure the reason (the system's words), else empty.
QString makeFolder(const QString& dir);

// Whether a file can be made in the folder (a read-only mount says no even to root).
bool isWritableFolder(const QString& dir);
// The same, with the system's reason when it cannot.
QString folderWriteProblem(const QString& dir);
