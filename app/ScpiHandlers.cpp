// The SCPI server beside the front panel: scripts' settings show on the panel, within the
// limits in force, and the status bar counts the clients.
#include "app/TForm_Main.h"

#include "panel/ToggleSwitch.h"
#include "remote/ScpiServer.h"
#include "remote/ScpiServerConfig.h"

#include <QLabel>
#include <QSignalBlocker>

// Reports any configuration problem and then, if the server is enabled and not yet running, builds
// the hooks through which the server works the panel. The hooks let it ask whether a sequence
// runs, stop the scan, program and Go/NoGo sequencers, apply a script's setting to the panel and
// mirror the output switch. The server is owned by m_scpi and drives the same m_link as the panel.
// If listening fails, the error is reported and the server dropped, and the panel carries on
// alone. Once it listens, clientCountChanged drives showScpiClients, which keeps the status-bar
// label current from zero.
void TForm_Main::startScpiServer(const ScpiServerConfig& config)
{
    if (!config.problem.isEmpty())
        reportProblem(config.problem);
    // A second call while a server exists starts nothing, though the config's problem is still
    // reported first.
    if (!config.enabled || m_scpi)
        return;
    ScpiServer::PanelHooks hooks;
    hooks.sequenceRunning = [this] { return m_state.SequenceActive; };
    hooks.stopSequence = [this] {
        m_scan->stop();
        m_program->stop();
        m_goNg->stop();
    };
    // The client's own line goes out; the panel only follows it.
    hooks.setting = [this](Quantity quantity, double value) { return applyScriptSetting(quantity, value, false); };
    hooks.output = [this](bool on) {
        // Signals are held off while the switch mirrors the client's state, so none of the
        // switch's own handlers fire.
        const QSignalBlocker quiet(iSwitchToggle_OutputOnOff);
        iSwitchToggle_OutputOnOff->setActive(on);
    };
    m_scpi = std::make_unique<ScpiServer>(*m_link, std::move(hooks));
    const QString where = config.address.toString();
    if (!m_scpi->listen(config.address, config.port)) {
        reportProblem(tr("The SCPI server cannot listen on %1, port %2: %3. The front panel works on without it.")
                          .arg(where)
                          .arg(config.port)
                          .arg(m_scpi->errorString()));
        m_scpi.reset();
        return;
    }
    // Only a loopback address is passed silently; any other gets a warning naming the port
    // actually bound.
    if (!config.address.isLoopback())
        reportProblem(tr("The SCPI server listens on %1, port %2: anyone who can reach that address can drive the supply.")
                          .arg(where)
                          .arg(m_scpi->port()));
    connect(m_scpi.get(), &ScpiServer::clientCountChanged, this, &TForm_Main::showScpiClients);
    Label_ScpiClients->setToolTip(text(196, QStringLiteral("SCPI server on %1, port %2")).arg(where).arg(m_scpi->port()));
    Label_ScpiClients->show();
    showScpiClients(0);
}

void TForm_Main::showScpiClients(int count)
{
    Label_ScpiClients->setText(text(195, QStringLiteral("SCPI clients: %1")).arg(count));
    // The label's width changes with its text, so the status bar is laid out again.
    arrangeStatusBar();
}
