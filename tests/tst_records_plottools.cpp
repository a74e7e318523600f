// The plot window as a bench user meets it: prints on paper, time labels at every zoom,
// its file dialogs, the pointer's tools, the legend's place, the axis per unit, CSV.
#include "panel/ChannelPlot.h"
#include "panel/FileDialogs.h"
#include "panel/PlotPointer.h"
#include "panel/TimeTicker.h"
#include "records/TForm_DisplayPlot.h"
#include "support/DialogAnswerer.h"
#include "support/UserSettings.h"

#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

const QString Fixtures = QStringLiteral(KELVANE_TEST_DATA "/");

struct Window {
    TForm_DisplayPlot form;
    QStringList messages;
    Window()
    {
        form.setErrorDisplay([this](const QString& text) { messages << text; });
        form.show();
    }
    ChannelPlot* plot() { return form.iPlotScanVoltage; }
    QCPAxis* x() { return plot()->xAxis; }
};

QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers a file dialog as a user would: the name typed in its name box, a filter chosen.
std::function<void(QWidget*)> typeName(const QString& path, const QString& filter, QMessageBox::StandardButton answer)
{
    return [=](QWidget* w) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            if (!filter.isEmpty())
                dialog->selectNameFilter(filter);
            if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameBox->setText(path);
            else
                dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            DialogAnswerer::press(answer)(w);
        }
    };
}

// Pixels of exactly this colour in a picture of the plot.
int pixelsOf(const QImage& image, QColor color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == color;
    return n;
}

// Whether a pixel is clearly of a trace's hue (thin lines come out lighter on paper).
bool reddish(QColor c)
{
    return c.red() > 200 && c.green() < 170 && c.blue() < 170 && c.red() - c.blue() > 80;
}
bool bluish(QColor c)
{
    return c.blue() > 200 && c.red() < 170 && c.green() < 170 && c.blue() - c.red() > 80;
}

} // namespace

class TestPlotTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The dialogs' remembered folder goes to a test area, not the user's settings.
        keepUserSettingsApart();
    }

    // Printed through the print dialog to a PDF: the plot fills the page inside the
    // 1-inch margins, its texts stay text at about their screen size, traces in colour.
    void printsAReportPage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils are not installed");
        Window w;
        for (int i = 0; i <= 200; ++i)
            w.plot()->addReading(i * 0.25, 5 + std::sin(i / 10.0), 0.5 + 0.2 * std::cos(i / 7.0), 3);
        w.plot()->redrawNow();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
        DialogAnswerer answerer([&](QWidget* dialog) {
            if (auto* print = qobject_cast<QPrintDialog*>(dialog)) {
                print->printer()->setOutputFormat(QPrinter::PdfFormat);
                if (auto* name = print->findChild<QLineEdit*>(QStringLiteral("filename")))
                    name->setText(pdf);
                print->printer()->setOutputFileName(pdf);
                print->accept();
            } else if (auto* other = qobject_cast<QDialog*>(dialog)) {
                other->reject();
            }
        });
        w.form.sbPrint->click();
        QCOMPARE(answerer.seen.value(0).className, QStringLiteral("QPrintDialog"));
        QVERIFY2(QFile::exists(pdf), "nothing printed");
        QVERIFY(w.messages.isEmpty());

        // Texts: words with heights near their point size; no word above 12 pt (plus the
        // line's leading that pdftotext counts in). The value axes' titles run upwards.
        const QString words = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        static const QRegularExpression word(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QStringList seen;
        double tallest = 0;
        for (auto it = word.globalMatch(words); it.hasNext();) {
            const auto m = it.next();
            const double width = m.captured(3).toDouble() - m.captured(1).toDouble();
            const double height = m.captured(4).toDouble() - m.captured(2).toDouble();
            const bool upwards = m.captured(5).size() >= 3 && height > width;
            tallest = std::max(tallest, upwards ? width : height);
            seen << m.captured(5);
        }
        QVERIFY2(seen.contains(QStringLiteral("Voltage/Current/DVM")), qPrintable(seen.join(' ')));
        for (const QString& title : {QStringLiteral("Max"), QStringLiteral("Mean"), QStringLiteral("(V)"), QStringLiteral("(A)")})
            QVERIFY2(seen.contains(title), qPrintable(title));
        QVERIFY2(tallest > 5 && tallest < 16, qPrintable(QString::number(tallest)));

        // The page: landscape, the plot's grey fills the area inside the margins across its
        // whole width or height, and nothing lies outside it; traces in their colours.
        const int dpi = 36;
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                            QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
        const QImage page(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!page.isNull());
        QVERIFY(page.width() > page.height());
        QRect grey;
        int red = 0, blue = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c != Qt::white)
                    grey |= QRect(x, y, 1, 1);
                red += reddish(c);
                blue += bluish(c);
            }
        const QRect inside(dpi, dpi, page.width() - 2 * dpi, page.height() - 2 * dpi);
        QVERIFY2(inside.adjusted(-1, -1, 1, 1).contains(grey), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(grey.x()).arg(grey.y()).arg(grey.width()).arg(grey.height())));
        QVERIFY2(grey.width() >= inside.width() - 2 || grey.height() >= inside.height() - 2,
            qPrintable(QStringLiteral("%1x%2 of %3x%4").arg(grey.width()).arg(grey.height()).arg(inside.width()).arg(inside.height())));
        QVERIFY(red > 50);
        QVERIFY(blue > 50);
    }

    // Every label on the time axis differs from the others, in seconds and in clock time;
    // whole-second steps have no decimals.
    void timeLabelsDiffer_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("span");
        QTest::addColumn<bool>("clock");
        for (bool clock : {false, true})
            for (double span : {3 * 3600.0, 600.0, 50.0, 5.0, 1.3, 0.1, 0.01})
                QTest::addRow("%s, %g s", clock ? "clock" : "seconds", span) << 3612.3 << span << clock;
    }
    void timeLabelsDiffer()
    {
        QFETCH(double, start);
        QFETCH(double, span);
        QFETCH(bool, clock);
        Window w;
        w.form.setClockOrigin(QDateTime(QDate(2026, 3, 1), QTime(9, 59, 58, 250)));
        w.form.actionClockTime->setChecked(clock);
        w.plot()->setTracking(false);
        w.x()->setRange(start, start + span);
        w.plot()->redrawNow();
        const QVector<QString> labels = w.x()->tickVectorLabels();
        QVERIFY(labels.size() >= 2);
        QSet<QString> distinct(labels.begin(), labels.end());
        QVERIFY2(distinct.size() == labels.size(), qPrintable(QStringList(labels.begin(), labels.end()).join(" | ")));
        const double step = w.x()->tickVector()[1] - w.x()->tickVector()[0];
        if (std::abs(step - std::round(step)) < 1e-9)
            for (const QString& label : labels)
                QVERIFY2(!label.contains(QLatin1Char('.')), qPrintable(label));
        if (clock)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?$")).match(labels[0]).hasMatch(),
                qPrintable(labels[0]));
    }

    // Saves through each tool's dialog: the name is settled first, an existing file is
    // replaced only after one Yes, and the file written is of the chosen kind and size.
    void savesAskBeforeReplacing_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter"); // index into the dialog's filters; -1: all files
        QTest::addColumn<bool>("there");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("picture, PNG, new") << "sbSave" << "run" << 0 << false << false << "run.png" << QByteArray("png");
        QTest::newRow("picture, PNG, there, Yes") << "sbSave" << "run" << 0 << true << true << "run.png" << QByteArray("png");
        QTest::newRow("picture, PNG, there, No") << "sbSave" << "run" << 0 << true << false << "run.png" << QByteArray();
        QTest::newRow("picture, .PNG typed, there, No") << "sbSave" << "run.PNG" << 0 << true << false << "run.PNG" << QByteArray();
        QTest::newRow("picture, JPEG chosen") << "sbSave" << "picture" << 1 << false << false << "picture.jpg" << QByteArray("jpeg");
        QTest::newRow("picture, all files") << "sbSave" << "picture" << -1 << false << false << "picture" << QByteArray("png");
        QTest::newRow("picture, all files, .bmp") << "sbSave" << "pic.bmp" << -1 << false << false << "pic.bmp" << QByteArray("bmp");
        QTest::newRow("plot file, new") << "TeThemeSpeedButton1" << "trend" << 0 << false << false << "trend.plt" << QByteArray("plt");
        QTest::newRow("plot file, there, Yes") << "TeThemeSpeedButton1" << "trend.plt" << 0 << true << true << "trend.plt" << QByteArray("plt");
        QTest::newRow("plot file, there, No") << "TeThemeSpeedButton1" << "trend" << 0 << true << false << "trend.plt" << QByteArray();
        QTest::newRow("plot file, all files") << "TeThemeSpeedButton1" << "run1" << -1 << false << false << "run1" << QByteArray("plt");
        QTest::newRow("CSV, new") << "actionExportCsv" << "table" << 0 << false << false << "table.csv" << QByteArray("csv");
        QTest::newRow("CSV, there, No") << "actionExportCsv" << "table.CSV" << 0 << true << false << "table.CSV" << QByteArray();
    }
    void savesAskBeforeReplacing()
    {
        QFETCH(QString, tool);
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(bool, there);
        QFETCH(bool, yes);
        QFETCH(QString, saved);
        QFETCH(QByteArray, kind);
        Window w;
        for (int i = 0; i < 50; ++i)
            w.plot()->addReading(i, i % 7, 0.1 * (i % 3), 2);
        QTemporaryDir dir;
        const QString target = dir.filePath(saved);
        const QByteArray old("the old file");
        if (there) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        QString filterText = FileDialogs::allFilesText();
        QStringList offered;
        DialogAnswerer answerer([&](QWidget* d) {
            if (auto* dialog = qobject_cast<QFileDialog*>(d)) {
                offered = dialog->nameFilters();
                if (filter >= 0)
                    filterText = offered.value(filter);
            }
            typeName(dir.filePath(typed), filterText, yes ? QMessageBox::Yes : QMessageBox::No)(d);
        });
        if (tool == QLatin1String("actionExportCsv"))
            w.form.actionExportCsv->trigger();
        else
            w.form.findChild<QToolButton*>(tool)->click();

        // The dialog's own filters first and chosen, all files last.
        QCOMPARE(answerer.seen.value(0).className, QStringLiteral("QFileDialog"));
        QCOMPARE(offered.last(), QStringLiteral("All files (*)"));
        // One question, naming the file, only where one was there.
        QCOMPARE(answerer.seen.size(), there ? 2 : 1);
        if (there) {
            QCOMPARE(answerer.seen[1].className, QStringLiteral("QMessageBox"));
            QVERIFY2(answerer.seen[1].text.contains(QDir::toNativeSeparators(target)), qPrintable(answerer.seen[1].text));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
        if (kind.isEmpty()) {
            QCOMPARE(readAll(target), old);
            return;
        }
        QVERIFY(w.messages.isEmpty());
        if (kind == "plt") {
            QVERIFY(readAll(target).startsWith("Voltage(X)\tVoltage(Y)"));
        } else if (kind == "csv") {
            QVERIFY(readAll(target).startsWith("time,voltage,current,dvm\r\n0,0,0,2\r\n"));
        } else {
            QImageReader reader(target);
            reader.setDecideFormatFromContent(true);
            QCOMPARE(reader.format(), kind);
            QCOMPARE(reader.read().size(), w.plot()->size()); // the plot as shown, at its size
        }
    }

    // The wheel zooms the time axis about the pointer by 0.85 a notch; a middle drag pans
    // with the point under the pointer; both stop tracking and leave values alone.
    void wheelAndPan()
    {
        Window w;
        for (int i = 0; i <= 100; ++i)
            w.plot()->addReading(i, i % 10, 0.5, 1);
        w.plot()->redrawNow();
        QVERIFY(w.plot()->isTracking());
        const QRect area = w.plot()->axisRect()->rect();
        const QPointF at(area.left() + area.width() * 0.3, area.center().y());
        const double under = w.x()->pixelToCoord(at.x());
        const double span = w.x()->range().size();
        const QCPRange volts = w.plot()->yAxis->range();

        const struct { int delta; double factor; } turns[] = {{240, 0.85 * 0.85}, {-120, 0.85 * 0.85 / 0.85}, {60, 0.85 * std::sqrt(0.85)}};
        for (const auto& turn : turns) {
            QWheelEvent wheel(at, w.plot()->mapToGlobal(at), QPoint(), QPoint(0, turn.delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QApplication::sendEvent(w.plot(), &wheel);
            QVERIFY(qAbs(w.x()->range().size() - span * turn.factor) < 1e-9 * span);
            QVERIFY(qAbs(w.x()->pixelToCoord(at.x()) - under) < 1e-9 * span);
        }
        QVERIFY(!w.plot()->isTracking());
        QCOMPARE(w.plot()->yAxis->range(), volts);

        w.form.sbTrack->click();
        QVERIFY(w.plot()->isTracking());
        const QPoint from = area.center();
        const QPoint to = from + QPoint(-120, 40);
        const double fromX = w.x()->pixelToCoord(from.x()), fromV = w.plot()->yAxis->pixelToCoord(from.y()),
                     fromA = w.plot()->yAxis2->pixelToCoord(from.y());
        QTest::mousePress(w.plot(), Qt::MiddleButton, {}, from);
        QTest::mouseMove(w.plot(), from + QPoint(-60, 20));
        QTest::mouseMove(w.plot(), to);
        QTest::mouseRelease(w.plot(), Qt::MiddleButton, {}, to);
        QVERIFY(!w.plot()->isTracking());
        QVERIFY(qAbs(w.x()->pixelToCoord(to.x()) - fromX) < 1e-9 * span);
        QVERIFY(qAbs(w.plot()->yAxis->pixelToCoord(to.y()) - fromV) < 1e-9);
        QVERIFY(qAbs(w.plot()->yAxis2->pixelToCoord(to.y()) - fromA) < 1e-9);
    }

    // A zoom box dragged while readings arrive: the view holds still from press to release,
    // and the release zooms into the box drawn.
    void zoomBoxHoldsTheView()
    {
        Window w;
        for (int i = 0; i <= 60; ++i)
            w.plot()->addReading(i, i, 0.5, 1);
        w.plot()->redrawNow();
        w.form.sbZoomRectange->click();
        const QRect area = w.plot()->axisRect()->rect();
        const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        const QPoint to = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
        const double wantLeft = w.x()->pixelToCoord(from.x());
        const QCPRange before = w.x()->range();
        QTest::mousePress(w.plot(), Qt::LeftButton, {}, from);
        for (int i = 61; i <= 80; ++i) {
            w.plot()->addReading(i, i, 0.5, 1);
            w.plot()->redrawNow();
        }
        QCOMPARE(w.x()->range(), before);
        QTest::mouseMove(w.plot(), to);
        QTest::mouseRelease(w.plot(), Qt::LeftButton, {}, to);
        QVERIFY(!w.plot()->isTracking());
        QCOMPARE(w.x()->range().lower, wantLeft);
    }

    // The legend stays off the data area: the right-most tenth, where the newest readings
    // come in, is never under it; each value axis is titled with its unit.
    void legendAndAxes()
    {
        Window w;
        for (int i = 0; i <= 100; ++i)
            w.plot()->addReading(i, 20, 0.5, 1);
        w.plot()->redrawNow();
        const QRect area = w.plot()->axisRect()->rect();
        const QRect newest(area.right() - area.width() / 10, area.top(), area.width() / 10, area.height());
        QVERIFY(w.plot()->legend->visible());
        QVERIFY(!w.plot()->legend->outerRect().intersects(area));
        QVERIFY(!w.plot()->legend->outerRect().intersects(newest));

        QTemporaryDir dir;
        const QString svg = dir.filePath(QStringLiteral("plot.svg"));
        QVERIFY(w.form.savePicture(svg));
        const QString svgText = QString::fromUtf8(readAll(svg));
        QVERIFY(svgText.contains(QStringLiteral(">Voltage (V)<")));
        QVERIFY(svgText.contains(QStringLiteral(">Current (A)<")));
        // Axes and their titles in black or grey: the trace colours belong to the traces.
        QCOMPARE(w.plot()->yAxis2->labelColor(), QColor(Qt::black));
        QCOMPARE(w.plot()->yAxis2->basePen().color(), QColor(Qt::black));

        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            return;
        w.plot()->setTracking(false);
        w.plot()->yAxis->setRange(0, 40);
        w.plot()->yAxis2->setRange(0, 0.8);
        const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
        QVERIFY(w.form.savePicture(pdf));
        const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        for (const QString& tick : w.plot()->yAxis2->tickVectorLabels())
            QVERIFY2(text.contains(tick), qPrintable(tick));
        QVERIFY(text.contains(QStringLiteral("0.8")));
        QVERIFY(text.contains(QStringLiteral("40")));
    }

    // The readout under the pointer: the time and each shown channel's nearest point, in
    // full; it clears when the pointer leaves.
    void readout()
    {
        Window w;
        for (int i = 0; i <= 20; ++i)
            w.plot()->addReading(i, i < 10 ? 1.5 : 4.998, i < 10 ? 0.1 : 0.25, 1.234);
        w.form.sbResume->click();
        const QRect area = w.plot()->axisRect()->rect();
        const int x = int(std::round(w.x()->coordToPixel(12.4)));
        QTest::mouseMove(w.plot(), QPoint(x, area.center().y()));
        const QString text = w.form.cursorReadout->text();
        QVERIFY2(text.startsWith(QStringLiteral("12.")) && text.contains(QStringLiteral(" s   4.998 V   0.25 A   1.234 V DVM")),
            qPrintable(text));
        w.form.actionShowCurrent->setChecked(false);
        QTest::mouseMove(w.plot(), QPoint(x - 1, area.center().y()));
        QVERIFY2(w.form.cursorReadout->text().endsWith(QStringLiteral("4.998 V   1.234 V DVM")),
            qPrintable(w.form.cursorReadout->text()));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w.plot(), &leave);
        QVERIFY(w.form.cursorReadout->text().isEmpty());
    }

    // Hiding a channel takes its colour off the plot, its legend row too; its points stay.
    void showAndHide()
    {
        Window w;
        for (int i = 0; i <= 100; ++i)
            w.plot()->addReading(i, 5 + (i % 10), 0.2 + 0.01 * (i % 5), 3);
        w.plot()->redrawNow();
        const QColor blue(Qt::blue);
        QVERIFY(pixelsOf(w.plot()->toPixmap().toImage(), blue) > 50);
        w.form.actionShowCurrent->trigger();
        QVERIFY(!w.form.actionShowCurrent->isChecked());
        QCOMPARE(pixelsOf(w.plot()->toPixmap().toImage(), blue), 0);
        QCOMPARE(w.plot()->channel(1)->pointCount(), 101);
        QTemporaryDir dir;
        QVERIFY(w.form.exportCsv(dir.filePath(QStringLiteral("all.csv"))));
        QVERIFY(readAll(dir.filePath(QStringLiteral("all.csv"))).contains("\r\n100,5,0.2,3\r\n"));
        w.form.actionShowCurrent->trigger();
        QVERIFY(pixelsOf(w.plot()->toPixmap().toImage(), blue) > 50);
    }

    // One row per time, in time order, a cell empty where its channel has no point then;
    // numbers with "." in every locale.
    void exportCsv()
    {
        Window w;
        w.plot()->appendPoint(0, 2, 1.5);
        w.plot()->appendPoint(0, 0, 1.25);
        w.plot()->appendPoint(1, 1, 0.125);
        w.plot()->appendPoint(1, 2, 0.3333333333333333);
        w.plot()->appendPoint(2, 3, 12.5);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.csv"));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const bool ok = w.form.exportCsv(path);
        QLocale::setDefault(QLocale::c());
        QVERIFY(ok);
        QCOMPARE(readAll(path), QByteArray("time,voltage,current,dvm\r\n"
                                           "0,1.25,,\r\n"
                                           "1,,0.125,\r\n"
                                           "2,1.5,0.333333333333333,\r\n"
                                           "3,,,12.5\r\n"));
    }

    // A file loaded twice is put in time order once, so redraws read the envelope, and a
    // file saved afterwards lists its points in time order.
    void unsortedLoadIsSorted()
    {
        Window w;
        QVERIFY(w.form.loadPlotFile(Fixtures + QStringLiteral("plot-3-5-4.plt")));
        QVERIFY(w.form.loadPlotFile(Fixtures + QStringLiteral("plot-3-5-4.plt")));
        for (int c = 0; c < 3; ++c)
            QVERIFY(w.plot()->channel(c)->isSorted());
        const ChannelGraph* current = w.plot()->channel(1);
        QCOMPARE(current->pointCount(), 10);
        for (qsizetype i = 1; i < current->pointCount(); ++i)
            QVERIFY(current->pointKey(i - 1) <= current->pointKey(i));
        QCOMPARE(current->pointKey(0), current->pointKey(1)); // both loads' first points lead
    }

    // The zoom buttons' pictures: "Zoom out" magnifies (spans halve), so it shows "+".
    void zoomIcons()
    {
        Window w;
        const QImage out = w.form.sbZoomOut->icon().pixmap(24).toImage();
        const QImage plus = QIcon(QStringLiteral(":/icons/plot-zoom-in.svg")).pixmap(24).toImage();
        const QImage minus = QIcon(QStringLiteral(":/icons/plot-zoom-out.svg")).pixmap(24).toImage();
        QCOMPARE(out, plus);
        QCOMPARE(w.form.sbZoomIn->icon().pixmap(24).toImage(), minus);
        QVERIFY(plus != minus);
        QCOMPARE(w.form.sbZoomOut->toolTip(), QStringLiteral("Zoom out"));
    }

    // The settled name of a save, as the dialogs apply it.
    void settledNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter"); // empty: all files
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("saved");
        QTest::newRow("plot") << "/d/trend" << "plot files (*.plt)" << ".plt" << "/d/trend.plt";
        QTest::newRow("plot, case") << "/d/trend.PLT" << "plot files (*.plt)" << ".plt" << "/d/trend.PLT";
        QTest::newRow("plot, all files") << "/d/run1" << "" << "" << "/d/run1";
        QTest::newRow("jpeg's second name") << "/d/a.jpeg" << "JPEG picture (*.jpg *.jpeg)" << ".jpg" << "/d/a.jpeg";
        QTest::newRow("other extension") << "/d/a.png" << "JPEG picture (*.jpg *.jpeg)" << ".jpg" << "/d/a.png.jpg";
        QTest::newRow("parameters") << "/d/test" << "Param files (*.Par)" << ".PAR" << "/d/test.PAR";
        QTest::newRow("parameters, lower case") << "/d/test.par" << "Param files (*.Par)" << ".PAR" << "/d/test.par";
        QTest::newRow("dot in folder") << "/d.plt/x" << "plot files (*.plt)" << ".plt" << "/d.plt/x.plt";
    }
    void settledNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, suffix);
        QFETCH(QString, saved);
        const FileDialogs::Filter f{filter, suffix};
        QCOMPARE(FileDialogs::settledName(typed, filter.isEmpty() ? nullptr : &f), saved);
    }
};

QTEST_MAIN(TestPlotTools)
#include "tst_records_plottools.moc"
