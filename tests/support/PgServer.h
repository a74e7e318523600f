#pragma once
#include <QString>
#include <QTemporaryDir>

// A throwaway PostgreSQL server of the machine's postgresql package, in a temporary
// folder: its own port on 127.0.0.1 and its own socket folder, password logins
// (scram-sha-256) over TCP only, the user's password in a 0600 file named by
// passFile(). initdb refuses root, so as root the server runs as "nobody" (runuser).
// Stopped with the object, and when starting fails.
class PgServer {
public:
    static inline const QString User = QStringLiteral("kv");
    static inline const QString Database = QStringLiteral("records");

    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; else what went wrong.
    QString problem() const { return m_problem; }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    // A password file holding the right password for the server.
    QString passFile() const { return m_passFile; }
    // "host=127.0.0.1 port=P dbname=records user=kv connect_timeout=2"
    QString keywordString() const;
    // "postgresql://kv@127.0.0.1:P/records?connect_timeout=2"
    QString uriString() const;

    bool stop();
    bool start();
    // Runs sql through psql as a client would (TCP, the password file); the rows
    // unaligned, one a line, fields split by '|'. error is psql's words on failure.
    QString psql(const QString& sql, QString* error = nullptr) const;
    // A folder for the tests' own files, removed with the server.
    QString tempPath(const QString& name) const { return m_dir.filePath(name); }

private:
    bool run(const QString& program, const QStringList& arguments, QString* output);
    QString binary(const QString& name) const;

    QTemporaryDir m_dir;
    QString m_data;
    QString m_passFile;
    QString m_password;
    int m_port = 0;
    bool m_running = false;
    bool m_asNobody = false;
    QString m_problem;
};
