/*
 * Keeps runs on disk until they are sent. write() makes the folder and writes the run's JSON to a
 * dot-prefixed temporary file, which it flushes and fsyncs. It then renames that file to runId
 * plus Suffix and fsyncs the folder so the rename itself lasts. waiting() lists the spooled files
 * in a stable order, and remove() deletes one and syncs its folder again. Each failing write step
 * removes the temporary file and reports the cause through problem.
 */
#include "store/RunSpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("RunSpool", text); }

// The rename is on disk only once the folder itself is.
void syncFolder(const QString& folder)
{
    // O_DIRECTORY opens the folder itself so fsync can reach its entries; a folder that cannot be
    // opened is skipped without error.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString RunSpool::folder(const QString& settingsDir) { return QDir(settingsDir).filePath(FolderName); }

bool RunSpool::write(const QString& folder, const CentralRun& run, QString* problem)
{
    if (!QDir().mkpath(folder)) {
        *problem = tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString path = QDir(folder).filePath(run.runId + Suffix);
    // The leading dot hides the half-written file from waiting(), whose QDir::Files listing leaves
    // out hidden names, and the .tmp ending does not match Suffix either.
    const QString temp = QDir(folder).filePath(QLatin1Char('.') + run.runId + QStringLiteral(".tmp"));
    QFile file(temp);
    const QByteArray json = run.toJson();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush()
        || ::fsync(file.handle()) != 0) {
        *problem = tr("%1: %2").arg(QDir::toNativeSeparators(temp), file.errorString());
        file.close();
        QFile::remove(temp);
        return false;
    }
    file.close();
    // rename replaces the target in one step, so a reader finds either no run file or a whole one.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        *problem = tr("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(errno)));
        QFile::remove(temp);
        return false;
    }
    syncFolder(folder);
    return true;
}

QStringList RunSpool::waiting(const QString& folder)
{
    QFileInfoList files = QDir(folder).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files, QDir::NoSort);
    // Oldest first; the name breaks ties so the order is the same on every pass.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified(), tb = b.lastModified();
        // Two files with equal modification times fall back to name order, so a.json always comes
        // before b.json.
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    QStringList paths;
    for (const QFileInfo& f : files)
        paths << f.filePath();
    return paths;
}

bool RunSpool::remove(const QString& path)
{
    const bool removed = QFile::remove(path);
    syncFolder(QFileInfo(path).absolutePath());
    return removed;
}
