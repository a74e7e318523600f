#pragma once
#include "core/SetpointLimits.h"
#include "link/ClientLine.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class PowerLink;
class QTcpServer;
struct ScpiLine;

// A raw-socket SCPI server, as an instrument's LAN port: lines ended by LF both ways. Its
// clients' lines join the link's turns after each polling cycle, round robin; a query's
// reply goes back to its own client in the order of that client's queries.
class ScpiServer : public QObject, public ClientLineSource {
    Q_OBJECT
public:
    // What the server asks of the panel; unset hooks ask nothing.
    struct PanelHooks {
        // A voltage scan, list program or GO/NG test runs.
        std::function<bool()> sequenceRunning;
        // Stops the running sequence as its Stop does.
        std::function<void()> stopSequence;
        // A client's VOLT or CURR about to go out: the panel follows it. Empty to send it,
        // else the refusal the client is told of (the limits in force).
        std::function<QString(Quantity, double)> setting;
        // A client's OUTP about to go out: the panel's switch follows it.
        std::function<void(bool)> output;
    };

    ScpiServer(PowerLink& link, PanelHooks hooks, QObject* parent = nullptr);
    ~ScpiServer() override;

    static constexpr int MaxClients = 32;
    static constexpr int MaxLinesPerClientPerTurn = 2;
    // Lines read from a client and not yet sent; beyond it the client is not read.
    static constexpr int MaxWaitingLines = 16;
    // Replies written to a client and not yet taken; beyond it the client is not read.
    static constexpr qint64 MaxUntakenReplyBytes = 65536;
    // The longest line, in bytes before its LF; a longer one closes its client.
    static constexpr qsizetype MaxLineBytes = 65536;
    static constexpr int MaxKeptErrors = 16;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const;
    QHostAddress address() const;
    quint16 port() const;
    int clientCount() const { return int(m_clients.size()); }

    QList<ClientLine> takeTurn(int maxLines) override;
    void finished(quint64 ticket, Outcome outcome, const QByteArray& reply) override;
    void dropWaiting(Outcome why) override;

signals:
    void clientCountChanged(int count);

private:
    struct Client;
    void accept(int descriptor);
    // Reads the client's lines while there is room for them; may let go of the client.
    void readFrom(quint64 id);
    // Whole lines received join the client's waiting lines while there is room. False when
    // the client sent a line over the longest allowed.
    bool takeLines(Client& client);
    // Whether bytes arriving from the client wake the server.
    void watch(Client& client);
    void readSoon(quint64 id);
    void forget(quint64 id);
    // Clients that are not being read are not told of their peer's leaving: ask the system.
    void checkForLeavers();
    // The line's own turn: what goes to the instrument, or nothing when it is answered here.
    std::optional<ClientLine> judge(Client& client, const QByteArray& bytes, const ScpiLine& line);
    void refuse(Client& client, bool query, const QByteArray& error);
    quint64 addReplySlot(Client& client, std::optional<QByteArray> reply);
    void writeReplies(Client& client);
    Client* clientOf(quint64 ticket);

    PowerLink& m_link;
    PanelHooks m_hooks;
    QTcpServer* m_server;
    std::map<quint64, std::unique_ptr<Client>> m_clients;
    quint64 m_nextId = 1;
    quint64 m_turnFrom = 0; // the client served first in the next turn, or the next after it
    QTimer m_leaverCheck;
};
