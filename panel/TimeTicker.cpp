/*
 * Makes time-axis labels for QCustomPlot. createLabelVector picks the decimals from the spacing of
 * the first two ticks and formats each tick with text. setClock moves the tick origin so that
 * ticks fall on whole clock times, and text then shows origin plus seconds as a time of day.
 */
#include "panel/TimeTicker.h"

#include <cmath>

// For a step of 0.25: d = 0 gives 0.25 and d = 1 gives 2.5, neither of them whole; d = 2 gives 25,
// so the answer is 2. The relative tolerance absorbs floating-point error. Zero, NaN and infinite
// steps give 0, and no step gets more than 9.
int TimeTicker::decimalsFor(double step)
{
    step = std::abs(step);
    if (!(step > 0) || !std::isfinite(step))
        return 0;
    for (int d = 0; d < 9; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            return d;
    }
    return 9;
}

void TimeTicker::setClock(bool on, const QDateTime& origin)
{
    m_clock = on;
    m_origin = origin;
    // Ticks on whole clock seconds, minutes and hours rather than whole seconds of the run.
    if (on && origin.isValid()) {
        const QTime t = origin.time();
        const double intoHour = t.minute() * 60.0 + t.second() + t.msec() / 1000.0;
        // With an origin of 10:02:30.5, intoHour is 150.5, so ticks lie at -150.5 + k·step, which
        // are whole clock times.
        setTickOrigin(-intoHour);
    } else {
        setTickOrigin(0);
    }
}

QString TimeTicker::text(double seconds, int decimals) const
{
    if (!m_clock)
        return QString::number(seconds, 'f', decimals);
    // Rounded to whole milliseconds; time() keeps only the time of day, so labels wrap past
    // midnight.
    const qint64 ms = std::llround(seconds * 1000.0);
    const QTime t = m_origin.addMSecs(ms).time();
    QString label = t.toString(QStringLiteral("HH:mm:ss"));
    if (decimals > 0) {
        // Below the millisecond the clock has nothing more to say.
        const int shown = std::min(decimals, 3);
        // Milliseconds are padded to three digits and then cut: 45 ms with 2 decimals gives "045",
        // shown as "04".
        label += QLatin1Char('.') + QString::number(t.msec()).rightJustified(3, QLatin1Char('0')).left(shown);
    }
    return label;
}

QVector<QString> TimeTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int)
{
    // Ticks are taken as evenly spaced, so the first gap stands for all of them; zero or one tick
    // gives no decimals.
    m_decimals = ticks.size() > 1 ? decimalsFor(ticks[1] - ticks[0]) : 0;
    QVector<QString> labels;
    labels.reserve(ticks.size());
    for (double tick : ticks)
        labels << text(tick, m_decimals);
    return labels;
}
