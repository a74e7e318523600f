#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

DataFolder chooseDataFolder(const QString& programDir, const QString& userDir, bool programDirWritable)
{
    if (programDirWritable)
        return {programDir, QString()};

    const QDir user(userDir);
    const QString config = user.filePath(QStringLiteral("Config.dat"));
    const bool firstUse = !QFile::exists(config);
    QDir().mkpath(user.filePath(QStringLiteral("Db")));
    if (!firstUse)
        return {userDir, QString()};

    // Start from what the program folder holds: the first settings and the record
    // folder's templates; never over the user's own files.
    const QDir program(programDir);
    QFile::copy(program.filePath(QStringLiteral("Config.dat")), config);
    const QDir programDb(program.filePath(QStringLiteral("Db")));
    for (const QString& name : programDb.entryList(QDir::Files))
        QFile::copy(programDb.filePath(name), user.filePath(QStringLiteral("Db/") + name));
    return {userDir,
        QStringLiteral("The program folder %1 cannot be written to.\nSettings (Config.dat) and records (Db) are "
                       "kept in %2 instead.")
            .arg(QDir::toNativeSeparators(programDir), QDir::toNativeSeparators(userDir))};
}

bool isWritableFolder(const QString& dir)
{
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kelvane-write-test-XXXXXX")));
    return probe.open();
}
