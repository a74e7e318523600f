/*
 * Picks and prepares the settings folder and reports folder problems in the system's own words.
 * chooseDataFolder keeps the program folder when it is writable. Otherwise it uses the user
 * folder, makes its Db subfolder, and seeds it and returns a one-time notice only when Config.dat
 * is absent there. makeFolder and folderWriteProblem call POSIX directly so that a failure comes
 * back as strerror text, with an empty string meaning success.
 */
#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DataFolder chooseDataFolder(const QString& programDir, const QString& userDir, bool programDirWritable)
{
    if (programDirWritable)
        return {programDir, QString()};

    // firstUse is decided before seeding, because seeding creates Config.dat; checked afterwards,
    // the notice would never be given.
    const bool firstUse = !QFile::exists(QDir(userDir).filePath(QStringLiteral("Config.dat")));
    QDir().mkpath(QDir(userDir).filePath(QStringLiteral("Db")));
    if (!firstUse)
        return {userDir, QString()};
    seedSettingsFolder(programDir, userDir);
    return {userDir,
        QStringLiteral("The program folder %1 cannot be written to.\nSettings (Config.dat) and records (Db) are "
                       "kept in %2 instead.")
            .arg(QDir::toNativeSeparators(programDir), QDir::toNativeSeparators(userDir))};
}

void seedSettingsFolder(const QString& programDir, const QString& dir)
{
    const QDir user(dir);
    const QString config = user.filePath(QStringLiteral("Config.dat"));
    const bool firstUse = !QFile::exists(config);
    QDir().mkpath(user.filePath(QStringLiteral("Db")));
    if (!firstUse)
        return;
    // Start from what the program folder holds: the first settings and the record
    // folder's templates; never over the user's own files.
    const QDir program(programDir);
    // QFile::copy does not overwrite an existing file and returns false when the source is
    // missing. So if the program folder has no Config.dat, the folder still counts as unseeded on
    // the next call.
    QFile::copy(program.filePath(QStringLiteral("Config.dat")), config);
    const QDir programDb(program.filePath(QStringLiteral("Db")));
    for (const QString& name : programDb.entryList(QDir::Files)) {
        const QString target = user.filePath(QStringLiteral("Db/") + name);
        if (!QFile::exists(target))
            QFile::copy(programDb.filePath(name), target);
    }
}

QString makeFolder(const QString& dir)
{
    // QDir::mkpath says only yes or no; the user needs the system's reason.
    const QString absolute = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    // Walks the path from the root one component at a time: /a/b/c tries /a, then /a/b, then
    // /a/b/c. The first component that fails gives the reported reason.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        struct stat info {};
        if (::stat(name.constData(), &info) == 0) {
            // An existing file that is not a folder on the path gives ENOTDIR's text, not a mkdir
            // error.
            if (!S_ISDIR(info.st_mode))
                return QString::fromLocal8Bit(std::strerror(ENOTDIR));
            continue;
        }
        // EEXIST is tolerated in case the folder appeared between stat and mkdir; the umask
        // narrows 0777.
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString();
}

bool isWritableFolder(const QString& dir) { return folderWriteProblem(dir).isEmpty(); }

QString folderWriteProblem(const QString& dir)
{
    // mkstemp replaces the trailing XXXXXX in place, hence the writable copy. It creates the file
    // exclusively, so the probe never clobbers an existing file, and it is removed right after.
    const QByteArray probe = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".kelvane-write-test-XXXXXX")));
    QByteArray name = probe;
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(name.constData());
    return QString();
}
