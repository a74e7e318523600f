// The main window on a real serial line: the settings name a pseudo-terminal, the
// window opens it when first shown, and the test plays the instrument on the master.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "app/TrendPlot.h"
#include "core/CommandText.h"
#include "panel/Knob.h"
#include "panel/Led.h"
#include "panel/SevenSegmentReadout.h"
#include "panel/ToggleSwitch.h"
#include "support/ProgramFolder.h"
#include "support/PtyPair.h"
#include "support/SimProcess.h"
#include "panel/NumericEdit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QtTest>

#include <climits>
#include <cmath>

namespace {

QString portNameFor(const QString& slavePath)
{
    return slavePath.size() <= 11 ? slavePath : QDir(QStringLiteral("/dev")).relativeFilePath(slavePath);
}

// The program on a short, stable port name that points at a pseudo-terminal, as udev
// points one at a USB adapter; its window shown.
struct PluggedProgram {
    PortLink portLink;
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    ProgramFolder folder;
    std::unique_ptr<TForm_Main> form;

    bool start()
    {
        if (!portLink.pointTo(pty->slavePath()))
            return false;
        folder.writeConfig(portLink.path());
        form = std::make_unique<TForm_Main>(folder.path());
        form->show();
        return true;
    }
    // As pulling the adapter: the line hangs up and the port's name points nowhere.
    bool unplug()
    {
        pty->hangUp();
        return portLink.pointNowhere();
    }
};

// Answers the start-up queries and one polling cycle; empty when all went as it should.
QString answerStartUp(PtyPair& p, const QByteArray& identity, bool identityAsked = false)
{
    const QList<std::pair<QByteArray, QByteArray>> exchange = {{"*IDN?\n", identity}, {"OUTP?\n", "0\n"},
        {"VOLT?\n", "12.5\n"}, {"CURR?\n", "1.25\n"}, {"MEAS:DVM?\n", "3.3\n"}, {"Meas:Volt?\n", "2.5\n"},
        {"MEAS:CURR?\n", "0.5\n"}, {"MEAS:DVM?\n", "3.3\n"}};
    for (const auto& [sent, reply] : exchange) {
        const QByteArray got = identityAsked && sent == Query::Identify ? sent : p.readLine(10000);
        if (got != sent)
            return QStringLiteral("expected %1, got %2").arg(QString::fromLatin1(sent.trimmed()), QString::fromLatin1(got.trimmed()));
        p.write(reply);
    }
    return p.readLine(5000) == "Meas:Volt?\n" ? QString() : QStringLiteral("polling stopped");
}

QImage picture(QWidget* w) { return w->grab().toImage(); }

} // namespace

class TestMainWindowLink : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    void cleanup() { setMessageHook({}); }

    // From the first showing to a polling cycle: identification, knob limits, readouts
    // and plot; a silent instrument then disables the control groups; closing stops the link.
    void followsTheInstrument()
    {
        PtyPair pty;
        QVERIFY(pty.isValid());
        ProgramFolder folder;
        folder.writeConfig(portNameFor(pty.slavePath()));
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Config.dat"))));

        TForm_Main form(folder.path());
        QCOMPARE(form.state().portName(), portNameFor(pty.slavePath()));
        form.show();
        QCOMPARE(pty.readLine(10000), QByteArray("*IDN?\n"));
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        QVERIFY(!form.TeThemeGroupBoxFastKey->isEnabled());

        const QList<std::pair<QByteArray, QByteArray>> exchange = {
            {"*IDN?\n", "KELVANE,L3250-SIM,000001,1.05\n"},
            {"OUTP?\n", "0\n"},
            {"VOLT?\n", "12.5\n"},
            {"CURR?\n", "1.25\n"},
            {"MEAS:DVM?\n", "3.3\n"},
            {"Meas:Volt?\n", "12.49\n"},
            {"MEAS:CURR?\n", "0.5\n"},
        };
        pty.write(exchange.first().second);
        for (qsizetype i = 1; i < exchange.size(); ++i) {
            QCOMPARE(pty.readLine(5000), exchange[i].first);
            pty.write(exchange[i].second);
        }
        QCOMPARE(pty.readLine(5000), QByteArray("MEAS:DVM?\n"));

        QVERIFY2(form.statusPanelText(0).contains(QStringLiteral(" R525 ")), qPrintable(form.statusPanelText(0)));
        QCOMPARE(form.iKnob_Voltage->maximum(), 32.0);
        QCOMPARE(form.iKnob_Current->maximum(), 5.0);
        QVERIFY(form.iKnob_Voltage->isEnabled());
        QVERIFY(form.TeThemeGroupBoxCtrl->isEnabled());
        QVERIFY(!form.iSwitchToggle_OutputOnOff->isActive());
        QCOMPARE(form.iSevenSegmentAnalog_SteupVoltage->value(), 12.5);
        QCOMPARE(form.iKnob_Voltage->position(), 12.5);
        QCOMPARE(form.iSevenSegmentAnalog_SteupCurrent->value(), 1.25);
        QCOMPARE(form.iKnob_Current->position(), 1.25);
        QCOMPARE(form.iSevenSegmentAnalog_DVM->value(), 3.3);
        QCOMPARE(form.iSevenSegmentAnalog_PresentVoltage->value(), 12.49);
        QCOMPARE(form.iSevenSegmentAnalog_PresentCurrent->value(), 0.5);
        for (int channel = 0; channel < 3; ++channel)
            QCOMPARE(form.iPlotVoltage_Current->channel(channel)->dataCount(), 3);

        // The instrument falls silent: the same query again after the time-out, groups off.
        QElapsedTimer silence;
        silence.start();
        // A re-sent line goes out as stored.
        QCOMPARE(pty.readLine(15000), QByteArray("Meas:DVM?\n"));
        QVERIFY(silence.elapsed() >= 4000);
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        QVERIFY(!form.TeThemeGroupBox_SetValue->isEnabled());
        pty.write("3.3\n");
        QCOMPARE(pty.readLine(5000), QByteArray("Meas:Volt?\n"));
        QVERIFY(form.iKnob_Voltage->isEnabled());

        form.close();
        QVERIFY(form.state().Closing);
        QVERIFY(form.state().LinkSuspended);
        QVERIFY(!form.link().isPortOpen());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Config.dat"))));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(QLatin1Char('\n'))));
    }

    // A port that does not exist: the message once, naming the port and the reason;
    // nothing queued, the groups stay off, and the status bar says the link is down.
    void missingPort()
    {
        ProgramFolder folder;
        folder.writeConfig(QStringLiteral("ttyNOPE9"));
        TForm_Main form(folder.path());
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 10000);
        QCOMPARE(m_messages, QStringList{QStringLiteral("Unable to open com port (win error code: 2)\n"
                                                        "ttyNOPE9 does not exist. Is the adapter plugged in? Or choose its port in Config.")});
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Not connected: ttyNOPE9 (No such file or directory)"));
        QVERIFY(form.state().LinkSuspended);
        QVERIFY(form.state().CommandQueue.isEmpty());
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        form.close();
    }

    // The model shown is the one identified on the port open now: after a failed open
    // of another port, or before the new port's instrument has answered, it is gone.
    void statusBarShowsOnlyTheOpenPortsModel()
    {
        PtyPair pty, other;
        ProgramFolder folder;
        folder.writeConfig(portNameFor(pty.slavePath()));
        TForm_Main form(folder.path());
        form.show();
        QCOMPARE(pty.readLine(10000), QByteArray("*IDN?\n"));
        pty.write("KELVANE,L3250-SIM,000001,1.05\n");
        QCOMPARE(pty.readLine(5000), QByteArray("OUTP?\n"));
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Connected model: R525 "));

        form.link().SuspendLink();
        form.state().setPortName(QStringLiteral("ttyNOPE9"));
        form.link().OpenLink();
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Not connected: ttyNOPE9 (No such file or directory)"));

        form.state().setPortName(portNameFor(other.slavePath()));
        form.link().OpenLink();
        QCOMPARE(other.readLine(5000), QByteArray("*IDN?\n"));
        QVERIFY2(!form.statusPanelText(0).contains(QStringLiteral("R525")), qPrintable(form.statusPanelText(0)));
        QVERIFY2(form.statusPanelText(0).contains(portNameFor(other.slavePath())), qPrintable(form.statusPanelText(0)));
        other.write("KELVANE,L3350-SIM,000001,1.05\n");
        QCOMPARE(other.readLine(5000), QByteArray("OUTP?\n"));
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Connected model: R535 "));
        QCOMPARE(m_messages.size(), 1);
        form.close();
    }

    // The adapter is pulled while the program polls and plugged back in: one message, the
    // status bar says it retries, and when the port opens again the start-up queries go
    // out and polling goes on, with what the instrument holds now on the panel.
    void reconnectsAfterUnplug()
    {
        PluggedProgram program;
        QVERIFY(program.start());
        TForm_Main& form = *program.form;
        PortLink& portLink = program.portLink;
        auto& pty = program.pty;

        // Answers the start-up queries and a polling cycle; empty when all went as it should.
        const auto answerStartUp = [&](PtyPair& p, const QByteArray& identity, const QByteArray& output,
                                       const QByteArray& volts, bool identityAsked) {
            const QList<std::pair<QByteArray, QByteArray>> exchange = {
                {"*IDN?\n", identity}, {"OUTP?\n", output}, {"VOLT?\n", volts}, {"CURR?\n", "1.25\n"},
                {"MEAS:DVM?\n", "3.3\n"}, {"Meas:Volt?\n", "2.5\n"}, {"MEAS:CURR?\n", "0.5\n"}, {"MEAS:DVM?\n", "3.3\n"}};
            for (const auto& [sent, reply] : exchange) {
                const QByteArray got = identityAsked && sent == Query::Identify ? sent : p.readLine(10000);
                if (got != sent)
                    return QStringLiteral("expected %1, got %2").arg(QString::fromLatin1(sent.trimmed()),
                        QString::fromLatin1(got.trimmed()));
                p.write(reply);
            }
            return p.readLine(5000) == "Meas:Volt?\n" ? QString() : QStringLiteral("polling stopped");
        };
        QString problem = answerStartUp(*pty, "KELVANE,L3250-SIM,000001,1.05\n", "0\n", "12.5\n", false);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Connected model: R525 "));

        QVERIFY(program.unplug());
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 4000);
        QVERIFY2(m_messages.first().contains(portLink.path()), qPrintable(m_messages.first()));
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Disconnected, retrying %1").arg(portLink.path()));
        QVERIFY(!form.iKnob_Voltage->isEnabled());
        QVERIFY(form.state().CommandQueue.isEmpty());
        // The port is tried again every second, by the link's own timer.
        QVERIFY(form.link().isRetrying());
        QCOMPARE(form.link().retryTimer().interval(), 1000);
        const int attempts = form.link().openAttempts();
        QTest::qWait(2500); // a few tries at the missing device say nothing more
        QVERIFY2(form.link().openAttempts() > attempts, "the port was not tried again");
        QCOMPARE(m_messages.size(), 1);

        pty = std::make_unique<PtyPair>();
        QElapsedTimer back;
        back.start();
        QVERIFY(portLink.pointTo(pty->slavePath()));
        QCOMPARE(pty->readLine(10000), QByteArray("*IDN?\n"));
        qInfo("first line %lld ms after the device came back", back.elapsed());
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Reconnected to %1").arg(portLink.path()));
        // The instrument was switched off and on meanwhile: the panel follows it.
        problem = answerStartUp(*pty, "KELVANE,L3350-SIM,000002,1.05\n", "0\n", "7.5\n", true);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(form.statusPanelText(0), QStringLiteral("Connected model: R535 "));
        QVERIFY(form.iKnob_Voltage->isEnabled());
        QCOMPARE(form.iKnob_Voltage->position(), 7.5);
        QCOMPARE(m_messages.size(), 1);
        form.close();
    }

    // While no instrument answers the live readings look old (greyed, steady) and the
    // lamps stay dark; the next reading brings the live look back.
    void staleReadingsAndDarkLamps()
    {
        PluggedProgram program;
        QVERIFY(program.start());
        TForm_Main& form = *program.form;
        const QList<QWidget*> readouts{form.iSevenSegmentAnalog_PresentVoltage, form.iSevenSegmentAnalog_PresentCurrent,
            form.iSevenSegmentAnalog_DVM};
        QString problem = answerStartUp(*program.pty, "KELVANE,L3250-SIM,000001,1.05\n");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QList<QImage> live;
        for (QWidget* r : readouts)
            live << picture(r);

        QVERIFY(program.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isRetrying(), 4000);
        QList<QImage> stale;
        for (int i = 0; i < readouts.size(); ++i) {
            stale << picture(readouts[i]);
            QVERIFY2(stale[i] != live[i], qPrintable(readouts[i]->objectName()));
        }
        const QImage rx = picture(form.iLedRectangleRx), tx = picture(form.iLedRectangleTx);
        QVERIFY(!form.iLedRectangleRx->isActive());
        QVERIFY(!form.iLedRectangleTx->isActive());
        QTest::qWait(2200); // retries come and go: nothing blinks
        for (int i = 0; i < readouts.size(); ++i)
            QCOMPARE(picture(readouts[i]), stale[i]);
        QCOMPARE(picture(form.iLedRectangleRx), rx);
        QCOMPARE(picture(form.iLedRectangleTx), tx);

        program.pty = std::make_unique<PtyPair>();
        QVERIFY(program.portLink.pointTo(program.pty->slavePath()));
        problem = answerStartUp(*program.pty, "KELVANE,L3250-SIM,000001,1.05\n");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        for (int i = 0; i < readouts.size(); ++i)
            QCOMPARE(picture(readouts[i]), live[i]);
        form.close();
    }

    // One unplug is one message, however the port bounces before the instrument answers
    // again (a device that is no serial port, a port that opens and dies without a word);
    // the return shows on the status bar only; the next loss after a working reconnect
    // is a new message.
    void oneMessagePerFaultEpisode()
    {
        PluggedProgram program;
        QVERIFY(program.start());
        TForm_Main& form = *program.form;
        PortLink& portLink = program.portLink;
        const QString retrying = QStringLiteral("Disconnected, retrying %1").arg(portLink.path());
        QString problem = answerStartUp(*program.pty, "KELVANE,L3250-SIM,000001,1.05\n");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        QVERIFY(program.unplug());
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 4000);
        QVERIFY(portLink.pointTo(QStringLiteral("/dev/null")));
        QTest::qWait(1500);
        for (int bounce = 0; bounce < 2; ++bounce) {
            program.pty = std::make_unique<PtyPair>();
            QVERIFY(portLink.pointTo(program.pty->slavePath()));
            QCOMPARE(program.pty->readLine(10000), QByteArray("*IDN?\n"));
            QVERIFY(program.unplug()); // opened, then gone without a word
            QTRY_COMPARE_WITH_TIMEOUT(form.statusPanelText(0), retrying, 4000);
        }
        QCOMPARE(m_messages.size(), 1);

        program.pty = std::make_unique<PtyPair>();
        QVERIFY(portLink.pointTo(program.pty->slavePath()));
        problem = answerStartUp(*program.pty, "KELVANE,L3250-SIM,000001,1.05\n");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(m_messages.size(), 1);

        QVERIFY(program.unplug());
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 2, 4000);
        QCOMPARE(form.statusPanelText(0), retrying);
        form.close();
    }

    // Closing while the port is tried again closes at once (no wait for replies that
    // cannot come) and saves the settings.
    void closeWhileRetrying()
    {
        PluggedProgram program;
        QVERIFY(program.start());
        TForm_Main& form = *program.form;
        const ProgramFolder& folder = program.folder;
        QCOMPARE(program.pty->readLine(10000), QByteArray("*IDN?\n"));
        QVERIFY(program.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(form.link().isRetrying(), 4000);
        QVERIFY(QFile::remove(folder.file(QStringLiteral("Config.dat"))));
        QElapsedTimer closing;
        closing.start();
        form.close();
        // An open port waits a second for a reply on its way; a lost one has none coming.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!form.link().isRetrying());
        QVERIFY(QFile::exists(folder.file(QStringLiteral("Config.dat"))));
        TForm_Main again(folder.path());
        QCOMPARE(again.state().portName(), program.portLink.path());
    }


    // The legend sits beside the title, outside the data area, so no trace runs under it.
    void trendPlotLegendLeavesDataAreaFree()
    {
        TrendPlot plot;
        plot.show(); // a hidden plot keeps its first viewport size
        // The plot's size and font in the window at the design size, 1024 x 600 and full HD.
        for (const auto& [size, point] : {std::pair{QSize(560, 240), 8.0}, std::pair{QSize(712, 264), 8.8},
                                          std::pair{QSize(1339, 474), 15.8}}) {
            QFont f = plot.font();
            f.setPointSizeF(point);
            plot.setFont(f);
            plot.resize(size);
            QCoreApplication::sendPostedEvents();
            plot.addPoint(1, 5, 0.5, 3.7);
            plot.redrawNow();
            QVERIFY(plot.legend->visible());
            QCOMPARE(plot.legend->itemCount(), 3);
            const QRect legend = plot.legend->outerRect();
            QVERIFY(!legend.isEmpty());
            QVERIFY2(plot.rect().contains(legend), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(legend.x()).arg(legend.y()).arg(legend.width()).arg(legend.height()).arg(plot.width()).arg(plot.height())));
            QVERIFY2(!legend.intersects(plot.axisRect()->rect()), qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
        }
    }

    void trendPlotShowsEveryExtreme_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("shape");
        QTest::newRow("sine, 20000 points in view") << 20000 << "sine";
        QTest::newRow("one spike up among 300000") << 300000 << "spike up";
        QTest::newRow("one spike down among 300000") << 300000 << "spike down";
        QTest::newRow("noise, 300000 points") << 300000 << "noise";
        QTest::newRow("sine, crowded at the start") << 300000 << "uneven sine";
    }

    // With many points to a pixel the plot draws each column from the channel's minimum
    // and maximum; the picture must cover what drawing every point covers.
    void trendPlotShowsEveryExtreme()
    {
        QFETCH(int, points);
        QFETCH(QString, shape);
        TrendPlot plot;
        plot.resize(1000, 600);
        QRandomGenerator random(7);
        for (int i = 0; i < points; ++i) {
            const double share = double(i) / points;
            // Uneven: readings crowd at the start, as after a pause the polling catches up.
            const double seconds = TrendPlot::XSpan * (shape.startsWith(QLatin1String("uneven")) ? share * share : share);
            double v = 7.0;
            if (shape == QLatin1String("sine"))
                v += 2.0 * std::sin(i * 0.002);
            else if (shape == QLatin1String("uneven sine"))
                v += 2.0 * std::sin(seconds * 0.3);
            else if (shape == QLatin1String("spike up") && i == points / 3)
                v = 10.0;
            else if (shape == QLatin1String("spike down") && i == points / 3)
                v = 4.0;
            else if (shape == QLatin1String("noise"))
                v += random.bounded(3.0) - 1.5;
            // The other channels stay flat at 0, well below the voltage trace.
            plot.addPoint(seconds, v, 0, 0);
        }
        plot.redrawNow();
        const QRect area = plot.axisRect()->rect();

        // Topmost and lowest red (voltage) pixel of each column of the data area.
        const auto extents = [&](bool sampled) {
            for (int g = 0; g < 3; ++g)
                plot.channel(g)->setAdaptiveSampling(sampled);
            const QImage image = plot.toPixmap(plot.width(), plot.height()).toImage();
            QList<std::pair<int, int>> columns;
            for (int x = area.left() + 1; x < area.right(); ++x) {
                int top = -1, bottom = -1;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 90 && c.green() < 50 && c.blue() < 50) {
                        if (top < 0)
                            top = y;
                        bottom = y;
                    }
                }
                columns.append({top, bottom});
            }
            return columns;
        };
        const auto every = extents(false);
        const auto sampled = extents(true);
        QCOMPARE(sampled.size(), every.size());
        // Each column must cover what every point covers (1 pixel of rounding allowed) and
        // reach at most 3 pixels further, on steep slopes.
        int differing = 0;
        for (qsizetype x = 0; x < every.size(); ++x) {
            const auto [top, bottom] = every[x];
            const auto [sTop, sBottom] = sampled[x];
            const bool covers = sTop <= top + 1 && sBottom >= bottom - 1;
            const bool close = sTop >= top - 3 && sBottom <= bottom + 3;
            if ((top < 0) != (sTop < 0) || !covers || !close)
                ++differing;
        }
        QVERIFY2(differing <= 2, qPrintable(QStringLiteral("%1 of %2 columns differ").arg(differing).arg(every.size())));
        const auto topmost = [](const QList<std::pair<int, int>>& cs) {
            int top = INT_MAX, bottom = -1;
            for (const auto& c : cs)
                if (c.first >= 0) {
                    top = qMin(top, c.first);
                    bottom = qMax(bottom, c.second);
                }
            return std::pair<int, int>(top, bottom);
        };
        // The trace's overall top and bottom: the same, with the columns' pixel of rounding.
        const auto [sampledTop, sampledBottom] = topmost(sampled);
        const auto [everyTop, everyBottom] = topmost(every);
        QVERIFY2(qAbs(sampledTop - everyTop) <= 1 && qAbs(sampledBottom - everyBottom) <= 1,
                 qPrintable(QStringLiteral("%1..%2 against %3..%4").arg(sampledTop).arg(sampledBottom).arg(everyTop).arg(everyBottom)));
    }

    void statusAndTitle_data()
    {
        QTest::addColumn<QString>("port"); // "sim-process": kelvane-sim on a pseudo-terminal
        QTest::addColumn<QString>("panel0");
        QTest::addColumn<QString>("panel1");
        QTest::addColumn<QString>("title"); // %1: the port
        QTest::newRow("built-in SIM") << "SIM" << "Connected model: R525 " << "Simulated supply: no instrument attached"
                                      << "Kelvane - Simulated supply R525 (SIM)";
        QTest::newRow("kelvane-sim on a terminal") << "sim-process" << "Connected model: R525 " << "Instrument identified"
                                                   << "Kelvane - %1";
        QTest::newRow("missing port") << "ttyNOPE9" << "Not connected: ttyNOPE9 (No such file or directory)" << ""
                                      << "Kelvane - %1";
    }

    // Only the built-in supply calls itself simulated; the title names the port in every state.
    void statusAndTitle()
    {
        QFETCH(QString, port);
        QFETCH(QString, panel0);
        QFETCH(QString, panel1);
        QFETCH(QString, title);
        std::unique_ptr<SimProcess> sim;
        if (port == QLatin1String("sim-process")) {
            sim = std::make_unique<SimProcess>(QDir::temp().filePath(QStringLiteral("kelvane-sim-title.log")));
            QVERIFY(!sim->device().isEmpty());
            port = sim->device();
        }
        ProgramFolder folder;
        folder.writeConfig(port);
        TForm_Main form(folder.path());
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(form.statusPanelText(0), panel0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(form.statusPanelText(1), panel1, 5000);
        QCOMPARE(form.windowTitle(), title.contains(QLatin1String("%1")) ? title.arg(form.state().portName()) : title);
        form.close();
    }

    void beyondRange_data()
    {
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("voltage");
        QTest::addColumn<QString>("message");
        QTest::newRow("keypad, SET CV") << true << true
            << "The keypad entry 012345678901 is beyond the range of the setting, 0 to 20 V. Press ESC to start again.";
        QTest::newRow("keypad, SET CC") << true << false
            << "The keypad entry 012345678901 is beyond the range of the setting, 0 to 1.2 A. Press ESC to start again.";
        QTest::newRow("scan start box") << false << true
            << "12345678901 is beyond this field's range, 0 to 32 V. Correct the entry; the value stays as it was.";
    }

    // A number too long for the reader gives the field's range with its unit, not the
    // reader's integer limit: the keypad at the digit that makes it unreadable, a box
    // when its entry is finished.
    void beyondRange()
    {
        QFETCH(bool, keypad);
        QFETCH(bool, voltage);
        QFETCH(QString, message);
        ProgramFolder folder;
        folder.writeConfig(QString()); // no port: no other message
        TForm_Main form(folder.path());
        if (keypad) {
            (voltage ? form.TeThemeRadioButton3 : form.TeThemeRadioButton4)->setChecked(true);
            for (const QChar c : QStringLiteral("12345678901"))
                form.Button14Click(c.digitValue());
        } else {
            form.show();
            form.iAnalogOutput_ScanVoltStart->setMaximum(32);
            QLineEdit* edit = form.iAnalogOutput_ScanVoltStart->lineEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("12345678901"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{message}, 5000);
    }

private:
    QStringList m_messages;
};

QTEST_MAIN(TestMainWindowLink)
#include "tst_mainwindow_link.moc"
