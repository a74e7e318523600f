/*
 * Reads and writes the Link/Address key of an INI file through QSettings, so a write leaves the
 * other keys in place and a read always returns a single text.
 */
#include "settings/LinkAddressFile.h"

#include <QSettings>
#include <QStringList>

QString readLinkAddress(const QString& iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QVariant value = ini.value(QStringLiteral("Link/Address"));
    // A comma makes QSettings read a list; the user wrote one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool writeLinkAddress(const QString& iniPath, const QString& address)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("Link/Address"), address);
    ini.sync();
    // False when sync could not write the file or found it was not valid INI.
    return ini.status() == QSettings::NoError;
}
