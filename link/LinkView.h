#pragma once
#include <QByteArray>
#include <QString>

struct ModelLimits;

// What the instrument link needs of the front panel: a narrow view, so that the link,
// the reply handling and the polling can run without a window.
class LinkView {
public:
    virtual ~LinkView() = default;

    virtual void SetControlGroupsEnabled(bool enabled) = 0;
    // The voltage knob serves as the sign that the control groups are off.
    virtual bool voltageKnobEnabled() const = 0;
    virtual void flipTxLed() = 0;
    virtual void flipRxLed() = 0;

    virtual void showPresentVoltage(double value) = 0;
    virtual void showPresentCurrent(double value) = 0;
    virtual void showDvm(double value) = 0;
    virtual void PlotReadings() = 0;
    // Setpoints read back from the instrument: setup readout, knob and keypad mirror.
    virtual void readBackVoltage(double value) = 0;
    virtual void readBackCurrent(double value) = 0;
    // A setting line is being written: its setup readout shows the new setpoint.
    virtual void showSetupVoltage(double value) = 0;
    virtual void showSetupCurrent(double value) = 0;
    virtual void setOutputToggle(bool on) = 0;
    // GO/NG grading of a measured current while a GO/NG run is active.
    virtual void gradeCurrent(double current) = 0;

    // The texts of the readings as received (trailing CR and blanks removed), for the data
    // log: a voltage reply with the current reply of the same polling cycle, and the DVM.
    virtual void readingPairReplied(const QByteArray& voltage, const QByteArray& current)
    {
        Q_UNUSED(voltage) Q_UNUSED(current)
    }
    virtual void dvmReplied(const QByteArray& dvm) { Q_UNUSED(dvm) }

    // No instrument answers (port not open, lost, or silent past the time-out): the live
    // readings on show are old. The next reading shows as live again.
    virtual void markReadingsStale() {}

    virtual void showModel(const QString& modelName) = 0;
    virtual void applyModelLimits(const ModelLimits& limits) = 0;
    // A message for the user that must not stop the link (shown without blocking it).
    virtual void reportProblem(const QString& message) = 0;

    // The instrument stopped answering (portFailed false: a reply timed out) or its port
    // failed. What the view did about it (a run it ended, for one), as words for the link's
    // message about the fault; empty when there is nothing to say.
    virtual QString instrumentLost(bool portFailed)
    {
        Q_UNUSED(portFailed)
        return {};
    }

    // Where the line stands, for the status bar. The port is named as the settings hold it.
    enum class LinkState {
        Opened,       // the port opened; no identification yet
        Reopened,     // the port came back after it was lost; no identification yet
        NotConnected, // the port could not be opened; reason says why
        Retrying,     // the port was lost; it is tried again every second
    };
    virtual void showLinkState(LinkState state, const QString& portName, const QString& reason)
    {
        Q_UNUSED(state) Q_UNUSED(portName) Q_UNUSED(reason)
    }
};
