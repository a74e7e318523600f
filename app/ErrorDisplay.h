#pragma once
#include "core/SetpointLimits.h"

#include <QString>
#include <functional>

class NumericEdit;
class QWidget;

// The program's error display: a modal message box with the error's text, shown from
// the event loop so that whoever reported it (a reply handler, a timer) goes on first.
// Without a screen (the offscreen platform) messages go to standard error instead.
using MessageHook = std::function<void(const QString& text)>;
void setMessageHook(MessageHook hook);
void showErrorMessage(QWidget* parent, const QString& text);
// The same way, for a note that is no error (an information box).
void showNotice(QWidget* parent, const QString& text);
// From now on messages go to standard error, also those already waiting to be shown: after
// a termination signal nobody may be there to press OK, and a box would hold the program.
void sendMessagesToStandardError();

// Runs a handler, showing any error it raises instead of letting it end the program.
void runGuarded(QWidget* parent, const std::function<void()>& handler);

// Every numeric entry box inside window says so when its typed text cannot be read, naming
// its range: rangeOf's text for the box when it gives one, else the box's own limits.
using BoxRange = std::function<QString(const NumericEdit* box)>;
void reportUnreadableEntries(QWidget* window, const BoxRange& rangeOf = {});

// "0 to 32 V": a field's range with its unit, for messages about entries beyond it.
QString fieldRange(double maximum, const QString& unit);
// "0 to 10 V (the limit set in Kelvane.ini)" when the user's limit is what bounds a setting;
// empty when the model's maximum does.
QString userLimitRange(const SetpointLimits& limits, Quantity q);
// The range of a setting: userLimitRange, else the model's, "0 to 32 V".
QString settingRange(const SetpointLimits& limits, Quantity q);
