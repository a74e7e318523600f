#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QUrl>

#include <functional>

class QWidget;

// Copies what a data grid shows into a new .xlsx workbook: a title row from the grid's
// visible columns (in their shown order), column widths from the grid, then one row per
// record of the whole data set, every cell as text. The user picks where the workbook
// goes; it is then opened in the desktop's spreadsheet program.
class TDBGridExport : public QObject {
    Q_OBJECT
public:
    explicit TDBGridExport(QObject* owner = nullptr);

    QTableView* DB_Grid = nullptr; // not owned
    bool Show_Progress = true;     // wait window while preparing, progress window while writing
    QString Title;                 // the workbook's title, when not empty
    QString SheetName;             // the name of its sheet, when not empty

    // Sets DB_Grid, then Execute().
    bool ExportGrid(QTableView* grid);
    // Asks for the file, writes the workbook and opens it. False when nothing was written
    // (Cancel, or a failure the user has been told about).
    bool Execute();

    // Where the last workbook went (empty before the first success).
    QString savedFile() const { return m_savedFile; }
    // The last failure's text, as the message showed it; empty after a success.
    QString lastError() const { return m_lastError; }

    // Writes the grid to fileName without any dialog or window; the core of Execute().
    bool writeWorkbook(const QString& fileName, QString* error);

    // Opens a saved workbook; returns false when nothing on the desktop opens it.
    // Replaceable, so that tests need not start a spreadsheet program.
    static void setFileOpener(std::function<bool(const QUrl&)> opener);

    // The file name offered in the save dialog: the displayed table's name, ".xlsx" added.
    QString suggestedFileName() const;

private:
    void showMessage(const QString& text, bool warning = true);
    QWidget* dialogParent() const;

    QString m_savedFile;
    QString m_lastError;
};

// What Execute() says, as the user sees it.
namespace GridExportText {
inline const QString NoGrid = QStringLiteral("Input DBGrid Name");
inline const QString SheetNameRepeat = QStringLiteral("WorkSheet Name Repeat!");
inline const QString SheetNameError = QStringLiteral("WorkSheet Name Error!");
inline const QString Exporting = QStringLiteral("Exporting Data,Please Wait...");
}
