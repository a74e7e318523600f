// The configuration dialog around the link: suspend, choose, reopen.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "panel/Knob.h"
#include "panel/NumericEdit.h"
#include "app/TForm_Config.h"
#include "support/ProgramFolder.h"
#include "support/PtyPair.h"

#include <QFile>
#include <QLabel>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <termios.h>

namespace {

// Waits for the modal configuration dialog, lets fill() set it up, then presses a button
// (none: fill() closes it). Checks belong after the dialog has closed, not in fill().
void answerDialog(std::function<void(TForm_Config*)> fill, const char* button)
{
    // The dialog runs its own modal loop inside tbConfigClick, so the answer must be armed before
    // that call; this timer is created first and then ticks inside that loop. It has no parent, so
    // deleteLater is what frees it once it has found the dialog.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, fill, button] {
        // Each 20 ms tick looks for the active modal widget, and returns quietly until it is a
        // TForm_Config, so the timer keeps polling until the dialog shows.
        auto* dialog = qobject_cast<TForm_Config*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped before fill runs, because fill may click buttons and spin further events; a
        // later tick must not answer the same dialog a second time.
        poll->stop();
        poll->deleteLater();
        if (fill)
            fill(dialog);
        if (button)
            dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    });
    poll->start(20);
}

// Mirrors the 11-byte limit of the stored port name: "/dev/pts/12" (11 characters) is kept whole,
// while "/dev/pts/123" (12) loses its first five characters and becomes "pts/123".
QString portNameFor(const QString& slavePath)
{
    return slavePath.size() <= 11 ? slavePath : slavePath.mid(5);
}

} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function, so each test counts only the messages it
    // caused itself.
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    void naturalOrder()
    {
        // Digit runs compare as numbers, so ttyS2 comes before ttyS10, while the letter prefixes
        // sort as text: ACM, then S, then USB.
        QCOMPARE(TForm_Config::naturalOrder({"ttyS10", "ttyUSB0", "ttyS2", "ttyACM1", "ttyS1"}),
            QStringList({"ttyACM1", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0"}));
    }

    void scanListsOwnPortThenSimThenLan()
    {
        PtyPair pty;
        TForm_Config dialog;
        dialog.ScanSerialPorts(pty.slavePath());
        QComboBox* list = dialog.TeThemeComboBoxComm;
        // At least the program's own port plus the two fixed entries, which must be the last two.
        QVERIFY(list->count() >= 3);
        QCOMPARE(list->itemText(list->count() - 2), QStringLiteral("SIM"));
        QCOMPARE(list->itemText(list->count() - 1), QStringLiteral("LAN"));
        QVERIFY(list->findText(pty.slavePath()) >= 0);
        // Scanning selects nothing; choosing an entry is left to whoever opens the dialog.
        QCOMPARE(list->currentIndex(), -1);
        // A name that cannot be opened is not offered.
        dialog.ScanSerialPorts(QStringLiteral("/dev/kelvane-no-such-port"));
        QCOMPARE(dialog.TeThemeComboBoxComm->findText(QStringLiteral("/dev/kelvane-no-such-port")), -1);
    }

    // Ok with a new port, rate and six new steps: each step box sets its own knob step at
    // once, the new port is opened at the new rate, and all of it comes back after a
    // close and a fresh start.
    void okWithNewPortBaudAndStepsSurvivesRestart()
    {
        PtyPair first, second;
        ProgramFolder folder;
        folder.writeConfig(portNameFor(first.slavePath()));
        const QString secondName = portNameFor(second.slavePath());
        // Each box name is paired with the value typed into it; the values differ, so a box wired
        // to the wrong knob step would show up in the comparison.
        const struct { const char* box; double value; } steps[] = {
            {"iAnalogOutputKA1", 0.25}, {"iAnalogOutputKP1", 2.5}, {"iAnalogOutputMW1", 0.05},
            {"iAnalogOutputKA2", 0.02}, {"iAnalogOutputKP2", 0.2}, {"iAnalogOutputMW2", 0.003}};
        // What each knob uses, in the order of the boxes above.
        const auto knobSteps = [](TForm_Main& form) {
            return QList<double>{form.iKnob_Voltage->arrowStep(), form.iKnob_Voltage->pageStep(),
                form.iKnob_Voltage->wheelStep(), form.iKnob_Current->arrowStep(), form.iKnob_Current->pageStep(),
                form.iKnob_Current->wheelStep()};
        };
        const auto stateSteps = [](TForm_Main& form) {
            const TMainState& s = form.state();
            return QList<double>{s.VoltArrowStep, s.VoltPageStep, s.VoltWheelStep, s.CurrArrowStep, s.CurrPageStep,
                s.CurrWheelStep};
        };
        // The expected list follows the table order, which matches the order of both lambdas
        // above.
        QList<double> expected;
        for (const auto& step : steps)
            expected << step.value;
        {
            TForm_Main form(folder.path());
            TForm_Config dialog(&form);
            form.setConfigDialog(&dialog);
            form.show();
            // Showing the form opens the configured port and the first exchange sends this query,
            // which proves the port really opened.
            QCOMPARE(first.readLine(5000), QByteArray("*IDN?\n"));
            QCOMPARE(form.link().baudRate(), 9600);

            QString shownPort;
            int shownBaud = -2;
            answerDialog([&](TForm_Config* d) {
                shownPort = d->TeThemeComboBoxComm->currentText();
                shownBaud = d->TeThemeComboBoxRaudRate->currentIndex();
                d->TeThemeComboBoxRaudRate->setCurrentIndex(3);
                // The name is only typed into the edit line, so Ok must take the edit text rather
                // than the selected list item.
                d->TeThemeComboBoxComm->setEditText(secondName); // typed, not yet entered
                for (const auto& step : steps)
                    d->findChild<NumericEdit*>(QString::fromLatin1(step.box))->setValue(step.value);
            }, "TeThemeButton2");
            // Blocks until the dialog closes; answerDialog has already armed the answer.
            form.tbConfigClick();
            // The program's own port was offered and selected, the baud rate shown.
            QCOMPARE(shownPort, portNameFor(first.slavePath()));
            // Index 1 is the rate the link ran at before (9600), just as index 3 turns out to be
            // 38400 below.
            QCOMPARE(shownBaud, 1);

            QCOMPARE(form.state().portName(), secondName);
            QCOMPARE(form.state().BaudIndex, 3);
            QCOMPARE(knobSteps(form), expected);
            QCOMPARE(stateSteps(form), expected);
            QCOMPARE(second.readLine(5000), QByteArray("*IDN?\n"));
            QCOMPARE(form.link().baudRate(), 38400);
            // The first read drains anything still pending; 300 ms of silence after it shows that
            // nothing writes to the old port any more.
            first.readAvailable(200);
            QVERIFY(first.readAvailable(300).isEmpty());
            form.close();
        }

        // A fresh form reads everything from the program folder, so these checks prove the
        // settings were written out, not just held in memory.
        TForm_Main restarted(folder.path());
        QCOMPARE(restarted.state().portName(), secondName);
        QCOMPARE(restarted.state().BaudIndex, 3);
        QCOMPARE(stateSteps(restarted), expected);
        QCOMPARE(knobSteps(restarted), expected);
        restarted.show();
        QCOMPARE(second.readLine(5000), QByteArray("*IDN?\n"));
        QCOMPARE(restarted.link().baudRate(), 38400);
        // Reads the speed from the terminal itself, so this checks the rate the port was really
        // opened at, not only what the link reports.
        termios t{};
        QVERIFY(tcgetattr(second.slaveDescriptor(), &t) == 0);
        QCOMPARE(cfgetospeed(&t), speed_t(B38400));
        // On failure, every collected message is printed.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    }

    void longPortNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a device") << "link";
        QTest::newRow("long path that is no link") << "plain";
    }

    // A port name longer than the settings' 11 bytes is never cut: a link to a device is
    // kept by the device's name, with a note in the dialog; anything else is refused and
    // the dialog stays open.
    void longPortNames()
    {
        QFETCH(QString, kind);
        PtyPair pty;
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        form.setConfigDialog(&dialog);
        // The name lives in the test folder and is far longer than 11 characters; the two data
        // rows make it either a symlink to the pty or an ordinary file.
        const QString longName = folder.file(QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(pty.slavePath(), longName));
        else
            QVERIFY(QFile(longName).open(QIODevice::WriteOnly));

        QString note;
        bool stillOpenAfterOk = false;
        answerDialog([&](TForm_Config* d) {
            d->TeThemeComboBoxComm->setEditText(longName);
            // The note is read before Ok, while it shows the dialog's judgement of the typed name.
            note = d->portNote->isVisible() ? d->portNote->text() : QString();
            // Ok is clicked from inside fill, because only there can the test see whether the
            // dialog stayed open. If it did, Cancel closes it so tbConfigClick can return.
            d->TeThemeButton2->click();
            stillOpenAfterOk = d->isVisible();
            if (stillOpenAfterOk)
                d->TeThemeButton1->click();
        }, nullptr);
        form.tbConfigClick();

        if (kind == QLatin1String("link")) {
            const QString device = pty.slavePath().mid(5); // without /dev/
            QVERIFY(!stillOpenAfterOk);
            QCOMPARE(form.state().portName(), device);
            QVERIFY2(note.contains(device) && note.contains(QStringLiteral("11")), qPrintable(note));
            QCOMPARE(pty.readLine(5000), QByteArray("*IDN?\n"));
            QVERIFY(m_messages.isEmpty());
        } else {
            QVERIFY(stillOpenAfterOk);
            QVERIFY(note.isEmpty());
            // The refusal produces exactly one message, and it names both the path and the limit.
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages.first().contains(longName) && m_messages.first().contains(QStringLiteral("11")),
                qPrintable(m_messages.first()));
            QVERIFY(form.state().portName().isEmpty());
        }
    }

    // Choosing another port while the old one is being tried again ends those tries.
    void dialogStopsRetriesOfTheOldPort()
    {
        // The configured name is a link, so the test can later make it point nowhere and then
        // point it at a new device.
        PortLink oldName;
        auto old = std::make_unique<PtyPair>();
        QVERIFY(oldName.pointTo(old->slavePath()));
        PtyPair fresh;
        ProgramFolder folder;
        folder.writeConfig(oldName.path());
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        form.setConfigDialog(&dialog);
        form.show();
        QCOMPARE(old->readLine(5000), QByteArray("*IDN?\n"));
        old->hangUp();
        // With the link gone, reopening fails and the link falls into its retry cycle, which the
        // next line waits up to 4000 ms to see.
        QVERIFY(oldName.pointNowhere());
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isRetrying(), 4000);

        answerDialog([&](TForm_Config* d) { d->TeThemeComboBoxComm->setEditText(portNameFor(fresh.slavePath())); },
            "TeThemeButton2");
        form.tbConfigClick();
        QCOMPARE(fresh.readLine(5000), QByteArray("*IDN?\n"));
        // Opening the fresh port must end the retry state.
        QVERIFY(!form.link().isRetrying());
        // The old name comes back; nothing opens it any more.
        PtyPair back;
        QVERIFY(oldName.pointTo(back.slavePath()));
        // 2500 ms without the query on the returned name shows that no pending retry reopened it.
        QVERIFY(back.readAvailable(2500).isEmpty());
        // Exactly one message over the whole test; any extra one from the old name or the fresh
        // port would fail here.
        QCOMPARE(m_messages.size(), 1);
    }


    void cancelKeepsEverythingAndReopens()
    {
        PtyPair pty;
        ProgramFolder folder;
        folder.writeConfig(pty.slavePath());
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        form.setConfigDialog(&dialog);
        form.show();
        QCOMPARE(pty.readLine(5000), QByteArray("*IDN?\n"));
        const double arrow = form.iKnob_Voltage->arrowStep();
        // Rate, first step box and port (the last entry) are all changed, so Cancel has to discard
        // each of them.
        answerDialog([](TForm_Config* d) {
            d->TeThemeComboBoxRaudRate->setCurrentIndex(3);
            d->iAnalogOutputKA1->setValue(0.7);
            d->TeThemeComboBoxComm->setCurrentIndex(d->TeThemeComboBoxComm->count() - 1);
        }, "TeThemeButton1");
        form.tbConfigClick();
        QCOMPARE(form.state().BaudIndex, 1);
        // The expected name goes through setPortName, so it is compared in the same stored form
        // the state uses, whatever the pty path's length.
        TMainState expected;
        expected.setPortName(pty.slavePath());
        QCOMPARE(form.state().portName(), expected.portName());
        QCOMPARE(form.iKnob_Voltage->arrowStep(), arrow);
        // The previous port is opened again and the exchange starts over.
        QCOMPARE(pty.readLine(5000), QByteArray("*IDN?\n"));
        // The port was closed while the dialog was open; Cancel reopens it, and the query read
        // above shows the exchange started from the beginning.
        QVERIFY(form.link().isPortOpen());
    }

    void okWithNothingSelectedLeavesThePortClosed()
    {
        PtyPair pty;
        ProgramFolder folder;
        folder.writeConfig(pty.slavePath());
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        form.setConfigDialog(&dialog);
        form.show();
        QCOMPARE(pty.readLine(5000), QByteArray("*IDN?\n"));
        answerDialog([](TForm_Config* d) {
            // Clearing both the selection and the edit text leaves Ok with no port at all.
            d->TeThemeComboBoxComm->setCurrentIndex(-1);
            d->TeThemeComboBoxComm->setEditText(QString());
            d->iAnalogOutputKA1->setValue(0.9);
        }, "TeThemeButton2");
        form.tbConfigClick();
        QVERIFY(!form.link().isPortOpen());
        QVERIFY(form.state().LinkSuspended);
        // The 0.9 typed into the step box was not applied, so the step keeps its 0.01 value.
        QCOMPARE(form.state().VoltArrowStep, 0.01); // nothing stored
        // 1500 ms of silence shows the old port was not reopened either.
        QVERIFY(pty.readAvailable(1500).isEmpty());
    }

    // The port in use shows when the dialog opens, also one typed by hand that cannot
    // be listed now (an 11-character path to nothing), whole in the box.
    void showsThePortInUse()
    {
        // Exactly 11 characters, so it fits the stored name whole, yet no device exists under it.
        const QString typed = QStringLiteral("/dev/nope9x");
        ProgramFolder folder;
        folder.writeConfig(typed);
        TForm_Main form(folder.path());
        TForm_Config dialog(&form);
        form.setConfigDialog(&dialog);
        form.resize(1280, 720);
        form.show();
        // Opening the missing port reports a message; the dialog is opened only after that
        // failure.
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 10000);
        QString shown;
        bool whole = false;
        answerDialog([&](TForm_Config* d) {
            shown = d->TeThemeComboBoxComm->currentText();
            QLineEdit* line = d->TeThemeComboBoxComm->lineEdit();
            // The text counts as whole only if its pixel width fits inside the edit line's
            // contents rectangle.
            whole = line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width();
        }, "TeThemeButton1");
        form.tbConfigClick();
        QCOMPARE(shown, typed);
        QVERIFY(whole);
        // Cancel keeps the name that cannot be opened instead of dropping it.
        QCOMPARE(form.state().portName(), typed);
        form.close();
    }

private:
    // Filled by the hook set in init; tests count and search it to check which messages appeared.
    QStringList m_messages;
};

// Builds the application object that the dialogs and timers need, then runs every private slot as
// a test.
QTEST_MAIN(TestConfig)
#include "tst_config.moc"
