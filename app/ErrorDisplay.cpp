/*
 * Routes every user message through one function. A hook set by setMessageHook comes first; then
 * standard error, when redirected or on the offscreen platform; otherwise a message box posted to
 * the event loop. The remaining helpers build range texts for those messages: the user's
 * Kelvane.ini limit when it binds, else the model's maximum. reportUnreadableEntries wires each
 * NumericEdit's invalidEntry signal to an error naming its range.
 */
#include "app/ErrorDisplay.h"

#include "panel/NumericEdit.h"

#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

namespace {
MessageHook g_hook;
// Checked both when a message is sent and again when its posted box is about to open, so setting
// it also diverts messages already queued.
bool g_toStandardError = false;

void writeToStandardError(const QString& text) { std::fprintf(stderr, "kelvane: %s\n", qPrintable(text)); }
} // namespace

void setMessageHook(MessageHook hook) { g_hook = std::move(hook); }

namespace {
void showMessage(QWidget* parent, const QString& text, bool error)
{
    if (g_hook) {
        g_hook(text);
        return;
    }
    if (g_toStandardError || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        writeToStandardError(text);
        return;
    }
    // QPointer becomes null if the window is destroyed before the deferred box opens; the box then
    // opens without a parent instead of on a deleted widget.
    QPointer<QWidget> owner(parent);
    // A zero-delay single shot opens the box only after control returns to the event loop, so the
    // reporting handler finishes first.
    QTimer::singleShot(0, [owner, text, error] {
        if (g_toStandardError)
            writeToStandardError(text);
        else if (error)
            QMessageBox::critical(owner, QStringLiteral("Kelvane"), text);
        else
            QMessageBox::information(owner, QStringLiteral("Kelvane"), text);
    });
}
} // namespace

void showErrorMessage(QWidget* parent, const QString& text) { showMessage(parent, text, true); }

void showNotice(QWidget* parent, const QString& text) { showMessage(parent, text, false); }

void sendMessagesToStandardError() { g_toStandardError = true; }

void runGuarded(QWidget* parent, const std::function<void()>& handler)
{
    try {
        // Only std::exception and its subclasses are caught; anything else still propagates.
        handler();
    } catch (const std::exception& error) {
        showErrorMessage(parent, QString::fromLocal8Bit(error.what()));
    }
}

QString fieldRange(double maximum, const QString& unit)
{
    // 'g' with six significant digits in the user's locale: 32.0 gives "32" and 0.0015 gives
    // "0.0015".
    const QString top = QLocale().toString(maximum, 'g', 6);
    return unit.isEmpty() ? QObject::tr("0 to %1").arg(top) : QObject::tr("0 to %1 %2").arg(top, unit);
}

namespace {
QString unitOf(Quantity q) { return q == Quantity::Voltage ? QStringLiteral("V") : QStringLiteral("A"); }
}

QString userLimitRange(const SetpointLimits& limits, Quantity q)
{
    const std::optional<double> user = limits.userMax(q);
    // A user limit above the model's maximum does not bind, so settingRange falls back to the
    // model text. For example, a 40 V limit on a 32 V model gives "0 to 32 V".
    if (!user || *user > limits.modelMax(q))
        return {};
    return QObject::tr("0 to %1 %2 (the limit set in Kelvane.ini)").arg(QLocale().toString(*user, 'g', 6), unitOf(q));
}

QString settingRange(const SetpointLimits& limits, Quantity q)
{
    const QString user = userLimitRange(limits, q);
    return user.isEmpty() ? fieldRange(limits.modelMax(q), unitOf(q)) : user;
}

void reportUnreadableEntries(QWidget* window, const BoxRange& rangeOf)
{
    for (NumericEdit* box : window->findChildren<NumericEdit*>()) {
        QObject::connect(box, &NumericEdit::invalidEntry, window, [window, box, rangeOf](const QString& text) {
            // The field's own range, not the number reader's limit, tells the user what fits.
            const QString range = rangeOf ? rangeOf(box) : QString();
            // A box with no limits of its own and no rangeOf text gets the "too large a number"
            // message.
            showErrorMessage(window, box->hasLimits() || !range.isEmpty()
                    ? QObject::tr("%1 is beyond this field's range, %2. Correct the entry; the value stays as it was.")
                          .arg(text, range.isEmpty() ? fieldRange(box->maximum(), box->unitText()) : range)
                    : QObject::tr("%1 is too large a number for this field. Correct the entry; the value stays as it was.")
                          .arg(text));
        });
    }
}
