/*
 * Judges voltage and current settings against the model's maximum and the user's optional limit
 * from Kelvane.ini, and words the messages. judgeSetting and runLimitProblem both test the user's
 * limit first through breaksUserLimit, then the model's maximum: judgeSetting refuses or clamps,
 * while runLimitProblem only names the broken limit. cellClampMessage looks at the model's maximum
 * alone.
 */
#include "core/SetpointLimits.h"

#include "core/CommandText.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("SetpointLimits", text); }

QString modelMaximumText(const SetpointLimits& limits, Quantity q)
{
    const QString owner = limits.modelName.isEmpty() ? tr("the instrument's") : tr("the %1's").arg(limits.modelName);
    return tr("%1 maximum of %2").arg(owner, withUnit(limits.modelMax(q), q));
}

// Which limit a value breaks first: the user's when it is the lower one.
bool breaksUserLimit(const SetpointLimits& limits, Quantity q, double value)
{
    const std::optional<double> user = limits.userMax(q);
    // The user's limit counts only when it is not above the model's: user 10 V, model 20 V, value
    // 12 V gives true; user 30 V, model 20 V, value 25 V gives false, so judgeSetting clamps to 20
    // V instead.
    return user && value > *user && *user <= limits.modelMax(q);
}

QString userLimitText(const SetpointLimits& limits, Quantity q, double value)
{
    // Precondition: userMax(q) holds a value; both callers reach this only after breaksUserLimit
    // returned true.
    return tr("%1 is above the limit of %2 set in Kelvane.ini").arg(withUnit(value, q), withUnit(*limits.userMax(q), q));
}

} // namespace

double SetpointLimits::inForce(Quantity q) const
{
    const std::optional<double> u = userMax(q);
    // User 10 V with model 20 V gives 10 V; no user limit gives the model's 20 V.
    return u ? std::min(*u, modelMax(q)) : modelMax(q);
}

QString withUnit(double value, Quantity q)
{
    return FloatToText(value) + (q == Quantity::Voltage ? QStringLiteral(" V") : QStringLiteral(" A"));
}

SettingVerdict judgeSetting(const SetpointLimits& limits, Quantity q, double value)
{
    if (breaksUserLimit(limits, q, value))
        return {SettingVerdict::Refused, 0, tr("%1; nothing was sent.").arg(userLimitText(limits, q, value))};
    if (value > limits.modelMax(q)) {
        const double max = limits.modelMax(q);
        return {SettingVerdict::Clamped, max,
            tr("%1 is above %2; %3 was set.").arg(withUnit(value, q), modelMaximumText(limits, q), withUnit(max, q))};
    }
    return {SettingVerdict::Accepted, value, {}};
}

QString cellClampMessage(const SetpointLimits& limits, Quantity q, double typed, const QString& holder)
{
    // Written as a negation, so a NaN typed value also yields no message.
    if (!(typed > limits.modelMax(q)))
        return {};
    return tr("%1 is above %2; %3 now holds %4.")
        .arg(withUnit(typed, q), modelMaximumText(limits, q), holder, withUnit(limits.modelMax(q), q));
}

QString runLimitProblem(const SetpointLimits& limits, Quantity q, double value)
{
    if (breaksUserLimit(limits, q, value))
        return userLimitText(limits, q, value);
    if (value > limits.modelMax(q))
        return tr("%1 is above %2").arg(withUnit(value, q), modelMaximumText(limits, q));
    return {};
}
