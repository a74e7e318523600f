#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

// Finds the addresses of a host name. The system's resolver answers on a thread of its
// own, so a name service that takes seconds never holds up the window; the link takes the
// lookup from outside so that tests can stand in for the resolver.
class HostLookup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HostLookup() override = default;

    // Starts looking the name up; the answer comes later through found() or failed(),
    // never from inside this call. A new lookup abandons the one before.
    virtual void lookup(const QString& host) = 0;
    // Abandons the lookup under way: no answer comes for it.
    virtual void cancel() = 0;

signals:
    void found(const QList<QHostAddress>& addresses);
    void failed(const QString& reason);
};

using HostLookupFactory = std::function<std::unique_ptr<HostLookup>()>;

// The system's resolver (the hosts file, then the site's name service).
class SystemHostLookup : public HostLookup {
    Q_OBJECT
public:
    using HostLookup::HostLookup;
    ~SystemHostLookup() override;
    void lookup(const QString& host) override;
    void cancel() override;

private:
    int m_id = -1;
    QObject* m_receiver = nullptr; // deleted to drop an answer that is no longer wanted
};
