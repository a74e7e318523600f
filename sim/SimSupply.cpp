/*
 * Implements the simulated supply. handleLine() first advances the output model to the given
 * instant. It then splits the line on ';' and passes each command to executeUnit(). executeUnit()
 * reduces the header to a canonical short form with canonicalHeader() and either answers a query
 * or changes state, collecting errors in a list that lives for that line only. advanceTo() moves
 * m_vLoad toward target() at the slew rate. Measurement queries read m_vLoad and, when noise is
 * on, add draws from a seeded generator.
 */
#include "sim/SimSupply.h"

#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cmath>

const QByteArray SimSupply::NoError = QByteArrayLiteral("0,No error");
const QByteArray SimSupply::ErrorTooLarge = QByteArrayLiteral("-222,Data out of range; parameter TOO large");
const QByteArray SimSupply::ErrorTooSmall = QByteArrayLiteral("-222,Data out of range; parameter TOO small");
const QByteArray SimSupply::ErrorUndefinedHeader = QByteArrayLiteral("-113,Undefined header; Invalid COMMAND");
const QByteArray SimSupply::ErrorInvalidParameter = QByteArrayLiteral("-224,Invalid parameter value");
const QByteArray SimSupply::ErrorMissingParameter = QByteArrayLiteral("-109,Missing parameter; Invalid PARAMETER");
const QByteArray SimSupply::ErrorParameterNotAllowed =
    QByteArrayLiteral("-108,Parameter not allowed; Invalid PARAMETER");

namespace {

// Smallest load in ohms; it keeps the divisions by m_load finite.
constexpr double MinLoad = 0.001;
constexpr double TwoPi = 6.283185307179586;

// Header words may come in their short or long form, in any letter case.
QByteArray shortForm(const QByteArray& word)
{
    static const struct {
        const char* shortWord;
        const char* longWord;
    } forms[] = {
        {"VOLT", "VOLTAGE"}, {"CURR", "CURRENT"}, {"OUTP", "OUTPUT"}, {"MEAS", "MEASURE"},
        {"SYST", "SYSTEM"},  {"SENS", "SENSE"},   {"ERR", "ERROR"},   {"SOUR", "SOURCE"},
        {"STAT", "STATE"},   {"LEV", "LEVEL"},    {"IMM", "IMMEDIATE"},
    };
    // Compared against the already upper-cased word; short forms and unknown words pass through
    // unchanged.
    for (const auto& f : forms)
        if (word == f.longWord)
            return f.shortWord;
    return word;
}

// "Sour:Volt:Lev:Imm" -> "VOLT"; unknown words stay, so the lookup below rejects them.
QByteArray canonicalHeader(const QByteArray& header)
{
    // Trace: "sour:volt:lev:imm" becomes SOUR VOLT LEV IMM, loses SOUR, then LEV and IMM, giving
    // "VOLT"; "MEASURE:VOLTAGE" gives "MEAS:VOLT".
    QList<QByteArray> words = header.toUpper().split(':');
    for (QByteArray& w : words)
        w = shortForm(w);
    // SOUR is dropped only as a prefix, so a bare "SOUR" stays and is rejected as undefined.
    if (words.size() > 1 && words.first() == "SOUR")
        words.removeFirst();
    if (!words.isEmpty() && (words.first() == "VOLT" || words.first() == "CURR")) {
        // IMM is dropped only after LEV, so "VOLT:IMM" stays and is rejected.
        if (words.size() > 1 && words.at(1) == "LEV") {
            words.removeAt(1);
            if (words.size() > 1 && words.at(1) == "IMM")
                words.removeAt(1);
        }
    }
    // Makes "OUTP:STAT" the same command as "OUTP".
    if (words.size() == 2 && words.first() == "OUTP" && words.at(1) == "STAT")
        words.removeLast();
    return words.join(':');
}

QByteArray plain(double value, int decimals)
{
    // Replies are plain decimals: never a sign (not even "-0.000") and never an exponent.
    if (!std::isfinite(value) || value < 0)
        value = 0;
    // For example, -0.0004 at 3 decimals is clamped to 0 and prints "0.000".
    return QByteArray::number(value, 'f', decimals);
}

bool parseBool(const QByteArray& param, bool& out)
{
    const QByteArray p = param.toUpper();
    // Case-insensitive; any other word returns false and leaves out unchanged.
    if (p == "ON" || p == "1") {
        out = true;
        return true;
    }
    if (p == "OFF" || p == "0") {
        out = false;
        return true;
    }
    return false;
}

} // namespace

SimSupply::SimSupply() = default;

void SimSupply::reset()
{
    // Only setpoints and switches: limits, load, identity, noise and the model's present voltage
    // stay as they are.
    m_vSet = 5.0;
    m_iSet = 1.0;
    m_output = false;
    m_sense = false;
}

bool SimSupply::isSettingLine(const QByteArray& line)
{
    // Only the first command counts: "*IDN?;VOLT 5" is not a setting line, and an empty first
    // command gives false.
    const QByteArray first = line.split(';').first();
    return !first.trimmed().isEmpty() && !first.contains('?');
}

double SimSupply::loadFactor() const
{
    // Without sensing the supply regulates at its terminals and the leads take their share.
    return m_sense ? 1.0 : m_load / (m_load + m_lead);
}

double SimSupply::target() const
{
    if (!m_output)
        return 0.0;
    // With 5 V, 0.3 A and 10 Ω: min(4.990, 3.0) = 3.0 V, so the current setpoint sets the output.
    return std::min(m_vSet * loadFactor(), m_iSet * m_load);
}

bool SimSupply::currentLimited() const
{
    // Uses the same two terms as target(); a tie counts as voltage-controlled.
    return m_output && m_iSet * m_load < m_vSet * loadFactor();
}

void SimSupply::advanceTo(double nowSeconds)
{
    if (!std::isfinite(nowSeconds))
        return;
    // The first instant only sets the clock, so the output does not move before it.
    if (!m_timeSet) {
        m_time = nowSeconds;
        m_timeSet = true;
    }
    // An equal or earlier instant changes nothing, so model time never runs backward.
    if (nowSeconds <= m_time)
        return;
    // The target is taken once for the whole interval, using the settings in force before this
    // call.
    const double goal = target();
    if (m_slew <= 0) {
        m_vLoad = goal;
    } else {
        // At 20 V/s, steps of 0.1 s move 0 V toward 5 V as 2, 4, then exactly 5, without
        // overshoot.
        const double step = m_slew * (nowSeconds - m_time);
        if (std::fabs(goal - m_vLoad) <= step)
            m_vLoad = goal;
        else
            m_vLoad += goal > m_vLoad ? step : -step;
    }
    m_time = nowSeconds;
}

double SimSupply::presentVoltage(double nowSeconds)
{
    advanceTo(nowSeconds);
    return m_vLoad;
}

double SimSupply::presentCurrent(double nowSeconds)
{
    advanceTo(nowSeconds);
    // m_load is never below MinLoad, so the division stays finite.
    return m_vLoad / m_load;
}

void SimSupply::setVoltageSetpoint(double volts)
{
    // Non-finite values are ignored and negative ones become 0; unlike line commands, no limit
    // check.
    if (std::isfinite(volts))
        m_vSet = std::max(0.0, volts);
}

void SimSupply::setCurrentSetpoint(double amps)
{
    if (std::isfinite(amps))
        m_iSet = std::max(0.0, amps);
}

void SimSupply::setOutput(bool on)
{
    m_output = on;
}

void SimSupply::setSense(bool on)
{
    m_sense = on;
}

void SimSupply::setMaxVoltage(double volts)
{
    if (std::isfinite(volts) && volts >= 0)
        m_vMax = volts;
}

void SimSupply::setMaxCurrent(double amps)
{
    if (std::isfinite(amps) && amps >= 0)
        m_iMax = amps;
}

void SimSupply::setLoad(double ohms)
{
    // Values below MinLoad, and non-finite ones, become MinLoad.
    m_load = std::isfinite(ohms) ? std::max(MinLoad, ohms) : MinLoad;
}

void SimSupply::setLeadResistance(double ohms)
{
    m_lead = std::isfinite(ohms) ? std::max(0.0, ohms) : 0.0;
}

void SimSupply::setDvm(double volts)
{
    if (std::isfinite(volts))
        m_dvm = std::max(0.0, volts);
}

void SimSupply::setSlewRate(double voltsPerSecond)
{
    // Non-finite becomes 0; advanceTo() treats 0 or less as an immediate jump.
    m_slew = std::isfinite(voltsPerSecond) ? voltsPerSecond : 0.0;
}

bool SimSupply::noiseByDefault()
{
    const QByteArray v = qgetenv("KELVANE_SIM_NOISE").trimmed().toLower();
    // Trimmed and case-insensitive; "no" and "false" also switch noise off, and an unset variable
    // leaves it on.
    return !(v == "0" || v == "off" || v == "no" || v == "false");
}

void SimSupply::setNoise(bool on, quint32 seed)
{
    m_noise = on;
    // The same seed repeats the same readings and drift phase, so runs are reproducible.
    m_random.seed(seed);
    m_driftPhase = m_random.generateDouble() * TwoPi;
}

double SimSupply::noisy(double value, double count)
{
    if (!m_noise)
        return value;
    // The sum of two uniform draws: most readings near the value, a few counts at most.
    const double n = (m_random.generateDouble() + m_random.generateDouble() - 1.0) * NoiseCounts * count;
    // Clamped so an output at 0 V never reads negative.
    return std::max(0.0, value + n);
}

double SimSupply::dvmReading() const
{
    if (!m_noise)
        return m_dvm;
    // Two slow waves of unrelated periods: smooth, and not visibly periodic on the plot.
    const double t = m_time;
    // Amplitudes 0.6 and 0.4 add to 1, so the reading stays within DvmDrift of m_dvm.
    const double drift = 0.6 * std::sin(TwoPi * t / 97.0 + m_driftPhase)
        + 0.4 * std::sin(TwoPi * t / 23.0 + 2.0 * m_driftPhase);
    return std::max(0.0, m_dvm + DvmDrift * drift);
}

bool SimSupply::parseSetpoint(const QByteArray& param, Value which, double& out, QList<QByteArray>& errors) const
{
    const double max = which == Value::Voltage ? m_vMax : m_iMax;
    const QByteArray p = param.toUpper();
    if (p == "MAX" || p == "MAXIMUM") {
        out = max;
        return true;
    }
    if (p == "MIN" || p == "MINIMUM") {
        out = 0.0;
        return true;
    }
    if (p == "DEF" || p == "DEFAULT") {
        // Capped by the limit: with a 0.5 A maximum, DEF gives 0.5 A.
        out = std::min(max, which == Value::Voltage ? 5.0 : 1.0);
        return true;
    }
    // A decimal in any of the usual forms (1, 1.5, .5, 5E-5), optionally with its unit.
    static const QRegularExpression number(
        QStringLiteral("^([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:E[+-]?\\d+)?)\\s*(V|MV|A|MA)?$"));
    // Runs on the upper-cased text, so "5e-3" and "500mv" match; spaces may separate number and
    // unit.
    const QRegularExpressionMatch m = number.match(QString::fromLatin1(p));
    const QString unit = m.hasMatch() ? m.captured(2) : QString();
    // The unit must fit the quantity: "2MA" for VOLT is an invalid parameter, while "MV" ends in V
    // and fits.
    const bool unitFits = unit.isEmpty() || (which == Value::Voltage ? unit.endsWith(QLatin1Char('V'))
                                                                     : unit.endsWith(QLatin1Char('A')));
    if (!m.hasMatch() || !unitFits) {
        errors << ErrorInvalidParameter;
        return false;
    }
    bool ok = false;
    // "500MV" gives 500/1000 = 0.5 V; a value that overflows fails the check below as too large.
    double value = m.captured(1).toDouble(&ok);
    if (unit.startsWith(QLatin1Char('M')))
        value /= 1000.0;
    // Checked after unit scaling; a value equal to the maximum is accepted, and a refused value
    // leaves the setpoint unchanged.
    if (!ok || !std::isfinite(value) || value > max) {
        errors << ErrorTooLarge;
        return false;
    }
    if (value < 0) {
        errors << ErrorTooSmall;
        return false;
    }
    out = value;
    return true;
}

// Runs one command of a line. Returns the query's answer; nothing for a setting or a failure.
std::optional<QByteArray> SimSupply::executeUnit(const QByteArray& rawUnit, QList<QByteArray>& errors,
                                                 bool& errorQuery)
{
    QByteArray unit = rawUnit.trimmed();
    // A leading colon is optional, so ":SYST:ERR?" equals "SYST:ERR?".
    if (unit.startsWith(':'))
        unit.remove(0, 1);
    qsizetype gap = 0;
    // The header ends at the first whitespace: "VOLT 5.0 V" gives header "VOLT" and parameter "5.0
    // V".
    while (gap < unit.size() && !std::isspace(static_cast<unsigned char>(unit.at(gap))))
        ++gap;
    QByteArray header = unit.left(gap);
    const QByteArray param = unit.mid(gap).trimmed();
    // The '?' is removed before canonicalHeader(), so "MEASURE:VOLTAGE?" also becomes "MEAS:VOLT".
    const bool query = header.endsWith('?');
    if (query)
        header.chop(1);
    const QByteArray h = canonicalHeader(header);

    const auto noParam = [&]() {
        if (param.isEmpty())
            return true;
        errors << ErrorParameterNotAllowed;
        return false;
    };
    const auto needParam = [&]() {
        if (!param.isEmpty())
            return true;
        errors << ErrorMissingParameter;
        return false;
    };

    if (query) {
        // Set before the parameter check, so the line counts as asking for its errors even if this
        // query itself is refused.
        if (h == "SYST:ERR")
            errorQuery = true;
        if (!noParam())
            return std::nullopt;
        if (h == "*IDN")
            return "KELVANE," + m_modelCode + ',' + m_serial + ',' + m_firmware;
        if (h == "VOLT")
            return plain(m_vSet, 3);
        if (h == "CURR")
            return plain(m_iSet, 3);
        if (h == "OUTP")
            return m_output ? "1" : "0";
        if (h == "SYST:SENS")
            return m_sense ? "1" : "0";
        if (h == "MEAS:VOLT")
            return plain(noisy(m_vLoad, 1e-4), 4);
        if (h == "MEAS:CURR")
            return plain(noisy(m_vLoad / m_load, 1e-5), 5);
        if (h == "MEAS:DVM")
            return plain(noisy(dvmReading(), 1e-4), 4);
        // Hands out errors from earlier commands of the same line, oldest first, one per query:
        // "VOLT 99;SYST:ERR?" answers ErrorTooLarge at a 32 V maximum.
        if (h == "SYST:ERR") {
            if (errors.isEmpty())
                return NoError;
            return errors.takeFirst();
        }
        errors << ErrorUndefinedHeader;
        return std::nullopt;
    }

    if (h == "VOLT" || h == "CURR") {
        const Value which = h == "VOLT" ? Value::Voltage : Value::Current;
        double value = 0;
        // needParam() short-circuits, so a missing value reports only ErrorMissingParameter.
        if (needParam() && parseSetpoint(param, which, value, errors)) {
            if (which == Value::Voltage)
                m_vSet = value;
            else
                m_iSet = value;
        }
    } else if (h == "OUTP" || h == "SYST:SENS") {
        bool on = false;
        if (needParam()) {
            if (!parseBool(param, on))
                errors << ErrorInvalidParameter;
            else if (h == "OUTP")
                m_output = on;
            else
                m_sense = on;
        }
    } else if (h == "*RST") {
        // A parameter after *RST refuses the command and nothing is reset.
        if (noParam())
            reset();
    } else if (h == "*CLS") {
        // Only the parameter is checked; errors never outlive their line, so there is nothing to
        // clear.
        noParam();
    } else {
        errors << ErrorUndefinedHeader;
    }
    return std::nullopt;
}

QByteArray SimSupply::handleLine(const QByteArray& line, double nowSeconds)
{
    // Settings take effect from this instant: bring the output up to it first.
    advanceTo(nowSeconds);
    // Trimming removes a trailing carriage return; an empty line gets no reply, but the model has
    // still advanced.
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return {};

    QList<QByteArray> errors;
    QList<QByteArray> answers;
    bool askedForErrors = false;
    // Empty commands, as from ";;" or a trailing ";", are skipped without error.
    for (const QByteArray& unit : text.split(';')) {
        if (unit.trimmed().isEmpty())
            continue;
        if (const auto answer = executeUnit(unit, errors, askedForErrors))
            answers << *answer;
    }
    // A line that went wrong without asking for its errors still answers, with the first one.
    if (!errors.isEmpty() && !askedForErrors)
        return errors.first() + '\n';
    if (answers.isEmpty())
        return {};
    // Several answers share one line: "VOLT?;CURR?" replies "5.000;1.000\n".
    return answers.join(';') + '\n';
}
