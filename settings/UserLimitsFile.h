#pragma once
#include "core/SetpointLimits.h"

#include <QString>

// The [Limits] section of Kelvane.ini: MaxVoltage, MaxCurrent (volts, amperes) and
// ConfirmStepVolts. A key absent or empty sets no limit.
struct UserLimitsRead {
    UserLimits limits;
    QString problem; // a value that is no number (that key then sets no limit)
};
UserLimitsRead readUserLimits(const QString& iniPath);
// Writes the three keys (an unset one is removed); other sections and keys stay as they are.
// False when the file cannot be written.
bool writeUserLimits(const QString& iniPath, const UserLimits& limits);
