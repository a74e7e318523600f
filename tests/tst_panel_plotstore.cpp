// The plot's point store: values come back exactly as received, compactly; the envelope
// a redraw reads agrees with the points; copies of a plot stay independent; a trace lies
// where the axes put its points.
#include "core/ReadNumber.h"
#include "panel/ChannelPlot.h"
#include "panel/ExactColumn.h"
#include "core/PlotPoint.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fills a column, checks every value bit for bit, and returns it.
ExactColumn roundTrip(const QList<double>& values)
{
    ExactColumn column;
    for (double v : values)
        column.append(v);
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!sameBits(column.at(i), values[i]))
            qWarning("value %lld: %.17g came back as %.17g", static_cast<long long>(i), values[i], column.at(i));
    return column;
}

bool allExact(const ExactColumn& column, const QList<double>& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!sameBits(column.at(i), values[i]))
            return false;
    return column.size() == values.size();
}

} // namespace

class TestPlotStore : public QObject {
    Q_OBJECT
private slots:
    void valuesComeBackExactly_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("plainBlocks"); // blocks that had to keep plain doubles
        QRandomGenerator random(11);
        const auto blocks = [&](auto make) {
            QList<double> v;
            for (int i = 0; i < 1000; ++i)
                v << make(i);
            return v;
        };
        // Replies as the reply reader reads them (whole part plus fraction).
        QTest::newRow("replies, three decimals") << blocks([&](int) {
            return ReadNumber(QByteArray::number(random.bounded(30000) / 1000.0, 'f', 3));
        }) << 0;
        QTest::newRow("replies, 4.998 among others") << blocks([](int i) {
            return i % 3 ? ReadNumber(QByteArrayLiteral("4.998")) : ReadNumber(QByteArrayLiteral("12.490"));
        }) << 0;
        QTest::newRow("replies, six decimals") << blocks([&](int) {
            return ReadNumber(QByteArray::number(random.bounded(2000000) / 1e6, 'f', 6));
        }) << 0;
        // Correctly rounded decimals, as a file reader gives them, negatives included.
        QTest::newRow("file numbers") << blocks([&](int) {
            return QByteArray::number((random.bounded(200000) - 100000) / 100.0, 'f', 2).toDouble();
        }) << 0;
        QTest::newRow("times in microseconds") << blocks([](int i) { return double(qint64(i) * 14286) / 1e6; }) << 0;
        QTest::newRow("one value, repeated") << blocks([](int) { return 3.3; }) << 0;
        // Numbers no decimal scale gives back: plain doubles for their block only.
        QTest::newRow("one block of raw doubles") << blocks([](int i) {
            return i >= 256 && i < 512 ? std::sin(i) : i * 0.5;
        }) << 1;
        QTest::newRow("negative zero, infinity, null and empty") << QList<double>{1.5, -0.0, 2.5,
            std::numeric_limits<double>::infinity(), PlotPoint::nullValue(), PlotPoint::emptyValue(), 7.0}
                                                              << 0;
        QTest::newRow("huge and tiny") << blocks([](int i) { return i % 2 ? 1e300 : 1e-300; }) << 3;
    }

    void valuesComeBackExactly()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, plainBlocks);
        const ExactColumn column = roundTrip(values);
        QVERIFY(allExact(column, values));
        QCOMPARE(column.plainBlocks(), plainBlocks);
    }

    // The number a reply showed comes back as that number in a plot file's text.
    void aReadingKeepsItsDigits()
    {
        ExactColumn column;
        const QByteArray replies[] = {"4.998", "12.49", "0.0001", "31.999999", "0.1"};
        for (int i = 0; i < 300; ++i)
            for (const QByteArray& r : replies)
                column.append(ReadNumber(r));
        for (qsizetype i = 0; i < column.size(); ++i)
            QCOMPARE(QByteArray::number(column.at(i), 'g', 15), replies[i % 5]);
    }

    // A week of readings must fit: at most 8 bytes a point a channel, times included.
    void readingsAreCompact()
    {
        ChannelPlot plot;
        const int readings = 200000;
        for (int i = 0; i < readings; ++i) {
            const double seconds = double(qint64(i) * 14286) / 1e6;
            plot.addReading(seconds, ReadNumber(QByteArray::number(12 + std::sin(i * 1e-3), 'f', 3)),
                ReadNumber(QByteArray::number(0.5 + 0.1 * std::cos(i * 3e-3), 'f', 4)), 3.3);
        }
        double bytes = double(plot.channel(0)->keyMemoryBytes());
        for (int c = 0; c < 3; ++c)
            bytes += double(plot.channel(c)->memoryBytes());
        const double perPoint = bytes / readings / 3;
        QVERIFY2(perPoint <= 8, qPrintable(QString::number(perPoint)));
    }

    // The envelope gives the same extremes as reading every point, for any range,
    // with gaps (null points) in the data.
    void envelopeAgreesWithThePoints()
    {
        ChannelPlot plot;
        ChannelGraph* g = plot.channel(0);
        QRandomGenerator random(5);
        const int n = 70000;
        QList<double> values;
        for (int i = 0; i < n; ++i) {
            double v = random.bounded(10000) / 100.0;
            if (i % 997 == 0)
                v = PlotPoint::nullValue();
            if (i == 40000)
                v = 1000.0; // one spike
            values << v;
            g->appendPoint(i, v);
        }
        for (int trial = 0; trial < 400; ++trial) {
            qsizetype from = random.bounded(n), to = random.bounded(n + 1);
            if (trial < 4) // whole blocks and the very ends
                from = trial * 4096, to = n - trial * 16;
            if (from > to)
                std::swap(from, to);
            double min, max;
            g->valueRange(from, to, &min, &max);
            double wantMin = std::numeric_limits<double>::infinity(), wantMax = -wantMin;
            for (qsizetype i = from; i < to; ++i)
                if (std::isfinite(values[i])) {
                    wantMin = std::min(wantMin, values[i]);
                    wantMax = std::max(wantMax, values[i]);
                }
            // The envelope keeps floats rounded outwards: never inside the true extremes,
            // and no further out than a float's step.
            QVERIFY2(min <= wantMin && max >= wantMax, qPrintable(QStringLiteral("%1..%2").arg(from).arg(to)));
            QVERIFY(wantMin - min <= std::abs(wantMin) * 1e-6 && max - wantMax <= std::abs(wantMax) * 1e-6);
        }
        QCOMPARE(g->stats().maxY, 1000.0);
    }

    // Copies share storage; each must still see only its own later points.
    void copiesStayIndependent()
    {
        ChannelPlot trend, window;
        for (int i = 0; i < 1000; ++i)
            trend.addReading(i, i * 0.5, i * 0.25, 3.3);
        window.copyChannelsFrom(trend);
        for (int i = 1000; i < 1300; ++i) {
            trend.addReading(i, 1.0, 2.0, 3.0);
            window.addReading(i, 7.0, 8.0, 9.0);
        }
        window.appendPoint(2, 5000, 4.998); // loading a file: one channel alone
        QCOMPARE(trend.channel(0)->pointCount(), 1300);
        QCOMPARE(window.channel(0)->pointCount(), 1300);
        QCOMPARE(window.channel(2)->pointCount(), 1301);
        for (qsizetype i = 0; i < 1300; ++i) {
            QCOMPARE(trend.channel(1)->pointKey(i), double(i));
            QCOMPARE(window.channel(1)->pointKey(i), double(i));
            QCOMPARE(trend.channel(0)->pointValue(i), i < 1000 ? i * 0.5 : 1.0);
            QCOMPARE(window.channel(0)->pointValue(i), i < 1000 ? i * 0.5 : 7.0);
        }
        QCOMPARE(window.channel(2)->pointKey(1300), 5000.0);
        QCOMPARE(window.channel(2)->pointValue(1300), 4.998);
        QCOMPARE(trend.channel(2)->pointCount(), 1300);
        QCOMPARE(window.channel(1)->stats().maxY, 249.75);
        QCOMPARE(window.channel(0)->stats().numbers, 1300);
    }

    // A trace is the line through its points where the axes put them, whichever way the
    // axes run; a point that is not a number breaks the line. The points stay clear of the
    // axes, which are drawn over the traces.
    void traceLiesWhereTheAxesPutItsPoints_data()
    {
        QTest::addColumn<int>("setup");
        QTest::newRow("as the trend") << 0;
        QTest::newRow("time running leftwards") << 1;
        QTest::newRow("values running downwards") << 2;
        QTest::newRow("logarithmic values") << 3;
        QTest::newRow("a gap") << 4;
    }

    void traceLiesWhereTheAxesPutItsPoints()
    {
        QFETCH(int, setup);
        ChannelPlot plot;
        plot.resize(480, 320);
        plot.setTracking(false);
        plot.xAxis->setRange(0, 100);
        plot.yAxis->setRange(1, 10);
        plot.xAxis->setRangeReversed(setup == 1);
        plot.yAxis->setRangeReversed(setup == 2);
        if (setup == 3)
            plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
        ChannelGraph* trace = plot.channel(0);
        QList<QPointF> points;
        for (int i = 0; i < 300; ++i) {
            const double t = 10 + i * 0.27;
            points << QPointF(t, setup == 4 && i == 150 ? PlotPoint::nullValue() : 5.5 + 2.5 * std::sin(t / 7));
            trace->appendPoint(points.last().x(), points.last().y());
        }
        const QImage drawn = plot.toPixmap(plot.width(), plot.height()).toImage();

        trace->setVisible(false);
        QImage expected = plot.toPixmap(plot.width(), plot.height()).toImage();
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, trace->antialiased());
        if (trace->antialiased())
            painter.translate(0.5, 0.5); // as the plot's painter does to smooth lines
        painter.setPen(trace->pen());
        QPolygonF line;
        for (const QPointF& p : points + QList<QPointF>{QPointF(0, PlotPoint::nullValue())}) {
            if (std::isfinite(p.y())) {
                line << QPointF(plot.xAxis->coordToPixel(p.x()), plot.yAxis->coordToPixel(p.y()));
                continue;
            }
            painter.drawPolyline(line);
            line.clear();
        }
        painter.end();
        QVERIFY(drawn != plot.toPixmap(plot.width(), plot.height()).toImage());
        QCOMPARE(drawn, expected);
    }
};

QTEST_MAIN(TestPlotStore)
#include "tst_panel_plotstore.moc"
