// Central records: the station's side of the records server named in [Records] of
// Kelvane.ini. Runs go through the spool in the settings folder; the window only shows
// how many wait and passes the server's messages on.
#include "app/TForm_Main.h"

#include "store/CentralRecords.h"
#include "store/RunSpool.h"

#include <QLabel>

void TForm_Main::startCentralRecords()
{
    const CentralRecords::Settings settings = CentralRecords::read(iniPath());
    if (settings.server.isEmpty())
        return;
    m_central = std::make_unique<CentralRecords>(settings, RunSpool::folder(settingsDir()));
    connect(m_central.get(), &CentralRecords::waitingChanged, this, &TForm_Main::showCentralWaiting);
    connect(m_central.get(), &CentralRecords::problem, this, &TForm_Main::reportProblem);
    showCentralWaiting(m_central->waiting());
}

void TForm_Main::showCentralWaiting(int count)
{
    Label_CentralWaiting->setText(text(210, QStringLiteral("%1 run(s) waiting for the server")).arg(count));
    Label_CentralWaiting->setVisible(count > 0);
    arrangeStatusBar();
}
