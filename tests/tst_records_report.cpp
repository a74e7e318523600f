// The printed report: the template format, page layout, a report printed to PDF and read
// back (text and pixels), and the Report button with a missing, broken or good template.
#include "records/ReportRenderer.h"
#include "records/ReportTemplate.h"
#include "records/TForm_GoNGTable.h"
#include "support/DialogAnswerer.h"
#include "support/RecordTables.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The path is built from the test-data folder and passed through cleanPath, so the two ".." steps
// are folded away before the file is read. The last check of defaultTemplateIsShippedAndComplete
// compares this file with the copy in the program folder's Db folder.
const QString DefaultTemplate = QDir::cleanPath(QStringLiteral(KELVANE_TEST_DATA "/../../data/GoNGReport.frf"));

// Returns a null QByteArray when the file cannot be opened. ShownTable treats a null template text
// as "write no template file", so a default template that cannot be read turns a reportButton row
// into the missing-template case.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // This is true only when the open succeeds and every byte is written, so a short write also
    // counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the program's standard output decoded as UTF-8. It returns an empty string when the
// program does not finish within 60 seconds or exits with a non-zero code, and callers notice this
// through empty page lists or null images.
QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished also returns false when the program cannot be started, so a tool missing
    // from PATH gives an empty string as well.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A window showing a table of the given records, with a template in its folder.
struct ShownTable {
    // The folder is declared before form, so it is constructed first and destroyed last, and the
    // record file outlives the window that reads it.
    QTemporaryDir dir;
    TForm_GoNGTable form;
    explicit ShownTable(const QList<QStringList>& records, const QByteArray& templateText)
    {
        writeRecordTable(dir.filePath("GoNG.db"), records);
        // A null text writes no template file. An empty text that is not null would still create
        // an empty file.
        if (!templateText.isNull())
            writeFile(dir.filePath("GoNGReport.frf"), templateText);
        form.setRecordFolder(dir.path());
        form.RefreshTableList();
        form.TeThemeButton6->click();
    }
    // Prints the shown table to a PDF; returns its path.
    QString printPdf(const ReportTemplate& report)
    {
        // The PDF always goes to the same name in the temporary folder, so a second call on the
        // same ShownTable overwrites the first file.
        const QString pdf = dir.filePath("report.pdf");
        QPdfWriter writer(pdf);
        // At 300 dpi, one template millimetre is about 11.8 device pixels (300 / 25.4).
        writer.setResolution(300);
        applyReportPageLayout(&writer, report);
        // An empty path tells callers that printing failed. The tests check it with pdf.isEmpty().
        if (!form.printReport(&writer, report))
            return QString();
        return pdf;
    }
};

// A shipped template that cannot be parsed stops the whole test run through qFatal, with the
// parser's message, instead of failing a single test.
ReportTemplate defaultTemplate()
{
    QString error;
    const auto report = parseReportTemplate(readFile(DefaultTemplate), &error);
    if (!report)
        qFatal("default template: %s", qPrintable(error));
    return *report;
}

// The thresholds are fixed channel limits. For example, #FF0000 passes isRed and #F0F0F0 passes
// isWhite, while #C8C8C8 passes neither.
bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool isWhite(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }

} // namespace

// QTest runs each private slot as a test, in the order declared. A slot ending in _data fills the
// rows for the slot with the same name without that suffix.
class TestRecordsReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The run fails at once when either tool is missing, because the PDF tests read pages back
        // only through these two programs.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QFAIL("pdftotext and pdftoppm (poppler-utils) are needed; scripts/install-deps.sh installs them");
    }

    void defaultTemplateIsShippedAndComplete()
    {
        const ReportTemplate report = defaultTemplate();
        QVERIFY(report.hasMemo(JudgementMemoName));
        for (auto kind : {ReportBand::Title, ReportBand::Header, ReportBand::Record, ReportBand::Footer})
            QVERIFY(report.band(kind));
        // Each field name must appear in square brackets, such as "[Setting]", in at least one
        // memo of the record band. The message names the first field that is missing.
        for (const QString& field : GoNgRecordFormat::FieldNames) {
            bool found = false;
            for (const ReportMemo& memo : report.band(ReportBand::Record)->memos)
                found = found || memo.text.contains(u'[' + field + u']');
            QVERIFY2(found, qPrintable(field));
        }
        QCOMPARE(readFile(QStringLiteral(KELVANE_PROGRAM_DIR "/Db/GoNGReport.frf")), readFile(DefaultTemplate));
    }

    void parserReadsEveryPart()
    {
        // The text mixes CRLF and LF line ends, a comment line and an indented memo line, so the
        // parser must accept all of these.
        const QByteArray text = "# comment\r\n"
                                "kelvane-report 1\r\n"
                                "page Letter landscape 10\n"
                                "font \"Liberation Serif\" 11\n"
                                "band record 6\n"
                                "   memo cell_1 1.5 0 40 6 text=\"[Setting] \\\"x\\\" \\\\ y\" align=right size=12 bold italic frame "
                                "fill=#FF8000 color=#0000FF\n";
        QString error;
        const auto report = parseReportTemplate(text, &error);
        QVERIFY2(report, qPrintable(error));
        QCOMPARE(report->pageSize, QPageSize::Letter);
        QCOMPARE(report->orientation, QPageLayout::Landscape);
        QCOMPARE(report->margin, 10.0);
        QCOMPARE(report->fontFamily, QStringLiteral("Liberation Serif"));
        const ReportMemo& memo = report->band(ReportBand::Record)->memos.at(0);
        QCOMPARE(memo.name, QStringLiteral("cell_1"));
        // The four numbers after the memo name are x, y, width and height, in that order, so "1.5
        // 0 40 6" gives QRectF(1.5, 0, 40, 6).
        QCOMPARE(memo.rect, QRectF(1.5, 0, 40, 6));
        QCOMPARE(memo.text, QStringLiteral("[Setting] \"x\" \\ y"));
        QCOMPARE(memo.align, Qt::AlignRight);
        QCOMPARE(memo.fontSize, 12.0);
        QVERIFY(memo.bold && memo.italic && memo.frame);
        // fill=#FF8000 is read as red 255, green 128, blue 0.
        QCOMPARE(memo.fill, QColor(255, 128, 0));
        QCOMPARE(memo.color, QColor(0, 0, 255));
        QVERIFY(!report->hasMemo(JudgementMemoName));
    }

    // Each row pairs a broken text with a fragment the error message must contain. This is usually
    // the line number, the offending token or the rule that was broken.
    void parserRefusesBrokenTemplates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("says");
        const QByteArray head = "kelvane-report 1\nband record 7\n";
        QTest::newRow("empty") << QByteArray() << "empty";
        // The explicit length of 13 keeps the two trailing NUL bytes, which a plain C-string
        // constructor would stop at.
        QTest::newRow("another program's file") << QByteArray("\x01\x02TfrReport\0\0", 13) << "not text";
        QTest::newRow("no signature") << QByteArray("band record 7\n") << "line 1";
        QTest::newRow("other version") << QByteArray("kelvane-report 2\n") << "version";
        QTest::newRow("not UTF-8") << QByteArray("kelvane-report 1\n# \xff\xfe\n") << "UTF-8";
        QTest::newRow("no record band") << QByteArray("kelvane-report 1\nband title 10\n") << "record band";
        QTest::newRow("memo before band") << QByteArray("kelvane-report 1\nmemo m 0 0 1 1\n") << "line 2";
        QTest::newRow("unknown band") << QByteArray("kelvane-report 1\nband detail 7\n") << "detail";
        QTest::newRow("band twice") << head + "band record 5\n" << "line 3";
        QTest::newRow("zero height") << QByteArray("kelvane-report 1\nband record 0\n") << "height";
        QTest::newRow("open quote") << head + "memo m 0 0 1 1 text=\"abc\n" << "quoted";
        QTest::newRow("not a number") << head + "memo m 0 x 1 1\n" << "\"x\"";
        QTest::newRow("infinite") << head + "memo m 0 inf 1 1\n" << "\"inf\"";
        QTest::newRow("negative") << head + "memo m -1 0 1 1\n" << "\"-1\"";
        QTest::newRow("bad colour") << head + "memo m 0 0 1 1 fill=red\n" << "#RRGGBB";
        QTest::newRow("unknown attribute") << head + "memo m 0 0 1 1 blink\n" << "blink";
        QTest::newRow("name used twice") << head + "memo m 0 0 1 1\nmemo m 0 0 1 1\n" << "line 3";
        QTest::newRow("bad page") << QByteArray("kelvane-report 1\npage A9 portrait 10\nband record 7\n") << "A9";
        // A5 is 210 mm tall, so 10 mm margins leave 190 mm of content, which is less than the 200
        // mm of header and record bands.
        QTest::newRow("bands taller than the page")
            << QByteArray("kelvane-report 1\npage A5 portrait 10\nband header 100\nband record 100\n") << "taller";
        // A5 is 148 mm wide, so two 80 mm margins leave minus 12 mm across the page.
        QTest::newRow("margins eat the page") << QByteArray("kelvane-report 1\npage A5 portrait 80\nband record 7\n")
                                              << "margins";
    }
    void parserRefusesBrokenTemplates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, says);
        QString error;
        QVERIFY(!parseReportTemplate(text, &error));
        QVERIFY2(error.contains(says), qPrintable(error));
    }

    // Every record once, in order; header and footer on every page, title on the first.
    void layoutFlowsOverPages_data()
    {
        // Even with no records, at least one page must exist, because the summary band is required
        // to appear exactly once.
        QTest::addColumn<int>("records");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("several pages") << 250;
    }
    void layoutFlowsOverPages()
    {
        QFETCH(int, records);
        QByteArray text = readFile(DefaultTemplate);
        // A summary band is appended to the shipped template so the test can check that it is
        // placed once, whatever the record count.
        text += "band summary 30\n  memo sum 0 0 10 10 text=\"end\"\n";
        const auto report = parseReportTemplate(text);
        QVERIFY(report);
        // The content height is the page height minus the top and bottom margins. For example, A4
        // portrait (297 mm) with a 10 mm margin gives 277 mm.
        const double content = report->pageSizeMm().height() - 2 * report->margin;
        const QList<ReportPage> pages = layoutReport(*report, records, content);
        int next = 0;
        int summaries = 0;
        for (int p = 0; p < pages.size(); ++p) {
            const ReportPage& page = pages[p];
            QCOMPARE(std::count_if(page.begin(), page.end(), [](const PlacedBand& b) { return b.kind == ReportBand::Title; }), qsizetype(p == 0 ? 1 : 0));
            QCOMPARE(std::count_if(page.begin(), page.end(), [](const PlacedBand& b) { return b.kind == ReportBand::Header; }), qsizetype(1));
            QCOMPARE(page.last().kind, ReportBand::Footer);
            // The footer is pinned to the bottom of the content area, not placed straight after
            // the last band on the page.
            QCOMPARE(page.last().top, content - report->band(ReportBand::Footer)->height);
            double bottom = 0;
            for (const PlacedBand& band : page) {
                // Bands must come in top-to-bottom order without overlapping. The 1e-9 slack
                // absorbs floating-point error in the summed heights.
                QVERIFY(band.top >= bottom - 1e-9); // no overlaps
                bottom = band.top + report->band(band.kind)->height;
                if (band.kind == ReportBand::Record)
                    QCOMPARE(band.record, next++);
                summaries += band.kind == ReportBand::Summary;
            }
            QVERIFY(bottom <= content + 1e-9);
        }
        QCOMPARE(next, records);
        QCOMPARE(summaries, 1);
        if (records == 250)
            QVERIFY(pages.size() > 5);
    }

    // A header of 20 mm plus a record of 30 mm is 50 mm, more than the 40 mm of content. The
    // layout must still terminate, and three records are expected to give three pages.
    void layoutEndsWhenBandsOutgrowThePage()
    {
        const auto report = parseReportTemplate("kelvane-report 1\nband header 20\nband record 30\n");
        QVERIFY(report);
        const QList<ReportPage> pages = layoutReport(*report, 3, 40); // a page smaller than the template's
        QCOMPARE(pages.size(), 3);
    }

    // The report of a long table, printed to PDF: every record is there, the header is on
    // every page, and memo15 is red exactly for the records judged NoPass in any case.
    void pdfShowsEveryRecordAndColoursTheJudgement()
    {
        const QList<QStringList> records = sampleRecords(90);
        ShownTable shown(records, QByteArray());
        const ReportTemplate report = defaultTemplate();
        const QString pdf = shown.printPdf(report);
        QVERIFY(!pdf.isEmpty());

        // With -layout, columns stay separated by spaces, and pdftotext ends each page with a form
        // feed, so splitting on \f gives one string per page.
        const QStringList pages = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                      .split(u'\f', Qt::SkipEmptyParts);
        QVERIFY(pages.size() >= 3);
        QString all;
        for (int p = 0; p < pages.size(); ++p) {
            QVERIFY2(QRegularExpression(QStringLiteral("Setting\\s+Real\\s+Max\\s+Min\\s+Pass")).match(pages[p]).hasMatch(),
                     qPrintable(QStringLiteral("header on page %1").arg(p + 1)));
            // The footer's "Page N of M" must match both the page's position and the real page
            // count.
            QVERIFY(pages[p].contains(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size())));
            all += pages[p];
        }
        for (const QStringList& record : records)
            QCOMPARE(all.count(QRegularExpression(QStringLiteral("\\b%1\\s+%2\\b").arg(record[0], QRegularExpression::escape(record[1])))), 1);
        // The count is case-sensitive, so only the lowercase spelling is counted. The expected 10
        // depends on what sampleRecords(90) produces.
        QCOMPARE(all.count(QStringLiteral("nopass")), 10);
        QCOMPARE(all.count(QStringLiteral("GO/NG Test Report")), 1);
        // The title band names the table and counts its records.
        QVERIFY2(QRegularExpression(QStringLiteral("Table: GoNG\\.db\\s+Records: 90\\b")).match(pages.first()).hasMatch(),
                 qPrintable(pages.first().left(400)));

        // Pixels of the first page at 100 dpi.
        const QString png = shown.dir.filePath("page1");
        // Only page 1 is rendered. -singlefile stops pdftoppm from adding a page-number suffix, so
        // the image file is the given name plus ".png".
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), pdf, png});
        const QImage page(png + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // 100 dpi divided by 25.4 mm per inch is about 3.94 pixels per millimetre.
        const double px = 100 / 25.4;
        const double content = report.pageSizeMm().height() - 2 * report.margin;
        // The same content-height calculation as in layoutFlowsOverPages finds where each record
        // band of page 1 is expected to lie.
        const QList<ReportPage> layout = layoutReport(report, int(records.size()), content);
        int red = 0, white = 0;
        for (const PlacedBand& band : layout.first()) {
            if (band.kind != ReportBand::Record)
                continue;
            // The sample point is 3.5 mm into the band, which is mid-row for memo15's 7 mm height.
            const double y = (report.margin + band.top + 3.5) * px;
            // The x position lands 2.5 mm inside memo15, which starts at 144 mm. With a 10 mm
            // margin, that is 156.5 mm, or about pixel 616.
            const QRgb judgement = page.pixel(int((report.margin + 144 + 2.5) * px), int(y));
            // The setting cell near the left edge must stay white, so the red colouring is
            // confined to the judgement memo.
            const QRgb setting = page.pixel(int((report.margin + 2.5) * px), int(y));
            // The fifth field is compared after upper-casing, so "NoPass" and "nopass" both count
            // as a failed judgement.
            const bool noPass = records[band.record][4].toUpper() == u"NOPASS";
            QVERIFY2(noPass ? isRed(judgement) : isWhite(judgement),
                     qPrintable(QStringLiteral("record %1: %2").arg(band.record).arg(QColor(judgement).name())));
            QVERIFY(isWhite(setting));
            (noPass ? red : white)++;
        }
        // This guards against a first page that happens to hold only one kind of record, which
        // would leave half the check unused.
        QVERIFY(red >= 5 && white >= 10);
    }

    // A field of 20 characters in the narrowest memo prints whole (smaller, or wrapped),
    // never cut; and the template's orientation reaches the page.
    void longFieldPrintsWholeOnTheTemplatesPage()
    {
        QByteArray text = readFile(DefaultTemplate);
        // This check makes sure the text to be replaced exists, so the replace cannot silently do
        // nothing.
        QVERIFY(text.contains("page A4 portrait"));
        text.replace("page A4 portrait", "page A4 landscape");
        const auto report = parseReportTemplate(text);
        QVERIFY(report);
        const QString wide = QStringLiteral("12345678901234567890");
        ShownTable shown({{"1", wide, "0.25", "0", "Pass"}}, QByteArray());
        const QString pdf = shown.printPdf(*report);
        QVERIFY(!pdf.isEmpty());
        const QString page = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        QVERIFY2(QRegularExpression(QStringLiteral("\\b1\\s+12345678901234567890\\s+0\\.25\\s+0\\s+Pass\\b")).match(page).hasMatch(),
                 qPrintable(page));
        const QString png = shown.dir.filePath("page1");
        // 20 dpi is enough because only the aspect ratio of the image is checked.
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), pdf, png});
        const QImage image(png + QStringLiteral(".png"));
        QVERIFY(!image.isNull());
        // A4 landscape is 297 by 210 mm, so the rendered width must be larger than the height.
        QVERIFY2(image.width() > image.height(), "landscape");
    }

    void templateWithoutMemo15PrintsWithoutColouring()
    {
        QByteArray text = readFile(DefaultTemplate);
        // Renaming memo15 removes the judgement memo, and the added green fill makes any NoPass
        // colouring show up as a different pixel.
        text.replace("memo memo15 144 0 36 7 text=\"[Pass]\" frame align=center",
                     "memo memo16 144 0 36 7 text=\"[Pass]\" frame align=center fill=#00FF00");
        const auto report = parseReportTemplate(text);
        QVERIFY(report && !report->hasMemo(JudgementMemoName));
        ShownTable shown({{"1", "2", "3", "4", "NoPass"}, {"1", "2", "3", "4", "Pass"}}, QByteArray());
        const QString pdf = shown.printPdf(*report);
        const QString png = shown.dir.filePath("page1");
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), pdf, png});
        const QImage page(png + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        const double px = 100 / 25.4;
        // On page 1, records follow the title and header bands, so the first record starts below
        // both, measured from the top margin.
        const double top = report->margin + report->band(ReportBand::Title)->height + report->band(ReportBand::Header)->height;
        for (int r = 0; r < 2; ++r) {
            // 146.5 mm is 144 + 2.5, inside the renamed memo. Each row is 7 mm, so row r is
            // sampled at top + 7r + 3.5 mm, for example top + 10.5 for the second row.
            const QRgb c = page.pixel(int((report->margin + 146.5) * px), int((top + 7 * r + 3.5) * px));
            QCOMPARE(QColor(c).name(), QStringLiteral("#00ff00"));
        }
    }

    void reportButton_data()
    {
        QTest::addColumn<QByteArray>("templateText"); // null: no template file
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("messageHolds");
        QTest::newRow("missing template: nothing") << QByteArray() << QString() << QString();
        // Five bytes that are not a valid template must produce a single message box that names
        // the template file.
        QTest::newRow("broken template: one message") << QByteArray("FRF\x01\x02", 5) << QString() << "GoNGReport.frf";
        QTest::newRow("good template: preview") << readFile(DefaultTemplate) << "QPrintPreviewDialog" << QString();
    }
    void reportButton()
    {
        QFETCH(QByteArray, templateText);
        QFETCH(QString, dialog);
        QFETCH(QString, messageHolds);
        ShownTable shown(sampleRecords(12), templateText);
        // The Report button must already be enabled once the table is shown, or the click below
        // would do nothing.
        QVERIFY(shown.form.TeThemeButton2->isEnabled());
        // The answerer is created before the click so that it records every dialog the click
        // opens.
        DialogAnswerer answerer;
        shown.form.TeThemeButton2->click();
        QTest::qWait(100); // a dialog that should not come has had its chance
        // A missing template is expected to open nothing at all: no preview and no message.
        if (dialog.isEmpty() && messageHolds.isEmpty()) {
            QVERIFY(answerer.seen.isEmpty());
        } else if (!dialog.isEmpty()) {
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].className, dialog);
        } else {
            QCOMPARE(answerer.seen.size(), 1);
            QCOMPARE(answerer.seen[0].className, QStringLiteral("QMessageBox"));
            QVERIFY2(answerer.seen[0].text.contains(messageHolds), qPrintable(answerer.seen[0].text));
        }
    }
};

// QTEST_MAIN creates the application object that the widget-based form and the dialogs need.
QTEST_MAIN(TestRecordsReport)
#include "tst_records_report.moc"
