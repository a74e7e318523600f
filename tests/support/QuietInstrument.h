#pragma once
// Header only: it drives the main window, which the support library does not link.
#include "app/TForm_Main.h"
#include "support/PtyPair.h"

#include <QDir>
#include <QTest>

// An instrument on a pseudo-terminal that answers the identification query and then
// keeps quiet: the link counts it as answering (until a reply times out, 5 s later), and
// whatever a test queues stays in the command queue for the test to read.
class QuietInstrument {
public:
    // Opens the window's link on the terminal and answers its identification query;
    // false when the link did not come to count the instrument as answering.
    bool connectTo(TForm_Main& form)
    {
        if (!m_pty.isValid())
            return false;
        const QString path = m_pty.slavePath();
        form.state().setPortName(path.size() <= 11 ? path : QDir(QStringLiteral("/dev")).relativeFilePath(path));
        form.link().OpenLink();
        if (m_pty.readLine(10000) != "*IDN?\n")
            return false;
        m_pty.write("KELVANE,L3250-SIM,0001,1.0\r\n");
        return QTest::qWaitFor([&] { return form.link().isAnswering(); }, 10000);
    }
    PtyPair& pty() { return m_pty; }

private:
    PtyPair m_pty;
};
