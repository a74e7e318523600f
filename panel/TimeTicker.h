#pragma once
#include <qcustomplot.h>

#include <QDateTime>

// Time-axis labels with as many decimals as the tick step needs, so no two labels read
// alike at any zoom; whole-second steps have none. In clock mode the labels are the local
// time of day, 24-hour, at which a time on the axis was reached (origin: the time of day
// of zero seconds).
class TimeTicker : public QCPAxisTicker {
public:
    void setClock(bool on, const QDateTime& origin);
    bool clock() const { return m_clock; }

    // Decimals that show every multiple of step apart from its neighbours.
    static int decimalsFor(double step);
    // One time as the axis would label it with the given decimals.
    QString text(double seconds, int decimals) const;
    // The decimals of the labels last made.
    int lastDecimals() const { return m_decimals; }

protected:
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale, QChar formatChar,
        int precision) override;

private:
    bool m_clock = false;
    QDateTime m_origin;
    int m_decimals = 0;
};
