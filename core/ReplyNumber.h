#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Numbers the instrument sends: the number a reply starts with, read in the C locale with
// its sign and exponent ("-0.05", "+0.5", "1.5E-3"); leading and trailing blanks and
// control bytes (a CR) are ignored. Nothing when the reply does not start with a number.
std::optional<double> readReplyNumber(const QByteArray& reply);

// A limit typed into a GO/NG cell: the whole text, blanks around it aside, is one number
// with an optional sign and exponent and either '.' or ',' as its decimal separator
// ("-0.1", "1,5", "2E-3"). Nothing for "", "abc", "1.2.3" and the like.
std::optional<double> readLimitNumber(const QString& text);

// A measured value as a cell and a record show it: the shortest decimal text of at most
// 15 significant digits, never with an exponent, with the user's decimal separator
// (-0.05, 0.0015).
QString measuredText(double value);
