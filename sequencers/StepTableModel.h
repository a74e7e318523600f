#pragma once
#include "core/GoNgStep.h"
#include "core/ProgramStep.h"
#include "sequencers/StepSequencer.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

// A step table: the step records of the state record as the grid shows them, one row per
// step (model row i is step i, shown as grid row i + 1), column 0 the step number. Every
// edit goes through setData, which applies the cell rules, so what is shown and what is
// stored never disagree:
// - a cell takes digits and at most one decimal separator ("." or ","), at most nine
//   characters; other characters are dropped, as the key filter drops them when typed;
// - a number cell above its knob's maximum (or too long to read) becomes that maximum;
// - a time cell keeps its text as typed and the record's Time the number read from it.
class StepTableModel : public QAbstractTableModel, public StepTable {
    Q_OBJECT
public:
    static constexpr int MaxCellChars = 9;
    using Maximum = std::function<double()>;

    // The key filter: true when a typed character may go into a cell holding cellText.
    // signedNumber: the cell takes a sign and an exponent as well (the GO/NG limits).
    static bool acceptsCharacter(QChar c, const QString& cellText, bool signedNumber = false);
    // A text as the cell rules let it into a cell: filtered, then cut to nine characters.
    static QString cellRuleText(const QString& text, bool signedNumber = false);
    // Whether a column's cells take a sign and an exponent.
    virtual bool signedColumn(int column) const
    {
        Q_UNUSED(column)
        return false;
    }

    // The knobs' maxima, read when an edit is stored.
    void setVoltageMaximum(Maximum maximum) { m_voltageMaximum = std::move(maximum); }
    void setCurrentMaximum(Maximum maximum) { m_currentMaximum = std::move(maximum); }
    void setHeading(int column, const QString& text);
    virtual int timeColumn() const = 0;

    // Appends a default step; returns its grid row.
    virtual int appendStep() = 0;
    // Inserts a default step at a grid row (the step there moves down); returns the grid row.
    virtual int insertStep(int row) = 0;
    // Removes the step of a grid row; the last step stays (a table without steps cannot run).
    virtual bool removeStep(int row) = 0;
    // Takes the records afresh (after they were loaded or replaced).
    virtual void reload() = 0;
    // Row 1's empty time cell becomes "1" (done whenever the time column becomes current).
    void fillFirstTimeCell();
    // The step numbers are the rows' own; this tells the views to show them again.
    void numberSteps();

    // StepTable
    int stepCount() const override { return rowCount(); }
    QString cellText(int column, int row) const override { return data(index(row - 1, column)).toString(); }

    // QAbstractTableModel
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // An edit above its knob's maximum was stored as the maximum (voltage or current cell).
    void entryClamped(double typed, bool voltage);

protected:
    StepTableModel(int columns, QObject* parent);

    enum class Limit { None, Voltage, Current };
    virtual Limit limitOf(int column) const = 0;
    // The text of a cell (model row), and storing a text that passed the rules.
    virtual QString text(int row, int column) const = 0;
    virtual void store(int row, int column, const QString& text) = 0;
    // The text a number cell keeps: above the maximum (or unreadable) it is the maximum.
    QString clamped(const QString& text, Limit limit) const;
    // Time := the number read from the text; a text too long to read leaves it as it was.
    static void storeTime(double& time, const QString& text);

private:
    int m_columns;
    QStringList m_headings;
    Maximum m_voltageMaximum;
    Maximum m_currentMaximum;
};

// The list program's table over ProgramSteps: 1 voltage, 2 current, 3 time.
class ProgramStepTable : public StepTableModel {
    Q_OBJECT
public:
    explicit ProgramStepTable(std::vector<ProgramStep>& steps, QObject* parent = nullptr);

    int timeColumn() const override { return 3; }
    int appendStep() override;
    int insertStep(int row) override;
    bool removeStep(int row) override;
    void reload() override;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    Limit limitOf(int column) const override;
    QString text(int row, int column) const override;
    void store(int row, int column, const QString& text) override;

private:
    std::vector<ProgramStep>& m_steps;
    QStringList m_timeTexts; // the time cells as typed
};

// The GO/NG test's table over GoNgSteps: 1 setting, 2 measured, 3 upper and 4 lower current
// limit, 5 time, 6 verdict. Measured and verdict belong to the table, not to the records.
class GoNgStepTable : public StepTableModel {
    Q_OBJECT
public:
    explicit GoNgStepTable(std::vector<GoNgStep>& steps, QObject* parent = nullptr);

    int timeColumn() const override { return 5; }
    int appendStep() override;
    int insertStep(int row) override;
    bool removeStep(int row) override;
    void reload() override;
    int rowCount(const QModelIndex& parent = {}) const override;

    // The grading of a grid row: the measured current and "Pass" or "NoPass", shown as given.
    void setResult(int row, const QString& measured, const QString& verdict);
    // The limits take a sign and an exponent.
    bool signedColumn(int column) const override { return column == 3 || column == 4; }

protected:
    Limit limitOf(int column) const override;
    QString text(int row, int column) const override;
    void store(int row, int column, const QString& text) override;

private:
    struct Extra {
        QString time, measured, verdict;
    };
    Extra& extraAt(int row);

    std::vector<GoNgStep>& m_steps;
    QList<Extra> m_extra;
};
