#pragma once
#include "records/ReportTemplate.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QSortFilterProxyModel;
class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QTableView;
class QStandardItemModel;
class QThread;
class RecordTableModel;

// "View Battery Recorder": lists the GO/NG record tables of the record folder, shows one
// in an editable grid, deletes a table, prints it through the report template and
// exports it to a workbook. Made once by the program and shown modally when asked.
class TForm_GoNGTable : public QDialog {
    Q_OBJECT
public:
    explicit TForm_GoNGTable(QWidget* parent = nullptr);
    ~TForm_GoNGTable() override;

    // The central records server (a libpq connection string; empty: none). Its latest
    // runs are listed after the local tables and shown read-only.
    void setCentralServer(const QString& connectionString);
    // Whether the list's fetch from the server has ended (runs added, or a note).
    bool serverListed() const { return m_serverListed; }
    // Whether a server run (not a table file) is displayed now.
    bool serverRunShown() const { return m_serverShown; }

    // The record folder ("Db" beside the program), as the owner found it.
    void setRecordFolder(const QString& folder);
    QString recordFolder() const { return m_folder; }

    // Creates the record folder when missing, refreshes the list and shows the window
    // modally, centred on the screen; returns when the user closes it.
    int showTables();

    // Fills the list with every entry of the record folder whose name holds ".DB" in any
    // letter case, in natural name order, and sets the buttons.
    void RefreshTableList();

    // Localised words: text(index, builtIn) gives the word for texts 84 to 88 and the
    // window's own texts from 156 on.
    void applyTexts(const std::function<QString(int, const QString&)>& text);

    // The report template in the record folder (its name matched in any letter case);
    // empty when there is none.
    QString templatePath() const;
    // The displayed table's records, as the report prints them.
    ReportData reportData() const;
    // Prints the displayed table through a template onto a device (the preview's printer,
    // or a PDF writer).
    bool printReport(QPagedPaintDevice* device, const ReportTemplate& report, QString* error = nullptr) const;
    // The table file displayed now; empty when none is.
    QString displayedFile() const { return m_displayedFile; }

    QLabel* Label4 = nullptr;
    QComboBox* TeThemeComboBox1 = nullptr;
    QPushButton* TeThemeButton6 = nullptr; // Display
    QPushButton* TeThemeButton7 = nullptr; // Delete Table
    QTableView* DBGrid1 = nullptr;
    QPushButton* TeThemeButton2 = nullptr; // Report
    QPushButton* TeThemeButton1 = nullptr; // Excel
    QPushButton* TeThemeButton5 = nullptr; // Close
    QPushButton* TeThemeButtonEdit = nullptr; // checked: the grid takes edits until the window closes
    QLabel* LabelRun = nullptr;               // the displayed run: when, where, on what, counts, outcome

public slots:
    void TeThemeButton6Click();
    void TeThemeButton7Click();
    void TeThemeButton2Click();
    void TeThemeButton1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void layoutTopRow();
    void showHeadings();
    void layoutGrid();
    // Shows the table file name of the record folder in the grid, read afresh; a message
    // and an empty grid when it cannot.
    bool displayTable(const QString& name);
    void showRunData();
    void TeThemeButtonEditToggled(bool editing);
    // An edit reached no row of the file (the file changed since it was read).
    void editFailed(const QString& why);
    void closeTable();
    // Why path cannot be shown as a record table; empty when it can.
    QString recordTableProblem(const QString& path);
    void message(const QString& text);
    // The entry chosen in the list is a server run: its id, else empty.
    QString chosenServerRun() const;
    void updateDeleteButton();
    void listServerRuns();
    void displayServerRun(const QString& runId);
    // Runs work on a thread of its own; done comes back on the window's thread.
    void inBackground(std::function<void()> work);

    QString m_folder;
    QString m_connection;
    QString m_displayedFile;
    QStringList m_headings; // the five fields' headings, in the user's words
    QString m_displayedName;
    RecordTableModel* BatteryRecordTable = nullptr;
    QSortFilterProxyModel* m_shownOrder = nullptr; // the grid's order: the file's, or by a heading
    std::function<QString(int, const QString&)> m_text;
    QString m_server;
    int m_localCount = 0;    // local tables in the list
    int m_listRound = 0;     // a fetch's result counts only for the list it was asked for
    int m_displayRound = 0;
    bool m_serverListed = true;
    bool m_serverShown = false;
    QStandardItemModel* m_serverRows = nullptr;
    QString m_serverRunText; // the displayed server run: when, where, on what
    QString m_serverOutcome;
    QList<QThread*> m_fetches;
};
