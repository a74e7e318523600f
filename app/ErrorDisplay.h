#pragma once
#include <QString>
#include <functional>

class QWidget;

// The program's error display: a modal message box with the error's text, shown from
// the event loop so that whoever reported it (a reply handler, a timer) goes on first.
// Without a screen (the offscreen platform) messages go to standard error instead.
using MessageHook = std::function<void(const QString& text)>;
void setMessageHook(MessageHook hook);
void showErrorMessage(QWidget* parent, const QString& text);
// The same way, for a note that is no error (an information box).
void showNotice(QWidget* parent, const QString& text);

// Runs a handler, showing any error it raises instead of letting it end the program.
void runGuarded(QWidget* parent, const std::function<void()>& handler);

// Every numeric entry box inside window says so when its typed text cannot be read.
void reportUnreadableEntries(QWidget* window);

// "0 to 32 V": a field's range with its unit, for messages about entries beyond it.
QString fieldRange(double maximum, const QString& unit);
