#pragma once
#include <QString>
#include <optional>

enum class Quantity { Voltage, Current };

// The user's own limits from Kelvane.ini; an absent value sets no limit.
struct UserLimits {
    std::optional<double> maxVoltage;
    std::optional<double> maxCurrent;
    // A typed jump of more volts than this, with the output on, asks first.
    std::optional<double> confirmStepVolts;
    bool operator==(const UserLimits&) const = default;
};

// What a setting is measured against: the model's maxima (the design knob ranges until
// the model is known) and the user's limits. The limit in force is the lower of the two.
struct SetpointLimits {
    double modelMaxVoltage = 20.0;
    double modelMaxCurrent = 1.2;
    QString modelName; // empty until the instrument is identified
    UserLimits user;

    double modelMax(Quantity q) const { return q == Quantity::Voltage ? modelMaxVoltage : modelMaxCurrent; }
    std::optional<double> userMax(Quantity q) const { return q == Quantity::Voltage ? user.maxVoltage : user.maxCurrent; }
    double inForce(Quantity q) const;
};

// A typed or preset value judged against the limits. Above the user's limit it is refused
// (nothing may be sent); above only the model's maximum it is set at that maximum; either
// way the message says which limit and where it comes from.
struct SettingVerdict {
    enum Kind { Accepted, Clamped, Refused } kind = Accepted;
    double value = 0;  // what may be sent (Accepted, Clamped)
    QString message;   // empty when Accepted
};
SettingVerdict judgeSetting(const SetpointLimits& limits, Quantity q, double value);

// A cell or an entry box above the model's maximum now holds that maximum; the message
// says so. Nothing when the value is within it.
QString cellClampMessage(const SetpointLimits& limits, Quantity q, double typed, const QString& holder);
// Why a value of a sequence may not run ("12 V is above the limit of 10 V set in
// Kelvane.ini"), or nothing when it is within the limit in force.
QString runLimitProblem(const SetpointLimits& limits, Quantity q, double value);

// The unit letter and a value with it, as the messages show them: "32 V", "1.5 A".
QString withUnit(double value, Quantity q);
