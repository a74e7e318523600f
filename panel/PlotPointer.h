#pragma once
#include <QObject>
#include <QPoint>
#include <QList>

#include <qcustomplot.h>

class ChannelPlot;
class QLabel;
class TimeTicker;

// What the pointer does over a ChannelPlot besides the plot's own tools: the readout of the
// time and values under it, wheel zoom of the time axis about it, a middle-button pan, and
// a still view while a zoom box is dragged.
class PlotPointer : public QObject {
    Q_OBJECT
public:
    PlotPointer(ChannelPlot* plot, QLabel* readout, const TimeTicker* ticker, QObject* parent = nullptr);

    // The span factor of one wheel notch forward; backward divides by it.
    static constexpr double WheelFactor = 0.85;
    // Unit names per channel in the readout, e.g. "V", "A", "V DVM".
    void setUnits(const QStringList& units) { m_units = units; }

    // The readout for a time: the time and, per shown channel, its point nearest to it.
    QString readoutAt(double seconds) const;
    // Zooms the time axis about the time at pixel x by WheelFactor^notches.
    void wheelZoom(double notches, double x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ChannelPlot* m_plot;
    QLabel* m_readout;
    const TimeTicker* m_ticker;
    QStringList m_units;
    bool m_panning = false;
    QList<QPair<QCPAxis*, double>> m_panHeld; // per axis, the coordinate under the press
};
