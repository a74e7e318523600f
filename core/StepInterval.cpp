/*
 * Turns a typed step time into whole milliseconds for a 32-bit timer, or a translated problem
 * naming the text when it does not parse, is negative, or reaches 2^32 ms. StepInterval only picks
 * the unit factor and hands off.
 */
#include "core/StepInterval.h"

#include <QCoreApplication>
#include <QLocale>
#include <cfenv>
#include <cmath>

StepTime timeTextToMilliseconds(const QString& text, double unitMilliseconds)
{
    StepTime result;
    QLocale locale;
    // "1,000" in an English locale is refused instead of being read as 1000.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) {
        result.problem = QCoreApplication::translate("StepInterval", "'%1' is not a valid time.").arg(text);
        return result;
    }
    // nearbyint follows the current rounding mode, so nearest is set first.
    std::fesetround(FE_TONEAREST);
    const double ms = std::nearbyint(value * unitMilliseconds); // halves go to the even neighbour
    if (ms < 0) {
        result.problem = QCoreApplication::translate("StepInterval", "The time '%1' is negative.").arg(text);
        return result;
    }
    // 2^32 itself is one above quint32's maximum; with hours that allows about 1193.
    if (ms >= 4294967296.0) {
        result.problem = QCoreApplication::translate("StepInterval", "The time '%1' is too long (at most about 49.7 days).").arg(text);
        return result;
    }
    result.milliseconds = quint32(ms);
    return result;
}

StepTime StepInterval(const QString& timeText, int unitIndex)
{
    // Index 1 gives 60000 ms per unit; 2, or any other index, gives 3600000.
    const double unit = unitIndex == 0 ? 1000.0 : unitIndex == 1 ? 1000.0 * 60 : 1000.0 * 60 * 60;
    return timeTextToMilliseconds(timeText, unit);
}

