#pragma once
// Answers the modal dialogs a test provokes, so that an exec() inside the code under test
// returns: each dialog met is recorded, then handed to the action. Assert on what was
// recorded after the call under test returns, never inside the action.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

class DialogAnswerer : public QObject {
public:
    struct Seen {
        QString className;
        QString objectName;
        QString title;
        QString text; // a message box's text
    };

    // Without an action a dialog is rejected (a message box's Escape answer).
    explicit DialogAnswerer(std::function<void(QWidget*)> action = {})
        : m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::look);
        m_timer.start(20);
    }

    static std::function<void(QWidget*)> press(QMessageBox::StandardButton button)
    {
        return [button](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (QAbstractButton* b = box->button(button)) {
                    b->click();
                    return;
                }
            }
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
        };
    }

    QList<Seen> seen;
    QStringList texts() const
    {
        QStringList list;
        for (const Seen& s : seen)
            list << s.text;
        return list;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == m_handled)
            m_handled = nullptr;
        return false;
    }

private:
    void look()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_handled)
            return;
        m_handled = w;
        w->installEventFilter(this); // a window shown again is met again
        Seen s{QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->windowTitle(), {}};
        if (auto* box = qobject_cast<QMessageBox*>(w))
            s.text = box->text();
        seen.append(s);
        if (m_action)
            m_action(w);
        else if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
    }

    std::function<void(QWidget*)> m_action;
    QTimer m_timer;
    QPointer<QWidget> m_handled;
};
