// Command texts and the number reader, under a decimal-point and a decimal-comma locale.
#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "core/ReplyNumber.h"

#include <QBuffer>
#include <QLocale>
#include <QtTest>

namespace {

// Sets the default locale for one scope and puts the previous one back.
class LocaleScope {
public:
    // Setting the default here is safe because m_previous is built before this body runs, so it
    // already holds the locale that was in force.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale copies the current default, which the destructor puts back, so
    // each scope leaves the default locale as it found it.
    QLocale m_previous;
};

// The two main locales for the tests; initTestCase checks that their decimal separators really
// differ.
const QLocale pointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale commaLocale(QLocale::German, QLocale::Germany);
// Decimal separators other than "." and "," ("٫"), and digits other than Latin ones.
const QList<QLocale> otherLocales{QLocale(QStringLiteral("ar_EG")), QLocale(QStringLiteral("ar_SA")),
    QLocale(QStringLiteral("fa_IR")), QLocale(QStringLiteral("ps_AF")), QLocale(QStringLiteral("ckb_IQ"))};

} // namespace

// QtTest runs each private slot as a test and fills each row table from the matching _data slot
// before calling the slot itself.
class TestLinkText : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test function; if either check fails, the whole run stops.
    void initTestCase()
    {
        // The comma locale must really use a comma, or the tests below prove nothing.
        QCOMPARE(commaLocale.decimalPoint(), QStringLiteral(","));
        QCOMPARE(pointLocale.decimalPoint(), QStringLiteral("."));
    }

    // The general format, written here with a point; the comma locale must show the
    // same text with its first point as a comma, and commands must carry a point always.
    void floatText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("whole number") << 12.0 << "12";
        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("zero") << 0.0 << "0";
        // Negative zero shows without its sign.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -1.25 << "-1.25";
        // Together with the next two rows this places the switch to the E form between 0.00005 and
        // 0.0005.
        QTest::newRow("exponent -4 takes the E form") << 0.00005 << "5E-5";
        QTest::newRow("negative E form") << -0.00005 << "-5E-5";
        QTest::newRow("exponent -3 stays fixed") << 0.0005 << "0.0005";
        QTest::newRow("E form with fraction digits") << 0.0000123 << "1.23E-5";
        // The largest whole numbers kept in fixed form have 15 digits; 1e15 has 16 and takes the E
        // form.
        QTest::newRow("15 digits stay fixed") << 999999999999999.0 << "999999999999999";
        QTest::newRow("16 digits take the E form") << 1e15 << "1E15";
        QTest::newRow("large E form") << 1.23e20 << "1.23E20";
        QTest::newRow("trailing zeros padded") << 1200.0 << "1200";
        // In a double, 0.1 + 0.2 is 0.30000000000000004; at 15 significant digits it rounds to
        // 0.3.
        QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
        QTest::newRow("15 significant digits") << 1.0 / 3.0 << "0.333333333333333";
        // 9.999999999999998 rounded to 15 significant digits is 10.00000000000000, which drops its
        // zeros and shows as 10.
        QTest::newRow("rounding carries") << 9.999999999999998 << "10";
        // With 16 significant digits this rounds up to 1e14, which still has 15 digits and so
        // stays fixed.
        QTest::newRow("rounding carries a digit") << 99999999999999.99 << "100000000000000";
        QTest::newRow("typical setpoint") << 12.345 << "12.345";
    }

    void floatText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        {
            LocaleScope scope(pointLocale);
            // FloatToText follows the default locale, while FloatText gives bytes with a point in
            // every locale.
            QCOMPARE(FloatToText(value), text);
            QCOMPARE(FloatText(value), text.toLatin1());
        }
        {
            LocaleScope scope(commaLocale);
            QString shown = text;
            // Every point becomes a comma; each expected text has at most one point, and E forms
            // such as 1.23E-5 keep their E.
            shown.replace(QLatin1Char('.'), QLatin1Char(','));
            QCOMPARE(FloatToText(value), shown);
            QCOMPARE(FloatText(value), text.toLatin1());
        }
    }

    void commandLines_data()
    {
        // The builder column selects which command function the row tests.
        QTest::addColumn<QString>("builder");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("expected");
        // Every command line ends with ";:Syst:Err?\n", which appends an error query to the
        // setting.
        QTest::newRow("VOLT 0") << "volt" << 0.0 << QByteArray("VOLT 0;:Syst:Err?\n");
        QTest::newRow("VOLT 20") << "volt" << 20.0 << QByteArray("VOLT 20;:Syst:Err?\n");
        QTest::newRow("VOLT 12.345") << "volt" << 12.345 << QByteArray("VOLT 12.345;:Syst:Err?\n");
        QTest::newRow("VOLT tiny") << "volt" << 0.00005 << QByteArray("VOLT 5E-5;:Syst:Err?\n");
        QTest::newRow("Curr 1.25") << "curr" << 1.25 << QByteArray("Curr 1.25;:Syst:Err?\n");
        QTest::newRow("Curr 0") << "curr" << 0.0 << QByteArray("Curr 0;:Syst:Err?\n");
        // The value turns into a bool through value != 0, so 1.0 means on.
        QTest::newRow("output on") << "outp" << 1.0 << QByteArray("OUTP 1;:Syst:Err?\n");
        QTest::newRow("output off") << "outp" << 0.0 << QByteArray("OUTP 0;:Syst:Err?\n");
        QTest::newRow("sense on") << "sense" << 1.0 << QByteArray("SYST:SENS 1;:Syst:Err?\n");
        QTest::newRow("sense off") << "sense" << 0.0 << QByteArray("SYST:SENS 0;:Syst:Err?\n");
    }

    // The lines are built in each locale; what goes on the line never changes.
    void commandLines()
    {
        QFETCH(QString, builder);
        QFETCH(double, value);
        QFETCH(QByteArray, expected);
        // Also runs each row under locales with other separators and non-Latin digits, since
        // command bytes must not depend on any of them.
        for (const QLocale& locale : QList<QLocale>{pointLocale, commaLocale} + otherLocales) {
            LocaleScope scope(locale);
            QByteArray built;
            if (builder == QLatin1String("volt"))
                built = VoltCommand(value);
            else if (builder == QLatin1String("curr"))
                built = CurrCommand(value);
            else if (builder == QLatin1String("outp"))
                built = OutputCommand(value != 0);
            else
                built = SenseCommand(value != 0);
            // The message names the locale and shows the bytes built, so a failure tells which
            // locale broke the line.
            QVERIFY2(built == expected, qPrintable(locale.name() + QStringLiteral(": ") + QString::fromLatin1(built)));
        }
    }

    void readNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("12.5") << "12.5" << 12.5 << false;
        QTest::newRow("blanks and carriage return") << " 5 \r" << 5.0 << false;
        QTest::newRow("control characters trimmed") << "\t\n7\n\x01" << 7.0 << false;
        // Only six fraction digits are read; later ones are dropped, and the next row shows they
        // are not rounded.
        QTest::newRow("seventh fraction digit dropped") << "0.1234567" << 0.123456 << false;
        QTest::newRow("not rounded up") << "1.9999999" << 1.999999 << false;
        QTest::newRow("smallest fraction") << "0.000001" << 0.000001 << false;
        QTest::newRow("no whole part") << ".5" << 0.5 << false;
        // A comma is read as the separator under either locale.
        QTest::newRow("decimal comma") << "1,5" << 1.5 << false;
        QTest::newRow("unit after number") << "12V" << 12.0 << false;
        QTest::newRow("unit after blank") << "12 V" << 12.0 << false;
        // As the expected value records, the minus ends the whole part, the point after it is
        // skipped and the digits 1 and 5 become fraction digits, giving 0.15.
        QTest::newRow("minus sign ends the whole part") << "-1.5" << 0.15 << false;
        QTest::newRow("minus before a reply") << "-0.5" << 0.05 << false;
        // The E and the minus are skipped, and the 3 joins the fraction digits after 5, giving
        // 1.53.
        QTest::newRow("exponent digits join the fraction") << "1.5E-3" << 1.53 << false;
        QTest::newRow("second point skipped") << "1.2.3" << 1.23 << false;
        QTest::newRow("leading zeros") << "000000000012.5" << 12.5 << false;
        // 2147483647 is the largest whole part that reads without overflow; the row for 2147483648
        // throws.
        QTest::newRow("largest whole part") << "2147483647" << 2147483647.0 << false;
        QTest::newRow("non-ASCII digit is no digit") << QString::fromUtf8("12\u00b73") << 12.3 << false;
        // Empty text and text without digits read as 0 rather than failing.
        QTest::newRow("empty") << "" << 0.0 << false;
        QTest::newRow("no digits") << "ERR" << 0.0 << false;
        // Here the minus ends the whole part, so the ten digits become fraction digits cut to six,
        // 0.214748, and the number stays in range.
        QTest::newRow("sign keeps a long number in range") << "-2147483648" << 0.214748 << false;
        QTest::newRow("whole part one too large") << "2147483648" << 0.0 << true;
        QTest::newRow("whole part far too large") << "99999999999999999999.5" << 0.0 << true;
    }

    void readNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, overflows);
        // Each row is read under both locales, through both the QString and the QByteArray
        // overload, and through tryReadNumber.
        for (const QLocale& locale : {pointLocale, commaLocale}) {
            LocaleScope scope(locale);
            if (overflows) {
                QVERIFY_THROWS_EXCEPTION(ConversionError, ReadNumber(text));
                QVERIFY_THROWS_EXCEPTION(ConversionError, ReadNumber(text.toUtf8()));
                // tryReadNumber reports overflow with an empty optional where ReadNumber throws
                // ConversionError.
                QVERIFY(!tryReadNumber(text).has_value());
            } else {
                QCOMPARE(ReadNumber(text), value);
                QCOMPARE(ReadNumber(text.toUtf8()), value);
                // No row expects -1, so an empty optional makes this comparison fail.
                QCOMPARE(tryReadNumber(text).value_or(-1), value);
            }
        }
    }

    // What the program shows in a locale's own way (its separator, its digits) reads back
    // as the number shown.
    void localeNumbersReadBack()
    {
        for (const QLocale& locale : QList<QLocale>{pointLocale, commaLocale} + otherLocales) {
            LocaleScope scope(locale);
            // Takes the locale set by the scope above, as a number box would.
            QLocale shown;
            // Leaves out group separators, so the box text holds only digits and the locale's
            // decimal separator.
            shown.setNumberOptions(QLocale::OmitGroupSeparator);
            for (const double value : {1.25, 12.5, 0.0005, 31.9999}) {
                // Four fraction digits, such as 0.0005 or 0,0005 in that locale's digits; this
                // stays within the six fraction digits ReadNumber keeps.
                const QString boxText = shown.toString(value, 'f', 4);
                // A tolerance of 1e-9 allows for a reading that differs from the value only by
                // float rounding.
                QVERIFY2(qAbs(ReadNumber(boxText) - value) < 1e-9, qPrintable(locale.name() + QLatin1Char(' ') + boxText));
                const QString caption = FloatToText(value);
                QVERIFY2(qAbs(ReadNumber(caption) - value) < 1e-9, qPrintable(locale.name() + QLatin1Char(' ') + caption));
            }
        }
    }

    // Replies are read as the number they start with, sign and exponent included, in
    // every locale; a reply that starts with no number gives no reading.
    void replyNumber_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        // Unlike ReadNumber, the reply reader keeps the sign and applies the exponent.
        QTest::newRow("minus") << QByteArray("-0.05") << true << -0.05;
        QTest::newRow("plus") << QByteArray("+0.5") << true << 0.5;
        QTest::newRow("exponent") << QByteArray("1.5E-3") << true << 0.0015;
        QTest::newRow("carriage return") << QByteArray("0.25\r") << true << 0.25;
        QTest::newRow("blanks around") << QByteArray("  12 \r") << true << 12.0;
        QTest::newRow("unit after") << QByteArray("12V") << true << 12.0;
        // A trailing E without digits is left unread, so "2E" gives 2.
        QTest::newRow("E without digits is no exponent") << QByteArray("2E") << true << 2.0;
        QTest::newRow("letters") << QByteArray("abc") << false << 0.0;
        // Only a number at the very start counts; text before it gives no reading.
        QTest::newRow("number later") << QByteArray("V=1.5") << false << 0.0;
        QTest::newRow("empty") << QByteArray("") << false << 0.0;
        QTest::newRow("sign only") << QByteArray("-") << false << 0.0;
        // 1E999 is beyond the range of a double and gives no reading.
        QTest::newRow("too large") << QByteArray("1E999") << false << 0.0;
    }

    void replyNumber()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, read);
        QFETCH(double, value);
        for (const QLocale& locale : {pointLocale, commaLocale}) {
            LocaleScope scope(locale);
            const std::optional<double> got = readReplyNumber(reply);
            QCOMPARE(got.has_value(), read);
            // The value is compared only when a reading is expected.
            if (read)
                QCOMPARE(*got, value);
        }
    }

    // A limit cell is one whole number, signed or with an exponent, either separator.
    void limitNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        // A limit cell must be one number as a whole; the rows below show that a unit or a second
        // separator rejects it.
        QTest::newRow("minus") << "-0.1" << true << -0.1;
        QTest::newRow("comma") << "1,5" << true << 1.5;
        QTest::newRow("exponent") << "2E-3" << true << 0.002;
        QTest::newRow("plain") << "0.15" << true << 0.15;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        // Mixing a point with a comma is rejected just as two points are.
        QTest::newRow("point and comma") << "1.2,3" << false << 0.0;
        QTest::newRow("unit after") << "12A" << false << 0.0;
    }

    void limitNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        for (const QLocale& locale : {pointLocale, commaLocale}) {
            LocaleScope scope(locale);
            const std::optional<double> got = readLimitNumber(text);
            QCOMPARE(got.has_value(), read);
            if (read)
                QCOMPARE(*got, value);
        }
    }

    // A measured value keeps its sign, never shows an exponent, and takes the user's separator.
    void measuredTextOfReadings()
    {
        // The first four checks run under whatever default locale the test process starts with.
        QCOMPARE(measuredText(-0.05), QStringLiteral("-0.05"));
        QCOMPARE(measuredText(0.0015), QStringLiteral("0.0015"));
        // 0.00005 stays in fixed form here, where FloatToText gives 5E-5.
        QCOMPARE(measuredText(0.00005), QStringLiteral("0.00005"));
        QCOMPARE(measuredText(12), QStringLiteral("12"));
        // The scope lasts to the end of the slot, so only the last check runs under the comma
        // locale.
        LocaleScope scope(commaLocale);
        QCOMPARE(measuredText(-0.05), QStringLiteral("-0,05"));
    }

    void readCountedString_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("position");
        // The two length bytes are read low byte first (04 00 gives 4), then four text bytes and
        // one spare byte, so reading stops at position 2 + 4 + 1 = 7 with "next" left unread.
        QTest::newRow("field and its spare byte") << QByteArray("\x04\x00R525\x00next", 11) << true << QByteArray("R525") << qint64(7);
        // A zero length still takes the spare byte, ending at position 3; the last two bytes stay
        // unread.
        QTest::newRow("empty field takes 3 bytes") << QByteArray("\x00\x00\x00\x02\x00", 5) << true << QByteArray() << qint64(3);
        // The length says 9, but only two text bytes follow, so the field is incomplete.
        QTest::newRow("ends inside the text") << QByteArray("\x09\x00R5", 4) << false << QByteArray() << qint64(-1);
        // The text "R5" is all present, yet without its spare byte the field is still incomplete.
        QTest::newRow("spare byte missing") << QByteArray("\x02\x00R5", 4) << false << QByteArray() << qint64(-1);
        // One byte cannot hold the two-byte length.
        QTest::newRow("length cut short") << QByteArray("\x02", 1) << false << QByteArray() << qint64(-1);
    }

    void readCountedString()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        QFETCH(QByteArray, text);
        QFETCH(qint64, position);
        // The buffer reads the row's bytes in place, so its position shows how far
        // ReadCountedString read.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const std::optional<QByteArray> field = ReadCountedString(buffer);
        QCOMPARE(field.has_value(), complete);
        if (complete) {
            QCOMPARE(*field, text);
            // The position is checked only for a complete field; no position is asserted after a
            // failed read.
            QCOMPARE(buffer.pos(), position);
        }
    }
};

// Runs every test slot under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestLinkText)
#include "tst_link_text.moc"
