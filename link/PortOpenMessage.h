#pragma once
#include <QString>

// The message for a port that cannot be opened: the first line with the system's error
// number, then which port, what happened and what to try, chosen by that number.
QString portOpenMessage(int errorNumber, const QString& portName);
// The lines after the first one.
QString portOpenAdvice(int errorNumber, const QString& portName);
