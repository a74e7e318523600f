#pragma once
#include <QList>
#include <QString>

class QWidget;

// The one way the program asks for a file. Every dialog offers its own filters first, then
// "All files (*)"; a save settles the name before anything else (a typed name without the
// chosen filter's extension gets it) and then asks once, in a Yes/No box naming the file,
// before it replaces one. Dialogs start in the folder last used in any of them, kept per
// user in Qt's own settings; the first time in the user's documents folder.
namespace FileDialogs {

struct Filter {
    QString text; // as the dialog lists it, e.g. "plot files (*.plt)"
    QString suffix; // added to a name that has none of the filter's extensions, e.g. ".plt"
};

// The "All files (*)" entry, in the user's language.
void setAllFilesText(const QString& text);
QString allFilesText();

QString startFolder();
void rememberFolder(const QString& file);

// The name a save writes to: typed as it stands when it already ends in one of the chosen
// filter's extensions (any letter case) or when chosen is null (all files); otherwise the
// filter's suffix is added.
QString settledName(const QString& typed, const Filter* chosen);

// Yes replaces; No (or closing the box) keeps the file.
bool confirmReplace(QWidget* parent, const QString& path);

struct Save {
    QString path; // empty: cancelled, or the user kept the existing file
    int filter = -1; // index into the filters given; -1 for all files
};

// objectName names the dialog, so it can be found while it shows.
Save getSaveFileName(QWidget* parent, const QString& title, const QList<Filter>& filters,
    const QString& defaultName = QString(), const QString& objectName = QString());
QString getOpenFileName(QWidget* parent, const QString& title, const QList<Filter>& filters,
    const QString& objectName = QString());

} // namespace FileDialogs
