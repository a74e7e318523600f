/*
 * Simulates a serial link that queues written lines and answers them one at a time, from SimSupply
 * or from an injected responder, paced by one single-shot timer. write() splits incoming bytes
 * into lines. startNext() moves the next line into the Handling stage and schedules its transfer
 * plus processing time. onTimer() computes the reply, moves to Sending and schedules the reply's
 * transfer time. It then appends the reply to m_rx, emits readyRead and starts the next line.
 * close() empties every queue and the stage but leaves the supply's state alone.
 */
#include "sim/SimPort.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {
constexpr qint32 DefaultBaud = 9600;
// An instrument's input buffer is small; a "line" longer than this is noise and is dropped.
constexpr qsizetype MaxLineBytes = 4096;
} // namespace

SimPort::SimPort(QObject* parent)
    : PowerPort(parent)
{
    // The clock runs from construction, so now() and every instant passed to the supply count from
    // when the port was made.
    m_clock.start();
    m_timer.setSingleShot(true);
    // Delays are only a few milliseconds: "VOLT 5" with its line feed is 7 bytes, 70 bits, about
    // 7.3 ms at 9600 baud.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimPort::onTimer);
}

SimPort::~SimPort() = default;

bool SimPort::isSimName(const QString& portName)
{
    QString name = portName.trimmed();
    // Also accepts the prefixed form, so "//./sim" matches.
    if (name.startsWith(QLatin1String("//./")))
        name.remove(0, 4);
    return name.compare(PortName, Qt::CaseInsensitive) == 0;
}

bool SimPort::open(const QString& portName, qint32 baudRate)
{
    if (!isSimName(portName)) {
        m_error = ENOENT;
        return false;
    }
    // Reopening an open port drops its queued lines and any reply still in flight.
    close();
    setBaudRate(baudRate);
    m_error = 0;
    m_open = true;
    return true;
}

void SimPort::close()
{
    m_timer.stop();
    m_open = false;
    m_input.clear();
    m_lines.clear();
    m_current.clear();
    m_reply.clear();
    m_rx.clear();
    m_stage = Stage::Idle;
}

void SimPort::setBaudRate(qint32 baud)
{
    m_baud = baud > 0 ? baud : DefaultBaud;
}

void SimPort::setProcessingDelayMs(double ms)
{
    // NaN or infinity gives 0, and a negative delay becomes 0.
    m_processingMs = std::isfinite(ms) ? std::max(0.0, ms) : 0.0;
}

double SimPort::now() const
{
    return double(m_clock.nsecsElapsed()) / 1e9;
}

double SimPort::byteTime(qsizetype bytes) const
{
    // Ten bits a byte: a 12-byte reply at 9600 baud takes 120/9600 = 12.5 ms. With line timing
    // off, only the processing delay remains.
    return m_lineTimed ? double(bytes) * 10.0 / double(m_baud) : 0.0;
}

QByteArray SimPort::answer(const QByteArray& line)
{
    return m_supply.handleLine(line, now());
}

int SimPort::pendingLines() const
{
    // Counts one more while a line is being handled or its reply is being sent.
    return int(m_lines.size()) + (m_stage == Stage::Idle ? 0 : 1);
}

qint64 SimPort::write(const QByteArray& data)
{
    if (!m_open)
        return -1;
    m_input += data;
    qsizetype nl;
    // Each line is queued without its line feed; a carriage return before it stays in the line.
    while ((nl = m_input.indexOf('\n')) >= 0) {
        m_lines.enqueue(m_input.left(nl));
        m_input.remove(0, nl + 1);
    }
    // Only the unfinished remainder is dropped, after any complete lines have been queued.
    if (m_input.size() > MaxLineBytes)
        m_input.clear();
    // Does nothing while a line is in progress, so lines written meanwhile wait in m_lines.
    startNext();
    return data.size();
}

QByteArray SimPort::read(qint64 maxBytes)
{
    if (maxBytes <= 0)
        return {};
    // left() stops at what is there, so out.size() is exactly what gets removed.
    const QByteArray out = m_rx.left(maxBytes);
    m_rx.remove(0, out.size());
    return out;
}

void SimPort::schedule(double seconds)
{
    // Fires on the next event-loop turn, ignoring transfer and processing time; m_due is not
    // touched.
    if (m_noDelay) {
        m_timer.start(0);
        return;
    }
    // Stages are chained on due times, so the timers' millisecond rounding does not add up.
    m_due = (m_stage == Stage::Sending ? m_due : now()) + seconds;
    // Rounds up and clamps at 0, so a due time already past fires at once.
    m_timer.start(std::max(0, int(std::ceil((m_due - now()) * 1000.0))));
}

void SimPort::startNext()
{
    if (m_stage != Stage::Idle || m_lines.isEmpty() || !m_open)
        return;
    m_current = m_lines.dequeue();
    m_stage = Stage::Handling;
    // The line's bytes (with its line feed) cross the wire, then the instrument thinks.
    schedule(byteTime(m_current.size() + 1) + m_processingMs / 1000.0);
}

void SimPort::onTimer()
{
    if (m_stage == Stage::Handling) {
        // A responder, when set, fully replaces the supply's answer.
        m_reply = m_responder ? m_responder(m_current) : answer(m_current);
        m_current.clear();
        // With no reply nothing reaches the reader, and the next line starts straight away.
        if (m_reply.isEmpty()) {
            m_stage = Stage::Idle;
            startNext();
            return;
        }
        m_stage = Stage::Sending;
        // With noDelay the reply is delivered in this same call by falling through to the code
        // below.
        if (!m_noDelay) {
            schedule(byteTime(m_reply.size()));
            return;
        }
    }
    if (m_stage != Stage::Sending)
        return;
    m_rx += m_reply;
    m_reply.clear();
    // The stage becomes Idle before readyRead, so a line written from the reader's slot starts at
    // once through write(); the call below then finds the port busy, closed or with nothing
    // queued.
    m_stage = Stage::Idle;
    emit readyRead();
    // The reader may have written the next line already, or closed the port.
    startNext();
}
