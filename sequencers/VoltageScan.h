#pragma once
#include "sequencers/StepSequencer.h"

// One of the scan's boxes as the window shows it: its label, its text and its value.
struct ScanField {
    QString label;
    QString text;
    double value = 0;
};

// The scan's settings. Start and Delay are read at Run; Step and Stop at every tick.
struct ScanSettings {
    ScanField start, stop, step, delay;
};

// The voltage scan: Start to Stop in equal steps, one step per Delay, by repeated addition.
// Each point is one voltage line; ScanVoltage holds the point most recently queued.
class VoltageScan : public StepSequencer {
    Q_OBJECT
public:
    using Source = std::function<ScanSettings()>;
    VoltageScan(TMainState& state, LineSink sink, Source settings, QObject* parent = nullptr);

    // Run: refuses an unusable Delay and negative values before anything is queued; else
    // queues Start and times the first step.
    bool start();

protected:
    void tick() override;

private:
    Source m_settings;
    int m_point = 0;
};
