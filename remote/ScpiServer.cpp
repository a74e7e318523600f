#include "remote/ScpiServer.h"

#include "link/OwnEndpoints.h"
#include "link/PowerLink.h"
#include "link/WriteAtOnce.h"
#include "remote/ScpiLine.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <optional>
#include <poll.h>

namespace {

// A line a client sent, waiting for its turn.
struct WaitingLine {
    QByteArray bytes; // as sent, ended by LF
    ScpiLine read;
};

constexpr quint64 QueryBit = quint64(1) << 32;

quint64 ticketFor(quint64 id, bool query, quint32 serial)
{
    return (id << 33) | (query ? QueryBit : 0) | serial;
}

} // namespace

struct ScpiServer::Client {
    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    std::deque<WaitingLine> waiting;
    // The replies owed, in the order of the client's queries; empty until known.
    std::deque<std::optional<QByteArray>> replies;
    quint32 firstSerial = 0; // of replies.front()
    // Errors of lines that got no reply, for the client's next SYST:ERR?.
    std::deque<QByteArray> errors;
    bool readQueued = false;
    bool paused = false; // not read: too many lines waiting or replies untaken
};

ScpiServer::ScpiServer(PowerLink& link, PanelHooks hooks, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_hooks(std::move(hooks))
    , m_server(new QTcpServer(this))
    , m_lineBuffer(MaxLineBytes + 4, Qt::Uninitialized)
{
    m_server->setMaxPendingConnections(MaxClients);
    connect(m_server, &QTcpServer::newConnection, this, &ScpiServer::acceptClients);
    m_leaverCheck.setInterval(250);
    connect(&m_leaverCheck, &QTimer::timeout, this, &ScpiServer::checkForLeavers);
    m_link.setClientLineSource(this);
}

ScpiServer::~ScpiServer()
{
    m_link.setClientLineSource(nullptr);
    if (m_server->isListening())
        OwnEndpoints::remove(m_server->serverAddress(), m_server->serverPort());
    for (auto& [id, client] : m_clients) {
        client->socket->disconnect(this);
        client->socket->abort();
    }
}

bool ScpiServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port))
        return false;
    OwnEndpoints::add(m_server->serverAddress(), m_server->serverPort());
    m_leaverCheck.start();
    return true;
}

QString ScpiServer::errorString() const { return m_server->errorString(); }
QHostAddress ScpiServer::address() const { return m_server->serverAddress(); }
quint16 ScpiServer::port() const { return m_server->serverPort(); }

void ScpiServer::acceptClients()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_clients.size() >= size_t(MaxClients)) {
            socket->write(ScpiError::TooManyClients + '\n');
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        auto client = std::make_unique<Client>();
        client->id = m_nextId++;
        client->socket = socket;
        // What the server holds of a client it does not read stays bounded; the system
        // holds the rest. Room for one longest line and its CR LF, and one more.
        socket->setReadBufferSize(2 * (MaxLineBytes + 2));
        const quint64 id = client->id;
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { readFrom(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { readSoon(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { forget(id); });
        m_clients.emplace(id, std::move(client));
        emit clientCountChanged(clientCount());
        readFrom(id);
    }
}

void ScpiServer::readSoon(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end() || found->second->readQueued || !found->second->paused)
        return;
    found->second->readQueued = true;
    QMetaObject::invokeMethod(this, [this, id] {
        if (const auto again = m_clients.find(id); again != m_clients.end()) {
            again->second->readQueued = false;
            readFrom(id);
        }
    }, Qt::QueuedConnection);
}

void ScpiServer::readFrom(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    Client& client = *found->second;
    QTcpSocket* socket = client.socket;
    for (;;) {
        client.paused = client.waiting.size() >= size_t(MaxWaitingLines) || socket->bytesToWrite() >= MaxUntakenReplyBytes;
        if (client.paused)
            return;
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MaxLineBytes + 1) {
                forget(id); // a line without end: nothing of it goes anywhere
                return;
            }
            return;
        }
        // Read into one buffer kept for the purpose: a fresh one as long as the longest line
        // costs the system a mapping and an unmapping for every short query.
        const qint64 read = socket->readLine(m_lineBuffer.data(), MaxLineBytes + 4);
        if (read <= 0 || m_lineBuffer.at(read - 1) != '\n') {
            forget(id);
            return;
        }
        QByteArray line(m_lineBuffer.constData(), read - 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > MaxLineBytes) {
            forget(id);
            return;
        }
        if (line.isEmpty())
            continue;
        WaitingLine waiting{line + '\n', readScpiLine(line)};
        if (m_link.clientPath() == PowerLink::ClientPath::Closed) {
            // No port: the client hears of it at once, not after a time-out.
            refuse(client, waiting.read.query, ScpiError::HardwareMissing);
            continue;
        }
        client.waiting.push_back(std::move(waiting));
    }
}

void ScpiServer::forget(quint64 id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    // Its lines in the link finish into nothing: their tickets name no client any more.
    std::unique_ptr<Client> client = std::move(found->second);
    m_clients.erase(found);
    client->socket->disconnect(this);
    client->socket->abort();
    client->socket->deleteLater();
    emit clientCountChanged(clientCount());
}

void ScpiServer::checkForLeavers()
{
    QList<quint64> gone;
    for (const auto& [id, client] : m_clients) {
        pollfd p{};
        p.fd = int(client->socket->socketDescriptor());
        p.events = POLLRDHUP;
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            gone << id;
    }
    for (quint64 id : gone)
        forget(id);
}

QList<ClientLine> ScpiServer::takeTurn(int maxLines)
{
    QList<ClientLine> turn;
    if (m_clients.empty())
        return turn;
    // Round robin, one line per client and pass, two passes: no client takes more than
    // two lines of a turn, and the turn starts one client further each time.
    QList<quint64> order;
    for (auto it = m_clients.lower_bound(m_turnFrom); it != m_clients.end(); ++it)
        order << it->first;
    for (auto it = m_clients.begin(); it != m_clients.end() && it->first < m_turnFrom; ++it)
        order << it->first;
    m_turnFrom = order.first() + 1;
    for (int pass = 0; pass < MaxLinesPerClientPerTurn && turn.size() < maxLines; ++pass) {
        for (quint64 id : std::as_const(order)) {
            if (turn.size() >= maxLines)
                break;
            const auto found = m_clients.find(id);
            if (found == m_clients.end() || found->second->waiting.empty())
                continue;
            Client& client = *found->second;
            const WaitingLine line = std::move(client.waiting.front());
            client.waiting.pop_front();
            if (std::optional<ClientLine> out = judge(client, line.bytes, line.read))
                turn << std::move(*out);
            readSoon(id);
        }
    }
    return turn;
}

std::optional<ClientLine> ScpiServer::judge(Client& client, const QByteArray& bytes, const ScpiLine& line)
{
    if (line.controlByte) {
        refuse(client, line.query, ScpiError::CommandError);
        return std::nullopt;
    }
    if (line.errorQuery && !client.errors.empty()) {
        const QByteArray error = client.errors.front();
        client.errors.pop_front();
        addReplySlot(client, error);
        return std::nullopt;
    }
    if (line.setsSomething) {
        const bool outputOff = line.setting == ScpiLine::Setting::Output && !line.outputOn;
        if (m_hooks.sequenceRunning && m_hooks.sequenceRunning()) {
            if (!outputOff) {
                refuse(client, line.query, ScpiError::SettingsConflict);
                return std::nullopt;
            }
            if (m_hooks.stopSequence)
                m_hooks.stopSequence();
        }
        if ((line.setting == ScpiLine::Setting::Voltage || line.setting == ScpiLine::Setting::Current) && m_hooks.setting) {
            const QString refusal = m_hooks.setting(
                line.setting == ScpiLine::Setting::Voltage ? Quantity::Voltage : Quantity::Current, line.value);
            if (!refusal.isEmpty()) {
                refuse(client, line.query, refusal.toLatin1());
                return std::nullopt;
            }
        } else if (line.setting == ScpiLine::Setting::Output && m_hooks.output) {
            m_hooks.output(line.outputOn);
        }
    }
    ClientLine out{bytes, 0, line.query};
    out.ticket = ticketFor(client.id, line.query, line.query ? quint32(addReplySlot(client, std::nullopt)) : 0);
    return out;
}

void ScpiServer::refuse(Client& client, bool query, const QByteArray& error)
{
    if (query) {
        addReplySlot(client, error);
        return;
    }
    client.errors.push_back(error);
    if (client.errors.size() > size_t(MaxKeptErrors))
        client.errors.pop_front();
}

quint64 ScpiServer::addReplySlot(Client& client, std::optional<QByteArray> reply)
{
    client.replies.push_back(std::move(reply));
    const quint32 serial = client.firstSerial + quint32(client.replies.size() - 1);
    writeReplies(client);
    return serial;
}

void ScpiServer::writeReplies(Client& client)
{
    QByteArray out;
    while (!client.replies.empty() && client.replies.front()) {
        out += *client.replies.front();
        out += '\n';
        client.replies.pop_front();
        ++client.firstSerial;
    }
    if (!out.isEmpty())
        writeAtOnce(*client.socket, int(client.socket->socketDescriptor()), Handle::Socket, out.constData(), out.size());
}

ScpiServer::Client* ScpiServer::clientOf(quint64 ticket)
{
    const auto found = m_clients.find(ticket >> 33);
    return found == m_clients.end() ? nullptr : found->second.get();
}

void ScpiServer::finished(quint64 ticket, Outcome outcome, const QByteArray& reply)
{
    Client* client = clientOf(ticket);
    if (!client)
        return; // the client left; its reply goes nowhere
    const QByteArray error = outcome == Outcome::NoReply ? ScpiError::HardwareError : ScpiError::HardwareMissing;
    if (!(ticket & QueryBit)) {
        if (outcome != Outcome::Replied)
            refuse(*client, false, error);
        return;
    }
    const quint32 index = quint32(ticket) - client->firstSerial;
    if (index >= client->replies.size())
        return;
    client->replies[index] = outcome == Outcome::Replied ? reply : error;
    writeReplies(*client);
    readSoon(client->id);
}

void ScpiServer::dropWaiting(Outcome why)
{
    const QByteArray error = why == Outcome::NoReply ? ScpiError::HardwareError : ScpiError::HardwareMissing;
    for (auto& [id, client] : m_clients) {
        if (client->waiting.empty())
            continue;
        for (const WaitingLine& line : client->waiting)
            refuse(*client, line.read.query, error);
        client->waiting.clear();
        readSoon(id);
    }
}
