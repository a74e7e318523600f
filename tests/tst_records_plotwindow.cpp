// The plot window's tools: zoom, zoom box, auto scale, pictures, printing, plot files.
#include "panel/ChannelPlot.h"
#include "store/PlotFile.h"
#include "records/TForm_DisplayPlot.h"

#include <QFile>
#include <QImageReader>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Fixture names are appended straight onto this path, so it must end in a separator.
const QString Fixtures = QStringLiteral(KELVANE_TEST_DATA "/");

// Gives each test its own window. Error texts go into messages instead of being shown, so tests
// can count them and expect none after a success.
struct Window {
    TForm_DisplayPlot form;
    QStringList messages;
    Window()
    {
        form.setErrorDisplay([this](const QString& text) { messages << text; });
        // The form is shown so the layout runs: button positions and the plot's axis rectangle
        // have real sizes.
        form.show();
    }
    ChannelPlot* plot() { return form.iPlotScanVoltage; }
    // Returns a copy of the range, so each call reads the view as it is at that moment.
    QCPRange x() { return plot()->xAxis->range(); }
    QCPRange y() { return plot()->yAxis->range(); }
};

} // namespace

class TestPlotWindow : public QObject {
    Q_OBJECT
private slots:
    // Checks the window's default size, the toolbar order, each button's icon and tooltip, and the
    // third channel's name and colour.
    void layout()
    {
        Window w;
        QCOMPARE(w.form.size(), QSize(799, 508));
        const QStringList order{QStringLiteral("sbZoomOut"), QStringLiteral("sbZoomIn"), QStringLiteral("sbZoomRectange"),
            QStringLiteral("sbResume"), QStringLiteral("sbTrack"), QStringLiteral("sbPrint"), QStringLiteral("sbSave"),
            QStringLiteral("TeThemeSpeedButton2"), QStringLiteral("TeThemeSpeedButton1")};
        // Starts at -1 so a button at x 0 still counts as further right; each later button must
        // lie strictly right of the one before.
        int lastX = -1;
        for (const QString& name : order) {
            auto* button = w.form.findChild<QToolButton*>(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(button->x() > lastX, qPrintable(name));
            QVERIFY(!button->icon().isNull());
            QVERIFY(!button->toolTip().isEmpty());
            lastX = button->x();
        }
        QCOMPARE(w.plot()->channel(2)->name(), QStringLiteral("DVM(V)"));
        QCOMPARE(w.plot()->channel(2)->pen().color(), QColor(255, 128, 0));

        // The window layer hands in the localised words.
        w.form.applyTexts([](int index, const QString& builtIn) {
            return index == 74 ? QStringLiteral("Diagramm") : index == 82 ? QStringLiteral("Laden") : index == 5 ? QStringLiteral("Titel") : builtIn;
        });
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Diagramm"));
        QCOMPARE(w.form.TeThemeSpeedButton2->toolTip(), QStringLiteral("Laden"));
        QCOMPARE(w.form.sbZoomOut->toolTip(), QStringLiteral("Zoom out"));
        QCOMPARE(w.plot()->title(), QStringLiteral("Titel"));
    }

    // "Zoom out" halves every span about its centre, "Zoom in" doubles it; both stop
    // tracking, so a new reading does not move the view.
    void zoom()
    {
        Window w;
        for (int i = 0; i <= 100; ++i)
            w.plot()->addReading(i, 10 + i * 0.1, 1, 2);
        w.plot()->redrawNow();
        // With 101 readings at 0..100 s, tracking shows the newest 50 s.
        QCOMPARE(w.x().lower, 50.0); // tracking: the last 50 s
        QCOMPARE(w.x().upper, 100.0);
        // Voltage runs from 10 to 20 and DVM is 2, so the volts axis spans 2 to 20: size 18,
        // centre 11.
        QCOMPARE(w.y().lower, 2.0); // volts: voltage and DVM, from their minimum to maximum
        QCOMPARE(w.y().upper, 20.0);
        const QCPRange amperes = w.plot()->yAxis2->range(); // a flat current keeps its range

        w.form.sbZoomOut->click();
        w.form.sbZoomOut->click();
        // Two clicks halve the span twice: 50 / 4 = 12.5 s about the old centre 75. Volts go the
        // same way, 18 / 4 = 4.5 about 11.
        QCOMPARE(w.x().size(), 50.0 / 4);
        QCOMPARE(w.x().center(), 75.0);
        QCOMPARE(w.y().size(), 18.0 / 4);
        QCOMPARE(w.y().center(), 11.0);
        QCOMPARE(w.plot()->yAxis2->range().size(), amperes.size() / 4);
        QCOMPARE(w.plot()->yAxis2->range().center(), amperes.center());
        QVERIFY(!w.plot()->isTracking());
        // A reading far to the right at 200 s must not move the view once tracking is off.
        w.plot()->addReading(200, 50, 1, 2);
        w.plot()->redrawNow();
        QCOMPARE(w.x().center(), 75.0);

        w.form.sbZoomIn->click();
        // One doubling after two halvings leaves half the first span, 25 s.
        QCOMPARE(w.x().size(), 50.0 / 2);
        QCOMPARE(w.y().center(), 11.0);

        w.form.sbTrack->click();
        QVERIFY(w.plot()->isTracking());
        // Track brings back the newest data: x ends at the 200 s reading, and volts reach its 50.
        QCOMPARE(w.x().upper, 200.0);
        QCOMPARE(w.y().upper, 50.0);
    }

    void autoScale_data()
    {
        QTest::addColumn<QList<double>>("values"); // to channels 0, 1, 2, 0, 1, 2, ...
        QTest::addColumn<QCPRange>("volts"); // (-1, 1): kept
        QTest::addColumn<QCPRange>("amperes");
        // Channels 0 and 2 share the volts axis (3, 1, 7.5, 2 gives 1 to 7.5). Channel 1 alone
        // sets amperes (-2, 0.5).
        QTest::newRow("spread") << QList<double>{3, -2, 7.5, 1, 0.5, 2} << QCPRange(1, 7.5) << QCPRange(-2, 0.5);
        QTest::newRow("all equal") << QList<double>{4, 4, 4} << QCPRange(-1, 1) << QCPRange(-1, 1);
        QTest::newRow("no points") << QList<double>{} << QCPRange(-1, 1) << QCPRange(-1, 1);
    }

    // Each axis fitted to its own channels' data with no margin; an axis without spread
    // keeps its range.
    void autoScale()
    {
        QFETCH(QList<double>, values);
        QFETCH(QCPRange, volts);
        QFETCH(QCPRange, amperes);
        Window w;
        // Tracking is off so the ranges set here stay until Resume fits them.
        w.plot()->setTracking(false);
        w.plot()->xAxis->setRange(-5, 5);
        w.plot()->yAxis->setRange(-1, 1);
        w.plot()->yAxis2->setRange(-1, 1);
        for (qsizetype i = 0; i < values.size(); ++i)
            w.plot()->appendPoint(int(i) % 3, 10 + i, values[i]);
        w.form.sbResume->click();
        // Time is fitted only when there are two or more keys. For three equal values, x still
        // fits to 10..12 while both value axes keep (-1, 1).
        if (values.size() > 1) {
            QCOMPARE(w.x().lower, 10.0);
            QCOMPARE(w.x().upper, 10.0 + values.size() - 1);
        } else {
            QCOMPARE(w.x(), QCPRange(-5, 5));
        }
        QCOMPARE(w.y(), volts);
        QCOMPARE(w.plot()->yAxis2->range(), amperes);
    }

    // The zoom-box button stays down while the mode is on; a dragged rectangle zooms into
    // it and stops tracking.
    void zoomBox()
    {
        Window w;
        for (int i = 0; i <= 50; ++i)
            w.plot()->addReading(i, i, 0, 0);
        w.plot()->redrawNow();
        QVERIFY(!w.form.sbZoomRectange->isChecked());
        w.form.sbZoomRectange->click();
        QVERIFY(w.form.sbZoomRectange->isChecked());
        // The button's checked state and the plot's mode are tested together, so they must stay in
        // step.
        QVERIFY(w.plot()->zoomBoxMode());

        const QRect area = w.plot()->axisRect()->rect();
        const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        const QPoint to = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
        // The time under the press point becomes the new left edge after the box zoom.
        const double wantLeft = w.plot()->xAxis->pixelToCoord(from.x());
        QTest::mousePress(w.plot(), Qt::LeftButton, {}, from);
        QTest::mouseMove(w.plot(), to);
        QTest::mouseRelease(w.plot(), Qt::LeftButton, {}, to);
        QVERIFY(!w.plot()->isTracking());
        QCOMPARE(w.x().lower, wantLeft);
        // The box covers a quarter of the plot's width, so the new span is far smaller than the
        // tracked 50 s.
        QVERIFY(w.x().size() < 26);

        w.form.sbZoomRectange->click();
        QVERIFY(!w.form.sbZoomRectange->isChecked());
        QVERIFY(!w.plot()->zoomBoxMode());
    }

    void savedPictureHasItsType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG") << "plot.png" << QByteArray("png");
        QTest::newRow("JPEG") << "plot.jpg" << QByteArray("jpeg");
        // The upper-case extension checks that the type is chosen without regard to case.
        QTest::newRow("BMP") << "plot.BMP" << QByteArray("bmp");
        // PDF is not an image format the reader knows. The row is marked by its leading '%', and
        // the file's first five bytes are compared instead.
        QTest::newRow("PDF") << "plot.pdf" << QByteArray("%PDF-");
        QTest::newRow("SVG") << "plot.svg" << QByteArray("svg");
    }

    void savedPictureHasItsType()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        Window w;
        for (int i = 0; i < 100; ++i)
            w.plot()->addReading(i, i % 7, 1, 2);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(w.form.savePicture(path));
        QVERIFY(w.messages.isEmpty());
        if (format.startsWith('%')) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(5), format);
        } else {
            QImageReader reader(path);
            reader.setDecideFormatFromContent(true);
            QCOMPARE(reader.format(), format);
            QVERIFY(!reader.read().isNull());
        }
    }

    void pictureOfUnknownTypeIsRefused()
    {
        Window w;
        QTemporaryDir dir;
        // An extension with no known writer makes the save return false and report exactly one
        // error.
        QVERIFY(!w.form.savePicture(dir.filePath(QStringLiteral("plot.emf"))));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.messages[0].startsWith(QStringLiteral("Error Saving Data - ")));
    }

    void printsToAPrinter()
    {
        Window w;
        w.plot()->addReading(1, 1, 2, 3);
        QTemporaryDir dir;
        // The printer is handed in directly, so no print dialog is needed. Only the PDF header is
        // checked.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
        printer.setPageOrientation(QPageLayout::Landscape);
        QVERIFY(w.form.printPlot(&printer));
        QFile f(dir.filePath(QStringLiteral("printed.pdf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(5) == "%PDF-");
    }

    // Loading adds to what the channels hold; a bad line keeps the points before it.
    void loadPlotFiles()
    {
        Window w;
        // The file is loaded twice to show that loads append. Each load adds 3, 5 and 4 points,
        // giving 6, 10 and 8.
        QVERIFY(w.form.loadPlotFile(Fixtures + QStringLiteral("plot-3-5-4.plt")));
        QVERIFY(w.form.loadPlotFile(Fixtures + QStringLiteral("plot-3-5-4.plt")));
        QCOMPARE(w.plot()->channel(0)->pointCount(), 6);
        QCOMPARE(w.plot()->channel(1)->pointCount(), 10);
        QCOMPARE(w.plot()->channel(2)->pointCount(), 8);
        // Index 5 is the last point of channel 0, from the second load.
        QCOMPARE(w.plot()->channel(0)->pointValue(5), 4.998);

        QVERIFY(!w.form.loadPlotFile(Fixtures + QStringLiteral("plot-bad-number.plt")));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages[0].endsWith(QStringLiteral("plot-bad-number.plt: 1 damaged pair(s) skipped, the first on "
                                                       "line 4 ('4.9.98' is not a valid number)")),
            qPrintable(w.messages[0]));
        QVERIFY(w.messages[0].startsWith(QStringLiteral("Error Loading Data - ")));
        // Channel 0 goes from 6 to 9: the damaged file still adds three pairs, including the one
        // after the bad line.
        QCOMPARE(w.plot()->channel(0)->pointCount(), 9); // the pair after the damaged one too

        QVERIFY(!w.form.loadPlotFile(Fixtures + QStringLiteral("no-such.plt")));
        // Uses last() because more than one message may be present by now.
        QVERIFY(w.messages.last().startsWith(QStringLiteral("Error Loading Data - ")));
    }

    // Saved under the name as typed; saved channels load back the same.
    void savePlotFiles()
    {
        Window w;
        QVERIFY(w.form.loadPlotFile(Fixtures + QStringLiteral("plot-3-5-4.plt")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run1"));
        // The C locale makes the saved numbers use '.', so the bytes can match the fixture
        // exactly.
        QLocale::setDefault(QLocale::c());
        QVERIFY(w.form.savePlotFile(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QFile fixture(Fixtures + QStringLiteral("plot-3-5-4.plt"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), fixture.readAll());
        // A name typed without an extension must be saved as-is, with nothing appended.
        QVERIFY(!QFile::exists(path + QStringLiteral(".plt")));

        // The user's decimal separator.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(w.form.savePlotFile(path));
        QLocale::setDefault(QLocale::c());
        saved.close(); // the save put a new file in the old one's place
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The decimal comma and CRLF endings show that the save follows the default locale.
        QVERIFY(saved.readAll().contains("2\t4,998\t2\t0,3\t2\t3,32\r\n"));
    }

    // A save that fails part-way leaves the old file as it was.
    void failedSaveKeepsTheOldFile()
    {
        Window w;
        // About 20 bytes per row times 20000 rows is far over the 64 KiB limit set below, so the
        // write must fail part-way.
        for (int i = 0; i < 20000; ++i)
            w.plot()->addReading(i, 1.25, 2.5, 3.75);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.plt"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old file\r\n");
        }
        // Files may grow to 64 KiB only: the write fails part-way, as on a full disk.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // test process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        const bool saved = w.form.savePlotFile(path);
        // The limit is restored before any check, so a failing check cannot leave later tests
        // capped.
        setrlimit(RLIMIT_FSIZE, &before);
        QVERIFY(!saved);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.messages[0].startsWith(QStringLiteral("Error Saving Data - ")));
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old file\r\n"));
        // Only the old file remains, so no partial or temporary file is left next to it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.plt")});
    }
};

// Builds main, which creates the application and runs each slot in turn. Every slot makes its own
// Window, so no state carries between them.
QTEST_MAIN(TestPlotWindow)
#include "tst_records_plotwindow.moc"
