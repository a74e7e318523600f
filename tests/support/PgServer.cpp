/*
 * Builds and runs a private PostgreSQL server for tests inside a QTemporaryDir. The constructor
 * chooses the server's user, nobody when running as root, and makes data and socket folders owned
 * by it. It then picks a loopback port, writes a client password file and a one-shot init password
 * file, and runs initdb. Last, it appends port, socket and speed settings to postgresql.conf,
 * starts the server and creates Database. Each failing step stores its cause in m_problem and
 * stops there. run() drives the server tools, through runuser when needed, and psql() acts as a
 * TCP client using the password file.
 */
#include "support/PgServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString BinDir = QStringLiteral("/usr/lib/postgresql/15/bin");

// A port free on the loopback now; the server takes it a moment later.
int freeLoopbackPort()
{
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back; 0 is returned
    // when the socket, bind or getsockname call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions)
{
    QFile file(path);
    // Rights are set right after opening and before any content is written, so the password never
    // sits in a file with wider rights.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.setPermissions(permissions)
        && file.write(content) == content.size();
}

} // namespace

PgServer::PgServer()
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    // m_asNobody decides both the owner given to the folders below and whether run() wraps each
    // tool in runuser.
    m_asNobody = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (m_asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            m_problem = QStringLiteral("no user nobody to run the server as");
            return;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        // nobody reaches its folders through this one.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    m_data = m_dir.filePath(QStringLiteral("data"));
    const QString socketDir = m_dir.filePath(QStringLiteral("socket"));
    for (const QString& folder : {m_data, socketDir}) {
        // mkdir fails if the folder already exists. Each folder is then handed to the server's
        // user and limited to owner-only rights.
        if (!QDir().mkdir(folder) || ::chown(QFile::encodeName(folder).constData(), uid, gid) != 0) {
            m_problem = QStringLiteral("cannot prepare %1").arg(folder);
            return;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_port = freeLoopbackPort();
    // The 64-bit random value is printed in base 36, so the password holds only digits and
    // lower-case letters, for example 36 prints as 10.
    m_password = QStringLiteral("pw-%1").arg(QRandomGenerator::global()->generate64(), 0, 36);
    m_passFile = m_dir.filePath(QStringLiteral("pgpass"));
    // The init password file lies in the socket folder and is given to the server's user, so
    // initdb can read it when run as nobody.
    const QString initPassword = socketDir + QStringLiteral("/initpw");
    // The pgpass line has the host:port:database:user:password form with * for the database, so
    // psql can log in both to postgres and to Database.
    if (!writeFile(m_passFile, QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_port).arg(User, m_password).toUtf8(),
            QFile::ReadOwner | QFile::WriteOwner)
        || !writeFile(initPassword, m_password.toUtf8() + '\n', QFile::ReadOwner | QFile::WriteOwner)
        || ::chown(QFile::encodeName(initPassword).constData(), uid, gid) != 0) {
        m_problem = QStringLiteral("cannot write the password files");
        return;
    }
    QString output;
    const bool made = run(binary(QStringLiteral("initdb")),
        {QStringLiteral("-D"), m_data, QStringLiteral("-U"), User, QStringLiteral("--pwfile=") + initPassword,
            QStringLiteral("--auth-local=scram-sha-256"), QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
            QStringLiteral("UTF8"), QStringLiteral("--no-locale"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")},
        &output);
    // The init password file is removed whether or not initdb succeeded.
    QFile::remove(initPassword);
    if (!made) {
        m_problem = QStringLiteral("initdb failed: %1").arg(output);
        return;
    }
    // Only the loopback, its own port and socket folder; durability is not what these tests measure.
    QFile conf(m_data + QStringLiteral("/postgresql.conf"));
    // Appended lines override earlier settings of the same name, because later entries in
    // postgresql.conf take effect.
    if (!conf.open(QIODevice::Append)
        || conf.write(QStringLiteral("\nlisten_addresses = '127.0.0.1'\nport = %1\nunix_socket_directories = '%2'\n"
                                     "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\nmax_connections = 40\n"
                                     "shared_buffers = 16MB\n")
                          .arg(m_port).arg(socketDir).toUtf8())
            < 0) {
        m_problem = QStringLiteral("cannot write postgresql.conf");
        return;
    }
    conf.close();
    if (!start())
        return;
    QString error;
    // psql() connects to the postgres database for text starting with create database, since
    // Database does not exist yet.
    psql(QStringLiteral("create database ") + Database, &error);
    if (!error.isEmpty()) {
        m_problem = QStringLiteral("create database failed: %1").arg(error);
        stop();
    }
}

PgServer::~PgServer() { stop(); }

QString PgServer::binary(const QString& name) const { return BinDir + QLatin1Char('/') + name; }

bool PgServer::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_dir.path());
    if (m_asNobody)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    // Two minutes allow for initdb. A timeout, a crash or a non-zero exit all count as failure,
    // and the merged output is kept for the message.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool PgServer::start()
{
    if (m_running)
        return true;
    QString output;
    // -w makes pg_ctl wait up to the 60 seconds given by -t for the server to accept connections
    // before it returns.
    m_running = run(binary(QStringLiteral("pg_ctl")),
        {QStringLiteral("-D"), m_data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("socket/server.log")),
            QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
        &output);
    if (!m_running) {
        m_problem = QStringLiteral("the server did not start: %1").arg(output);
        // pg_ctl may give up waiting on a server that did start.
        QString ignored;
        // The immediate stop ends a server that came up after pg_ctl stopped waiting, so it does
        // not outlive the object; its output is dropped.
        run(binary(QStringLiteral("pg_ctl")), {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
                QStringLiteral("-w"), QStringLiteral("stop")}, &ignored);
    }
    return m_running;
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    QString output;
    const bool stopped = run(binary(QStringLiteral("pg_ctl")),
        {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
        &output);
    // If stopping fails the server still counts as running, so a later stop() tries again.
    m_running = !stopped;
    return stopped;
}

QString PgServer::keywordString() const
{
    return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 connect_timeout=2").arg(m_port).arg(Database, User);
}

QString PgServer::uriString() const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?connect_timeout=2").arg(User).arg(m_port).arg(Database);
}

QString PgServer::psql(const QString& sql, QString* error) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSFILE"), m_passFile);
    // PGPASSWORD is removed so that the password file alone supplies the password, as it would for
    // a client given passFile().
    environment.remove(QStringLiteral("PGPASSWORD"));
    process.setProcessEnvironment(environment);
    // admin picks the postgres database for create database, which cannot run inside the database
    // being created.
    const bool admin = sql.startsWith(QLatin1String("create database"));
    process.start(QStringLiteral("psql"),
        {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"),
            QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3").arg(m_port).arg(admin ? QStringLiteral("postgres") : Database, User),
            QStringLiteral("-c"), sql});
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (error)
        *error = ok ? QString() : QString::fromLocal8Bit(process.readAllStandardError()) + QStringLiteral(" (psql failed)");
    // Standard output is returned even when psql failed, trimmed of its final line feed.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
