// The windows' words in the user's language, and what happens when the language
// files are missing or short.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "app/TrendPlot.h"
#include "app/TForm_FastKey.h"
#include "panel/NumericEdit.h"
#include "panel/StepGrid.h"
#include "app/TForm_Config.h"
#include "settings/TLoadSource.h"
#include "support/ProgramFolder.h"
#include "support/WindowTexts.h"
#include "records/TForm_DisplayPlot.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QRegularExpression>
#include <QApplication>
#include <QRadioButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// Runs in German, since main sets the locale before the application starts. Each test records the
// messages that pass through the hook.
class TestTextsWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. It empties the list and installs the hook again, so each test sees
    // only its own messages.
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    // With the program folder as it comes, the main window shows German words and raises no
    // message. Several controls are compared against the numbered texts of textSource.
    void germanWindow()
    {
        ProgramFolder folder;
        TForm_Main form(folder.path());
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(form.tbConfig->text(), QStringLiteral("Einstellungen"));
        QCOMPARE(form.TeThemePageControl1->tabText(1), QStringLiteral("Programm"));
        QCOMPARE(form.iPlotVoltage_Current->title(), QStringLiteral("Spannung/Strom/DVM"));
        QCOMPARE(form.state().RunTimesText, form.textSource()->GetText(35));
        QCOMPARE(form.TeThemeStringGridGoNg->model()->headerData(6, Qt::Horizontal).toString(), form.textSource()->GetText(46));
        QCOMPARE(form.statusPanelText(1), form.textSource()->GetText(60));
        // The keypad's ESC/Enter and the fast-key dialog's Cancel/OK are different words.
        TForm_FastKey dialog;
        // The dialog asks the main form for each of its texts by number through form.text, the
        // same lookup the main window uses.
        dialog.applyTexts([&](int index, const QString& builtIn) { return form.text(index, builtIn); });
        // The fast-key button and the keypad's Button17 must show different words. The dialog's
        // button takes text 72, which is also the config dialog's TeThemeButton1.
        QVERIFY(dialog.TeThemeButton2->text() != form.Button17->text());
        QCOMPARE(dialog.TeThemeButton2->text(), form.textSource()->GetText(72));
        TForm_Config config;
        config.applyTexts([&](int index, const QString& builtIn) { return form.text(index, builtIn); });
        QCOMPARE(config.windowTitle(), form.textSource()->GetText(62));
    }

    // The dialog's row reads "Voltage(V) [0.000]", not "Voltage(V) [0.000] V".
    void fastKeyUnitShownOnce_data()
    {
        // heading replaces text 33, the label of the V channel. unitBesideField says whether a
        // separate visible "V" label should sit next to the field.
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("unitBesideField");
        // An empty heading keeps the built-in word. Headings that already carry V in brackets hide
        // the separate label, while a heading with a different unit, mV, keeps it.
        QTest::newRow("built-in word") << QString() << true;
        QTest::newRow("English file") << QStringLiteral("Voltage(V)") << false;
        QTest::newRow("spaced, square") << QStringLiteral("Spannung [V]") << false;
        QTest::newRow("full-width brackets") << QStringLiteral("\u7535\u538b\uff08V\uff09") << false;
        QTest::newRow("other unit") << QStringLiteral("Voltage(mV)") << true;
    }

    void fastKeyUnitShownOnce()
    {
        QFETCH(QString, heading);
        QFETCH(bool, unitBesideField);
        TForm_FastKey dialog;
        // Only text 33 is replaced; every other number gives back the built-in word.
        dialog.applyTexts([&](int index, const QString& builtIn) {
            if (index == 33 && !heading.isEmpty())
                return heading;
            return builtIn;
        });
        dialog.show();
        // isVisible is true only once the window is shown, so the dialog must be exposed before
        // its labels are counted.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<QLabel*> units;
        // Counts the visible labels inside the numeric field; the unit label is the only one
        // expected there.
        for (QLabel* l : dialog.iAnalogOutput_Ch1FastKeyV->findChildren<QLabel*>())
            if (l->isVisible())
                units << l;
        QCOMPARE(units.size(), unitBesideField ? 1 : 0);
        if (unitBesideField)
            QCOMPARE(units.first()->text(), QStringLiteral("V"));
        // The preset text still carries the unit.
        QCOMPARE(dialog.iAnalogOutput_Ch1FastKeyV->unitText(), QStringLiteral("V"));
    }

    void missingIndexKeepsBuiltInTextsAndStillLoadsSettings()
    {
        ProgramFolder folder;
        // Without the index file, no language is picked. The English file stays in the folder but
        // must not be loaded, so textCount is 0 and the built-in English words show.
        QFile::remove(folder.file("CountryName.Txt"));
        QVERIFY(QFile::exists(folder.file("English (United States)"))); // there, and not to be loaded
        // The port written to the config shows that settings still load when the texts do not.
        folder.writeConfig(QStringLiteral("ttyUSB7"));
        TForm_Main form(folder.path());
        QCOMPARE(form.textSource()->textCount(), 0);
        // Exactly one message, and it names the missing index.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("CountryName.Txt")));
        QCOMPARE(form.tbConfig->text(), QStringLiteral("Config"));
        QCOMPARE(form.state().portName(), QStringLiteral("ttyUSB7"));
        // Later lookups still work: the identification shows the built-in words.
        form.showModel(QStringLiteral("R525"));
        // The identification still fills the status panel with the model name when no texts are
        // loaded.
        QVERIFY(form.statusPanelText(0).endsWith(QStringLiteral(" R525 ")));
    }

    // Every text the main window takes from the language file lands where it belongs:
    // a probe file whose text k reads "Tk" shows which number went where.
    void everyAssignmentOfTheTextTable()
    {
        ProgramFolder folder;
        QByteArray bytes;
        bytes.append(char(141)).append(char(0)); // texts 0 to 139
        // Each text is written as its length in two bytes, low byte first, followed by the bytes
        // of "Tk".
        for (int k = 0; k <= 139; ++k) {
            const QByteArray t = "T" + QByteArray::number(k);
            bytes.append(char(t.size())).append(char(0)).append(t);
        }
        QFile probe(folder.file("Probe"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.write(bytes);
        probe.close();
        // Truncate replaces the folder's index with this one line, so the probe file is the only
        // language listed.
        QFile index(folder.file("CountryName.Txt"));
        QVERIFY(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
        index.write("0x0407 Probe\r\n"); // this test runs in German
        index.close();

        TForm_Main form(folder.path());
        // No message means the probe file loaded and held enough texts.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
        // Reads what a named child shows: the title of a group box, or the text of a button, label
        // or action. An unknown name gives a marker that never equals any "Tk", so a missing
        // control is reported.
        const auto shown = [&](const QString& name) -> QString {
            QObject* o = form.findChild<QObject*>(name);
            if (auto* g = qobject_cast<QGroupBox*>(o))
                return g->title();
            if (auto* b = qobject_cast<QAbstractButton*>(o))
                return b->text();
            if (auto* l = qobject_cast<QLabel*>(o))
                return l->text();
            if (auto* a = qobject_cast<QAction*>(o))
                return a->text();
            return QStringLiteral("(no control %1)").arg(name);
        };
        // Object names paired with the text number each should show. Several controls share a
        // number: the three Run buttons take 23, the three Stop buttons 24, and the Append, Insert
        // and Delete items of both menus take 39 to 41.
        const QList<std::pair<QString, int>> controls = {
            {"tbConfig", 1}, {"tbSave", 2}, {"tbOpen", 3}, {"tbHelp", 4},
            {"TeThemeLabel4", 8}, {"TeThemeLabel12", 8}, {"TeThemeLabel3", 9}, {"TeThemeLabel11", 9},
            {"TeThemeLabel5", 10}, {"TeThemeLabel15", 10}, {"TeThemeLabel6", 11}, {"TeThemeLabel8", 12},
            {"TeThemeLabel9", 13}, {"TeThemeLabel10", 14}, {"StaticText16", 15}, {"TeThemeGroupBoxFastKey", 17},
            {"TeThemeGroupBox11", 18}, {"StaticText22", 19}, {"StaticText23", 20}, {"StaticText24", 21},
            {"StaticText25", 22}, {"TeThemeButton_VoltScanRun", 23}, {"TeThemeButton_GoNGRun", 23},
            {"TeThemeButton_RunPorgramRun", 23}, {"TeThemeButton_VoltScanStop", 24},
            {"TeThemeButton_RunProgramStop", 24}, {"TeThemeButton_GoNGStop", 24}, {"TeThemeGroupBox_SetValue", 25},
            {"TeThemeRadioButton3", 26}, {"TeThemeRadioButton4", 27}, {"Button17", 28}, {"Button26", 29},
            {"StaticText27", 31}, {"TeThemeRadioGroupRun", 35}, {"Label_RunTimes", 35},
            {"MenuListItemAppend", 39}, {"MenuItemGoNgAppend", 39}, {"MenuListItemInsert", 40},
            {"MenuItemGoNgInsert", 40}, {"MenuListItemDelete", 41}, {"MenuItemGoNgDelete", 41},
            {"TeThemeLabel16", 48}, {"TeThemeButton_ReportOperation", 49}, {"StaticText28", 31},
        };
        QStringList wrong;
        // Collects every mismatch instead of stopping at the first, so one run lists all wrong
        // assignments.
        const auto expect = [&](const QString& where, const QString& got, int k) {
            if (got != QStringLiteral("T%1").arg(k))
                wrong << QStringLiteral("%1: \"%2\", not T%3").arg(where, got).arg(k);
        };
        for (const auto& [name, k] : controls)
            expect(name, shown(name), k);
        // The caption names the port after text 0.
        expect(QStringLiteral("window caption"), form.windowTitle().section(QStringLiteral(" - "), 0, 0), 0);
        expect(QStringLiteral("plot title"), form.iPlotVoltage_Current->title(), 5);
        expect(QStringLiteral("plot Y axis"), form.iPlotVoltage_Current->yAxis->label(), 6);
        expect(QStringLiteral("plot X axis"), form.iPlotVoltage_Current->xAxis->label(), 7);
        // The page tabs 0, 1 and 2 take texts 16, 30 and 42.
        for (const auto& [tab, k] : {std::pair{0, 16}, {1, 30}, {2, 42}})
            expect(QStringLiteral("tab %1").arg(tab), form.TeThemePageControl1->tabText(tab), k);
        for (int i = 0; i < 3; ++i)
            expect(QStringLiteral("run times item %1").arg(i), form.runTimesButtons[i]->text(), 36 + i);
        // The program grid's columns take 32, 33, 34 and 22. Text 22 is also the text of
        // StaticText25.
        const QList<int> listHeadings{32, 33, 34, 22};
        for (int c = 0; c < listHeadings.size(); ++c)
            expect(QStringLiteral("program grid heading %1").arg(c), form.TeThemeStringGridList->model()->headerData(c, Qt::Horizontal).toString(),
                listHeadings[c]);
        // The GO/NG grid has seven columns; column 6 takes text 46, as germanWindow also checks.
        const QList<int> goNgHeadings{32, 26, 45, 43, 44, 22, 46};
        for (int c = 0; c < goNgHeadings.size(); ++c)
            expect(QStringLiteral("GO/NG grid heading %1").arg(c), form.TeThemeStringGridGoNg->model()->headerData(c, Qt::Horizontal).toString(),
                goNgHeadings[c]);
        expect(QStringLiteral("status panel 1"), form.statusPanelText(1), 60);
        expect(QStringLiteral("RunTimesText"), form.state().RunTimesText, 35);
        // The texts after 88: knob groups, time units, the trend plot's labels.
        expect(QStringLiteral("voltage group"), form.TeThemeGroupBox6->title(), 89);
        expect(QStringLiteral("current group"), form.TeThemeGroupBox9->title(), 90);
        // Both time-unit boxes must list texts 91 to 93 and take text 94 as their tool tip.
        for (QComboBox* box : {form.ComboBox_ProgramTimeUnits, form.ComboBox_GoNGTimeUnits}) {
            for (int i = 0; i < 3; ++i)
                expect(box->objectName(), box->itemText(i), 91 + i);
            expect(box->objectName() + QStringLiteral(" tool tip"), box->toolTip(), 94);
        }
        for (const auto& [name, k] : QList<std::pair<QString, int>>{{"Label_DVM", 95}, {"Label_RX", 96}, {"Label_TX", 97}})
            expect(name, shown(name), k);
        // Trend channels 0 and 1 reuse the titles of the voltage and current groups, and channel 2
        // reuses the DVM label.
        for (const auto& [channel, k] : {std::pair{0, 89}, {1, 90}, {2, 95}})
            expect(QStringLiteral("trend channel %1").arg(channel), form.iPlotVoltage_Current->channel(channel)->name(), k);

        // The dialogs take theirs when they are shown.
        const auto fromForm = [&](int index, const QString& builtIn) { return form.text(index, builtIn); };
        TForm_Config config;
        config.applyTexts(fromForm);
        expect(QStringLiteral("Config caption"), config.windowTitle(), 62);
        // The config dialog's children take texts 63 to 72. The pairs StaticText1/4, 2/5 and 3/6
        // share 68, 69 and 70.
        for (const auto& [name, k] : QList<std::pair<QString, int>>{{"GroupBox1", 63}, {"Label1", 64}, {"Label2", 65},
                 {"GroupBox3", 66}, {"GroupBox2", 67}, {"StaticText1", 68}, {"StaticText4", 68}, {"StaticText2", 69},
                 {"StaticText5", 69}, {"StaticText3", 70}, {"StaticText6", 70}, {"TeThemeButton2", 71},
                 {"TeThemeButton1", 72}}) {
            QObject* o = config.findChild<QObject*>(name);
            // Checks a child as a group box first, then as a label, then as a button; "(none)"
            // marks a missing child.
            const QString got = qobject_cast<QGroupBox*>(o) ? static_cast<QGroupBox*>(o)->title()
                : qobject_cast<QLabel*>(o)                  ? static_cast<QLabel*>(o)->text()
                : qobject_cast<QAbstractButton*>(o)         ? static_cast<QAbstractButton*>(o)->text()
                                                            : QStringLiteral("(none)");
            expect(QStringLiteral("Config ") + name, got, k);
        }
        TForm_FastKey fastKey;
        fastKey.applyTexts(fromForm);
        expect(QStringLiteral("fast-key Label_Ch1FastKeyV"), fastKey.Label_Ch1FastKeyV->text(), 33);
        expect(QStringLiteral("fast-key Label_Ch1FastKeyA"), fastKey.Label_Ch1FastKeyA->text(), 34);
        // OK and Cancel, not the keypad's Enter and ESC (texts 29 and 28).
        expect(QStringLiteral("fast-key TeThemeButton1"), fastKey.TeThemeButton1->text(), 71);
        expect(QStringLiteral("fast-key TeThemeButton2"), fastKey.TeThemeButton2->text(), 72);
        // Reports every mismatch found so far before the plot dialog is checked; the check after
        // the plot covers tbCancel.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

        TForm_DisplayPlot plot;
        plot.applyTexts(fromForm);
        // The two save buttons share their first line and differ in the second.
        QCOMPARE(plot.sbSave->toolTip(), QStringLiteral("T81\nT114"));
        // Each tool tip is two texts joined by a newline: 81 with 114, and 83 with 115.
        QCOMPARE(plot.TeThemeSpeedButton1->toolTip(), QStringLiteral("T83\nT115"));
        expect(QStringLiteral("plot tbCancel"), plot.tbCancel->text(), 88);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

        // Identification takes texts 58 and 59.
        form.showModel(QStringLiteral("R525"));
        // After identification, panel 0 shows text 58, a space, the model and a trailing space.
        // Panel 1 changes from text 60 to 59.
        QCOMPARE(form.statusPanelText(0), QStringLiteral("T58 R525 "));
        QCOMPARE(form.statusPanelText(1), QStringLiteral("T59"));
    }

    void shortLanguageFileFillsWhatItHas()
    {
        ProgramFolder folder;
        // A German file with texts 0 to 2 only.
        QByteArray bytes("\x04\x00", 2);
        // Each text is written as a 16-bit length, low byte first, and then its characters.
        for (const char* t : {"Kelvane", "Konfig", "Sichern"}) {
            const quint16 n = quint16(qstrlen(t));
            bytes.append(char(n & 0xff)).append(char(n >> 8)).append(t);
        }
        // Written under the German file's name, so this short file is what the German window
        // loads.
        QFile file(folder.file("German (Germany)"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        TForm_Main form(folder.path());
        // tbConfig is text 1 and comes from the file. tbOpen is text 3, which the file does not
        // hold, so it keeps the built-in "Open".
        QCOMPARE(form.tbConfig->text(), QStringLiteral("Konfig"));
        QCOMPARE(form.tbOpen->text(), QStringLiteral("Open"));
        // One message reports that the file is short.
        QCOMPARE(m_messages.size(), 1);
        form.showModel(QStringLiteral("R505"));
        // Identification still shows the model even though text 58 is not in the file.
        QVERIFY(form.statusPanelText(0).contains(QStringLiteral("R505")));
    }

    // Under German nothing shows in English: every text of every window, shown or not,
    // is a text of the German files (where German and English agree, the German file
    // holds the word too).
    void nothingLeftInEnglish()
    {
        ProgramFolder folder;
        AllWindows windows(folder.path());
        QVERIFY(windows.help->isReady());
        windows.main.showModel(QStringLiteral("R525"));
        // Any text left over is printed one per line when the check fails.
        const QStringList left = untranslated(windows.texts(), windows.languageTexts());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }

    // Each language's files hold as many texts as the English ones, none of them empty.
    void languageFilesComplete_data()
    {
        // The suffix picks either the window-texts file or the Messages file of each language.
        QTest::addColumn<QString>("suffix");
        QTest::newRow("window texts") << QString();
        QTest::newRow("messages") << QStringLiteral(" Messages");
    }

    void languageFilesComplete()
    {
        QFETCH(QString, suffix);
        const QDir dir(QStringLiteral(KELVANE_PROGRAM_DIR));
        QStringList english;
        // readTextFile returns an empty string on success and fills the list. English is read with
        // code page 1252, German with 1252 and Chinese with 936.
        QCOMPARE(TLoadSource::readTextFile(dir.filePath(QStringLiteral("English (United States)") + suffix), 1252, english), QString());
        for (const auto& [language, codePage] : {std::pair{QStringLiteral("German (Germany)"), 1252},
                 std::pair{QStringLiteral("Chinese (Simplified)"), 936}}) {
            QStringList texts;
            QCOMPARE(TLoadSource::readTextFile(dir.filePath(language + suffix), codePage, texts), QString());
            // Every language holds as many texts as English, so each numbered text has a
            // translation.
            QCOMPARE(texts.size(), english.size());
            for (int k = 0; k < texts.size(); ++k)
                QVERIFY2(!texts[k].isEmpty(), qPrintable(QStringLiteral("%1%2: text %3").arg(language, suffix).arg(k)));
        }
    }

    // Every message the code writes with tr() is a text of the English messages, so it
    // has a number that the other languages translate.
    void everyMessageNumbered()
    {
        QStringList english;
        QCOMPARE(TLoadSource::readTextFile(QStringLiteral(KELVANE_PROGRAM_DIR "/English (United States) Messages"), 1252, english),
            QString());
        // call matches tr( followed by one or more adjacent string literals, which are captured
        // together so that split literals are joined. literal matches one quoted literal,
        // backslash escapes included.
        static const QRegularExpression call(QStringLiteral("\\btr\\(\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)"));
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        QStringList missing;
        int found = 0;
        const QDir source(QStringLiteral(KELVANE_SOURCE_DIR));
        // Only the .cpp and .h files directly inside each listed folder are scanned.
        for (const char* folder : {"core", "link", "settings", "sim", "sequencers", "store", "remote", "panel", "records", "app"}) {
            for (const QFileInfo& file : QDir(source.filePath(QLatin1String(folder))).entryInfoList({"*.cpp", "*.h"}, QDir::Files)) {
                QFile f(file.filePath());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString code = QString::fromUtf8(f.readAll());
                for (auto calls = call.globalMatch(code); calls.hasNext();) {
                    QString escaped;
                    for (auto parts = literal.globalMatch(calls.next().captured(1)); parts.hasNext();)
                        escaped += parts.next().captured(1);
                    QString text;
                    // Undoes the escapes: \n becomes a newline, and any other backslash pair
                    // becomes its second character, so \" reads as ".
                    for (int i = 0; i < escaped.size(); ++i) {
                        if (escaped[i] == u'\\' && i + 1 < escaped.size()) {
                            const QChar next = escaped[++i];
                            text += next == u'n' ? QChar(u'\n') : next;
                        } else {
                            text += escaped[i];
                        }
                    }
                    ++found;
                    // The text must appear word for word among the English messages.
                    if (!english.contains(text))
                        missing << QStringLiteral("%1: %2").arg(file.fileName(), text);
                }
            }
        }
        // Guards against the pattern or the folder list matching nothing, which would let the test
        // pass with nothing checked.
        QVERIFY(found > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // At 1280 x 720, fonts as the layout scaler sets them, every visible text shows whole.
    void nothingClippedAt1280x720()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        // Each clipped text is printed one per line when the check fails.
        const QStringList clipped = clippedAt1280x720(form);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

private:
    // Messages raised through the hook during the current test; init empties the list.
    QStringList m_messages;
};

int main(int argc, char* argv[])
{
    // The language follows the locale the program starts in.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    // The locale variables are set before QApplication is built, so the program starts in German.
    QApplication app(argc, argv);
    TestTextsWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_texts_window.moc"
