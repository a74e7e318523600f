// The trend's double-click: the plot window opens with a copy of every point, and while it
// shows every reading reaches both plots. Runs against the built-in simulated supply.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "app/TrendPlot.h"
#include "records/TForm_DisplayPlot.h"
#include "support/ProgramFolder.h"

#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

class TestPlotWindowOpening : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    void doubleClickShowsTheTrendLarge()
    {
        ProgramFolder folder;
        folder.writeConfig(QStringLiteral("SIM"));
        TForm_Main form(folder.path());
        TForm_DisplayPlot window(&form);
        form.setDisplayPlot(&window);
        form.show();
        TrendPlot* trend = form.iPlotVoltage_Current;
        QTRY_VERIFY_WITH_TIMEOUT(trend->channel(0)->pointCount() >= 30, 20000);

        bool checked = false;
        qsizetype copied = 0;
        QTimer whileShowing;
        whileShowing.setInterval(20);
        connect(&whileShowing, &QTimer::timeout, this, [&] {
            if (!window.isVisible() || checked)
                return;
            checked = true;
            QVERIFY(window.isModal());
            ChannelPlot* plot = window.iPlotScanVoltage;
            // Every point, in order, on every channel.
            copied = plot->channel(0)->pointCount();
            QVERIFY(copied >= 30);
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(plot->channel(c)->pointCount(), copied);
                for (qsizetype i = 0; i < copied; ++i) {
                    QCOMPARE(plot->channel(c)->pointKey(i), trend->channel(c)->pointKey(i));
                    QCOMPARE(plot->channel(c)->pointValue(i), trend->channel(c)->pointValue(i));
                }
            }
            // Readings go on reaching both plots while the window shows.
            const qsizetype trendBefore = trend->channel(1)->pointCount();
            QTRY_VERIFY_WITH_TIMEOUT(trend->channel(1)->pointCount() >= trendBefore + 6, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(plot->channel(1)->pointCount(), trend->channel(1)->pointCount(), 5000);
            const qsizetype last = plot->channel(1)->pointCount() - 1;
            QCOMPARE(plot->channel(1)->pointKey(last), trend->channel(1)->pointKey(last));
            QCOMPARE(plot->channel(1)->pointValue(last), trend->channel(1)->pointValue(last));
            window.tbCancel->click();
        });
        whileShowing.start();

        const QPoint centre = trend->axisRect()->rect().center();
        QTest::mouseDClick(trend, Qt::LeftButton, {}, centre);
        QTRY_VERIFY_WITH_TIMEOUT(checked && !window.isVisible(), 30000);
        QVERIFY(copied > 0);

        // Closed: the window keeps its points and gets no more readings.
        const qsizetype kept = window.iPlotScanVoltage->channel(0)->pointCount();
        const qsizetype trendNow = trend->channel(0)->pointCount();
        QTRY_VERIFY_WITH_TIMEOUT(trend->channel(0)->pointCount() > trendNow + 3, 10000);
        QCOMPARE(window.iPlotScanVoltage->channel(0)->pointCount(), kept);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
        form.close();
    }

    // The trend's title is drawn from a picture kept between redraws: after each change of
    // its text, font or colour it shows exactly as the text drawn afresh does (a plot's
    // picture for a file draws every text afresh).
    void titleFollowsItsText()
    {
        TrendPlot plot;
        plot.resize(640, 320);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QCPTextElement* element = plot.titleElement();
        const auto title = [&](const QPixmap& picture) { return picture.toImage().copy(element->outerRect()); };
        // What the window shows, as its own paint event drew it.
        const auto onScreen = [&] {
            plot.repaint();
            return plot.screen()->grabWindow(plot.winId());
        };
        QFont bigger = element->font();
        bigger.setPointSize(bigger.pointSize() + 3);
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"first", [] {}},
            {"text", [&] { plot.setTitle(QStringLiteral("Spannung/Strom/DVM")); }},
            {"font", [&] { element->setFont(bigger); }},
            {"colour", [&] { element->setTextColor(QColor(120, 0, 0)); }},
        };
        QImage before;
        for (const auto& [what, change] : steps) {
            change();
            plot.replot();
            const QImage shown = title(onScreen());
            QVERIFY2(shown != before, what);
            QVERIFY2(shown == title(plot.toPixmap(plot.width(), plot.height())), what);
            before = shown;
        }
    }

    // The axis titles are drawn from pictures too, and the legend's texts from boxes measured
    // once: after each change of text, font, colour, a channel's name, tick labels (which
    // push the title outwards) and size the window shows what the texts drawn afresh show.
    // Blending a picture may move a colour level by one.
    void axisTitlesFollowTheirText()
    {
        TrendPlot plot;
        plot.resize(640, 320);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        // Tick labels come from the library's own cache on screen and are drawn afresh in a
        // plot's picture, a little differently; hidden, their room still counts.
        for (QCPAxis* axis : {plot.xAxis, plot.yAxis})
            axis->setTickLabelColor(Qt::transparent);
        const auto onScreen = [&] {
            QCoreApplication::processEvents();
            plot.replot();
            plot.repaint();
            return plot.screen()->grabWindow(plot.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto fresh = [&] {
            return plot.toPixmap(plot.width(), plot.height()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        QFont bigger = plot.yAxis->labelFont();
        bigger.setPointSize(bigger.pointSize() + 4);
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"first", [] {}},
            {"text", [&] { plot.yAxis->setLabel(QStringLiteral("Wert (gyp)")); }},
            {"font", [&] { plot.yAxis->setLabelFont(bigger); }},
            {"colour", [&] { plot.xAxis->setLabelColor(QColor(150, 0, 0)); }},
            {"legend", [&] { plot.channel(0)->setName(QStringLiteral("Spannung")); }},
            {"tick labels", [&] { plot.yAxis->setRange(-12345.5, 98765.25); }},
            {"size", [&] { plot.resize(500, 400); }},
        };
        QImage before;
        for (const auto& [what, change] : steps) {
            change();
            const QImage shown = onScreen();
            QVERIFY2(shown != before, what);
            const QImage drawn = fresh();
            QCOMPARE(shown.size(), drawn.size());
            int differing = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
                    if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1
                        || std::abs(qBlue(a) - qBlue(b)) > 1)
                        ++differing;
                }
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1: %2 pixels differ").arg(QLatin1String(what)).arg(differing)));
            before = shown;
        }
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestPlotWindowOpening)
#include "tst_plotwindow.moc"
