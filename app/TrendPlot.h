#pragma once
#include "panel/ChannelPlot.h"

// The main window's trend plot of the three readings over time: a ChannelPlot with the
// trend's look, tracking the last 100 seconds.
class TrendPlot : public ChannelPlot {
    Q_OBJECT
public:
    explicit TrendPlot(QWidget* parent = nullptr);

    static constexpr double XSpan = 100;

    void addPoint(double seconds, double voltage, double current, double dvm)
    {
        addReading(seconds, voltage, current, dvm);
    }

protected:
    void changeEvent(QEvent* event) override;
    void drawUpdated() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitLegend();
};
