#include "app/ErrorDisplay.h"

#include "panel/NumericEdit.h"

#include <QGuiApplication>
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

void showErrorMessage(QWidget* parent, const QString& text)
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
    QTimer::singleShot(0, [owner, text] {
        QMessageBox::critical(owner, QStringLiteral("Kelvane"), text);
    });
}

void runGuarded(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        showErrorMessage(parent, QString::fromLocal8Bit(error.what()));
    }
}

void reportUnreadableEntries(QWidget* window)
{
    for (NumericEdit* box : window->findChildren<NumericEdit*>()) {
        QObject::connect(box, &NumericEdit::invalidEntry, window, [window](const QString& text) {
            showErrorMessage(window,
                QObject::tr("\"%1\" cannot be read as a number: it has more digits before the decimal point than "
                            "a number can hold (at most 2147483647). Correct the entry; the value stays as it was.")
                    .arg(text));
        });
    }
}
