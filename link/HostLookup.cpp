/*
 * Runs system host lookups through QHostInfo, tying each one to a fresh receiver object; cancel()
 * or a newer lookup deletes that receiver, so a late answer reaches no one.
 */
#include "link/HostLookup.h"

#include <QHostInfo>

SystemHostLookup::~SystemHostLookup() { cancel(); }

void SystemHostLookup::lookup(const QString& host)
{
    cancel();
    m_receiver = new QObject(this);
    QObject* receiver = m_receiver;
    m_id = QHostInfo::lookupHost(host, receiver, [this, receiver](const QHostInfo& info) {
        // An answer for a receiver that has since been replaced belongs to an abandoned lookup and
        // is ignored.
        if (receiver != m_receiver)
            return;
        m_id = -1;
        if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty())
            emit found(info.addresses());
        else
            emit failed(info.error() == QHostInfo::HostNotFound || info.addresses().isEmpty()
                    ? tr("Host not found")
                    : info.errorString());
    });
}

void SystemHostLookup::cancel()
{
    if (m_id >= 0)
        QHostInfo::abortHostLookup(m_id);
    m_id = -1;
    delete m_receiver; // an answer already queued for it goes nowhere
    m_receiver = nullptr;
}
