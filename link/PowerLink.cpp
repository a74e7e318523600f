#include "link/PowerLink.h"

#include "link/PortOpenMessage.h"
#include "link/TcpPowerPort.h"
#include "core/CommandText.h"
#include "link/LinkView.h"
#include "link/WaitWithEvents.h"

#include <climits>
#include <cstring>

PowerLink::PowerLink(TMainState& state, LinkView& view, PortFactory factory, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_view(view)
    , m_factory(std::move(factory))
{
    m_overTime.setObjectName(QStringLiteral("Timer_OverTime"));
    m_overTime.setInterval(ResponseTimeoutMs);
    // A coarse timer may fire up to 5 % early; a reply must get its full 5000 ms.
    m_overTime.setTimerType(Qt::PreciseTimer);
    connect(&m_overTime, &QTimer::timeout, this, &PowerLink::overTimeTick);
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &PowerLink::retryOpen);
    m_settingAnswer.setSingleShot(true);
    connect(&m_settingAnswer, &QTimer::timeout, this, [this] {
        // An answer that has begun is waited for up to its line feed (or the time-out,
        // which its first bytes armed).
        if (m_clientInFlight && !m_clientInFlight->query && m_state.RxBuffer.isEmpty())
            finishClientLine(ClientLineSource::Outcome::Replied, {});
    });
}

PowerLink::~PowerLink() = default;

void PowerLink::startTimeout()
{
    m_timeoutDeadline.setRemainingTime(ResponseTimeoutMs, Qt::PreciseTimer);
    m_timeoutArmed = true;
    if (!m_overTime.isActive())
        m_overTime.start(ResponseTimeoutMs);
}

void PowerLink::overTimeTick()
{
    if (!m_timeoutArmed) {
        m_overTime.stop();
        return;
    }
    // Started for an earlier line: wait out what is left of this one's time (rounded up).
    const qint64 left = m_timeoutDeadline.remainingTime();
    if (left > 0) {
        m_overTime.start(int(left));
        return;
    }
    Timer_OverTimeTimer();
}

qint32 PowerLink::baudRateForIndex(qint32 index)
{
    switch (index) {
    case 0: return 4800;
    case 1: return 9600;
    case 2: return 19200;
    case 3: return 38400;
    default: return 0;
    }
}

bool PowerLink::isPortOpen() const { return m_port && m_port->isOpen(); }

QString PowerLink::linkPortName() const { return m_portOverride.isEmpty() ? m_state.portName() : m_portOverride; }

QString PowerLink::portLabel() const
{
    const QString name = linkPortName();
    return m_port ? m_port->label(name) : name;
}

PowerLink::ClientPath PowerLink::clientPath() const
{
    if (m_opening || m_connecting)
        return ClientPath::Opening;
    return isPortOpen() && !m_state.LinkSuspended && !m_state.Closing ? ClientPath::Open : ClientPath::Closed;
}

bool PowerLink::isAnswering() const
{
    return isPortOpen() && !m_state.LinkSuspended && m_identified && !m_silent;
}

void PowerLink::closePort()
{
    if (m_port)
        m_port->close();
}

void PowerLink::makePort(const QString& name)
{
    // A fresh port object each time: the name decides between the real line and the built-in supply.
    if (m_port)
        m_port.release()->deleteLater();
    m_port = m_factory(name);
    if (!m_port)
        return;
    PowerPort* port = m_port.get();
    connect(port, &PowerPort::readyRead, this, [this, port] {
        if (port == m_port.get())
            PowerComPortRxChar(port->bytesAvailable());
    });
    connect(port, &PowerPort::portFailed, this, [this, port](const QString& message) {
        if (port == m_port.get())
            portLost(message);
    });
    connect(port, &PowerPort::opened, this, [this, port] {
        if (port == m_port.get())
            portOpened();
    });
    connect(port, &PowerPort::openFailed, this, [this, port](const QString& reason) {
        if (port == m_port.get())
            openAttemptFailed(reason, 0);
    });
}

void PowerLink::OpenLink()
{
    const int generation = ++m_generation;
    stopRetrying();
    // Lines written to the port before cannot get their replies now; lines waiting wait
    // for the outcome of this opening.
    abandonClientLines(ClientLineSource::Outcome::NoHardware, false);
    m_opening = true;
    closePort();
    m_connecting = false;
    WaitWithEvents(1000);
    if (generation != m_generation)
        return; // opened or suspended again meanwhile
    if (const qint32 rate = baudRateForIndex(m_state.BaudIndex))
        m_baudRate = rate;

    m_identified = false;
    m_lost = false;
    makePort(linkPortName());
    beginOpen(false);
    if (generation == m_generation)
        startTimeout();
}

void PowerLink::beginOpen(bool retry)
{
    ++m_openAttempts;
    m_attemptIsRetry = retry;
    m_attemptGeneration = m_generation;
    if (!m_port) {
        openAttemptFailed(QString(), 0);
        return;
    }
    switch (m_port->startOpen(linkPortName(), m_baudRate)) {
    case PowerPort::OpenStart::Open:
        portOpened();
        break;
    case PowerPort::OpenStart::Failed: {
        // An address that does not parse says what is wrong with it.
        const auto* tcp = qobject_cast<const TcpPowerPort*>(m_port.get());
        openAttemptFailed(tcp ? tcp->failure() : QString(), m_port->errorNumber());
        break;
    }
    case PowerPort::OpenStart::Pending:
        // Never two tries at once: the next one waits until this one has ended.
        m_retry.stop();
        m_connecting = true;
        break;
    }
}

void PowerLink::portOpened()
{
    m_connecting = false;
    if (m_attemptGeneration != m_generation || m_state.Closing) {
        closePort(); // suspended or reopened while it connected
        return;
    }
    if (m_attemptIsRetry) {
        stopRetrying();
        ++m_generation;
    }
    startExchange(m_lost);
}

void PowerLink::openAttemptFailed(const QString& reason, int errorNumber)
{
    m_connecting = false;
    if (m_attemptGeneration != m_generation || m_state.Closing)
        return;
    const bool network = m_port && m_port->isNetwork();
    if (m_attemptIsRetry && !network)
        return; // a lost serial port: still gone; quietly try again in a second
    m_opening = false;
    abandonClientLines(ClientLineSource::Outcome::NoHardware, true);
    const QString name = linkPortName();
    const QString label = portLabel();
    const QString because = !reason.isEmpty() ? reason
        : errorNumber              ? QString::fromLocal8Bit(std::strerror(errorNumber))
                                   : tr("no such port");
    m_view.markReadingsStale();
    m_view.showLinkState(m_lost ? LinkView::LinkState::Retrying : LinkView::LinkState::NotConnected, label, because);
    if (network)
        reportLinkFault(tr("Kelvane cannot connect to the supply at %1 (%2).\nIt tries again every second.")
                            .arg(label, because));
    else
        reportLinkFault(portOpenMessage(errorNumber, name));
    // The next try a second after this one ended.
    if (network)
        m_retry.start();
}

void PowerLink::startExchange(bool reopened)
{
    const int generation = m_generation;
    m_opening = true;
    WaitWithEvents(300);
    if (generation != m_generation)
        return; // its own opening or suspension decides
    m_opening = false;
    if (!isPortOpen() || m_state.Closing) {
        abandonClientLines(ClientLineSource::Outcome::NoHardware, true);
        return;
    }
    m_state.CommandQueue.clear();
    // Nothing from before this opening may pass for the reply to its first line.
    m_state.RxBuffer.clear();
    m_dropToLineEnd = false;
    m_port->discardInput();
    m_rejections = 0;
    m_voltReply.clear();
    m_identified = false;
    m_silent = false;
    m_state.InstrumentReply.clear();
    m_turnTaken = false;
    for (const QByteArray& query : {Query::Identify, Query::Output, Query::Voltage, Query::Current, Query::MeasDvm})
        m_state.CommandQueue.append(query);
    m_state.LinkSuspended = false;
    m_view.showLinkState(reopened ? LinkView::LinkState::Reopened : LinkView::LinkState::Opened, portLabel(), {});
    writeLine(m_state.CommandQueue.first());
    startTimeout();
}

void PowerLink::SuspendLink()
{
    ++m_generation;
    m_opening = false;
    abandonClientLines(ClientLineSource::Outcome::NoHardware, true);
    stopRetrying();
    if (m_connecting)
        closePort(); // a connect under way is abandoned at once
    m_connecting = false;
    stopTimeout();
    m_overTime.stop();
    m_state.LinkSuspended = true;
    // The wait lets a reply on its way arrive and be ignored; a closed port has none.
    if (isPortOpen())
        WaitWithEvents(1000);
    stopRetrying(); // the port may have failed during the wait
    m_state.CommandQueue.clear();
    m_rejections = 0;
    m_voltReply.clear();
}

void PowerLink::portLost(const QString& reason)
{
    ++m_generation;
    m_opening = false;
    abandonClientLines(ClientLineSource::Outcome::NoHardware, true);
    stopTimeout();
    m_overTime.stop();
    m_state.LinkSuspended = true;
    // Nothing is replayed later: the instrument may have been switched off and on.
    m_state.CommandQueue.clear();
    m_state.RxBuffer.clear();
    m_dropToLineEnd = false;
    m_rejections = 0;
    m_voltReply.clear();
    m_identified = false;
    closePort();
    if (m_state.Closing)
        return;
    const QString consequence = m_view.instrumentLost(true);
    m_view.SetControlGroupsEnabled(false);
    m_view.markReadingsStale();
    m_lost = true;
    const QString label = portLabel();
    QString message = m_port && m_port->isNetwork()
        ? tr("The connection to the supply at %1 was lost: %2\nKelvane tries to connect again every second.").arg(label, reason)
        : tr("The serial port %1 stopped working: %2\nKelvane tries to open it again every second.").arg(label, reason);
    // What the window did about it (a GO/NG run it ended) is said even within an episode.
    if (!consequence.isEmpty() && m_faultEpisode)
        m_view.reportProblem(consequence);
    else if (!consequence.isEmpty())
        message += QLatin1Char('\n') + consequence;
    reportLinkFault(message);
    m_view.showLinkState(LinkView::LinkState::Retrying, label, reason);
    m_retry.start();
}

void PowerLink::retryOpen()
{
    if (m_state.Closing || !m_port) {
        stopRetrying();
        return;
    }
    if (m_connecting)
        return; // the try under way ends first
    beginOpen(true);
}

void PowerLink::stopRetrying() { m_retry.stop(); }

void PowerLink::reportLinkFault(const QString& message)
{
    // An unplugged adapter fails again at every retry that finds something (a device that
    // is no serial port, a port that opens and dies): one message for the whole episode.
    if (m_faultEpisode)
        return;
    m_faultEpisode = true;
    m_view.reportProblem(message);
}

void PowerLink::sendNextAfterHead(const QByteArray& line)
{
    if (m_state.LinkSuspended || m_state.Closing)
        return; // the queue starts afresh when the link opens
    if (m_clientInFlight) {
        // A client's line is in flight: this line is the panel's next, ahead of its settings.
        QList<QByteArray> kept{line};
        for (const QByteArray& queued : std::as_const(m_state.CommandQueue))
            if (!queued.toUpper().contains(";:SYST:ERR?"))
                kept << queued;
        m_state.CommandQueue = kept;
        return;
    }
    if (m_state.CommandQueue.isEmpty()) {
        m_state.CommandQueue.append(line);
        SendHead();
        return;
    }
    // The head is in flight and stays; settings waiting behind it would undo this line.
    QList<QByteArray> kept{m_state.CommandQueue.first(), line};
    for (qsizetype i = 1; i < m_state.CommandQueue.size(); ++i) {
        const QByteArray& queued = m_state.CommandQueue.at(i);
        if (!queued.toUpper().contains(";:SYST:ERR?"))
            kept << queued;
    }
    m_state.CommandQueue = kept;
}

void PowerLink::SendHead()
{
    if (m_state.CommandQueue.isEmpty() || m_clientInFlight)
        return;
    m_view.flipTxLed();
    writeLine(m_state.CommandQueue.first());
    startTimeout();
}

void PowerLink::writeLine(const QByteArray& line)
{
    // Whatever arrived before this line goes out cannot be its reply: a doubled or unasked
    // line left waiting would otherwise be taken for it, and every later reply would stay
    // paired with the query before its own.
    if (m_state.RxBuffer.contains('\n'))
        reportUnasked();
    m_dropToLineEnd = !m_state.RxBuffer.isEmpty() && !m_state.RxBuffer.endsWith('\n');
    m_state.RxBuffer.clear();
    if (m_port && m_port->isOpen())
        m_port->write(line);
    emit lineWritten(line);
}

void PowerLink::reportLimited(const QString& kind, const QString& message)
{
    // A disturbed line repeats its fault with every reply: the repeats within the minute
    // are counted, not shown, and the next message of the kind says how many there were.
    LimitedMessage& last = m_lastMessage[kind];
    if (last.shown.isValid() && last.shown.elapsed() < m_repeatMessageMs) {
        ++last.repeats;
        return;
    }
    QString text = message;
    if (last.repeats > 0)
        text += tr("\n(%n more like it since the last such message.)", nullptr, int(qMin<qint64>(last.repeats, INT_MAX)));
    last.shown.start();
    last.repeats = 0;
    m_view.reportProblem(text);
}

void PowerLink::reportUnasked()
{
    reportLimited(QStringLiteral("unasked"),
        tr("The instrument on %1 sends lines it was not asked for (a doubled reply, an echo or noise); "
           "they were dropped so that each reply stays paired with its own query.").arg(portLabel()));
}

void PowerLink::PowerComPortRxChar(qint64 byteCount)
{
    if (m_state.Closing || m_state.LinkSuspended)
        return;
    m_view.flipRxLed();
    stopTimeout();
    if (!m_view.voltageKnobEnabled() && !m_state.SequenceActive)
        m_view.SetControlGroupsEnabled(true);
    if (m_port)
        m_state.RxBuffer.append(m_port->read(byteCount));
    if (m_dropToLineEnd) {
        const qsizetype end = m_state.RxBuffer.indexOf('\n');
        m_state.RxBuffer.remove(0, end < 0 ? m_state.RxBuffer.size() : end + 1);
        m_dropToLineEnd = end < 0;
    }

    // One line is handled per receive event; an instrument that sends more than it is
    // asked for (or a line that never ends) must not make the buffer grow without bound.
    // A client's query may have a long reply (a trace, a list): it gets room for one.
    const qsizetype maxPending = m_clientInFlight ? MaxClientReplyBytes + 2 : MaxPendingBytes;
    if (m_state.RxBuffer.size() > maxPending) {
        const qsizetype excess = m_state.RxBuffer.size() - maxPending;
        const bool wholeLines = m_state.RxBuffer.left(excess).contains('\n');
        m_state.RxBuffer.remove(0, excess);
        if (wholeLines)
            reportUnasked();
        else
            reportLimited(QStringLiteral("endless"),
                tr("The instrument on %1 sends a line longer than %2 bytes; its beginning was dropped.")
                    .arg(portLabel()).arg(maxPending));
    }

    const qsizetype lineFeed = m_state.RxBuffer.indexOf('\n');
    if (lineFeed < 0) {
        // Part of a reply, or a receive event that brought nothing: the time-out runs from
        // the last byte, so a reply that never ends (wrong baud rate, instrument switched
        // off) does not stop the link, and neither does an empty read.
        startTimeout();
        return;
    }
    const QByteArray line = m_state.RxBuffer.left(lineFeed);
    m_state.RxBuffer.remove(0, lineFeed + 1);
    m_silent = false;
    m_faultEpisode = false; // the instrument answers again
    HandleResponse(line);
}

void PowerLink::Timer_OverTimeTimer()
{
    stopTimeout();
    m_overTime.stop();
    emit timedOut();
    // The bytes of a reply that never got its line feed go now, so that the line written
    // next does not wait for the rest of them (see writeLine).
    m_state.RxBuffer.truncate(m_state.RxBuffer.lastIndexOf('\n') + 1);
    if (m_clientInFlight) {
        // A client's line is never sent twice (it may be *TRG or OUTP 1): its client hears
        // of the silence and the queue goes on. A query the instrument does not know may
        // get no reply at all, so the instrument is not counted as silent for it.
        finishClientLine(ClientLineSource::Outcome::NoReply, {});
        return;
    }
    m_silent = true;
    // Nothing gets through while the panel's own line goes unanswered: no script waits for ever.
    abandonClientLines(ClientLineSource::Outcome::NoReply, true);
    if (const QString consequence = m_view.instrumentLost(false); !consequence.isEmpty())
        m_view.reportProblem(consequence);
    m_view.SetControlGroupsEnabled(false);
    m_view.markReadingsStale();
    SendHead();
}

void PowerLink::finishClientLine(ClientLineSource::Outcome outcome, const QByteArray& reply)
{
    const ClientLine line = std::move(*m_clientInFlight);
    m_clientInFlight.reset();
    m_settingAnswer.stop();
    m_view.flipTxLed();
    if (m_clients)
        m_clients->finished(line.ticket, outcome, reply);
    writeNext();
}

void PowerLink::abandonClientLines(ClientLineSource::Outcome why, bool dropWaiting)
{
    QList<ClientLine> given;
    // A setting written already has nothing to report: whether it took, nobody can tell.
    if (m_clientInFlight && m_clientInFlight->query)
        given << *m_clientInFlight;
    m_settingAnswer.stop();
    given << m_clientTurn;
    m_clientInFlight.reset();
    m_clientTurn.clear();
    if (!m_clients)
        return;
    for (const ClientLine& line : std::as_const(given))
        m_clients->finished(line.ticket, why, {});
    if (dropWaiting)
        m_clients->dropWaiting(why);
}
