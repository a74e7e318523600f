/*
 * Opens a connection to a supply over TCP without blocking. startOpen parses the HOST:PORT
 * address, then either connects to a literal IP address on the next turn of the event loop or asks
 * a HostLookup from the factory, and tries each resolved address in turn until one connects. One
 * timer covers the whole attempt. m_pending marks an attempt under way and m_connected an open
 * line, and every signal handler or queued call compares its socket with m_socket, so answers from
 * a dropped socket or a closed attempt change nothing. Success emits opened, a failed attempt
 * emits openFailed once through endAttempt, and a lost connection emits portFailed.
 */
#include "link/TcpPowerPort.h"

#include "link/OwnEndpoints.h"

#include <cerrno>

TcpPowerPort::TcpPowerPort(const QString& address, HostLookupFactory lookups, QObject* parent)
    : PowerPort(parent)
    , m_address(address)
    , m_lookups(std::move(lookups))
{
    // The address is parsed once here; a bad address is only reported when startOpen is called,
    // with m_parseProblem as the reason and EINVAL as the number.
    m_parsed = LanAddress::parse(address, &m_parseProblem);
    // An empty factory is replaced here, so startOpen can always call m_lookups().
    if (!m_lookups)
        m_lookups = [] { return std::make_unique<SystemHostLookup>(); };
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(ConnectTimeoutMs);
    // endAttempt does nothing once the attempt is no longer pending, so a timeout that fires after
    // success or close() changes nothing.
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // All addresses of the host share the one time limit.
        m_candidates.clear();
        endAttempt(tr("Connection timed out"));
    });
}

// Closing first stops the timer and cuts the lookup and socket off from this object before its
// members are destroyed.
TcpPowerPort::~TcpPowerPort() { close(); }

QString TcpPowerPort::label(const QString& portName) const
{
    // The parsed address's own label when parsing succeeded; otherwise the raw setting, or the
    // port name when the setting is empty.
    if (m_parsed)
        return m_parsed->label();
    return m_address.isEmpty() ? portName : m_address;
}

bool TcpPowerPort::open(const QString& portName, qint32 baudRate)
{
    // No connection is ever made here: the result is always false with EINPROGRESS, which tells
    // the caller to use startOpen.
    Q_UNUSED(portName) Q_UNUSED(baudRate)
    m_errorNumber = EINPROGRESS;
    return false;
}

PowerPort::OpenStart TcpPowerPort::startOpen(const QString& portName, qint32 baudRate)
{
    Q_UNUSED(portName) Q_UNUSED(baudRate)
    close();
    m_failure.clear();
    m_errorNumber = 0;
    // A parse failure returns Failed at once and emits no openFailed, since m_pending is still
    // false.
    if (!m_parsed) {
        m_failure = m_parseProblem;
        m_errorNumber = EINVAL;
        return OpenStart::Failed;
    }
    m_pending = true;
    // The timer starts before any lookup, so its limit covers the name lookup as well as every
    // address tried.
    m_connectTimer.start();
    const QHostAddress literal(m_parsed->host);
    // A host that parses as an IP address skips the lookup; a null QHostAddress means the host is
    // a name.
    if (!literal.isNull()) {
        // Started on the next turn of the loop, so the answer never comes from inside this call.
        QMetaObject::invokeMethod(this, [this, literal] {
            // Checked again when the queued call runs: a close() in between clears m_pending, and
            // a socket already made means an attempt has begun.
            if (m_pending && !m_socket)
                connectTo({literal});
        }, Qt::QueuedConnection);
        return OpenStart::Pending;
    }
    m_lookup = m_lookups().release();
    m_lookup->setParent(this);
    // Lookup answers are dropped once the attempt has ended, for example after the timer fired.
    connect(m_lookup, &HostLookup::found, this, [this](const QList<QHostAddress>& addresses) {
        if (m_pending)
            connectTo(addresses);
    });
    connect(m_lookup, &HostLookup::failed, this, [this](const QString& reason) {
        if (m_pending)
            endAttempt(reason);
    });
    m_lookup->lookup(m_parsed->host);
    return OpenStart::Pending;
}

void TcpPowerPort::connectTo(const QList<QHostAddress>& addresses)
{
    for (const QHostAddress& address : addresses) {
        // If any resolved address is one that OwnEndpoints reports this program serves on the same
        // port, the attempt ends before any socket is made.
        if (OwnEndpoints::reaches(address, m_parsed->port)) {
            m_candidates.clear();
            endAttempt(tr("this address is Kelvane's own SCPI server"));
            return;
        }
    }
    // The resolver's order is kept: the first address is tried first.
    m_candidates = addresses;
    tryNextAddress();
}

void TcpPowerPort::tryNextAddress()
{
    // The previous candidate's socket, if any, is dropped before the next one is made.
    dropSocket();
    if (m_candidates.isEmpty()) {
        // With no addresses left, the last socket error is the reason; an empty lookup result with
        // no error tried gives "Host not found".
        endAttempt(m_lastReason.isEmpty() ? tr("Host not found") : m_lastReason);
        return;
    }
    const QHostAddress next = m_candidates.takeFirst();
    m_socket = new QTcpSocket(this);
    // The local copy lets each handler tell whether it still belongs to the current socket after
    // m_socket has moved on.
    QTcpSocket* socket = m_socket;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        if (socket != m_socket)
            return;
        // Connected: the timer stops, the remaining candidates are dropped and LowDelayOption
        // sends short lines at once.
        m_connectTimer.stop();
        m_candidates.clear();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_pending = false;
        m_connected = true;
        emit opened();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_socket && m_connected)
            emit readyRead();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket)
            return;
        const QString reason = socketReason(error);
        // During the attempt an error moves on to the next address, keeping its reason in case it
        // was the last one.
        if (m_pending) {
            m_lastReason = reason;
            // Not from inside the socket's own signal: it is deleted on the way.
            QMetaObject::invokeMethod(this, [this, socket] {
                if (socket == m_socket && m_pending)
                    tryNextAddress();
            }, Qt::QueuedConnection);
            return;
        }
        // An error on a socket that never connected, or after the failure was already queued, is
        // ignored; clearing m_connected at once stops a second error from queueing a second
        // portFailed.
        if (!m_connected)
            return;
        m_connected = false;
        QMetaObject::invokeMethod(this, [this, socket, reason] {
            if (socket != m_socket)
                return;
            dropSocket();
            emit portFailed(reason);
        }, Qt::QueuedConnection);
    });
    socket->connectToHost(next, m_parsed->port);
}

void TcpPowerPort::endAttempt(const QString& reason)
{
    // Runs at most once per attempt: m_pending is cleared first, so the timer, a lookup failure
    // and the last address cannot each report.
    if (!m_pending)
        return;
    m_pending = false;
    m_connectTimer.stop();
    if (m_lookup)
        m_lookup->cancel();
    dropSocket();
    m_failure = reason;
    emit openFailed(reason);
}

void TcpPowerPort::dropSocket()
{
    if (!m_socket)
        return;
    // m_socket is cleared and this object's handlers are cut before abort(), and deletion is
    // deferred, since this may run inside one of the socket's own signals.
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TcpPowerPort::close()
{
    // At once, also while a lookup or a connect is under way: nothing of it reports later.
    m_pending = false;
    m_connected = false;
    m_connectTimer.stop();
    // Clearing the candidates and the last reason keeps the next attempt from trying old addresses
    // or reporting an old error.
    m_candidates.clear();
    m_lastReason.clear();
    if (m_lookup) {
        // Not deleted here: close() may be called from inside its own answer.
        m_lookup->cancel();
        m_lookup->disconnect(this);
        m_lookup->deleteLater();
        m_lookup = nullptr;
    }
    dropSocket();
}

qint64 TcpPowerPort::write(const QByteArray& data)
{
    // While an attempt is under way a socket exists, but writing is refused with -1 until it has
    // connected.
    if (!m_connected || !m_socket)
        return -1;
    return m_socket->write(data);
}

QString TcpPowerPort::socketReason(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return tr("Connection refused");
    case QAbstractSocket::HostNotFoundError: return tr("Host not found");
    case QAbstractSocket::SocketTimeoutError: return tr("Connection timed out");
    case QAbstractSocket::RemoteHostClosedError: return tr("Connection closed by the supply");
    case QAbstractSocket::NetworkError: return tr("Network unreachable");
    // Any other error takes the current socket's own description.
    default: return m_socket ? m_socket->errorString() : tr("Connection failed");
    }
}
