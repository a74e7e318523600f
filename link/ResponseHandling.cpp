// Reply handling and the polling cycle of the instrument link.
#include "link/PowerLink.h"

#include "core/CommandText.h"
#include "core/ReplyNumber.h"
#include "link/LinkView.h"

#include <algorithm>
#include <utility>

namespace {

// An instrument that ends its lines with CR LF leaves the CR in the line.
QByteArray withoutTrailingBlanks(QByteArray line)
{
    while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith(' ')))
        line.chop(1);
    return line;
}

// A line disturbed on its way (noise, a wrong baud rate) may hold no digit at all; read
// as a number it would show as a reading of 0.
bool holdsDigit(const QByteArray& line)
{
    return std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool asksForNumber(const QByteArray& head)
{
    return head == Query::MeasVolt || head == Query::MeasCurr || head == Query::MeasDvm || head == Query::Voltage
        || head == Query::Current;
}

// A reply as a message may show it: at most 80 characters, control bytes as "?".
QString shownReply(const QByteArray& line)
{
    QByteArray shown = withoutTrailingBlanks(line).left(80);
    for (char& c : shown)
        if (uchar(c) < 32 || uchar(c) == 127)
            c = '?';
    return QString::fromLatin1(shown);
}

} // namespace

void PowerLink::HandleResponse(const QByteArray& line)
{
    if (m_clientInFlight) {
        // Not read, not judged: the client gets the line as it came.
        finishClientLine(ClientLineSource::Outcome::Replied, line);
        return;
    }
    if (m_state.CommandQueue.isEmpty())
        return;
    const QByteArray head = m_state.CommandQueue.first();
    if (carriesErrorWord(line)) {
        // Re-sent as often as it is rejected would be for ever with a value the instrument
        // never takes; after a few tries the user hears of it and the queue goes on.
        if (++m_rejections < MaxRejections) {
            SendHead();
            return;
        }
        m_voltReply.clear();
        reportLimited(QStringLiteral("rejected ") + QString::fromLatin1(head),
            tr("The instrument rejected the line \"%1\" %2 times in a row (\"%3\"); the line was dropped.")
                .arg(QString::fromLatin1(head.trimmed()))
                .arg(MaxRejections)
                .arg(QString::fromLatin1(withoutTrailingBlanks(line))));
        AdvanceQueue();
        return;
    }

    // A current pairs only with the voltage reply just before it, of the same cycle.
    const QByteArray voltReply = std::exchange(m_voltReply, QByteArray());
    if (asksForNumber(head) && !holdsDigit(line)) {
        reportLimited(QStringLiteral("unreadable"),
            tr("The reply \"%1\" to %2 holds no number; it was skipped.").arg(shownReply(line), QString::fromLatin1(head.trimmed())));
        AdvanceQueue();
        return;
    }
    if (head == Query::Identify) {
        m_identified = true;
        m_state.InstrumentReply = QString::fromLatin1(withoutTrailingBlanks(line));
        IdentifyModel(withoutTrailingBlanks(line));
    } else if (head == Query::Output) {
        m_view.setOutputToggle(withoutTrailingBlanks(line) == "1");
    } else if (asksForNumber(head)) {
        const std::optional<double> value = readReplyNumber(line);
        if (!value) {
            // The reading is not shown; the link goes on with the next line.
            reportLimited(QStringLiteral("unreadable"),
                tr("The reply \"%1\" to %2 does not start with a number; it was skipped.")
                    .arg(shownReply(line), QString::fromLatin1(head.trimmed())));
        } else if (head == Query::MeasVolt) {
            m_view.showPresentVoltage(*value);
            m_view.PlotReadings();
            m_voltReply = withoutTrailingBlanks(line);
        } else if (head == Query::MeasDvm) {
            m_view.showDvm(*value);
            m_view.PlotReadings();
            m_view.dvmReplied(withoutTrailingBlanks(line));
        } else if (head == Query::MeasCurr) {
            m_view.showPresentCurrent(*value);
            m_view.PlotReadings();
            if (!voltReply.isEmpty())
                m_view.readingPairReplied(voltReply, withoutTrailingBlanks(line));
            if (m_state.GoNgActive)
                m_view.gradeCurrent(*value);
        } else if (head == Query::Voltage) {
            m_view.readBackVoltage(*value);
        } else if (head == Query::Current) {
            m_view.readBackCurrent(*value);
        }
    }
    AdvanceQueue();
}

void PowerLink::AdvanceQueue()
{
    if (m_state.CommandQueue.isEmpty())
        return;
    m_view.flipTxLed();
    m_state.CommandQueue.removeFirst();
    m_rejections = 0;
    writeNext();
}

void PowerLink::writeNext()
{
    for (;;) {
        if (!m_state.CommandQueue.isEmpty()) {
            const QByteArray line = m_state.CommandQueue.first().toUpper();
            if (line.contains(";:SYST:ERR?")) {
                // The setup readout shows a new setpoint as soon as its command goes out.
                // Our own command texts may carry the exponent form ("1E-5") for tiny values,
                // which the reply reader would take for 1.5: read them as the numbers they are.
                const QByteArray number = line.mid(4, qMax<qsizetype>(0, line.size() - 16)).trimmed();
                bool ok = false;
                const double value = number.toDouble(&ok);
                if (ok && line.contains("VOLT"))
                    m_view.showSetupVoltage(value);
                else if (ok && line.contains("CURR"))
                    m_view.showSetupCurrent(value);
            }
            writeLine(line);
            startTimeout();
            return;
        }
        // A polling cycle ended: the clients' turn (or what is left of one that ran long),
        // then the next cycle.
        if (!m_turnTaken && m_clients) {
            m_turnTaken = true;
            if (m_clientTurn.isEmpty())
                m_clientTurn = m_clients->takeTurn(ClientLinesPerTurn);
            m_turnClock.start();
            continue; // taking the turn may have queued a line of the panel's (a stopped run's)
        }
        // The rest of a turn that has run long waits for one more cycle: the readings go on.
        if (m_clientTurn.isEmpty() || m_turnClock.hasExpired(MaxTurnMs)) {
            m_turnTaken = false;
            m_state.CommandQueue << Query::MeasVolt << Query::MeasCurr << Query::MeasDvm;
            writeLine(m_state.CommandQueue.first());
            startTimeout();
            return;
        }
        ClientLine line = m_clientTurn.takeFirst();
        writeLine(line.bytes);
        if (line.query) {
            m_clientInFlight = std::move(line);
            startTimeout();
            return;
        }
        // A setting gets no reply, unless the instrument rejects it: this supply then
        // answers with its error, unasked. Taken for the next line's reply, that answer
        // would pair every later reply with the line before its own, the panel's readings
        // included. So the next line waits until such an answer would be here.
        const qsizetype bytes = line.bytes.size();
        m_clientInFlight = std::move(line);
        m_settingAnswer.start(settingAnswerWaitMs(bytes));
        return;
    }
}

int PowerLink::settingAnswerWaitMs(qsizetype lineBytes) const
{
    // The line and an error line of up to 48 bytes on the wire, at 10 bits a byte: a
    // supply may send its answer only once it is whole.
    const qint64 wireMs = m_port && m_port->isNetwork() ? 0 : (qint64(lineBytes) + 48) * 10'000 / qMax(1, m_baudRate) + 1;
    return int(qMin<qint64>(wireMs + SettingAnswerMarginMs, ResponseTimeoutMs));
}
