/*
 * Builds the program's open and save dialogs on QFileDialog. Each lists the caller's filters, then
 * a translatable all-files entry, and opens in a remembered folder. A save runs the chosen filter
 * through settledName to add a missing extension, then asks confirmReplace itself, because the
 * dialog's own overwrite prompt is turned off. Every accepted dialog stores its folder in per-user
 * QSettings, so it becomes the next dialog's starting folder.
 */
#include "panel/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace FileDialogs {

namespace {

// This is a function-local static, so setAllFilesText can replace it before any dialog shows.
// Every later filterTexts call reads the current value.
QString& allFiles()
{
    static QString text = QStringLiteral("All files (*)");
    return text;
}

// Per user, not in the program's settings folder: the folder belongs to the person.
QSettings userSettings()
{
    // A fresh QSettings is made on each call; they all share one user scope and the same
    // organisation and application names, so they read the same values.
    return QSettings(QSettings::UserScope, QStringLiteral("Kelvane"), QStringLiteral("Kelvane"));
}

const QString FolderKey = QStringLiteral("FileDialogs/lastFolder");

// The extensions a filter names: "JPEG picture (*.jpg *.jpeg)" gives jpg and jpeg.
QStringList extensions(const Filter& filter)
{
    QStringList list;
    // Captures what follows "*." up to whitespace, a semicolon or a closing parenthesis, so "(*)"
    // yields nothing. It is static, so the pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s;)]+)"));
    for (auto it = pattern.globalMatch(filter.text); it.hasNext();)
        list << it.next().captured(1);
    // The suffix counts as well, so a filter whose text names no extension still recognises its
    // own suffix.
    if (filter.suffix.startsWith(QLatin1Char('.')))
        list << filter.suffix.mid(1);
    return list;
}

QStringList filterTexts(const QList<Filter>& filters)
{
    QStringList texts;
    for (const Filter& f : filters)
        texts << f.text;
    // Appended last, so each caller filter's index matches its place in the dialog list, and the
    // all-files entry never matches a filter in getSaveFileName.
    texts << allFilesText();
    return texts;
}

} // namespace

void setAllFilesText(const QString& text)
{
    if (!text.isEmpty())
        allFiles() = text;
}

QString allFilesText() { return allFiles(); }

QString startFolder()
{
    const QString last = userSettings().value(FolderKey).toString();
    // Falls through when the stored folder no longer exists, trying the documents folder and then
    // home.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberFolder(const QString& file)
{
    userSettings().setValue(FolderKey, QFileInfo(file).absolutePath());
}

QString settledName(const QString& typed, const Filter* chosen)
{
    if (!chosen || typed.isEmpty())
        return typed;
    // Only the last path part is tested, so a dot in a folder name such as "data.v2/run" is not
    // taken for an extension.
    const QString name = QFileInfo(typed).fileName();
    for (const QString& extension : extensions(*chosen))
        if (name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
            return typed;
    // For example, typed "run" with suffix ".plt" gives "run.plt", while typed "run.PLT" is kept
    // as it stands.
    return typed + chosen->suffix;
}

bool confirmReplace(QWidget* parent, const QString& path)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("Replace file"),
        QObject::tr("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path)),
        QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("ReplaceFileBox"));
    // No is the default, so pressing Enter keeps the existing file.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

Save getSaveFileName(QWidget* parent, const QString& title, const QList<Filter>& filters, const QString& defaultName,
    const QString& objectName)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(objectName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The one overwrite question is ours, asked once the name is settled.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(filterTexts(filters));
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first().text);
    dialog.setDirectory(startFolder());
    if (!defaultName.isEmpty())
        dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString typed = dialog.selectedFiles().constFirst();
    Save save;
    // Filters are matched by text; if two filters share a text, the later index wins.
    for (int i = 0; i < filters.size(); ++i)
        if (dialog.selectedNameFilter() == filters[i].text)
            save.filter = i;
    save.path = settledName(typed, save.filter >= 0 ? &filters[save.filter] : nullptr);
    // The folder is remembered even when the user then declines to replace the file.
    rememberFolder(save.path);
    // The replace question is about the settled name, the file that will actually be written.
    // Declining clears the path but keeps the filter index.
    if (QFileInfo::exists(save.path) && !confirmReplace(parent, save.path))
        save.path.clear();
    return save;
}

QString getOpenFileName(QWidget* parent, const QString& title, const QList<Filter>& filters, const QString& objectName)
{
    QFileDialog dialog(parent, title);
    dialog.setObjectName(objectName);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filterTexts(filters));
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.first().text);
    dialog.setDirectory(startFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    rememberFolder(path);
    return path;
}

} // namespace FileDialogs
