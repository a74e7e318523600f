/*
 * Reads and writes the three optional limits of the [Limits] section through QSettings, with one
 * table pairing each key name with the UserLimits member it fills. A value counts only when it
 * parses as a finite number of 0 or more. Each rejected key adds one line to the problem text.
 */
#include "settings/UserLimitsFile.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <cmath>

namespace {

// A member pointer lets one loop serve all three keys, for reading and for writing alike.
struct Key {
    const char* name;
    std::optional<double> UserLimits::*field;
};
const Key Keys[] = {{"MaxVoltage", &UserLimits::maxVoltage}, {"MaxCurrent", &UserLimits::maxCurrent},
    {"ConfirmStepVolts", &UserLimits::confirmStepVolts}};

} // namespace

UserLimitsRead readUserLimits(const QString& iniPath)
{
    UserLimitsRead read;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Limits"));
    for (const Key& key : Keys) {
        const QString text = ini.value(QLatin1String(key.name)).toString().trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        // The C locale makes "1.5" parse the same under any user locale; "1,5" fails and is
        // reported.
        const double value = QLocale::c().toDouble(text, &ok);
        if (ok && std::isfinite(value) && value >= 0) {
            read.limits.*key.field = value;
        } else {
            read.problem += QCoreApplication::translate("UserLimits",
                "%1=%2 in the [Limits] section of %3 is not a number of 0 or more; it sets no limit.\n")
                                .arg(QLatin1String(key.name), text, iniPath);
        }
    }
    // Drops the line feed that ends the last problem line; the text stays empty when every key was
    // fine or absent.
    read.problem = read.problem.trimmed();
    return read;
}

bool writeUserLimits(const QString& iniPath, const UserLimits& limits)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Limits"));
    for (const Key& key : Keys) {
        if (const std::optional<double> value = limits.*key.field)
            ini.setValue(QLatin1String(key.name), QString::number(*value, 'g', 15));
        else
            ini.remove(QLatin1String(key.name));
    }
    ini.endGroup();
    // Flushing here lets status() report a failed write now rather than when the object is
    // destroyed.
    ini.sync();
    return ini.status() == QSettings::NoError;
}
