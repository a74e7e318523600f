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
}

void setMessageHook(MessageHook hook) { g_hook = std::move(hook); }

namespace {
void showMessage(QWidget* parent, const QString& text, bool error)
{
    if (g_hook) {
        g_hook(text);
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "kelvane: %s\n", qPrintable(text));
        return;
    }
    QPointer<QWidget> owner(parent);
    QTimer::singleShot(0, [owner, text, error] {
        if (error)
            QMessageBox::critical(owner, QStringLiteral("Kelvane"), text);
        else
            QMessageBox::information(owner, QStringLiteral("Kelvane"), text);
    });
}
} // namespace

void showErrorMessage(QWidget* parent, const QString& text) { showMessage(parent, text, true); }

void showNotice(QWidget* parent, const QString& text) { showMessage(parent, text, false); }

void runGuarded(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        showErrorMessage(parent, QString::fromLocal8Bit(error.what()));
    }
}

QString fieldRange(double maximum, const QString& unit)
{
    const QString top = QLocale().toString(maximum, 'g', 6);
    return unit.isEmpty() ? QObject::tr("0 to %1").arg(top) : QObject::tr("0 to %1 %2").arg(top, unit);
}

void reportUnreadableEntries(QWidget* window)
{
    for (NumericEdit* box : window->findChildren<NumericEdit*>()) {
        QObject::connect(box, &NumericEdit::invalidEntry, window, [window, box](const QString& text) {
            // The field's own range, not the number reader's limit, tells the user what fits.
            showErrorMessage(window, box->hasLimits()
                    ? QObject::tr("%1 is beyond this field's range, %2. Correct the entry; the value stays as it was.")
                          .arg(text, fieldRange(box->maximum(), box->unitText()))
                    : QObject::tr("%1 is too large a number for this field. Correct the entry; the value stays as it was.")
                          .arg(text));
        });
    }
}
