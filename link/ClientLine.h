#pragma once
#include <QByteArray>
#include <QList>

// A script client's line on its way through the link. It goes out as it stands and is
// never re-sent; a query's reply line comes back as it was received.
struct ClientLine {
    QByteArray bytes;   // as the client sent it, ended by LF
    quint64 ticket = 0; // names the client and the line, for the outcome
    bool query = false; // awaits exactly one reply line
};

// Where the link takes client lines from, after each polling cycle, and where their
// outcomes go.
class ClientLineSource {
public:
    virtual ~ClientLineSource() = default;

    // The lines for the turn after a polling cycle, at most maxLines of them.
    virtual QList<ClientLine> takeTurn(int maxLines) = 0;

    enum class Outcome {
        Replied,    // reply holds the line as received, without its LF
        NoReply,    // nothing came within the link's time-out
        NoHardware, // the port is not open (closed, lost, or failed to open)
    };
    virtual void finished(quint64 ticket, Outcome outcome, const QByteArray& reply) = 0;
    // Every line still waiting is given up for the reason given (the instrument answers
    // nothing at all, or the port closed).
    virtual void dropWaiting(Outcome why) = 0;
};
