// kelvane-sim: the simulated power supply on a pseudo-terminal, or on a TCP port.
//
// Prints the terminal's device path (or the TCP address) as its first line of output, then
// answers the instrument's line protocol there until SIGTERM or SIGINT. On a terminal,
// replies take the time its baud rate gives them; switches add the faults a real line shows.

#include "sim/SimPort.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The switches as parsed. A negative vmax, imax, dvm or load means the supply keeps its own
// default, because the constructor applies each only when it is at least 0 (load only above 0).
// silentAfter -1 means no limit, and reject and rejectEvery at 0 mean off.
struct Options {
    QByteArray model;
    double vmax = -1;
    double imax = -1;
    double load = -1;
    double dvm = -1;
    bool noise = SimSupply::noiseByDefault();
    // The terminal's starting speed. Before the first line is read it is also the rate that times
    // replies, and afterwards whenever the terminal's speed has no entry in speedCodes.
    qint32 baud = 9600;
    bool noDelay = false;
    int reject = 0;
    int rejectEvery = 0;
    bool silent = false;
    int silentAfter = -1;
    bool split = false;
    bool doubled = false;
    bool garbage = false;
    QString logPath;
};

struct SpeedCode {
    speed_t code;
    qint32 baud;
};

// Pairs each termios speed constant with its rate in bits per second. baudOf and codeOf search it
// linearly, one in each direction.
const SpeedCode speedCodes[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},         {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},   {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000},
};

// Returns 0 for a speed code not in the table, and onReadable takes 0 to mean the configured rate.
qint32 baudOf(speed_t code)
{
    for (const SpeedCode& s : speedCodes)
        if (s.code == code)
            return s.baud;
    return 0;
}

// A rate not in the table, such as --baud 12345, opens the terminal at B9600. onReadable reads the
// speed back from the terminal, so from the first received bytes onward replies are timed at 9600
// rather than 12345.
speed_t codeOf(qint32 baud)
{
    for (const SpeedCode& s : speedCodes)
        if (s.baud == baud)
            return s.code;
    return B9600;
}

// One received line as a log line: printable ASCII stays, the rest is escaped.
QByteArray escaped(const QByteArray& line)
{
    // The backslash is doubled so that an escape in the log cannot be confused with a received
    // backslash. Worked examples: "VOLT 5\r" logs as VOLT 5\r spelled out; byte 5 gives \x05
    // because number() yields "5" and rightJustified pads it; a line feed inside the line gives
    // \x0a.
    QByteArray out;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 32 || u >= 127)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// The write end is index 1 and the read end is index 0. The signal handler only writes one byte,
// and a QSocketNotifier on the read end turns that byte into a quit inside the event loop.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // write() is one of the few calls allowed inside a signal handler. The byte count is bound
    // only to mark the result as read.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// The supply with the line faults the switches ask for, whatever carries its bytes.
class SupplyServer {
public:
    // The supply's settings are applied before the port opens. Every line the port receives then
    // passes through respond(), which may suppress or replace the supply's answer. Reply bytes the
    // port makes readable reach onReply, which hands them to transmit(), possibly in two parts.
    explicit SupplyServer(const Options& options)
        : m_options(options)
        , m_garbageRandom(7)
    {
        SimSupply& s = m_port.supply();
        if (!options.model.isEmpty())
            s.setModelCode(options.model);
        if (options.vmax >= 0)
            s.setMaxVoltage(options.vmax);
        if (options.imax >= 0)
            s.setMaxCurrent(options.imax);
        if (options.load > 0)
            s.setLoad(options.load);
        if (options.dvm >= 0)
            s.setDvm(options.dvm);
        s.setNoise(options.noise);
        m_port.setNoDelay(options.noDelay);
        m_port.open(SimPort::PortName, options.baud);
        m_port.setResponder([this](const QByteArray& line) { return respond(line); });
        QObject::connect(&m_port, &PowerPort::readyRead, [this] { onReply(); });

        if (!options.logPath.isEmpty()) {
            m_log.setFileName(options.logPath);
            // A log that cannot be opened only warns. respond() checks isOpen(), so the server
            // runs on without logging.
            if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append))
                std::fprintf(stderr, "kelvane-sim: cannot open log file %s\n", qPrintable(options.logPath));
        }
        // The timer fires once, 20 ms after the first half of a split reply, and sends the held
        // second half.
        m_tailTimer.setSingleShot(true);
        QObject::connect(&m_tailTimer, &QTimer::timeout, [this] {
            transmit(m_tail);
            m_tail.clear();
        });
    }
    virtual ~SupplyServer() = default;
    SupplyServer(const SupplyServer&) = delete;
    SupplyServer& operator=(const SupplyServer&) = delete;

protected:
    // Bytes from the client, handled as the supply handles its input.
    void received(const QByteArray& bytes) { m_port.write(bytes); }
    // A new client: nothing of the old one's lines or replies reaches it; the supply keeps its state.
    void startOver()
    {
        m_port.close();
        m_port.open(SimPort::PortName, m_options.baud);
        // The second half of a split reply meant for the old client is dropped here too.
        m_tailTimer.stop();
        m_tail.clear();
    }
    // Hands reply bytes to the client.
    virtual void transmit(const QByteArray& data) = 0;

    // Held by value, so the caller's Options may go out of scope.
    const Options m_options;
    SimPort m_port;

private:
    // m_rejections is shared by --reject and --reject-every, so the error words rotate across both
    // kinds. The first rejection gives ErrorTooLarge, the second ErrorInvalidParameter, the third
    // ErrorUndefinedHeader, and the fourth ErrorTooLarge again.
    QByteArray rejection()
    {
        static const QByteArray replies[] = {SimSupply::ErrorTooLarge, SimSupply::ErrorInvalidParameter,
                                             SimSupply::ErrorUndefinedHeader};
        return replies[m_rejections++ % 3] + '\n';
    }

    QByteArray garbageLine()
    {
        // Bytes a disturbed line might show; never a line feed, never letters or digits,
        // so the line cannot pass for a number or an error reply.
        static const QByteArray pool = QByteArrayLiteral("\x01\x02\x07\x1b\x7f~^#@!%&*\r") + [] {
            QByteArray high;
            for (int b = 0x80; b <= 0xff; ++b)
                high += char(b);
            return high;
        }();
        QByteArray out;
        // bounded(20) yields 0 to 19, so the line has 6 to 25 bytes before its line feed. Each
        // byte is drawn uniformly from the pool.
        const int length = 6 + int(m_garbageRandom.bounded(20));
        for (int i = 0; i < length; ++i)
            out += pool.at(m_garbageRandom.bounded(int(pool.size())));
        return out + '\n';
    }

    QByteArray respond(const QByteArray& line)
    {
        ++m_lines;
        if (m_log.isOpen()) {
            m_log.write(escaped(line) + '\n');
            m_log.flush();
        }
        // An empty result means no reply, both here and when answer() gives none.
        if (m_options.silent || (m_options.silentAfter >= 0 && m_lines > m_options.silentAfter))
            return {};
        if (SimSupply::isSettingLine(line) && m_settingsRejected < m_options.reject) {
            ++m_settingsRejected;
            return rejection();
        }
        if (m_options.rejectEvery > 0 && m_lines % m_options.rejectEvery == 0)
            return rejection();
        QByteArray reply = m_port.answer(line);
        if (reply.isEmpty())
            return reply;
        // m_replies counts only answers that the supply actually gave. Lines without a reply and
        // rejections return earlier, so with --garbage the 5th, 10th, 15th such reply is replaced.
        if (m_options.garbage && ++m_replies % 5 == 0)
            reply = garbageLine();
        // Doubling comes after the garbage step, so a garbage line is doubled too.
        if (m_options.doubled)
            reply += reply;
        return reply;
    }

    void onReply()
    {
        // Takes everything that is readable, so several replies that arrive together are split or
        // sent as one piece.
        const QByteArray data = m_port.read(m_port.bytesAvailable());
        if (m_tailTimer.isActive()) {
            m_tail += data; // keep the order behind a split reply still on its way
            return;
        }
        // A one-byte reply cannot be halved and goes whole. Example: 10 bytes send bytes 0 to 4
        // now and bytes 5 to 9 after 20 ms.
        if (m_options.split && data.size() > 1) {
            const qsizetype half = data.size() / 2;
            transmit(data.left(half));
            m_tail = data.mid(half);
            m_tailTimer.start(20);
            return;
        }
        transmit(data);
    }

    QTimer m_tailTimer;
    QByteArray m_tail;
    QFile m_log;
    QRandomGenerator m_garbageRandom;
    int m_lines = 0;
    int m_settingsRejected = 0;
    int m_rejections = 0;
    int m_replies = 0;
};

// The supply on a pseudo-terminal, timed by the baud rate its client sets.
class PtyServer : public SupplyServer {
public:
    // The read notifier drives input. Output is written directly, and the write notifier is used
    // only while a write would block.
    PtyServer(const Options& options, int master, int slave)
        : SupplyServer(options)
        , m_master(master)
        , m_slave(slave)
        , m_readNotifier(master, QSocketNotifier::Read)
        , m_writeNotifier(master, QSocketNotifier::Write)
    {
        // Enabled from the start, the notifier would fire whenever the master is writable, which
        // is nearly always.
        m_writeNotifier.setEnabled(false);
        QObject::connect(&m_readNotifier, &QSocketNotifier::activated, [this] { onReadable(); });
        QObject::connect(&m_writeNotifier, &QSocketNotifier::activated, [this] { flush(); });
        m_staleCheck.setSingleShot(true);
        QObject::connect(&m_staleCheck, &QTimer::timeout, [this] { dropUnreadReply(); });
        m_resume.setSingleShot(true);
        // Restores reading after the pause that onReadable starts when the master reports end of
        // input or an error.
        QObject::connect(&m_resume, &QTimer::timeout, [this] { m_readNotifier.setEnabled(true); });
    }

    ~PtyServer() override
    {
        // The notifiers stop watching before their descriptors are closed.
        m_readNotifier.setEnabled(false);
        m_writeNotifier.setEnabled(false);
        ::close(m_master);
        ::close(m_slave);
    }

private:
    void onReadable()
    {
        char buf[4096];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            // The master shares the terminal's settings: time replies by what the client set.
            termios t{};
            qint32 baud = 0;
            // If tcgetattr fails, baud stays 0 and the configured rate is used. The rate is set
            // before received(), so the bytes just read are timed at the client's current speed.
            if (tcgetattr(m_master, &t) == 0)
                baud = baudOf(cfgetospeed(&t));
            m_port.setBaudRate(baud > 0 ? baud : m_options.baud);
            received(QByteArray(buf, n));
            return;
        }
        // The master is non-blocking (main sets O_NONBLOCK), so EAGAIN only means there is nothing
        // to read yet.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // No client end at all (should not happen while our own slave end is open): do not
        // spin on the hang-up, look again a little later.
        m_readNotifier.setEnabled(false);
        m_resume.start(200);
    }

    void transmit(const QByteArray& data) override
    {
        // Appending keeps any bytes left from a partly blocked write ahead of the new ones.
        m_out += data;
        flush();
    }

    // Writes until the buffer is empty or the terminal stops taking bytes. A zero return or an
    // error other than EINTR or EAGAIN discards the rest of the buffer.
    void flush()
    {
        while (!m_out.isEmpty()) {
            const ssize_t n = ::write(m_master, m_out.constData(), size_t(m_out.size()));
            if (n > 0) {
                m_out.remove(0, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                // The client is not reading: finish when the terminal takes bytes again.
                m_writeNotifier.setEnabled(true);
                return;
            }
            m_out.clear(); // the terminal is gone; the reply goes nowhere
        }
        m_writeNotifier.setEnabled(false);
        // Each completely written reply restarts the check, so it runs 500 ms after the last reply
        // left the buffer.
        m_staleCheck.start(StaleReplyMs);
    }

    // Our own slave end keeps the terminal alive, so a reply written while the client had
    // the port closed would wait there and greet its next open as the answer to its first
    // line. A real port drops what arrives while it is closed; an open client reads within
    // milliseconds, so bytes still unread after a while mean nobody is there.
    void dropUnreadReply()
    {
        int unread = 0;
        // FIONREAD on the slave counts the bytes waiting for the client. TCIFLUSH discards them.
        // If the ioctl fails, nothing is flushed.
        if (ioctl(m_slave, FIONREAD, &unread) == 0 && unread > 0)
            tcflush(m_slave, TCIFLUSH);
    }

    int m_master;
    int m_slave; // held open so a client closing the terminal does not hang up the master
    QSocketNotifier m_readNotifier;
    QSocketNotifier m_writeNotifier;
    QTimer m_resume;
    QTimer m_staleCheck;
    static constexpr int StaleReplyMs = 500;
    QByteArray m_out;
};

// The supply on a TCP port of the loopback address, as a supply with a LAN port serves:
// one client at a time, a newer connection replacing the older one. Bytes take no line
// time; a reply follows the processing delay.
class TcpServer : public SupplyServer {
public:
    explicit TcpServer(const Options& options)
        : SupplyServer(options)
    {
        m_port.setLineTimed(false);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    // Listens on the loopback address only. With port 0 the system chooses the port, which is why
    // main prints address(), read from serverPort() after listening.
    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    QString problem() const { return m_server.errorString(); }

private:
    // Drains every pending connection, and each one replaces the last. With two connections
    // pending, only the later one stays. The lambdas compare against m_client, so late signals
    // from a replaced socket do nothing.
    void accept()
    {
        while (QTcpSocket* next = m_server.nextPendingConnection()) {
            drop();
            m_client = next;
            next->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            startOver();
            QObject::connect(next, &QTcpSocket::readyRead, [this, next] {
                if (next == m_client)
                    received(next->readAll());
            });
            // When the current client leaves, startOver makes sure the next connection meets no
            // leftover lines or replies.
            QObject::connect(next, &QTcpSocket::disconnected, [this, next] {
                if (next != m_client)
                    return;
                drop();
                startOver();
            });
        }
    }

    void drop()
    {
        if (!m_client)
            return;
        // m_client is cleared first, and disconnect() removes every connection from the socket's
        // signals, so abort() cannot re-enter the disconnected handler. deleteLater() is used
        // because drop() may run inside one of that socket's own signals.
        QTcpSocket* old = m_client;
        m_client = nullptr;
        old->disconnect();
        old->abort();
        old->deleteLater();
    }

    void transmit(const QByteArray& data) override
    {
        // With no client connected, replies are discarded.
        if (m_client)
            m_client->write(data);
    }

    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
};

// An unset switch leaves out at its default and counts as valid. The test !(v >= min) also rejects
// NaN, and isfinite rejects infinities. Example: --load 0 fails against the minimum of 0.001.
bool readNumber(const QCommandLineParser& p, const QString& name, double& out, double min)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const double v = p.value(name).toDouble(&ok);
    if (!ok || !(v >= min) || !std::isfinite(v)) {
        std::fprintf(stderr, "kelvane-sim: --%s needs a number of at least %g\n", qPrintable(name), min);
        return false;
    }
    out = v;
    return true;
}

// toInt fails on text that is not a whole number, such as "2.5", and reports the same message as a
// value below min.
bool readCount(const QCommandLineParser& p, const QString& name, int& out, int min)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min) {
        std::fprintf(stderr, "kelvane-sim: --%s needs a whole number of at least %d\n", qPrintable(name), min);
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated programmable DC power supply on a pseudo-terminal (or a TCP port, --tcp).\n"
        "Prints the terminal's device path as the first line, then answers the supply's\n"
        "line protocol there (*IDN?, OUTP, VOLT, CURR, MEAS:VOLT?, MEAS:CURR?, MEAS:DVM?,\n"
        "SYST:SENS, SYST:ERR?) until SIGTERM or SIGINT. A reply comes after its line's and\n"
        "its own bytes have crossed the line at the terminal's baud rate, plus 2 ms.\n"
        "Rejected lines are not applied; their replies carry the error words in turn:\n"
        "\"-222,...TOO large\", \"-224,Invalid parameter value\", \"-113,...Invalid COMMAND\".\n"
        "A reply still unread 500 ms after it was written is dropped, as a closed port would."));
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        {QStringLiteral("model"), QStringLiteral("Model code in the *IDN? reply (default L3250-SIM)."),
         QStringLiteral("CODE")},
        {QStringLiteral("vmax"), QStringLiteral("Largest voltage setpoint accepted (default 32)."), QStringLiteral("V")},
        {QStringLiteral("imax"), QStringLiteral("Largest current setpoint accepted (default 5)."), QStringLiteral("A")},
        {QStringLiteral("load"), QStringLiteral("Load resistance in ohms (default 10)."), QStringLiteral("OHMS")},
        {QStringLiteral("dvm"), QStringLiteral("Voltmeter input level (default 3.7); the reading drifts slowly around it."),
         QStringLiteral("V")},
        {QStringLiteral("no-noise"),
         QStringLiteral("Exact readings: no noise on the measurements, no drift of the voltmeter input (also "
                        "KELVANE_SIM_NOISE=0 in the environment).")},
        {QStringLiteral("baud"),
         QStringLiteral("Initial line speed of the terminal, used for timing until the client sets its own "
                        "(default 9600)."),
         QStringLiteral("N")},
        {QStringLiteral("no-delay"), QStringLiteral("Answer at once, without line or processing time.")},
        {QStringLiteral("reject"), QStringLiteral("Reject the first N setting lines with an error reply."),
         QStringLiteral("N")},
        {QStringLiteral("reject-every"), QStringLiteral("Reject every K-th line with an error reply."),
         QStringLiteral("K")},
        {QStringLiteral("silent"), QStringLiteral("Never answer.")},
        {QStringLiteral("silent-after"), QStringLiteral("Answer N lines, then never again."), QStringLiteral("N")},
        {QStringLiteral("split"), QStringLiteral("Write each reply in two parts 20 ms apart.")},
        {QStringLiteral("double"), QStringLiteral("Follow every reply, in the same write, by a repeat of it.")},
        {QStringLiteral("garbage"), QStringLiteral("Send a line of garbage bytes instead of every 5th reply.")},
        {QStringLiteral("log"), QStringLiteral("Append every received line, escaped, to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("tcp"),
         QStringLiteral("Serve on 127.0.0.1:PORT instead of a pseudo-terminal (0: a free port); the first line "
                        "printed is the address. One client at a time: a new connection replaces the old one."),
         QStringLiteral("PORT")},
    };
    parser.addOptions(options);
    parser.process(app);

    Options o;
    o.model = parser.value(QStringLiteral("model")).toLatin1();
    // An empty --model value is an error, not the default. Exit code 2 marks bad switches, and 1
    // marks failures to set up the terminal, the socket or the listener.
    if (parser.isSet(QStringLiteral("model")) && o.model.isEmpty()) {
        std::fprintf(stderr, "kelvane-sim: --model needs a code\n");
        return 2;
    }
    int baud = o.baud;
    if (!readNumber(parser, QStringLiteral("vmax"), o.vmax, 0) || !readNumber(parser, QStringLiteral("imax"), o.imax, 0)
        || !readNumber(parser, QStringLiteral("load"), o.load, 0.001)
        || !readNumber(parser, QStringLiteral("dvm"), o.dvm, 0)
        || !readCount(parser, QStringLiteral("baud"), baud, 1) || !readCount(parser, QStringLiteral("reject"), o.reject, 0)
        || !readCount(parser, QStringLiteral("reject-every"), o.rejectEvery, 1)
        || !readCount(parser, QStringLiteral("silent-after"), o.silentAfter, 0))
        return 2;
    o.baud = baud;
    o.noDelay = parser.isSet(QStringLiteral("no-delay"));
    // --no-noise can only turn noise off. Otherwise the default from SimSupply::noiseByDefault()
    // stands.
    if (parser.isSet(QStringLiteral("no-noise")))
        o.noise = false;
    o.silent = parser.isSet(QStringLiteral("silent"));
    o.split = parser.isSet(QStringLiteral("split"));
    o.doubled = parser.isSet(QStringLiteral("double"));
    o.garbage = parser.isSet(QStringLiteral("garbage"));
    o.logPath = parser.value(QStringLiteral("log"));
    // -1 means serve on a pseudo-terminal.
    int tcpPort = -1;
    if (parser.isSet(QStringLiteral("tcp"))) {
        bool ok = false;
        tcpPort = parser.value(QStringLiteral("tcp")).toInt(&ok);
        if (!ok || tcpPort < 0 || tcpPort > 65535) {
            std::fprintf(stderr, "kelvane-sim: --tcp needs a port number from 0 to 65535\n");
            return 2;
        }
    }

    // Set up before either server, so a signal during setup already has somewhere to go.
    // SOCK_CLOEXEC keeps both ends out of child processes.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        std::perror("kelvane-sim: socketpair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the handler resume instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to a connection whose peer has gone then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // quit() makes app.exec() return, so main leaves its block and the server's destructor closes
    // its descriptors.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    if (tcpPort >= 0) {
        TcpServer server(o);
        if (!server.listen(quint16(tcpPort))) {
            std::fprintf(stderr, "kelvane-sim: cannot listen on 127.0.0.1:%d: %s\n", tcpPort,
                qPrintable(server.problem()));
            return 1;
        }
        // Flushed at once because stdout is fully buffered when it is a pipe, and a parent reading
        // the first line would otherwise wait.
        std::printf("%s\n", qPrintable(server.address()));
        std::fflush(stdout);
        return app.exec();
    }

    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    // Raw mode passes bytes unchanged, with no echo or line editing. Both speeds start at the
    // configured rate.
    cfmakeraw(&raw);
    cfsetispeed(&raw, codeOf(o.baud));
    cfsetospeed(&raw, codeOf(o.baud));
    // name receives the slave's device path, which is printed below.
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
        std::perror("kelvane-sim: openpty");
        return 1;
    }
    // Non-blocking, so neither onReadable nor flush can stall the event loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    // The server exists before the path is printed, so by the time a client learns the path, the
    // master is already watched.
    PtyServer server(o, master, slave);
    std::printf("%s\n", name);
    std::fflush(stdout);

    return app.exec();
}
