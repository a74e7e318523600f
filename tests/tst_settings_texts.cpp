/*
 * Tests how the program's words are read: an index file maps language codes to language file
 * names, and TLoadSource picks a file for a language id and reads its texts, decoded with the
 * given code page. When the index or a file is missing, it falls back to the English file and
 * reports the problem. The cases write small index and language files into temporary folders, then
 * check the selected name, the Found flag, the loaded texts and the problem text. Other cases
 * check the shipped files in the program folder, the kelvane-mklanguage tool that builds them, and
 * the mapping from a locale to a language id.
 */
#include "settings/LanguageId.h"
#include "settings/TLoadSource.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// The English file's name: the file loaded whenever the chosen language has no usable file.
const QString kEnglish = QStringLiteral("English (United States)");

// Writes bytes to dir/name and checks that every byte was written.
void writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir + QLatin1Char('/') + name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A well-formed language file holding the given texts (ASCII or already encoded bytes).
QByteArray languageFile(const QList<QByteArray>& texts)
{
    // Layout read by TLoadSource: a 16-bit little-endian count equal to the number of texts plus
    // one, then each text as a 16-bit little-endian length and its bytes. For {"A", "BC"} this
    // gives 03 00, 01 00 41, 02 00 42 43.
    QByteArray out;
    auto put16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    // The count is one more than the texts, so a file with one text starts 02 00.
    put16(int(texts.size()) + 1);
    for (const QByteArray& text : texts) {
        put16(int(text.size()));
        out.append(text);
    }
    return out;
}

} // namespace

// One slot per behaviour, data-driven where a table of inputs states the rules more plainly than
// separate cases.
class TestSettingsTexts : public QObject {
    Q_OBJECT

private slots:
    void selectLanguage_data();
    void selectLanguage();
    void missingIndexLoadsNothing();
    void missingLanguageFileIsReported();
    void languageFileLayout_data();
    void languageFileLayout();
    void codePageDecoding_data();
    void codePageDecoding();
    void getTextBeyondLoadedTexts();
    void shippedLanguageFiles_data();
    void shippedLanguageFiles();
    void languageTool_data();
    void languageTool();
    void languageIdForLocale_data();
    void languageIdForLocale();
};

void TestSettingsTexts::selectLanguage_data()
{
    QTest::addColumn<QByteArray>("index");
    // Each language file's single text is its own name, so text 0 after LoadTexts shows which file
    // was read.
    QTest::addColumn<QStringList>("files"); // each file holds one text: its own name
    QTest::addColumn<int>("languageId");
    QTest::addColumn<QString>("selected");  // SelectLanguage's result
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("loaded");    // text 0 after LoadTexts

    const QStringList both { kEnglish, QStringLiteral("Deutsch") };
    // 0x0407 is listed, so its name is selected, Found is true, and the Deutsch file is read.
    QTest::newRow("matching code")
        << QByteArray("0x0409 English (United States)\n0x0407 Deutsch\n") << both << 0x0407
        << "Deutsch" << true << "Deutsch";
    // 0x040C has no entry: nothing is selected, and LoadTexts still reads the English file.
    QTest::newRow("no entry gives English")
        << QByteArray("0x0409 English (United States)\n0x0407 Deutsch\n") << both << 0x040C
        << "" << false << kEnglish;
    // The index entry holds lower-case hex while the id is written with upper-case digits, so the
    // two are never equal and the entry is passed over.
    QTest::newRow("lower-case hex never matches")
        << QByteArray("0x040c Francais\n") << QStringList { kEnglish, QStringLiteral("Francais") } << 0x040C
        << "" << false << kEnglish;
    // The search stops at the first matching line, so a later duplicate code is never reached.
    QTest::newRow("first of two equal codes wins")
        << QByteArray("0x0407 Erste\n0x0407 Zweite\n")
        << QStringList { kEnglish, QStringLiteral("Erste"), QStringLiteral("Zweite") } << 0x0407
        << "Erste" << true << "Erste";
    // The name is still selected, but Found is false because its file is absent, so the English
    // file is loaded instead.
    QTest::newRow("entry naming a missing file gives English")
        << QByteArray("0x0407 Fehlt\n") << QStringList { kEnglish } << 0x0407
        << "Fehlt" << false << kEnglish;
    // A trailing carriage return is not part of the file name; otherwise the Deutsch file would
    // not be found.
    QTest::newRow("CRLF line ends")
        << QByteArray("0x0409 English (United States)\r\n0x0407 Deutsch\r\n") << both << 0x0407
        << "Deutsch" << true << "Deutsch";
    // "0x0407" and "0x0407 " carry no name and are skipped. In "0x0407-D" the character after the
    // six-character code is skipped whatever it is, so the name is "D".
    QTest::newRow("short lines skipped, separator not read")
        << QByteArray("0x0407\n0x0407 \n\n0x0407-D\n") << QStringList { kEnglish, QStringLiteral("D") } << 0x0407
        << "D" << true << "D";
    // The last line is read even with no line feed after it.
    QTest::newRow("no final line feed")
        << QByteArray("0x0804 Chinese (Simplified)") << QStringList { kEnglish, QStringLiteral("Chinese (Simplified)") }
        << 0x0804 << "Chinese (Simplified)" << true << "Chinese (Simplified)";
}

void TestSettingsTexts::selectLanguage()
{
    QFETCH(QByteArray, index);
    QFETCH(QStringList, files);
    QFETCH(int, languageId);
    QFETCH(QString, selected);
    QFETCH(bool, found);
    QFETCH(QString, loaded);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), TLoadSource::IndexFileName, index);
    for (const QString& name : files)
        writeFile(dir.path(), name, languageFile({ name.toLatin1() }));

    // The third argument is the code page used to decode the texts; 1252 covers every name used
    // here.
    TLoadSource source(dir.path(), quint16(languageId), 1252);
    QCOMPARE(source.SourceName, selected);
    QCOMPARE(source.Found, found);
    source.LoadTexts();
    QCOMPARE(source.textCount(), 1);
    QCOMPARE(source.GetText(0), loaded);
    // A successful load, fallback included, leaves no problem text.
    QCOMPARE(source.problem(), QString());
}

void TestSettingsTexts::missingIndexLoadsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), kEnglish, languageFile({ "Kelvane" }));

    // Only the English file exists. Without the index nothing is selected and the problem names
    // the index file.
    TLoadSource source(dir.path(), 0x0407, 1252);
    QVERIFY(!source.Found);
    QVERIFY(source.SourceName.isEmpty());
    QVERIFY(source.problem().contains(TLoadSource::IndexFileName));
    QVERIFY(source.problem().contains(QStringLiteral("not found")));

    // Without the index the English file is not taken either: the built-in words stay.
    source.LoadTexts();
    QCOMPARE(source.textCount(), 0);
    QVERIFY(!source.hasText(0));
    QVERIFY(source.problem().contains(TLoadSource::IndexFileName));
}

// The index lists Deutsch but neither Deutsch nor English has a file. Construction reports
// nothing; LoadTexts falls back to English and reports that its file is missing.
void TestSettingsTexts::missingLanguageFileIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), TLoadSource::IndexFileName, "0x0407 Deutsch\n");

    TLoadSource source(dir.path(), 0x0407, 1252);
    QCOMPARE(source.problem(), QString());
    source.LoadTexts();
    QCOMPARE(source.textCount(), 0);
    QVERIFY(!source.hasText(0));
    QVERIFY2(source.problem().contains(kEnglish), qPrintable(source.problem()));
}

void TestSettingsTexts::languageFileLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("problem"); // part of the expected problem, or empty for none

    // 03 00 gives two texts: 01 00 41 is "A" and 02 00 42 43 is "BC".
    QTest::newRow("two texts A and BC") << QByteArray::fromHex("030001004102004243")
                                        << QStringList { "A", "BC" } << "";
    // Only the low byte of the count is read, so 03 7F still means two texts.
    QTest::newRow("high byte of the count ignored") << QByteArray::fromHex("037F01004102004243")
                                                    << QStringList { "A", "BC" } << "";
    // 02 00 means one text; the trailing 5A 5A is never read.
    QTest::newRow("bytes after the last entry ignored") << QByteArray::fromHex("02000100415A5A")
                                                        << QStringList { "A" } << "";
    // A length of 00 00 gives an empty text that still takes its place, so "A" stays at index 1.
    QTest::newRow("zero-length text") << QByteArray::fromHex("03000000010041")
                                      << QStringList { "", "A" } << "";
    // A count of 1 would mean zero texts and a count of 0 a negative number of texts; both are
    // reported, and no text is kept.
    QTest::newRow("count byte 1") << QByteArray::fromHex("0100") << QStringList {} << "count byte is 1";
    QTest::newRow("count byte 0") << QByteArray::fromHex("0000010041") << QStringList {} << "count byte is 0";
    QTest::newRow("empty file") << QByteArray() << QStringList {} << "too short";
    // 04 00 asks for three texts. Entry 1 claims 5 bytes but only 2 follow, so only "A" is kept
    // and the problem names text 1.
    QTest::newRow("ends inside the text of entry 1") << QByteArray::fromHex("040001004105004243")
                                                     << QStringList { "A" } << "text 1";
    // The file ends during entry 2 after "A" and "B" were read; those two are kept and the problem
    // names text 2.
    QTest::newRow("ends inside the length of entry 2") << QByteArray::fromHex("04000100410100420100")
                                                       << QStringList { "A", "B" } << "text 2";
    // Only the count is present, so the file ends before the first length.
    QTest::newRow("ends before entry 0") << QByteArray::fromHex("0300") << QStringList {} << "text 0";
}

void TestSettingsTexts::languageFileLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), TLoadSource::IndexFileName, "0x0409 English (United States)\n");
    writeFile(dir.path(), kEnglish, bytes);

    TLoadSource source(dir.path(), 0x0409, 1252);
    source.LoadTexts();
    QCOMPARE(source.Texts, texts);
    QCOMPARE(source.textCount(), texts.size());
    if (problem.isEmpty()) {
        QCOMPARE(source.problem(), QString());
    } else {
        QVERIFY2(source.problem().contains(problem), qPrintable(source.problem()));
        // Every layout problem also names the file, here the English one.
        QVERIFY2(source.problem().contains(kEnglish), qPrintable(source.problem()));
    }
}

void TestSettingsTexts::codePageDecoding_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // The code page passed to TLoadSource alone decides the decoding; the language id 0x0804 only
    // picks the "Texts" file.
    QTest::newRow("GBK 936") << 936 << QByteArray::fromHex("B5E7D1B9283129") << QStringLiteral("电压(1)");
    QTest::newRow("Western 1252") << 1252 << QByteArray("\xD6" "ffnen")
                                  << QStringLiteral("Öffnen");
}

void TestSettingsTexts::codePageDecoding()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), TLoadSource::IndexFileName, "0x0804 Texts\n");
    writeFile(dir.path(), "Texts", languageFile({ bytes }));

    TLoadSource source(dir.path(), 0x0804, codePage);
    source.LoadTexts();
    QCOMPARE(source.GetText(0), text);
}

void TestSettingsTexts::getTextBeyondLoadedTexts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), TLoadSource::IndexFileName, "0x0409 English (United States)\n");
    writeFile(dir.path(), kEnglish, languageFile({ "A", "B" }));

    TLoadSource source(dir.path(), 0x0409, 1252);
    // Before LoadTexts no text is held, so even index 0 throws.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, source.GetText(0)); // nothing loaded yet
    source.LoadTexts();
    QCOMPARE(source.GetText(1), QStringLiteral("B"));
    QVERIFY(!source.hasText(2));
    QVERIFY(!source.hasText(-1));
    // Each out-of-range index, negative included, throws std::out_of_range with a message naming
    // the index as "Text N ".
    for (int index : { 2, 61, -1 }) {
        try {
            source.GetText(index);
            QFAIL("GetText did not throw");
        } catch (const std::out_of_range& e) {
            const QString message = QString::fromStdString(e.what());
            QVERIFY2(message.contains(QStringLiteral("Text %1 ").arg(index)), qPrintable(message));
        }
    }
}

void TestSettingsTexts::shippedLanguageFiles_data()
{
    QTest::addColumn<int>("languageId");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sampleIndex");
    QTest::addColumn<QString>("sample");

    // Several ids can share one file: 0x0809 reads the English file and 0x0C07 reads the German
    // one.
    QTest::newRow("English") << 0x0409 << 1252 << kEnglish << 5 << "Voltage/Current/DVM";
    QTest::newRow("English for British users") << 0x0809 << 1252 << kEnglish << 77 << "Zoom rectange";
    QTest::newRow("German") << 0x0407 << 1252 << "German (Germany)" << 3 << QStringLiteral("Öffnen");
    QTest::newRow("German for Austria") << 0x0C07 << 1252 << "German (Germany)" << 88 << QStringLiteral("Schließen");
    QTest::newRow("Chinese") << 0x0804 << 936 << "Chinese (Simplified)" << 33 << QStringLiteral("电压(V)");
}

void TestSettingsTexts::shippedLanguageFiles()
{
    QFETCH(int, languageId);
    QFETCH(int, codePage);
    QFETCH(QString, file);
    QFETCH(int, sampleIndex);
    QFETCH(QString, sample);

    const QString programDir = QStringLiteral(KELVANE_PROGRAM_DIR);
    // These files are generated at build time, so the case is skipped rather than failed when they
    // are absent.
    if (!QFile::exists(programDir + QLatin1Char('/') + TLoadSource::IndexFileName)
        || !QFile::exists(programDir + QLatin1Char('/') + file))
        QSKIP("the language files have not been generated in the program folder");

    TLoadSource source(programDir, quint16(languageId), codePage);
    QVERIFY(source.Found);
    QCOMPARE(source.SourceName, file);
    source.LoadTexts();
    QCOMPARE(source.problem(), QString());
    // The original 89 texts, then numbers handed out in blocks (a block not yet written is
    // empty); every language holds as many as the English file.
    QVERIFY2(source.textCount() >= 89, qPrintable(QString::number(source.textCount())));
    // Upper limit on the text count in the shipped files.
    QVERIFY(source.textCount() <= 254);
    TLoadSource english(programDir, quint16(0x0409), 1252);
    english.LoadTexts();
    QCOMPARE(source.textCount(), english.textCount());
    for (int i = 0; i < source.textCount(); ++i) {
        QVERIFY2(i >= 89 || !source.GetText(i).isEmpty(), qPrintable(QString::number(i)));
        // A replacement character would mean some bytes did not decode in the given code page.
        QVERIFY2(!source.GetText(i).contains(QChar::ReplacementCharacter), qPrintable(QString::number(i)));
    }
    QCOMPARE(source.GetText(sampleIndex), sample);
}

void TestSettingsTexts::languageTool_data()
{
    QTest::addColumn<QByteArray>("body"); // lines after the code page line
    QTest::addColumn<QString>("error");   // expected part of the message, empty for success

    QByteArray complete;
    // Lines "0\tText 0" through "88\tText 88", the minimum the tool accepts.
    for (int i = 0; i <= 88; ++i)
        complete += QByteArray::number(i) + "\tText " + QByteArray::number(i) + "\n";

    QTest::newRow("complete, with comments and CRLF")
        << QByteArray("# comment\r\n\r\n") + complete << "";
    QTest::newRow("gap") << QByteArray(complete).replace("7\tText 7\n", "") << ":9: text 7 is missing";
    QTest::newRow("duplicate") << complete + "5\tAgain\n" << "text 5 is given twice";
    QTest::newRow("bad line") << complete + "89 no tab\n" << ":91: expected a text number";
    // The appended UTF-8 text holds a character that code page 1252 cannot hold; the tool names it
    // by its code point.
    QTest::newRow("character outside the code page") << complete + "89\t\xE4\xB8\xAD\n" << "U+4E2D";
    QTest::newRow("incomplete") << QByteArray("0\tA\n") << "texts 0 to 88 are required";
}

void TestSettingsTexts::languageTool()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    const QString tool = QStringLiteral(KELVANE_BUILD_DIR "/data/kelvane-mklanguage");
    if (!QFile::exists(tool))
        QSKIP("kelvane-mklanguage has not been built");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.path(), "Test.txt", "codepage: 1252\n" + body);
    const QString output = dir.filePath(QStringLiteral("Test"));

    QProcess process;
    process.start(tool, { dir.filePath(QStringLiteral("Test.txt")), output });
    QVERIFY(process.waitForFinished(30000));
    const QString stderrText = QString::fromUtf8(process.readAllStandardError());

    if (!error.isEmpty()) {
        QVERIFY(process.exitCode() != 0);
        QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
        // A failed run leaves no output file behind.
        QVERIFY(!QFile::exists(output));
        return;
    }
    QVERIFY2(process.exitCode() == 0, qPrintable(stderrText));
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 5A 00 is 90, which is 89 texts plus one. Next come 06 00, "Text 0" and the length of text 1.
    QCOMPARE(bytes.left(12), QByteArray::fromHex("5A0006005465787420300600"));

    // The tool's output is then read back through TLoadSource, under an index entry that names it.
    writeFile(dir.path(), TLoadSource::IndexFileName, "0x0409 Test\n");
    TLoadSource source(dir.path(), 0x0409, 1252);
    source.LoadTexts();
    // Texts 0 to 88 at least; later ones too (their completeness: tst_texts_window).
    QVERIFY2(source.textCount() >= 89, qPrintable(QString::number(source.textCount())));
    QCOMPARE(source.GetText(88), QStringLiteral("Text 88"));
}

void TestSettingsTexts::languageIdForLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");

    QTest::newRow("en_US") << "en_US" << 0x0409 << "0x0409";
    QTest::newRow("en_GB") << "en_GB" << 0x0809 << "0x0809";
    QTest::newRow("de_DE") << "de_DE" << 0x0407 << "0x0407";
    QTest::newRow("de_AT") << "de_AT" << 0x0C07 << "0x0C07";
    QTest::newRow("de_CH") << "de_CH" << 0x0807 << "0x0807";
    // de_BE has no entry of its own and takes the German id 0x0407.
    QTest::newRow("de_BE unlisted") << "de_BE" << 0x0407 << "0x0407";
    QTest::newRow("fr_FR") << "fr_FR" << 0x040C << "0x040C";
    QTest::newRow("es_ES") << "es_ES" << 0x0C0A << "0x0C0A";
    QTest::newRow("ja_JP") << "ja_JP" << 0x0411 << "0x0411";
    QTest::newRow("zh_CN") << "zh_CN" << 0x0804 << "0x0804";
    QTest::newRow("zh_TW") << "zh_TW" << 0x0404 << "0x0404";
    QTest::newRow("ru_RU") << "ru_RU" << 0x0419 << "0x0419";
    // The C locale gives the English id.
    QTest::newRow("C") << "C" << 0x0409 << "0x0409";
}

void TestSettingsTexts::languageIdForLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, id);
    QFETCH(QString, code);

    const quint16 actual = ::languageIdForLocale(QLocale(locale));
    QCOMPARE(int(actual), id);
    // languageCode writes the id as "0x" followed by four upper-case hex digits, the form the
    // index file uses.
    QCOMPARE(languageCode(actual), code);
}

QTEST_GUILESS_MAIN(TestSettingsTexts)
#include "tst_settings_texts.moc"
