// The workbook export: what the sheet holds (read back with openpyxl), the save dialog,
// opening the workbook, and the messages.
#include "store/GoNgRecordFormat.h"
#include "records/TDBGridExport.h"
#include "records/TForm_GoNGTable.h"
#include "support/DialogAnswerer.h"
#include "support/RecordTables.h"
#include "support/UserSettings.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>

namespace {

// The workbook as openpyxl reads it: sheet title, document title, widths by column letter, cell texts.
QJsonObject readWorkbook(const QString& path)
{
    // The Python script loads the workbook with openpyxl and prints one JSON object on stdout. It
    // holds the sheet count, the first sheet's title, the document title ("" when unset), every
    // row's values and the column widths keyed by letter.
    static const char* script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[c for c in r] for r in ws.iter_rows(values_only=True)]
widths = {k: v.width for k, v in ws.column_dimensions.items()}
print(json.dumps({"sheets": len(wb.worksheets), "sheet": ws.title, "title": wb.properties.title or "",
                  "rows": rows, "widths": widths}))
)";
    // /usr/bin/python3 is used when present, otherwise python3 is looked up on PATH.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), path});
    // A timeout (60 s) or a nonzero exit logs stderr and returns an empty object. The callers'
    // comparisons then fail on the missing keys.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Empty cells become null QStrings. Any non-string value becomes "<not text>", so a cell written
// as a number shows up as a mismatch.
QList<QStringList> cells(const QJsonObject& book)
{
    QList<QStringList> out;
    for (const QJsonValue& row : book.value("rows").toArray()) {
        QStringList texts;
        for (const QJsonValue& cell : row.toArray())
            texts << (cell.isNull() ? QString() : cell.toString(QStringLiteral("<not text>")));
        out << texts;
    }
    return out;
}

// Member order matters here: dir is built before form and destroyed after it, so the database
// folder outlives the form that reads it. The constructor writes GoNG.db, points the form at that
// folder, refreshes its table list and clicks TeThemeButton6. The tests then expect DBGrid1 to
// show the records.
struct ShownTable {
    QTemporaryDir dir;
    TForm_GoNGTable form;
    explicit ShownTable(const QList<QStringList>& records)
    {
        writeRecordTable(dir.filePath("GoNG.db"), records);
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        form.TeThemeButton6->click();
    }
};

} // namespace

class TestRecordsExport : public QObject {
    Q_OBJECT
private slots:
    // The export dialog's remembered folder goes to a test area, not the user's settings.
    void initTestCase() { keepUserSettingsApart(); }

    // Runs before every test function. It replaces the file opener with one that records each URL
    // and returns m_openerWorks, which is read at call time, so a row can change it before
    // clicking.
    void init()
    {
        m_opened.clear();
        TDBGridExport::setFileOpener([this](const QUrl& url) {
            m_opened << url;
            return m_openerWorks;
        });
        m_openerWorks = true;
    }

    // Visible columns in their shown order, widths from the grid, every record as text.
    void sheetHoldsWhatTheGridShows()
    {
        QList<QStringList> records = sampleRecords(600); // the window reads them all; see rowsNotYetFetchedAreWritten
        // If the export wrote "0012.50" as a number, cells() would report "<not text>" for it.
        records[5][1] = QStringLiteral("0012.50"); // a number-like text stays text as written
        ShownTable shown(records);
        QTableView* grid = shown.form.DBGrid1;
        // Hiding column 1 must drop it from the sheet, and moving section 4 to the front must put
        // Pass first. The minimum section size of 1 lets column 0 be narrowed to 5 px.
        grid->setColumnHidden(1, true);            // Real
        grid->horizontalHeader()->moveSection(4, 0); // Pass shown first
        grid->horizontalHeader()->setMinimumSectionSize(1);
        grid->setColumnWidth(4, 100);
        grid->setColumnWidth(0, 5);
        grid->setColumnWidth(2, 64);
        grid->setColumnWidth(3, 61);
        // A current cell is set so the check after export can show that writing the workbook does
        // not move it.
        grid->setCurrentIndex(grid->model()->index(3, 2));

        TDBGridExport exporter;
        exporter.DB_Grid = grid;
        exporter.SheetName = QStringLiteral("Run 1");
        exporter.Title = QStringLiteral("Line 3");
        const QString file = shown.dir.filePath("out.xlsx");
        QString error;
        QVERIFY2(exporter.writeWorkbook(file, &error), qPrintable(error));

        const QJsonObject book = readWorkbook(file);
        QCOMPARE(book.value("sheets").toInt(), 1);
        QCOMPARE(book.value("sheet").toString(), QStringLiteral("Run 1"));
        QCOMPARE(book.value("title").toString(), QStringLiteral("Line 3"));
        const QList<QStringList> rows = cells(book);
        QCOMPARE(rows.size(), records.size() + 1);
        // The header follows the shown order, Pass, Setting, Max, Min, so each record's fields
        // appear as 4, 0, 2, 3 and hidden Real is absent.
        QCOMPARE(rows[0], (QStringList{"Pass", "Setting", "Max", "Min"}));
        for (int r = 0; r < records.size(); ++r)
            QCOMPARE(rows[r + 1], (QStringList{records[r][4], records[r][0], records[r][2], records[r][3]}));
        const QJsonObject widths = book.value("widths").toObject();
        // Pixel width / 6 with the remainder dropped (the sheet keeps a small padding on top).
        QCOMPARE(int(widths.value("A").toDouble()), 16);
        // Column 0 at 5 px gives 5 / 6 = 0. Columns 2 and 3 (64 and 61 px) both give 10, and
        // column 4's 100 px gave 16 above.
        QCOMPARE(int(widths.value("B").toDouble()), 0);
        QCOMPARE(int(widths.value("C").toDouble()), 10);
        QCOMPARE(int(widths.value("D").toDouble()), 10);
        // Four visible columns fill A to D only.
        QVERIFY(!widths.contains("E"));
        QCOMPARE(grid->currentIndex(), grid->model()->index(3, 2)); // the grid keeps its record
    }

    void emptyTableGivesTheTitleRowOnly()
    {
        // With no records the header row still holds all five columns, in model order.
        ShownTable shown({});
        TDBGridExport exporter;
        exporter.DB_Grid = shown.form.DBGrid1;
        const QString file = shown.dir.filePath("empty.xlsx");
        // A null error pointer is accepted.
        QVERIFY(exporter.writeWorkbook(file, nullptr));
        QCOMPARE(cells(readWorkbook(file)), (QList<QStringList>{{"Setting", "Real", "Max", "Min", "Pass"}}));
    }

    // The Excel button: the save dialog offers the table's name, adds ".xlsx", Cancel does
    // nothing, and a desktop without a spreadsheet program gets one message naming the file.
    void excelButton_data()
    {
        QTest::addColumn<QString>("typed"); // empty: Cancel
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("existing"); // "": none; else the answer to the replace question
        QTest::newRow("cancel") << QString() << true << QString() << QString();
        QTest::newRow("suffix added, opened") << "run5" << true << "run5.xlsx" << QString();
        // An upper-case ".XLSX" counts as the suffix already typed, so nothing is added.
        QTest::newRow("nothing opens it") << "Run6.XLSX" << false << "Run6.XLSX" << QString();
        // The question names the file with its extension, before anything is written.
        QTest::newRow("existing kept") << "bench" << true << QString() << "No";
        QTest::newRow("existing replaced") << "bench" << true << "bench.xlsx" << "Yes";
    }
    void excelButton()
    {
        QFETCH(QString, typed);
        QFETCH(bool, openerWorks);
        QFETCH(QString, saved);
        QFETCH(QString, existing);
        // Set before the click so the opener installed in init returns this row's answer.
        m_openerWorks = openerWorks;
        ShownTable shown(sampleRecords(4));
        QTemporaryDir target;
        // The marker bytes show afterwards whether bench.xlsx was overwritten or kept.
        if (!existing.isEmpty()) {
            QFile old(target.filePath(QStringLiteral("bench.xlsx")));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old workbook");
        }
        // The umask is fixed at 022 for the expected permissions below and restored by the scope
        // guard when the function ends.
        const mode_t mask = ::umask(022);
        auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        QString offered;
        // The answerer is called for each dialog shown, and its seen list records them in order
        // with class, object name and text.
        DialogAnswerer answerer([&](QWidget* w) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                // Records the name the dialog proposes before anything is typed.
                offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
                if (typed.isEmpty()) {
                    dialog->reject();
                    return;
                }
                // Typed as a user would: the name box wins over whatever the folder view selects
                // while it loads.
                auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                // When the dialog has no child named fileNameEdit, selectFile sets the name
                // instead.
                if (nameBox)
                    nameBox->setText(target.filePath(typed));
                else
                    dialog->selectFile(target.filePath(typed));
                // Called through QDialog, where accept is public; being virtual, it still runs the
                // file dialog's own accept.
                static_cast<QDialog*>(dialog)->accept();
            } else if (auto* question = qobject_cast<QMessageBox*>(w); question && question->objectName() == "ReplaceFileBox") {
                question->button(existing == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No)->click();
            } else if (auto* box = qobject_cast<QDialog*>(w)) {
                box->reject();
            }
        });
        shown.form.TeThemeButton1->click();
        if (!existing.isEmpty()) {
            // With an existing file, the replace question is the second dialog seen. Removing it
            // lets the checks below index seen the same way as rows without one.
            QCOMPARE(answerer.seen.value(1).objectName, QStringLiteral("ReplaceFileBox"));
            QVERIFY2(answerer.seen.value(1).text.contains(QStringLiteral("bench.xlsx already exists")), qPrintable(answerer.seen.value(1).text));
            answerer.seen.removeAt(1);
            // After "No", the old bytes must be untouched and nothing opened.
            if (saved.isEmpty()) {
                QFile old(target.filePath(QStringLiteral("bench.xlsx")));
                QVERIFY(old.open(QIODevice::ReadOnly));
                QCOMPARE(old.readAll(), QByteArray("old workbook"));
                QVERIFY(m_opened.isEmpty());
                return;
            }
        }

        // The proposed name is the table's name plus ".xlsx".
        QCOMPARE(offered, QStringLiteral("GoNG.xlsx"));
        QCOMPARE(answerer.seen.value(0).className, QStringLiteral("QFileDialog"));
        const QStringList written = QDir(target.path()).entryList(QDir::Files | QDir::Hidden);
        // On Cancel only the file dialog appears, and nothing is written or opened.
        if (saved.isEmpty()) {
            QCOMPARE(answerer.seen.size(), 1);
            QVERIFY(written.isEmpty());
            QVERIFY(m_opened.isEmpty());
            return;
        }
        // The listing includes hidden files, so any leftover temporary file beside the workbook
        // would fail this. The permission check after it masks with 0x7077, keeping the owner,
        // group and other bits. It expects 0666 less the 022 umask, that is read and write for the
        // owner and read for the rest.
        QCOMPARE(written, QStringList{saved}); // and no part-written file left beside it
        // A new file gets what the umask (022 here) gives, as the user's other files do.
        QCOMPARE(QFileInfo(target.filePath(saved)).permissions() & QFileDevice::Permissions(0x7077),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // The opener is called once with the saved file's URL, even on the row where it reports
        // failure.
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(target.filePath(saved))});
        // Four records plus the header row give 5 rows.
        QCOMPARE(cells(readWorkbook(target.filePath(saved))).size(), 5);
        if (openerWorks) {
            QCOMPARE(answerer.seen.size(), 1);
        } else {
            // When the opener fails, a second dialog follows, and its text holds the full path of
            // the saved file.
            QCOMPARE(answerer.seen.size(), 2);
            QVERIFY2(answerer.seen[1].text.contains(target.filePath(saved)), qPrintable(answerer.seen[1].text));
        }
    }

    // The save dialog opens where the last workbook went.
    void dialogRemembersItsFolder()
    {
        ShownTable shown(sampleRecords(2));
        QTemporaryDir target;
        QStringList started;
        DialogAnswerer answerer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                if (auto* box = qobject_cast<QDialog*>(w))
                    box->reject();
                return;
            }
            // Canonical paths make a temporary folder reached through a symbolic link compare
            // equal to its real path.
            started << QDir(dialog->directory()).canonicalPath();
            // The second dialog is only inspected for its starting folder, then cancelled.
            if (started.size() > 1) {
                dialog->reject();
                return;
            }
            if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameBox->setText(target.filePath(QStringLiteral("first")));
            else
                dialog->selectFile(target.filePath(QStringLiteral("first")));
            static_cast<QDialog*>(dialog)->accept();
        });
        shown.form.TeThemeButton1->click();
        QVERIFY(QFile::exists(target.filePath(QStringLiteral("first.xlsx"))));
        shown.form.TeThemeButton1->click();
        const QString folder = QDir(target.path()).canonicalPath();
        QCOMPARE(started.size(), 2);
        // Shows the first dialog did not already start in the target folder, so the second one's
        // match comes from remembering it.
        QVERIFY(started[0] != folder); // not there by chance
        QCOMPARE(started[1], folder);
    }

    // A model that has read only its first rows: the workbook still gets every record.
    void rowsNotYetFetchedAreWritten()
    {
        // 600 records are enough that the SQLite model's first select leaves rows unfetched, which
        // the canFetchMore and rowCount checks confirm.
        QTemporaryDir dir;
        const QList<QStringList> records = sampleRecords(600);
        writeRecordTable(dir.filePath("GoNG.db"), records);
        // A named connection keeps the default one untouched. The inner scope destroys the model,
        // view and handle before removeDatabase, which Qt expects.
        const QString connection = QStringLiteral("unfetched");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dir.filePath("GoNG.db"));
            QVERIFY(db.open());
            QSqlTableModel model(nullptr, db);
            model.setTable(GoNgRecordFormat::TableName);
            QVERIFY(model.select());
            QVERIFY(model.canFetchMore());
            QVERIFY(model.rowCount() < records.size());
            QTableView grid;
            grid.setModel(&model);
            TDBGridExport exporter;
            exporter.Show_Progress = false;
            exporter.DB_Grid = &grid;
            const QString file = dir.filePath("all.xlsx");
            QString error;
            QVERIFY2(exporter.writeWorkbook(file, &error), qPrintable(error));
            const QList<QStringList> rows = cells(readWorkbook(file));
            QCOMPARE(rows.size(), records.size() + 1);
            // The last record appears as the last row, so rows beyond the first fetch were
            // written.
            QCOMPARE(rows.last(), records.last());
        }
        QSqlDatabase::removeDatabase(connection);
    }

    void messages_data()
    {
        QTest::addColumn<bool>("withTable");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("message");
        QTest::newRow("no table shown") << false << QString() << "Input DBGrid Name";
        // Workbook sheet names may not contain '/' and are limited to 31 characters, which is why
        // the next row uses 32.
        QTest::newRow("sheet name a workbook cannot take") << true << "a/b" << "WorkSheet Name Error!";
        QTest::newRow("sheet name too long") << true << QString(32, u'x') << "WorkSheet Name Error!";
    }
    void messages()
    {
        QFETCH(bool, withTable);
        QFETCH(QString, sheetName);
        QFETCH(QString, message);
        ShownTable shown(sampleRecords(2));
        // This grid belongs to a form never filled with records, giving the "no table" case.
        TForm_GoNGTable fresh; // before any Display its grid has no data set
        QTableView* grid = withTable ? shown.form.DBGrid1 : fresh.DBGrid1;
        DialogAnswerer answerer;
        TDBGridExport exporter;
        exporter.SheetName = sheetName;
        // A failed export returns false, shows exactly one message and keeps the same text in
        // lastError.
        QVERIFY(!exporter.ExportGrid(grid));
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].text, message);
        QCOMPARE(exporter.lastError(), message);
    }

private:
    // m_opened collects every URL handed to the opener during one test function.
    QList<QUrl> m_opened;
    // m_openerWorks is the opener's return value, so false makes it behave as if no program could
    // open the file.
    bool m_openerWorks = true;
};

QTEST_MAIN(TestRecordsExport)
#include "tst_records_export.moc"
