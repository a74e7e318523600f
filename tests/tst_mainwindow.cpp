// The main window's life: start, show, resize, page switching, close, and the
// settings it keeps on the way.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "core/CommandText.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/StepGrid.h"
#include "settings/SettingsFile.h"
#include "support/ProgramFolder.h"
#include "support/WindowTexts.h"
#include "support/PtyPair.h"
#include "support/XServer.h"

#include <QDir>
#include <QGroupBox>
#include <QProcess>
#include <QTabWidget>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>

// Covers the main window's start-up, page switching, resizing, closing and settings files, with
// every message that passes through the message hook collected in m_messages.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before every test function, so each test starts with no messages and its
    // own hook capturing into this object's list.
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    // With an empty port name nothing is opened and the control groups stay off, yet closing still
    // writes a complete settings file and shows no message.
    void noPortNameOpensNothingAndCloseSaves()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.show();
        // The short wait lets the events queued by the first showing run before the link state is
        // checked.
        QTest::qWait(50);
        QVERIFY(!form.link().isPortOpen());
        QVERIFY(form.state().LinkSuspended);
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        QVERIFY(!form.TeThemeGroupBoxFastKey->isEnabled());
        // Removing the file first means that finding it afterwards proves close wrote it, and its
        // exact size shows a full record was written.
        QFile::remove(folder.file("Config.dat"));
        form.close();
        QFile saved(folder.file("Config.dat"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.size(), 1176);
        QVERIFY(m_messages.isEmpty());
    }

    // With no settings file in the folder the constructor must keep every default, such as port
    // COM1, 2 list rows and the design knob steps.
    void firstStartWithoutSettingsKeepsDefaults()
    {
        ProgramFolder folder;
        TForm_Main form(folder.path());
        QCOMPARE(form.state().portName(), QStringLiteral("COM1"));
        QCOMPARE(form.iAnalogOutput_ScanVoltStop->value(), 6.0);
        QCOMPARE(form.tbFastKey[9]->text(), QStringLiteral("0V/0A"));
        QCOMPARE(form.TeThemeStringGridList->gridRowCount(), 2);
        QCOMPARE(form.TeThemeStringGridGoNg->cell(4, 1), QStringLiteral("0"));
        // Design steps until a settings file is loaded.
        QCOMPARE(form.iKnob_Voltage->arrowStep(), 0.1);
        QCOMPARE(form.iKnob_Current->wheelStep(), 0.01);
    }

    // Each row pairs a page index with the one panel that must be visible on it.
    void pageChangeShowsOnePanel_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("shown");
        QTest::newRow("QuickSet") << 0 << "Panel_ScanVoltageCommandPanel";
        QTest::newRow("Program") << 1 << "Panel_RunProgramPanel";
        QTest::newRow("GO/NG") << 2 << "Panel_GoNGRun";
    }
    void pageChangeShowsOnePanel()
    {
        QFETCH(int, page);
        QFETCH(QString, shown);
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.show();
        // Going to another page first makes the next call a real change of page even when the page
        // asked for is already current: page 0 goes by way of 1, and page 2 by way of 0, since (2
        // + 1) % 3 is 0.
        form.TeThemePageControl1->setCurrentIndex((page + 1) % 3);
        form.TeThemePageControl1->setCurrentIndex(page);
        for (const char* name : {"Panel_ScanVoltageCommandPanel", "Panel_RunProgramPanel", "Panel_GoNGRun"}) {
            auto* panel = form.findChild<QWidget*>(QString::fromLatin1(name));
            QVERIFY(panel);
            // Exactly one of the three panels is visible, the one named in the row, and the other
            // two are hidden.
            QCOMPARE(panel->isVisible(), shown == QLatin1String(name));
        }
    }

    // Disabling the control groups must touch exactly these five widgets and no neighbouring
    // group, the page control or the scan panel.
    void controlGroupsAreExactlyTheFive()
    {
        ProgramFolder folder;
        TForm_Main form(folder.path());
        form.SetControlGroupsEnabled(false);
        // QVERIFY2 prints the widget's name, so a failure shows which group was left enabled.
        for (const char* name : {"TeThemeGroupBoxFastKey", "iKnob_Voltage", "iKnob_Current", "TeThemeGroupBoxCtrl", "TeThemeGroupBox_SetValue"})
            QVERIFY2(!form.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
        for (const char* name : {"TeThemeGroupBox6", "TeThemeGroupBox11", "TeThemeGroupBox_ToolBar", "TeThemePageControl1", "Panel_ScanVoltageCommandPanel"})
            QVERIFY2(form.findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
        form.SetControlGroupsEnabled(true);
        QVERIFY(form.TeThemeGroupBox_SetValue->isEnabled());
    }

    // The rows fit 8 points times the smaller of width/803 and height/546: 1024x600 gives 8 ×
    // 600/546 ≈ 8.8, and full HD gives 8 × 1080/546 ≈ 15.8. 400x300 would give about 4 and
    // 8030x5460 about 80, so those rows test the bounds of 8 and 48.
    void resizeScalesProportionallyWithinFontBounds_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("minPoint");
        QTest::addColumn<double>("maxPoint");
        QTest::newRow("design") << QSize(803, 546) << 8.0 << 8.0;
        QTest::newRow("1024x600") << QSize(1024, 600) << 8.0 << 9.0;
        QTest::newRow("full HD") << QSize(1920, 1080) << 15.0 << 16.5;
        QTest::newRow("tiny keeps 8") << QSize(400, 300) << 8.0 << 8.0;
        QTest::newRow("huge keeps 48") << QSize(8030, 5460) << 48.0 << 48.0;
    }
    void resizeScalesProportionallyWithinFontBounds()
    {
        QFETCH(QSize, size);
        QFETCH(double, minPoint);
        QFETCH(double, maxPoint);
        ProgramFolder folder;
        TForm_Main form(folder.path());
        form.resize(size);
        // The form is never shown, so the scaling is applied by calling FormResize directly rather
        // than waiting for a resize event.
        form.FormResize();
        const double point = form.font().pointSizeF();
        QVERIFY(point >= minPoint && point <= maxPoint);
        // Grid cells, grid headings and the context menus grow with the rest: a style
        // sheet or a pop-up window of their own must not leave them at the design size.
        QList<QWidget*> followers{form.PopupMenuList, form.PopupMenuGoNg};
        // (A heading's text is painted with its viewport's font.)
        for (StepGrid* grid : {form.TeThemeStringGridList, form.TeThemeStringGridGoNg})
            followers << grid << grid->viewport() << grid->horizontalHeader() << grid->horizontalHeader()->viewport()
                      << grid->verticalHeader();
        // The followers may differ from the form's point size by rounding, but by no more than
        // 0.06 point.
        for (QWidget* w : followers)
            QVERIFY2(qAbs(w->font().pointSizeF() - point) < 0.06, qPrintable(w->objectName() + QLatin1Char(' ')
                                                                         + QString::number(w->font().pointSizeF())));
        const QFontMetrics menuText(form.PopupMenuList->font());
        // A list menu at least three text lines high shows that its items use the scaled font and
        // not only the menu widget itself.
        QVERIFY(form.PopupMenuList->sizeHint().height() >= 3 * menuText.height());
        // The page control keeps its design share of the width.
        const double share = double(form.TeThemePageControl1->width()) / size.width();
        // 231/803 is about 0.288 of the width; at 1920 pixels that is about 552 pixels, and the
        // 0.01 tolerance allows roughly 19 pixels either way.
        QVERIFY(qAbs(share - 231.0 / 803.0) < 0.01);
    }

    // The configuration names the pty's slave, so showing the form opens it and sends the identity
    // query, which the test reads on the master.
    void closeWhileReplyArrivingIgnoresItAndEmptiesQueue()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        ProgramFolder folder;
        folder.writeConfig(pty.slavePath());
        TForm_Main form(folder.path());
        form.show();
        QCOMPARE(pty.readLine(5000), QByteArray("*IDN?\n"));
        // The reply comes while the window closes: within the wait of the suspension.
        bool replied = false, closingThen = false;
        // close() waits for a reply while it runs events, so this timer fires inside close. It
        // records that Closing was already set, then sends an identity reply that must be ignored.
        QTimer::singleShot(300, &form, [&] {
            closingThen = form.state().Closing;
            pty.write("KELVANE,L3250-SIM,1,1\n");
            replied = true;
        });
        form.close();
        // Both flags can only be true after close returns if the timer ran during the close.
        QVERIFY(replied);
        QVERIFY(closingThen);
        QVERIFY(form.state().CommandQueue.isEmpty());
        QVERIFY(form.state().RxBuffer.isEmpty());
        // A status text naming the model would mean the late reply was still parsed.
        QVERIFY2(!form.statusPanelText(0).contains(QStringLiteral("R525")), qPrintable(form.statusPanelText(0)));
        QVERIFY(!form.iKnob_Voltage->isEnabled());
    }

    void terminationSignalClosesAndSaves_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("settings saved") << false;
        // On a window system the failure's message box would wait for an OK that nobody
        // may be there to give: the program ends all the same and says it on standard error.
        QTest::newRow("settings cannot be saved") << true;
    }

    // Runs a copy of the real program, ends it with SIGTERM and expects a normal exit. Either the
    // settings are written back, or the failure is reported on standard error.
    void terminationSignalClosesAndSaves()
    {
        QFETCH(bool, saveFails);
        // The program looks for its files beside the executable: run a copy there.
        ProgramFolder folder;
        PtyPair pty;
        // The 11-byte field takes /dev/pts/12 as it is, /dev/pts/123 as pts/123.
        folder.writeConfig(pty.slavePath().size() <= 11 ? pty.slavePath() : pty.slavePath().mid(5));
        // The copy sits next to Config.dat, because the program reads its files beside its
        // executable.
        const QString exe = folder.file("kelvane");
        QVERIFY(QFile::copy(QStringLiteral(KELVANE_PROGRAM_DIR "/kelvane"), exe));
        // The file as written by the test is kept for the header comparison at the end.
        QFile before(folder.file("Config.dat"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray written = before.readAll();
        before.close();
        XServer x;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The failing case runs on an X server under Xvfb through xcb, so the message-box path
        // runs on a real display. The other case uses the offscreen platform.
        if (saveFails) {
            QVERIFY2(x.start(), "Xvfb did not start");
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), x.display());
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        program.setProcessEnvironment(env);
        program.start(exe, {});
        QVERIFY(program.waitForStarted(10000));
        // Its first line on the port shows that it runs its event loop, signal handler set.
        QCOMPARE(pty.readLine(30000), QByteArray("*IDN?\n"));
        // Removing the file means that a Config.dat found after exit must have been written by the
        // program during shutdown.
        QVERIFY(QFile::remove(folder.file("Config.dat")));
        if (saveFails) // a folder in its place: no file can be written there, not even by root
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Config.dat")));
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY2(program.waitForFinished(15000), "the program did not end");
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        // The exit is normal in both cases, and the standard error text is printed when it is not.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(said));
        if (saveFails) {
            QVERIFY2(said.contains(QStringLiteral("Config.dat")), qPrintable(said));
            return;
        }
        QFile saved(folder.file("Config.dat"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Only the first SettingsHeaderSize bytes are compared with what the test wrote. The rest
        // of the file is not checked.
        QCOMPARE(saved.readAll().left(SettingsHeaderSize), written.left(SettingsHeaderSize));
    }

    // Saving a parameter file and loading it into a second form must carry over the fast keys,
    // scan values and program list, while leaving the baud choice alone.
    void parameterFileRoundTripKeepsHeader()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.tbFastKey[2]->setText(QStringLiteral("12.5V/0.8A"));
        form.iAnalogOutput_ScanVoltDelay->setValue(2.5);
        form.MenuListItemAppendClick();
        form.TeThemeStringGridList->setCell(1, 2, QStringLiteral("7.5"));
        // Ending the edit is what moves the new cell text into the program steps before the save.
        form.TeThemeStringGridListEditingDone(2, 1);
        const QString par = folder.file("set.PAR");
        form.SaveSettingsFile(par);
        QCOMPARE(QFileInfo(par).size(), 1040 + 2 * 32 + 40);

        TForm_Main other(folder.path());
        // BaudIndex is changed before the load and checked after it, so the load is shown to leave
        // it as it was.
        other.state().BaudIndex = 3;
        other.LoadSettingsFile(par);
        QCOMPARE(other.state().BaudIndex, 3);
        QCOMPARE(other.tbFastKey[2]->text(), QStringLiteral("12.5V/0.8A"));
        QCOMPARE(other.iAnalogOutput_ScanVoltDelay->value(), 2.5);
        // The grid starts with 2 rows, as the defaults test shows, and the appended row makes 3.
        // ProgramSteps then holds 2, one fewer than the grid rows.
        QCOMPARE(other.TeThemeStringGridList->gridRowCount(), 3);
        QCOMPARE(other.TeThemeStringGridList->cell(1, 2), QStringLiteral("7.5"));
        QCOMPARE(other.TeThemeStringGridList->cell(0, 2), QStringLiteral("2"));
        QCOMPARE(other.state().ProgramSteps.size(), size_t(2));
    }

    // Knob steps stored in Config.dat replace the design steps as soon as the form is constructed.
    void settingsFileAppliesKnobSteps()
    {
        ProgramFolder folder;
        SettingsImage image;
        image.VoltArrowStep = 0.5;
        image.CurrWheelStep = 0.002;
        QFile file(folder.file("Config.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(writeSettings(image, false));
        file.close();
        TForm_Main form(folder.path());
        QCOMPARE(form.iKnob_Voltage->arrowStep(), 0.5);
        QCOMPARE(form.iKnob_Current->wheelStep(), 0.002);
    }

    // A truncated file with an impossible list count must produce one message naming the file, and
    // the program list keeps its default 2 rows.
    void corruptSettingsFileStartsWithOneMessage()
    {
        ProgramFolder folder;
        QFile file(folder.file("Config.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes = writeSettings(SettingsImage{}, false);
        // 1100 bytes remain, so the count byte written at offset 1096 is still inside the data.
        bytes.truncate(1200 - 100); // cut inside the step tables
        bytes[1096] = char(0x7f);   // and a list count far beyond the file
        file.write(bytes);
        file.close();
        TForm_Main form(folder.path());
        // One message in total, not one per field that fails to read.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("Config.dat")));
        QCOMPARE(form.TeThemeStringGridList->gridRowCount(), 2);
    }

    // With a folder where Config.dat should be, the save fails, but close still completes and
    // reports it once.
    void unwritableSettingsStillCloses()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        QFile::remove(folder.file("Config.dat"));
        QDir(folder.path()).mkdir(QStringLiteral("Config.dat")); // a folder where the file should go
        form.show();
        form.close();
        QVERIFY(form.state().Closing);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("Config.dat")));
    }

    void setupReadoutShowsTinySetpointAsWritten()
    {
        // A setpoint below 0.001 goes out in the exponent form; the readout must not show 1.5.
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        // The queue is filled directly, with no port, so each AdvanceQueue call steps through
        // these entries without a reply.
        form.state().CommandQueue = {QByteArrayLiteral("Meas:Volt?\n"), VoltCommand(0.00005), CurrCommand(0.25)};
        // 0.00005 is below 0.001, so the command carries the exponent form 5E-5, followed by an
        // error query.
        QCOMPARE(form.state().CommandQueue.at(1), QByteArray("VOLT 5E-5;:Syst:Err?\n"));
        form.link().AdvanceQueue();
        // The readout must show the full 0.00005 taken from the exponent text.
        QCOMPARE(form.iSevenSegmentAnalog_SteupVoltage->value(), 0.00005);
        form.link().AdvanceQueue();
        QCOMPARE(form.iSevenSegmentAnalog_SteupCurrent->value(), 0.25);
    }

    // At 1280 x 720, fonts as the layout scaler sets them, every visible text shows whole.
    void nothingClippedAt1280x720()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        // The returned list names each clipped text and is printed when the check fails.
        const QStringList clipped = clippedAt1280x720(form);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }

private:
    // Every message passed to the hook since the last init, in the order it arrived.
    QStringList m_messages;
};

// QTEST_MAIN creates the application and runs every private slot as a test, with the _data slots
// feeding their rows.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
