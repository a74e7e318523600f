#include "store/RecordFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("RecordFolder", text); }

// The entry of dir named name in any letter case: the exact spelling when present, else
// the first in sorted order, so the same entry is found every time; empty when none.
QString findEntry(const QString& dir, const QString& name)
{
    const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString found;
    for (const QString& entry : entries) {
        if (entry == name)
            return entry;
        if (found.isEmpty() && entry.compare(name, Qt::CaseInsensitive) == 0)
            found = entry;
    }
    return found;
}

} // namespace

namespace RecordFolder {

QString path(const QString& baseDir)
{
    const QString entry = findEntry(baseDir, FolderName);
    // A file that happens to be called "db" is not the folder; ensure() reports it.
    return QDir(baseDir).filePath(entry.isEmpty() ? FolderName : entry);
}

QString ensure(const QString& baseDir, QString* problem)
{
    const QString folder = path(baseDir);
    const QFileInfo info(folder);
    if (info.isDir())
        return folder;
    QString cause;
    if (info.exists() || info.isSymLink()) {
        cause = tr("a file of that name is in the way");
    } else if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 || (errno == EEXIST && QFileInfo(folder).isDir())) {
        return folder;
    } else {
        cause = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (problem)
        *problem = tr("The record folder %1 cannot be made: %2.").arg(QDir::toNativeSeparators(folder), cause);
    return {};
}

QString recorderNameProblem(const QString& recorderName)
{
    if (recorderName.isEmpty())
        return tr("The recorder name is empty.");
    if (recorderName.contains(QLatin1Char('/')) || recorderName.contains(QLatin1Char('\\')))
        return tr("The recorder name \"%1\" holds \"/\" or \"\\\"; a table's name cannot.").arg(recorderName);
    if (recorderName == QLatin1String(".") || recorderName == QLatin1String(".."))
        return tr("The recorder name \"%1\" is not a file name.").arg(recorderName);
    for (const QChar c : recorderName) {
        if (c.category() == QChar::Other_Control)
            return tr("The recorder name holds a control character (a tab or a line break, for example).");
    }
    // SQLite takes a file so named for a side file of the database named by the rest, and
    // may delete it or play it into that database.
    const QString fileName = tableFileName(recorderName);
    for (const char* ending : {"-journal", "-wal", "-shm"}) {
        if (fileName.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return tr("The recorder name \"%1\" ends in \"%2\": SQLite takes such a file for a side file of the table \"%3\" "
                      "and may delete it or play it into that table.")
                .arg(recorderName, fileName.right(qsizetype(std::strlen(ending))), fileName.left(fileName.size() - qsizetype(std::strlen(ending))));
    }
    // SQLite keeps a journal beside the table while writing, named after it plus "-journal".
    constexpr int longestFileName = NAME_MAX - 8;
    if (QFile::encodeName(tableFileName(recorderName)).size() > longestFileName)
        return tr("The recorder name is too long for a file name (at most %1 bytes with \".db\").").arg(longestFileName);
    return {};
}

QString tableFileName(const QString& recorderName)
{
    if (recorderName.contains(QLatin1String(".DB"), Qt::CaseInsensitive))
        return recorderName;
    return recorderName + QLatin1String(".db");
}

QString tablePath(const QString& folder, const QString& recorderName)
{
    const QString name = tableFileName(recorderName);
    const QString entry = findEntry(folder, name);
    return QDir(folder).filePath(entry.isEmpty() ? name : entry);
}

} // namespace RecordFolder
