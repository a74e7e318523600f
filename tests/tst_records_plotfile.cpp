// Plot files against fixtures: the layout written, reading back, and damaged files.
#include "core/PlotPoint.h"
#include "store/PlotFile.h"

#include <QFile>
#include <QtTest>

#include <cmath>

namespace {

using Points = std::vector<std::pair<double, double>>;

// A missing fixture aborts the whole run through qFatal rather than failing one row.
QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return f.readAll();
}

// Each channel is wrapped as a ChannelSource holding a title, a point count, an X getter and a Y
// getter. The getters keep a pointer into the caller's vector, which must outlive the result. Only
// three titles exist, so at most three channels may be passed.
std::vector<PlotFile::ChannelSource> sources(const std::vector<Points>& channels)
{
    const char* titles[] = {"Voltage", "Current", "DVM(V)"};
    std::vector<PlotFile::ChannelSource> out;
    for (size_t c = 0; c < channels.size(); ++c) {
        const Points* p = &channels[c];
        out.push_back({QString::fromLatin1(titles[c]), qsizetype(p->size()), [p](qsizetype i) { return (*p)[size_t(i)].first; },
            [p](qsizetype i) { return (*p)[size_t(i)].second; }});
    }
    return out;
}

// The channels of the 3, 5 and 4 point fixture.
const std::vector<Points> ThreeFiveFour = {
    {{0, 1.5}, {1, 2.25}, {2, 4.998}},
    {{0, 0.1}, {1, 0.2}, {2, 0.3}, {3, 0.4}, {4, 0.5}},
    {{0, 3.3}, {1, 3.31}, {2, 3.32}, {3, 3.33}},
};

// X values are compared with ==, while Y values are compared through PlotPoint::bitsOf, so two Ys
// match only when their bits agree.
bool samePoints(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first || PlotPoint::bitsOf(a[i].second) != PlotPoint::bitsOf(b[i].second))
            return false;
    return true;
}

} // namespace

class TestPlotFile : public QObject {
    Q_OBJECT
private slots:
    void writesTheLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("3, 5 and 4 points") << "plot-3-5-4.plt";
        QTest::newRow("no points: the title line alone") << "plot-empty.plt";
    }

    void writesTheLayout()
    {
        QFETCH(QString, name);
        // The empty row writes three channels with no points and expects the fixture holding only
        // the title line.
        const bool empty = name == QLatin1String("plot-empty.plt");
        const std::vector<Points> channels = empty ? std::vector<Points>(3) : ThreeFiveFour;
        // Writes with '.' as the decimal separator and compares byte for byte with the fixture.
        QCOMPARE(PlotFile::toBytes(sources(channels), QLatin1Char('.')), fixture(name));
    }

    void readsEveryForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("tabs") << "plot-3-5-4.plt";
        QTest::newRow("commas, points as decimal separators") << "plot-comma.plt";
    }

    void readsEveryForm()
    {
        QFETCH(QString, name);
        // Both fixtures, tab-separated and comma-separated, must yield the same points as
        // ThreeFiveFour.
        const PlotFile::Parsed parsed = PlotFile::parse(fixture(name));
        QVERIFY2(parsed.result.ok, qPrintable(parsed.result.error));
        for (size_t c = 0; c < 3; ++c)
            QVERIFY2(samePoints(parsed.channels[c], ThreeFiveFour[c]), qPrintable(QString::number(c)));
    }

    // Null and empty points, decimal commas and any letter case; then written back with a
    // decimal comma and read again, unchanged.
    void nullAndEmptyRoundTrip()
    {
        const PlotFile::Parsed first = PlotFile::parse(fixture(QStringLiteral("plot-null-empty-comma.plt")));
        QVERIFY2(first.result.ok, qPrintable(first.result.error));
        // Channel 0 holds (0.5, 12.49) and an Empty Y. Channel 1 starts with a Null Y, and channel
        // 2's second Y is Null.
        QCOMPARE(first.channels[0].size(), size_t(2));
        QCOMPARE(first.channels[0][0], std::make_pair(0.5, 12.49));
        QVERIFY(PlotPoint::isEmpty(first.channels[0][1].second));
        QVERIFY(PlotPoint::isNull(first.channels[1][0].second));
        QCOMPARE(first.channels[1][1], std::make_pair(1.5, 0.25));
        QVERIFY(PlotPoint::isNull(first.channels[2][1].second));

        const QByteArray written = PlotFile::toBytes(sources(first.channels), QLatin1Char(','));
        // Each written line holds X and Y for all three channels, separated by tabs, with decimal
        // commas and CRLF. Null and Empty are written as words.
        QVERIFY(written.contains("0,5\t12,49\t0,5\tNull\t0,5\t3,3\r\n"));
        QVERIFY(written.contains("1,5\tEmpty\t1,5\t0,25\t1,5\tNull\r\n"));
        const PlotFile::Parsed second = PlotFile::parse(written);
        QVERIFY(second.result.ok);
        for (size_t c = 0; c < 3; ++c)
            QVERIFY(samePoints(second.channels[c], first.channels[c]));
    }

    // 15 significant digits in the general form, as received: 4.998 stays 4.998.
    void numbersKeepTheirDigits_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("4.998") << 4.998 << QByteArray("4.998");
        QTest::newRow("whole") << 30.0 << QByteArray("30");
        // One third prints with 15 significant digits. 0.00001 switches to the exponent form
        // "1e-05".
        QTest::newRow("third") << 1.0 / 3 << QByteArray("0.333333333333333");
        QTest::newRow("tiny") << 0.00001 << QByteArray("1e-05");
        QTest::newRow("negative") << -0.25 << QByteArray("-0.25");
    }

    void numbersKeepTheirDigits()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(PlotFile::numberText(value), text);
    }

    // A damaged pair costs only itself (an over-long line only itself): the points after it
    // and the other channels' pairs on its line load, and one summary names the first.
    void damagedPairs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("points"); // per channel
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("bad number") << fixture(QStringLiteral("plot-bad-number.plt")) << QList<int>{3, 4, 4} << 1 << 4
                                    << "'4.9.98' is not a valid number";
        QTest::newRow("blank Y") << fixture(QStringLiteral("plot-missing-field.plt")) << QList<int>{3, 2, 3} << 1 << 3
                                 << "channel 2 has an X but no Y";
        QTest::newRow("blank X") << QByteArray("a\tb\r\n\t2\r\n3\t4\r\n") << QList<int>{1, 0, 0} << 1 << 2
                                 << "channel 1 has a Y but no X";
        QByteArray huge = fixture(QStringLiteral("plot-3-5-4.plt")).left(84); // the title and one point line
        huge += QByteArray(PlotFile::MaxLineLength * 4, '7');
        huge += "\r\n0\t1\r\n";
        QTest::newRow("huge line") << huge << QList<int>{2, 1, 1} << 1 << 3 << "longer than";
        QTest::newRow("infinity, NaN") << QByteArray("a\tb\r\n1\t2\r\n2\tinf\r\nnan\t1\r\n4\t5\r\n") << QList<int>{2, 0, 0}
                                       << 2 << 3 << "'inf' is not a valid number";
        QTest::newRow("sign twice") << QByteArray("a\tb\r\n1\t2\r\n+-2\t1\r\n") << QList<int>{1, 0, 0} << 1 << 3 << "'+-2'";
        // Digit grouping is not read, even though decimal commas are accepted elsewhere.
        QTest::newRow("grouping") << QByteArray("a\tb\r\n1.000,5\t2\r\n") << QList<int>{0, 0, 0} << 1 << 2 << "'1.000,5'";
    }

    void damagedPairs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, points);
        QFETCH(int, skipped);
        QFETCH(int, line);
        QFETCH(QString, says);
        const PlotFile::Parsed parsed = PlotFile::parse(bytes);
        // The result is not ok whenever any pair is skipped, yet the surviving points are still
        // returned.
        QVERIFY(!parsed.result.ok);
        QCOMPARE(parsed.result.skipped, qsizetype(skipped));
        QCOMPARE(parsed.result.line, qsizetype(line));
        const QString want = QStringLiteral("%1 damaged pair(s) skipped, the first on line %2 (").arg(skipped).arg(line);
        QVERIFY2(parsed.result.error.startsWith(want), qPrintable(parsed.result.error));
        QVERIFY2(parsed.result.error.contains(says), qPrintable(parsed.result.error));
        for (int c = 0; c < 3; ++c)
            QCOMPARE(int(parsed.channels[size_t(c)].size()), points[c]);
    }

    // Odd but whole files: blank lines, a last line without its end, extra pairs.
    void toleratedForms()
    {
        // The input has a bare "\n" ending, a blank line, a line of four pairs, spaces and a plus
        // sign around "2" and "+3", and a last line with no ending. Channel 0 gets (1, 2), (2, 3)
        // and (3, 4), and channel 2 gets (5, 6), while the fourth pair 7, 8 is not checked.
        const PlotFile::Parsed parsed
            = PlotFile::parse("a\tb\n\n1\t2\t3\t4\t5\t6\t7\t8\r\n  2 \t +3 \n3\t4");
        QVERIFY2(parsed.result.ok, qPrintable(parsed.result.error));
        QVERIFY(samePoints(parsed.channels[0], {{1, 2}, {2, 3}, {3, 4}}));
        QVERIFY(samePoints(parsed.channels[2], {{5, 6}}));
        // Empty input parses as ok.
        QVERIFY(PlotFile::parse(QByteArray()).result.ok);
    }
};

QTEST_MAIN(TestPlotFile)
#include "tst_records_plotfile.moc"
