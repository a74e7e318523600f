// Seconds to export a 10,000-record GO/NG table to a workbook and to print its report
// (every page, to PDF), both through the table window as the user would.
#include "store/GoNgRecordFormat.h"
#include "records/ReportRenderer.h"
#include "records/TDBGridExport.h"
#include "records/TForm_GoNGTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

// Builds a GO/NG database in a temporary folder and opens it in the table window. It then times a
// workbook export, a PDF report and a 100000-record print preview against their goals, and returns
// 1 on an export or template failure.
int main(int argc, char* argv[])
{
    // A platform already chosen is kept, so the bench can also run on a real display; otherwise
    // offscreen needs no display at all.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // There is no range check here: a non-numeric argument gives 0 records.
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    {
        // The connection is named so that it can be removed once this block has ended.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dir.filePath("GoNG.db"));
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA application_id = %1").arg(GoNgRecordFormat::ApplicationId));
        q.exec(GoNgRecordFormat::CreateStatement);
        // All inserts share one transaction, so SQLite does not commit each row separately.
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO GoNG VALUES (?, ?, ?, ?, ?)"));
        for (int i = 0; i < records; ++i) {
            // Row i holds time i*0.01, a measured value cycling over 97 steps, fixed limits, and
            // NoPass on every fifth row: row 5 gives 0.050, 0.1050 and NoPass.
            q.addBindValue(QString::number(i * 0.01, 'f', 3));
            q.addBindValue(QString::number(0.1 + i % 97 * 0.001, 'f', 4));
            q.addBindValue(QStringLiteral("0.2000"));
            q.addBindValue(QStringLiteral("0.0500"));
            q.addBindValue(i % 5 == 0 ? QStringLiteral("NoPass") : QStringLiteral("Pass"));
            q.exec();
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    // The connection is removed only after the block has destroyed db and q, which avoids Qt's
    // warning about a connection still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    TForm_GoNGTable form;
    form.setRecordFolder(dir.path());
    form.RefreshTableList();
    form.TeThemeButton6->click();

    std::printf("GO/NG table of %d records, %s platform\n", records, qPrintable(QGuiApplication::platformName()));
    double exportSeconds = 0;
    {
        TDBGridExport exporter;
        exporter.DB_Grid = form.DBGrid1;
        QElapsedTimer timer;
        timer.start();
        // std::clock measures this process's processor time, which is printed beside the wall
        // time.
        const std::clock_t cpu = std::clock();
        QString error;
        if (!exporter.writeWorkbook(dir.filePath("bench.xlsx"), &error)) {
            std::printf("export failed: %s\n", qPrintable(error));
            return 1;
        }
        exportSeconds = timer.nsecsElapsed() / 1e9;
        std::printf("  workbook export (progress window shown): %.2f s (CPU %.2f s), %lld bytes\n", exportSeconds,
                    double(std::clock() - cpu) / CLOCKS_PER_SEC, QFileInfo(dir.filePath("bench.xlsx")).size());
    }
    double reportSeconds = 0;
    {
        // The form's template is used, or the build's source template when the form has none.
        QFile file(form.templatePath().isEmpty() ? QStringLiteral(KELVANE_SOURCE_TEMPLATE) : form.templatePath());
        file.open(QIODevice::ReadOnly);
        QString error;
        const auto report = parseReportTemplate(file.readAll(), &error);
        if (!report) {
            std::printf("template: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpu = std::clock();
        QPdfWriter writer(dir.filePath("bench.pdf"));
        writer.setResolution(1200);
        applyReportPageLayout(&writer, *report);
        form.printReport(&writer, *report);
        reportSeconds = timer.nsecsElapsed() / 1e9;
        // The page count is computed again by layoutReport from the record count and the printable
        // height, which is the page height less twice the margin.
        const double content = report->pageSizeMm().height() - 2 * report->margin;
        std::printf("  report to PDF:                          %.2f s (CPU %.2f s), %lld pages, %lld bytes\n", reportSeconds,
                    double(std::clock() - cpu) / CLOCKS_PER_SEC, qlonglong(layoutReport(*report, records, content).size()), QFileInfo(dir.filePath("bench.pdf")).size());
    }
    std::printf("goal: under 2 s each -> export %s, report %s\n", exportSeconds < 2 ? "met" : "MISSED",
                reportSeconds < 2 ? "met" : "MISSED");

    // The preview of a 100,000-record report, as Report shows it: every page is laid out
    // before the first shows, so the progress window (pages done, Cancel) must come soon.
    {
        QFile file(form.templatePath().isEmpty() ? QStringLiteral(KELVANE_SOURCE_TEMPLATE) : form.templatePath());
        file.open(QIODevice::ReadOnly);
        const auto report = parseReportTemplate(file.readAll());
        const int previewRecords = 100000;
        ReportData data;
        data.tableName = QStringLiteral("GoNG.db");
        data.fields = GoNgRecordFormat::FieldNames;
        data.rows.reserve(previewRecords);
        // These rows follow the same pattern as the database rows but are held in memory, so only
        // layout and painting are timed.
        for (int i = 0; i < previewRecords; ++i)
            data.rows.append({QString::number(i * 0.01, 'f', 3), QString::number(0.1 + i % 97 * 0.001, 'f', 4),
                QStringLiteral("0.2000"), QStringLiteral("0.0500"), i % 5 == 0 ? QStringLiteral("NoPass") : QStringLiteral("Pass")});
        QPrinter printer(QPrinter::HighResolution);
        applyReportPageLayout(&printer, *report);
        // updatePreview makes the widget emit paintRequested, and the connected lambda renders
        // every page into the printer it is handed.
        QPrintPreviewWidget preview(&printer);
        double progressShown = -1, firstPage = -1;
        int pages = 0;
        QElapsedTimer timer;
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, [&](QPrinter* target) {
            // A new dialog is made for each paint request; it appears only through setValue, once
            // the work has run long enough under the 250 ms minimum duration.
            QProgressDialog progress;
            progress.setMinimumDuration(250); // as the table window's
            QElapsedTimer shown;
            renderReport(target, *report, data, nullptr, [&](int done, int total) {
                // The first call with done equal to 1 records the time to the first laid-out page.
                if (done == 1 && firstPage < 0)
                    firstPage = timer.nsecsElapsed() / 1e9;
                pages = total;
                // After the first update, calls within 100 ms of the last one return at once, so
                // the dialog is updated about ten times a second at most.
                if (done > 0 && shown.isValid() && shown.elapsed() < 100) // as the table window does
                    return true;
                shown.start();
                progress.setMaximum(total);
                progress.setValue(done);
                // progressShown is set the first time the dialog is visible. It stays -1 if the
                // dialog never shows, and the goal line then counts the goal as missed.
                if (progressShown < 0 && progress.isVisible())
                    progressShown = timer.nsecsElapsed() / 1e9;
                pages = total;
                // Every call returns true, so the bench never cancels the run.
                return true;
            });
        });
        timer.start();
        const std::clock_t cpu = std::clock();
        // The call runs synchronously, so the time read after it covers the whole paint request,
        // every page included.
        preview.updatePreview();
        const double whole = timer.nsecsElapsed() / 1e9;
        std::printf("preview of %d records (%d pages): first page laid out %.2f s, progress window %.2f s, whole preview %.2f s"
                    " (CPU %.2f s)\n",
                    previewRecords, pages, firstPage, progressShown, whole, double(std::clock() - cpu) / CLOCKS_PER_SEC);
        std::printf("goal: progress window within 0.5 s %s, whole preview within 5 s %s\n",
                    progressShown >= 0 && progressShown < 0.5 ? "met" : "MISSED", whole < 5 ? "met" : "MISSED");
    }
    return 0;
}
