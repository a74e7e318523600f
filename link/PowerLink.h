#pragma once
#include "core/TMainState.h"
#include "link/ClientLine.h"
#include "link/PowerPort.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class LinkView;

// The serial link to the instrument: one command line in flight (the head of
// CommandQueue), a 5000 ms response time-out that re-sends it, line assembly, the
// reply handling and the endless polling cycle. A port that fails while open is tried
// again every second until it opens; the link then starts over as at program start. A
// supply on the LAN is also tried again while it cannot be reached, a second after each
// failed try ends, one try at a time.
// Script clients' lines take a path of their own: a turn after each polling cycle, sent
// as they stand, never re-sent, their replies passed on as received.
class PowerLink : public QObject {
    Q_OBJECT
public:
    using PortFactory = std::function<std::unique_ptr<PowerPort>(const QString& portName)>;

    PowerLink(TMainState& state, LinkView& view, PortFactory factory, QObject* parent = nullptr);
    ~PowerLink() override;

    static constexpr int ResponseTimeoutMs = 5000;
    static constexpr qsizetype MaxPendingBytes = 4096;
    // A line the instrument rejects this many times in a row is given up.
    static constexpr int MaxRejections = 3;
    static constexpr int RetryIntervalMs = 1000;
    // Messages about the same kind of trouble come at most once in this time.
    static constexpr qint64 RepeatMessageMs = 60000;
    // The time within which repeats are counted (shorter in tests).
    void setRepeatMessageMs(qint64 ms) { m_repeatMessageMs = ms; }
    // The baud rate for an index of the settings, or 0 for an index outside 0..3.
    static qint32 baudRateForIndex(qint32 index);

    void OpenLink();
    // The port this run uses instead of the one in the settings (--port); empty: the settings'.
    void setPortOverride(const QString& name) { m_portOverride = name; }
    QString portOverride() const { return m_portOverride; }
    // The port the link opens: the override, else the one in the settings.
    QString linkPortName() const;
    // The port as the status bar names it (a supply on the LAN: HOST:PORT).
    QString portLabel() const;
    // A network port's lookup or connect is under way.
    bool isConnecting() const { return m_connecting; }
    void SuspendLink();
    void SendHead();
    void closePort();
    bool isPortOpen() const;
    // The port failed while open and is being tried again every second.
    bool isRetrying() const { return m_retry.isActive(); }
    // An instrument answers: the port is open, the instrument has answered the
    // identification query since it opened, and no reply has timed out since its last line.
    bool isAnswering() const;

    void PowerComPortRxChar(qint64 byteCount);
    void Timer_OverTimeTimer();
    void HandleResponse(const QByteArray& line);
    void AdvanceQueue();
    void IdentifyModel(const QByteArray& line);
    void LoadModelLimits(const QString& modelName);

    // Every part that wants something from the instrument appends here.
    void append(const QByteArray& line) { m_state.CommandQueue.append(line); }
    // An urgent line (output off): the setting lines waiting behind the one in flight are
    // dropped and this line goes out next. Nothing is queued while the link is down.
    void sendNextAfterHead(const QByteArray& line);
    // Where script clients' lines come from; none by default.
    void setClientLineSource(ClientLineSource* source) { m_clients = source; }
    // Client lines written after one polling cycle, at most.
    static constexpr int ClientLinesPerTurn = 16;
    // The longest client reply line passed on, without its LF.
    static constexpr qsizetype MaxClientReplyBytes = 65536;
    // What the instrument is given, beyond the line time, to answer a client's setting
    // line it rejects (see writeNext).
    static constexpr int SettingAnswerMarginMs = 25;
    // A turn of client lines that has run this long lets a polling cycle go before the rest.
    static constexpr int MaxTurnMs = 500;
    // Whether client lines can go out: the port is open and the link runs (Open), the link
    // is being opened and the outcome is not known yet (Opening), or neither (Closed).
    enum class ClientPath { Open, Opening, Closed };
    ClientPath clientPath() const;

    // The link failed and the instrument has not answered since: further failures of the
    // same episode change the status bar only.
    bool inFaultEpisode() const { return m_faultEpisode; }

    // Where "PowerType.dat" is found.
    void setProgramDir(const QString& dir) { m_programDir = dir; }
    qint32 baudRate() const { return m_baudRate; }
    // Armed while a reply is awaited. It fires once the reply is 5000 ms overdue, never
    // sooner; in between it may run on without being armed.
    QTimer& Timer_OverTime() { return m_overTime; }
    const QTimer& retryTimer() const { return m_retry; }
    // Every attempt to open the port, the first and the retries.
    int openAttempts() const { return m_openAttempts; }
    PowerPort* port() const { return m_port.get(); }

signals:
    // The line just written to the port, for observers such as benchmarks.
    void lineWritten(const QByteArray& line);
    // No reply came within the time-out; the head is written again.
    void timedOut();

private:
    // The response time-out runs from now. The deadline is kept in a variable and the
    // timer is started only when it is not running already, so an exchange does not
    // register a timer with the event loop twice.
    void startTimeout();
    void stopTimeout() { m_timeoutArmed = false; }
    void overTimeTick();
    void writeLine(const QByteArray& line);
    // A fresh port object for the name in the settings, connected to the link.
    void makePort(const QString& name);
    // After a successful open: start-up queries, then polling.
    void startExchange(bool reopened);
    void portLost(const QString& reason);
    void retryOpen();
    void stopRetrying();
    // The panel's next line, else the next client line of this turn, else a polling cycle.
    void writeNext();
    void finishClientLine(ClientLineSource::Outcome outcome, const QByteArray& reply);
    // How long the line after a client's setting line waits for an answer to it.
    int settingAnswerWaitMs(qsizetype lineBytes) const;
    // Client lines sent or taken for this turn are given up; waiting ones too with dropWaiting.
    void abandonClientLines(ClientLineSource::Outcome why, bool dropWaiting);
    void reportUnasked();
    // Shows a message unless one of the same kind was shown within RepeatMessageMs.
    void reportLimited(const QString& kind, const QString& message);
    // A failure of the link: a message only for the first failure of an episode.
    void reportLinkFault(const QString& message);
    // One attempt to open the port; retry says whether it follows a failure.
    void beginOpen(bool retry);
    void portOpened();
    void openAttemptFailed(const QString& reason, int errorNumber);

    TMainState& m_state;
    LinkView& m_view;
    PortFactory m_factory;
    std::unique_ptr<PowerPort> m_port;
    QTimer m_overTime;
    QDeadlineTimer m_timeoutDeadline;
    bool m_timeoutArmed = false;
    QTimer m_retry;
    qint32 m_baudRate = 9600;
    QString m_programDir;
    int m_rejections = 0; // of the head line, in a row
    // The voltage reply of the cycle in flight, as received, waiting for its current.
    QByteArray m_voltReply;
    // A line had begun when the head went out: the rest of it, up to its line feed, is not
    // the head's reply either.
    bool m_dropToLineEnd = false;
    bool m_identified = false; // the identification reply came since the port opened
    bool m_silent = false;     // a reply timed out and no line has come since
    int m_generation = 0; // counts openings and suspensions, so a wait can tell it was overtaken
    struct LimitedMessage {
        QElapsedTimer shown;
        qint64 repeats = 0; // not shown since
    };
    QHash<QString, LimitedMessage> m_lastMessage;
    qint64 m_repeatMessageMs = RepeatMessageMs;
    bool m_faultEpisode = false;
    int m_openAttempts = 0;
    QString m_portOverride;
    bool m_connecting = false;
    bool m_attemptIsRetry = false;
    int m_attemptGeneration = 0;
    bool m_lost = false; // the port was lost since the link was last opened by hand
    bool m_opening = false;
    ClientLineSource* m_clients = nullptr;
    QList<ClientLine> m_clientTurn; // taken after the last polling cycle, not yet sent
    bool m_turnTaken = false;       // since the last polling cycle
    QElapsedTimer m_turnClock;      // since the turn began or went on after a cycle
    std::optional<ClientLine> m_clientInFlight;
    // A client's setting line is in flight: an answer to it may still come.
    QTimer m_settingAnswer;
};
