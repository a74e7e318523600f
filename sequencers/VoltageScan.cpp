#include "sequencers/VoltageScan.h"

#include "core/CommandText.h"
#include "core/ScanStep.h"

#include <algorithm>

VoltageScan::VoltageScan(TMainState& state, LineSink sink, Source settings, QObject* parent)
    : StepSequencer(state, std::move(sink), parent)
    , m_settings(std::move(settings))
{
}

bool VoltageScan::start()
{
    if (!mayStart())
        return false;
    const ScanSettings s = m_settings();
    const StepTime delay = runnableStepTime(s.delay.text, 0);
    if (!delay.milliseconds)
        return refuse(tr("The scan cannot start. %1").arg(delay.problem));
    // Before the model is known the boxes take any value (a settings file may hold one below
    // 0); the instrument refuses a negative voltage and the link would resend it without end.
    for (const ScanField* f : {&s.start, &s.stop, &s.step}) {
        if (f->value < 0)
            return refuse(tr("The scan cannot start: %1 '%2' is negative.").arg(f->label, f->text));
    }
    if (!gateOpen())
        return false;
    m_state.ScanVoltage = s.start.value;
    queue(VoltCommand(m_state.ScanVoltage));
    m_point = 0;
    begin(*delay.milliseconds);
    return true;
}

void VoltageScan::tick()
{
    // Step and Stop may be changed during the scan; it never runs downwards nor below 0.
    const ScanSettings s = m_settings();
    if (advanceScan(m_state.ScanVoltage, std::max(0.0, s.step.value), std::max(0.0, s.stop.value)))
        finish(true);
    queue(VoltCommand(m_state.ScanVoltage)); // the tick that reached Stop queues Stop itself
    emit stepStarted(++m_point);
}
