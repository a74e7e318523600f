#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The continuous data log: CSV files kelvane-YYYYMMDD-HHMMSS.csv in one folder, one row per
// reading. A row goes to the operating system with one write() as soon as it is complete,
// so a killed program loses at most the row being written; the file is synced at most once
// a second on a thread of its own, so a slow disk never holds up the link. A new file
// starts at local midnight and after a file has reached the size limit. The first failing
// write stops the log; the owner hears of it once through failed().
class DataLogWriter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Header = "time,voltage,current,dvm,set_voltage,set_current,output";

    // The time of a row; by default the system's clock. Tests set their own. Rows show it as
    // local time as the system (or TZ) has it.
    using Clock = std::function<QDateTime()>;

    explicit DataLogWriter(QObject* parent = nullptr);
    ~DataLogWriter() override;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // 0: no limit. A file whose size reaches the limit takes no further row.
    void setMaxBytes(qint64 bytes) { m_maxBytes = bytes; }

    // Makes the folder if missing and creates a new file in it, so a folder that cannot be
    // written is known before the first reading. False with the reason in errorText().
    bool start(const QString& folder);
    // Closes the file, its last rows synced on the sync thread (before the writer is
    // destroyed at the latest); no row is written after it.
    void stop();
    bool isLogging() const { return m_logging; }
    // The file being written (empty between files or when stopped).
    QString filePath() const { return m_path; }
    // "Logging stopped: <file>: <reason>" after a failure.
    QString errorText() const { return m_error; }

    // One row; the time stamp is taken now. Fields are written as they stand, quoted where
    // they hold a comma, a quote or a line break.
    void writeRow(const QByteArray& voltage, const QByteArray& current, const QByteArray& dvm,
        const QByteArray& setVoltage, const QByteArray& setCurrent, const QByteArray& output);

    // A moment as local time, broken down once for the row's time, the file's name and its day.
    struct LocalTime {
        int year, month, day, hour, minute, second, msec;
        int offsetSeconds; // east of UTC
        int dayKey() const { return (year * 100 + month) * 100 + day; }
    };
    static LocalTime localTime(qint64 msecsSinceEpoch);
    // ISO 8601 local time with milliseconds and an explicit offset ("+00:00" for UTC).
    static QByteArray timeText(const LocalTime& local);
    static QString fileName(const LocalTime& local);
    static QByteArray csvField(const QByteArray& text);

signals:
    void fileStarted(const QString& path);
    // Logging has stopped for good; message is errorText().
    void failed(const QString& message);

private:
    qint64 now() const;
    bool openFile(qint64 msecsSinceEpoch);
    void closeFile();
    void fail(QString path, int error);
    bool writeAll(const QByteArray& bytes);
    void syncLoop();
    void syncFailed(quint64 generation, int error);

    Clock m_clock;
    qint64 m_maxBytes = 0;
    QString m_folder;
    QString m_path;
    QString m_error;
    int m_fileDay = 0;
    qint64 m_size = 0;
    int m_fd = -1;
    bool m_logging = false;
    quint64 m_generation = 0; // counts the files opened, so a late sync failure finds its file

    // Shared with the sync thread, which owns the duplicates of the descriptors: the file
    // being written, and files closed whose last rows are still to be synced.
    std::mutex m_syncMutex;
    std::condition_variable m_syncWake;
    int m_syncFd = -1;
    quint64 m_syncGeneration = 0;
    std::vector<int> m_syncFinish;
    bool m_syncStop = false;
    std::atomic<bool> m_dirty {false};
    std::thread m_syncThread;
};
