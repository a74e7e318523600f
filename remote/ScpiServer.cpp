#include "remote/ScpiServer.h"

#include "link/OwnEndpoints.h"
#include "link/PowerLink.h"
#include "remote/ClientSocket.h"
#include "remote/ScpiLine.h"

#include <QTcpServer>

#include <deque>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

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

// Hands each accepted connection's descriptor over as it is: the server reads a client
// when it needs its lines, which a socket class that reads whenever bytes arrive cannot do.
class Listener : public QTcpServer {
public:
    std::function<void(int)> take;

protected:
    void incomingConnection(qintptr descriptor) override { take(int(descriptor)); }
};

} // namespace

struct ScpiServer::Client {
    quint64 id = 0;
    ClientSocket* socket = nullptr;
    std::deque<WaitingLine> waiting;
    // The replies owed, in the order of the client's queries; empty until known.
    std::deque<std::optional<QByteArray>> replies;
    quint32 firstSerial = 0; // of replies.front()
    // Errors of lines that got no reply, for the client's next SYST:ERR?.
    std::deque<QByteArray> errors;
    bool readQueued = false;
    bool paused = false; // not read: too many lines waiting or replies untaken
    bool inTurn = false; // has lines in the link's current turn
    bool settingInTurn = false; // one of them a setting
};

ScpiServer::ScpiServer(PowerLink& link, PanelHooks hooks, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_hooks(std::move(hooks))
{
    auto* listener = new Listener;
    listener->setParent(this);
    listener->take = [this](int descriptor) { accept(descriptor); };
    m_server = listener;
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
        client->socket->close();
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

void ScpiServer::accept(int descriptor)
{
    if (m_clients.size() >= size_t(MaxClients)) {
        const QByteArray refusal = ScpiError::TooManyClients + '\n';
        ::send(descriptor, refusal.constData(), size_t(refusal.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(descriptor, SHUT_WR);
        ::close(descriptor);
        return;
    }
    auto client = std::make_unique<Client>();
    client->id = m_nextId++;
    // What the server holds of a client it does not read stays bounded; the system holds
    // the rest. Room for one longest line and its CR LF, and one more.
    client->socket = new ClientSocket(descriptor, 2 * (MaxLineBytes + 2), this);
    const quint64 id = client->id;
    connect(client->socket, &ClientSocket::readable, this, [this, id] { readFrom(id); });
    connect(client->socket, &ClientSocket::drained, this, [this, id] { readSoon(id); });
    // Reported from within a reply's writing: the client is let go of after it.
    connect(client->socket, &ClientSocket::failed, this, [this, id] { forget(id); }, Qt::QueuedConnection);
    m_clients.emplace(id, std::move(client));
    emit clientCountChanged(clientCount());
    readFrom(id);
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
    ClientSocket& socket = *client.socket;
    bool received = false;
    for (;;) {
        if (!takeLines(client)) {
            forget(id); // a line over the longest: nothing of it goes anywhere
            return;
        }
        client.paused = client.waiting.size() >= size_t(MaxWaitingLines) || socket.untaken() >= MaxUntakenReplyBytes;
        if (client.paused || received)
            break;
        if (!socket.receive()) {
            forget(id);
            return;
        }
        received = true;
    }
    watch(client);
}

void ScpiServer::watch(Client& client)
{
    // Lines sent behind lines that wait, or behind lines in this turn, cannot go out before
    // the next turn, which reads them: waking for each would cost the loop a pass a line.
    client.socket->setWatched(!client.paused && client.waiting.empty() && !client.inTurn);
}

bool ScpiServer::takeLines(Client& client)
{
    QByteArray& in = client.socket->inbound();
    qsizetype from = 0;
    bool fits = true;
    while (client.waiting.size() < size_t(MaxWaitingLines)) {
        const qsizetype end = in.indexOf('\n', from);
        if (end < 0) {
            fits = in.size() - from <= MaxLineBytes + 1; // the longest line and its CR so far
            break;
        }
        qsizetype length = end - from;
        if (length > 0 && in.at(end - 1) == '\r')
            --length;
        if (length > MaxLineBytes) {
            fits = false;
            break;
        }
        const char* const start = in.constData() + from;
        from = end + 1;
        if (length == 0)
            continue;
        QByteArray bytes;
        bytes.reserve(length + 1);
        bytes.append(start, length).append('\n');
        WaitingLine waiting{bytes, readScpiLine(QByteArray::fromRawData(bytes.constData(), length))};
        if (m_link.clientPath() == PowerLink::ClientPath::Closed) {
            // No port: the client hears of it at once, not after a time-out.
            refuse(client, waiting.read.query, ScpiError::HardwareMissing);
            continue;
        }
        client.waiting.push_back(std::move(waiting));
    }
    in.remove(0, from);
    return fits;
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
    client->socket->close();
    client->socket->deleteLater();
    emit clientCountChanged(clientCount());
}

void ScpiServer::checkForLeavers()
{
    QList<quint64> gone;
    for (const auto& [id, client] : m_clients)
        if (client->socket->peerGone())
            gone << id;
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
    // What clients sent since the last turn, from those not woken for.
    for (quint64 id : std::as_const(order)) {
        const auto found = m_clients.find(id);
        if (found == m_clients.end())
            continue;
        found->second->inTurn = false;
        found->second->settingInTurn = false;
        if (!found->second->paused && !found->second->socket->watched())
            readFrom(id); // may let go of the client
    }
    for (int pass = 0; pass < MaxLinesPerClientPerTurn && turn.size() < maxLines; ++pass) {
        for (quint64 id : std::as_const(order)) {
            if (turn.size() >= maxLines)
                break;
            const auto found = m_clients.find(id);
            if (found == m_clients.end() || found->second->waiting.empty())
                continue;
            Client& client = *found->second;
            // The instrument's answer to a setting of this turn is not known before the
            // setting has gone out: an error query after it waits for the next turn.
            if (client.settingInTurn && client.waiting.front().read.errorQuery)
                continue;
            const WaitingLine line = std::move(client.waiting.front());
            client.waiting.pop_front();
            client.inTurn = true;
            if (std::optional<ClientLine> out = judge(client, line.bytes, line.read)) {
                client.settingInTurn = client.settingInTurn || !out->query;
                turn << std::move(*out);
            }
        }
    }
    for (auto& [id, client] : m_clients) {
        watch(*client);
        readSoon(id);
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
    client.socket->send(out);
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
        else if (!reply.isEmpty() && !reply.startsWith("0,") && !reply.startsWith("+0,"))
            // The instrument's own word on a setting it rejected, which it does not keep:
            // the client's next SYST:ERR? hears it.
            refuse(*client, false, reply);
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
        client->inTurn = false;
        for (const WaitingLine& line : client->waiting)
            refuse(*client, line.read.query, error);
        client->waiting.clear();
        // No turn may come for a while: what the clients send next is read as it comes.
        watch(*client);
        readSoon(id);
    }
}
