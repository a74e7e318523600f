/*
 * Qt table models over step lists held elsewhere, one for the list program and one for the GO/NG
 * test. Every edit goes through setData, which filters the typed characters, caps voltage and
 * current cells at a maximum read from a callback, hands the text to the subclass's store and
 * signals when an entry was cut down. Column 0 shows only the step number. Each subclass keeps a
 * side list parallel to the steps with texts the step records do not hold, such as the time as
 * typed; it may be shorter than the steps and extraAt and store fill it up to a row when needed.
 */
#include "sequencers/StepTableModel.h"

#include "core/CommandText.h"
#include "core/ReadNumber.h"
#include "core/ReplyNumber.h"
#include "core/StepText.h"

#include <algorithm>
#include <limits>

bool StepTableModel::acceptsCharacter(QChar c, const QString& cellText, bool signedNumber)
{
    // These three control codes are always accepted; cellRuleText drops every code below 32 before
    // asking.
    if (c.unicode() == 3 || c.unicode() == 22 || c.unicode() == 8)
        return true;
    if (signedNumber) {
        const bool hasExponent = cellText.contains(QLatin1Char('e'), Qt::CaseInsensitive);
        // A sign only opens the text or follows the exponent letter: "1e" takes '-', "1-" does
        // not, so "-1e-3" can be typed.
        if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            return cellText.isEmpty() || cellText.endsWith(QLatin1Char('e'), Qt::CaseInsensitive);
        if (c == QLatin1Char('e') || c == QLatin1Char('E'))
            return !hasExponent && std::any_of(cellText.begin(), cellText.end(), [](QChar d) { return d.isDigit(); });
        if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && hasExponent)
            return false;
    }
    if (c == QLatin1Char('.') || c == QLatin1Char(','))
        return !cellText.contains(QLatin1Char('.')) && !cellText.contains(QLatin1Char(','));
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString StepTableModel::cellRuleText(const QString& text, bool signedNumber)
{
    QString kept;
    for (QChar c : text) {
        // Each character is judged against what was kept so far, so "1..2" becomes "1.2".
        if (c.unicode() >= 32 && acceptsCharacter(c, kept, signedNumber)) // control codes are keys, not text
            kept.append(c);
    }
    // The length limit is applied after filtering.
    return kept.left(MaxCellChars);
}

namespace {

// A current limit may be signed or carry an exponent (the GO/NG limits take both); other
// cells are read as the program reads every number.
bool isSignedLimit(const QString& text, bool currentLimit)
{
    // Only current limits with a sign or an exponent are read as limit numbers; every other text
    // goes through tryReadNumber.
    return currentLimit
        && (text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('e'), Qt::CaseInsensitive));
}

std::optional<double> cellNumber(const QString& text, bool currentLimit)
{
    return isSignedLimit(text, currentLimit) ? readLimitNumber(text) : tryReadNumber(text);
}

} // namespace

StepTableModel::StepTableModel(int columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(columns)
{
    // With infinite maxima no readable number is ever lowered.
    const Maximum none = [] { return std::numeric_limits<double>::infinity(); };
    m_voltageMaximum = none;
    m_currentMaximum = none;
}

void StepTableModel::setHeading(int column, const QString& text)
{
    if (column < 0 || column >= m_columns)
        return;
    // Headings grow to the column count as the first heading is set.
    while (m_headings.size() < m_columns)
        m_headings << QString();
    m_headings[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int StepTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

QVariant StepTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (index.column() == 0)
        return QString::number(index.row() + 1);
    return text(index.row(), index.column());
}

bool StepTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() == 0 || index.row() >= rowCount())
        return false;
    // The text is filtered first, so clamping and storing see only accepted characters.
    QString t = cellRuleText(value.toString(), signedColumn(index.column()));
    std::optional<double> above; // the typed value, when it was above the maximum
    if (const Limit limit = limitOf(index.column()); limit != Limit::None) {
        // The typed and kept values are compared to tell the user of a cut: with a maximum of 30,
        // "45" becomes "30" and entryClamped(45, true) follows. An unreadable unsigned entry is
        // replaced by the maximum with no signal, since nothing was typed as a number.
        const auto typed = cellNumber(t, limit == Limit::Current);
        t = clamped(t, limit);
        const auto kept = cellNumber(t, limit == Limit::Current);
        if (typed && kept && *typed > *kept)
            above = typed;
    }
    store(index.row(), index.column(), t);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    // The clamp is reported after the view has been told of the new text.
    if (above)
        emit entryClamped(*above, limitOf(index.column()) == Limit::Voltage);
    return true;
}

Qt::ItemFlags StepTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Step numbers can be neither edited nor selected.
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant StepTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headings.size())
        return m_headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

QString StepTableModel::clamped(const QString& text, Limit limit) const
{
    const double maximum = limit == Limit::Voltage ? m_voltageMaximum() : m_currentMaximum();
    const auto value = cellNumber(text, limit == Limit::Current);
    if (isSignedLimit(text, limit == Limit::Current) && !value)
        return text; // not a number (yet): Run names it
    if (!value || *value > maximum)
        return FloatToText(maximum);
    // A value within the maximum keeps its typed text, not a reformatted one.
    return text;
}

// An unreadable time leaves the stored number unchanged while the typed text is still shown.
void StepTableModel::storeTime(double& time, const QString& text) { time = tryReadNumber(text).value_or(time); }

void StepTableModel::fillFirstTimeCell()
{
    if (rowCount() > 0 && text(0, timeColumn()).isEmpty())
        setData(index(0, timeColumn()), QStringLiteral("1"));
}

void StepTableModel::numberSteps()
{
    // An insert or removal renumbers every row after it, so the whole number column is refreshed.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole});
}

// The list program's table.

ProgramStepTable::ProgramStepTable(std::vector<ProgramStep>& steps, QObject* parent)
    : StepTableModel(4, parent)
    , m_steps(steps)
{
    // Builds the side list of time texts from the step records.
    reload();
}

int ProgramStepTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_steps.size()); }

StepTableModel::Limit ProgramStepTable::limitOf(int column) const
{
    return column == 1 ? Limit::Voltage : column == 2 ? Limit::Current : Limit::None;
}

QString ProgramStepTable::text(int row, int column) const
{
    const ProgramStep& step = m_steps[std::size_t(row)];
    switch (column) {
    case 1:
        return stepFieldText(step.VoltageText);
    case 2:
        return stepFieldText(step.CurrentText);
    case 3:
        // The time as last typed when the side list reaches the row, else the stored number as
        // text.
        return row < m_timeTexts.size() ? m_timeTexts[row] : FloatToText(step.Time);
    }
    return {};
}

void ProgramStepTable::store(int row, int column, const QString& text)
{
    ProgramStep& step = m_steps[std::size_t(row)];
    if (column == 1)
        setStepFieldText(step.VoltageText, text);
    else if (column == 2)
        setStepFieldText(step.CurrentText, text);
    else if (column == 3) {
        // Fills the side list with the records' times up to this row so the typed text lands at
        // its own index.
        while (m_timeTexts.size() <= row)
            m_timeTexts << FloatToText(m_steps[std::size_t(m_timeTexts.size())].Time);
        m_timeTexts[row] = text;
        storeTime(step.Time, text);
    }
}

int ProgramStepTable::appendStep() { return insertStep(rowCount() + 1); }

int ProgramStepTable::insertStep(int row)
{
    // row is a position from 1, clamped to the table: insertStep(0) inserts first, appendStep
    // inserts last. Returns the new step's number from 1.
    const int at = qBound(0, row - 1, rowCount());
    beginInsertRows({}, at, at);
    m_steps.insert(m_steps.begin() + at, ProgramStep{});
    m_timeTexts.insert(qMin(at, int(m_timeTexts.size())), FloatToText(ProgramStep{}.Time));
    endInsertRows();
    numberSteps();
    return at + 1;
}

bool ProgramStepTable::removeStep(int row)
{
    // The last remaining step is never removed, so the table keeps at least one row.
    if (row < 1 || row > rowCount() || rowCount() <= 1)
        return false;
    beginRemoveRows({}, row - 1, row - 1);
    m_steps.erase(m_steps.begin() + (row - 1));
    if (row - 1 < m_timeTexts.size())
        m_timeTexts.removeAt(row - 1);
    endRemoveRows();
    numberSteps();
    return true;
}

void ProgramStepTable::reload()
{
    beginResetModel();
    m_timeTexts.clear();
    for (const ProgramStep& step : m_steps)
        m_timeTexts << FloatToText(step.Time);
    endResetModel();
}

// The GO/NG test's table.

GoNgStepTable::GoNgStepTable(std::vector<GoNgStep>& steps, QObject* parent)
    : StepTableModel(7, parent)
    , m_steps(steps)
{
    reload();
}

int GoNgStepTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_steps.size()); }

StepTableModel::Limit GoNgStepTable::limitOf(int column) const
{
    // Column 1 is capped by the voltage maximum, the two limit columns by the current maximum.
    return column == 1 ? Limit::Voltage : column == 3 || column == 4 ? Limit::Current : Limit::None;
}

QString GoNgStepTable::text(int row, int column) const
{
    const GoNgStep& step = m_steps[std::size_t(row)];
    // Measured value, verdict and typed time exist only for rows the side list reaches; other rows
    // show them empty or from the record.
    const bool known = row < m_extra.size();
    switch (column) {
    case 1:
        return stepFieldText(step.SettingText);
    case 2:
        return known ? m_extra[row].measured : QString();
    case 3:
        return stepFieldText(step.MaxText);
    case 4:
        return stepFieldText(step.MinText);
    case 5:
        return known ? m_extra[row].time : FloatToText(step.Time);
    case 6:
        return known ? m_extra[row].verdict : QString();
    }
    return {};
}

GoNgStepTable::Extra& GoNgStepTable::extraAt(int row)
{
    while (m_extra.size() <= row)
        m_extra << Extra{FloatToText(m_steps[std::size_t(m_extra.size())].Time), {}, {}};
    return m_extra[row];
}

void GoNgStepTable::store(int row, int column, const QString& text)
{
    GoNgStep& step = m_steps[std::size_t(row)];
    Extra& extra = extraAt(row);
    switch (column) {
    case 1:
        setStepFieldText(step.SettingText, text);
        break;
    case 2:
        extra.measured = text; // shown, never stored in the record
        break;
    case 3:
        setStepFieldText(step.MaxText, text);
        break;
    case 4:
        setStepFieldText(step.MinText, text);
        break;
    case 5:
        extra.time = text;
        storeTime(step.Time, text);
        break;
    case 6:
        extra.verdict = text;
        break;
    }
}

void GoNgStepTable::setResult(int row, const QString& measured, const QString& verdict)
{
    if (row < 1 || row > rowCount())
        return;
    // row counts from 1 here, unlike store.
    Extra& extra = extraAt(row - 1);
    extra.measured = measured;
    extra.verdict = verdict;
    // Columns 2 to 6 are refreshed together, which covers the measured and verdict cells.
    emit dataChanged(index(row - 1, 2), index(row - 1, 6), {Qt::DisplayRole, Qt::EditRole});
}

int GoNgStepTable::appendStep() { return insertStep(rowCount() + 1); }

int GoNgStepTable::insertStep(int row)
{
    const int at = qBound(0, row - 1, rowCount());
    beginInsertRows({}, at, at);
    m_steps.insert(m_steps.begin() + at, GoNgStep{});
    m_extra.insert(qMin(at, int(m_extra.size())), Extra{FloatToText(GoNgStep{}.Time), {}, {}});
    endInsertRows();
    numberSteps();
    return at + 1;
}

bool GoNgStepTable::removeStep(int row)
{
    if (row < 1 || row > rowCount() || rowCount() <= 1)
        return false;
    beginRemoveRows({}, row - 1, row - 1);
    m_steps.erase(m_steps.begin() + (row - 1));
    if (row - 1 < m_extra.size())
        m_extra.removeAt(row - 1);
    endRemoveRows();
    numberSteps();
    return true;
}

void GoNgStepTable::reload()
{
    beginResetModel();
    // Reloading drops every shown measured value and verdict.
    m_extra.clear();
    for (const GoNgStep& step : m_steps)
        m_extra << Extra{FloatToText(step.Time), {}, {}};
    endResetModel();
}
