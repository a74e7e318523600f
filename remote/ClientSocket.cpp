/*
 * Wraps one client descriptor in nonblocking reads and writes, driven by two socket notifiers.
 * receive fills the inbound buffer in chunks, up to its limit. send hands bytes to the system
 * first and queues only what it refuses; the write notifier then calls sendWaiting until the queue
 * empties, and drained is emitted. A send error sets a failed flag that stays set, so receive and
 * send do nothing afterwards.
 */
#include "remote/ClientSocket.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The most asked of one recv call; less when the room left below the inbound limit is smaller.
constexpr qsizetype ReceiveChunk = 16384;

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

} // namespace

ClientSocket::ClientSocket(int descriptor, qsizetype inboundLimit, QObject* parent)
    : QObject(parent)
    , m_fd(descriptor)
    , m_inboundLimit(inboundLimit)
    , m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    // Enabled only while replies wait in m_outbound.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ClientSocket::readable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ClientSocket::sendWaiting);
}

ClientSocket::~ClientSocket() { close(); }

bool ClientSocket::receive()
{
    if (m_fd < 0 || m_failed)
        return false;
    while (m_inbound.size() < m_inboundLimit) {
        const qsizetype before = m_inbound.size();
        // Example: with a limit of 20000 and 16384 bytes held, room is 3616.
        const qsizetype room = qMin(ReceiveChunk, m_inboundLimit - before);
        // Grows first so recv writes straight into the buffer; the resize after trims it back to
        // what arrived, or to nothing on error.
        m_inbound.resize(before + room);
        ssize_t n;
        do
            n = ::recv(m_fd, m_inbound.data() + before, size_t(room), MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        m_inbound.resize(before + qMax<ssize_t>(n, 0));
        if (n == 0)
            return false; // the peer closed
        if (n < 0)
            return wouldBlock();
        // A short read means the system's queue is empty; a full chunk loops for more.
        if (n < room)
            return true; // the system holds no more
    }
    // The buffer is at its limit: the rest stays with the system until lines are taken out.
    return true;
}

void ClientSocket::setWatched(bool watched)
{
    if (m_fd >= 0 && m_readNotifier->isEnabled() != watched)
        m_readNotifier->setEnabled(watched);
}

bool ClientSocket::watched() const { return m_fd >= 0 && m_readNotifier->isEnabled(); }

void ClientSocket::send(const QByteArray& bytes)
{
    if (m_fd < 0 || m_failed || bytes.isEmpty())
        return;
    // Once bytes wait, new ones must queue behind them, or the peer would get them out of order.
    if (!m_outbound.isEmpty()) {
        m_outbound += bytes; // behind what waits, in order
        return;
    }
    const qsizetype taken = sendNow(bytes.constData(), bytes.size());
    // Negative: the failure was already reported by sendNow.
    if (taken < 0 || taken == bytes.size())
        return;
    m_outbound = bytes.mid(taken);
    m_writeNotifier->setEnabled(true);
}

void ClientSocket::sendWaiting()
{
    const qsizetype taken = sendNow(m_outbound.constData(), m_outbound.size());
    if (taken < 0)
        return;
    // taken may be zero when the system still would block; the notifier then stays on for another
    // try.
    m_outbound.remove(0, taken);
    if (m_outbound.isEmpty()) {
        m_writeNotifier->setEnabled(false);
        emit drained();
    }
}

qsizetype ClientSocket::sendNow(const char* data, qsizetype size)
{
    ssize_t n;
    do
        // A peer that has gone must not raise SIGPIPE: it is reported instead.
        n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // Would-block counts as zero bytes taken, not as a failure.
    if (n >= 0 || wouldBlock())
        return qMax<ssize_t>(n, 0);
    m_writeNotifier->setEnabled(false);
    m_failed = true;
    emit failed();
    return -1;
}

bool ClientSocket::peerGone() const
{
    if (m_fd < 0)
        return true;
    pollfd p{};
    p.fd = m_fd;
    p.events = POLLRDHUP;
    // Zero timeout, so this never waits; POLLHUP and POLLERR are reported even though only
    // POLLRDHUP is asked for.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void ClientSocket::close()
{
    if (m_fd < 0)
        return;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    // Marks the socket closed, so later calls and the destructor's close do nothing.
    m_fd = -1;
}
