#include "app/TForm_FastKey.h"

#include "app/ErrorDisplay.h"
#include "panel/NumericEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <utility>

TForm_FastKey::TForm_FastKey(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_FastKey"));
    setWindowTitle(QStringLiteral("HotKey"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);

    Label_Ch1FastKeyV = new QLabel(QStringLiteral("Voltage"));
    Label_Ch1FastKeyV->setObjectName(QStringLiteral("Label_Ch1FastKeyV"));
    iAnalogOutput_Ch1FastKeyV = new NumericEdit;
    iAnalogOutput_Ch1FastKeyV->setObjectName(QStringLiteral("iAnalogOutput_Ch1FastKeyV"));
    iAnalogOutput_Ch1FastKeyV->setDecimals(3);
    iAnalogOutput_Ch1FastKeyV->setUnitText(QStringLiteral("V"));
    Label_Ch1FastKeyA = new QLabel(QStringLiteral("Current"));
    Label_Ch1FastKeyA->setObjectName(QStringLiteral("Label_Ch1FastKeyA"));
    iAnalogOutput_Ch1FastKeyA = new NumericEdit;
    iAnalogOutput_Ch1FastKeyA->setObjectName(QStringLiteral("iAnalogOutput_Ch1FastKeyA"));
    iAnalogOutput_Ch1FastKeyA->setDecimals(3);
    iAnalogOutput_Ch1FastKeyA->setUnitText(QStringLiteral("A"));
    TeThemeButton1 = new QPushButton(QStringLiteral("OK"));
    TeThemeButton1->setObjectName(QStringLiteral("TeThemeButton1"));
    TeThemeButton1->setDefault(true);
    TeThemeButton2 = new QPushButton(QStringLiteral("Cancel"));
    TeThemeButton2->setObjectName(QStringLiteral("TeThemeButton2"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label_Ch1FastKeyV, 0, 0);
    grid->addWidget(iAnalogOutput_Ch1FastKeyV, 0, 1);
    grid->addWidget(TeThemeButton1, 0, 2);
    grid->addWidget(Label_Ch1FastKeyA, 1, 0);
    grid->addWidget(iAnalogOutput_Ch1FastKeyA, 1, 1);
    grid->addWidget(TeThemeButton2, 1, 2);
    grid->setColumnStretch(1, 1);
    connect(TeThemeButton1, &QPushButton::clicked, this, [this] {
        // A value still being typed counts as entered; one that cannot be read stays for
        // the user to correct.
        const bool volts = iAnalogOutput_Ch1FastKeyV->commit();
        const bool amps = iAnalogOutput_Ch1FastKeyA->commit();
        if (volts && amps)
            accept();
    });
    connect(TeThemeButton2, &QPushButton::clicked, this, &QDialog::reject);
    reportUnreadableEntries(this);
    fitSize();
}

namespace {
// "Voltage(V)", "Spannung [V]", "电压（V）": the heading already names the unit.
bool namesUnit(const QString& heading, const QString& unit)
{
    const QString h = heading.simplified().remove(QLatin1Char(' '));
    for (const auto& [open, close] : {std::pair{u'(', u')'}, std::pair{u'[', u']'}, std::pair{u'\uff08', u'\uff09'}})
        if (h.contains(QString(QChar(open)) + unit + QChar(close), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

void TForm_FastKey::showUnitsUnlessNamed()
{
    // The unit text stays with each field (the preset text is made from it); it is only
    // not shown a second time beside a heading that already carries it.
    for (const auto& [heading, field] : {std::pair{Label_Ch1FastKeyV, iAnalogOutput_Ch1FastKeyV},
                                         std::pair{Label_Ch1FastKeyA, iAnalogOutput_Ch1FastKeyA}})
        field->setShowUnit(!namesUnit(heading->text(), field->unitText()));
}

void TForm_FastKey::fitSize()
{
    // A fixed size, at least the design's 290 x 81, grown to whatever the words need.
    setFixedSize(layout()->sizeHint().expandedTo(QSize(290, 81)));
}

void TForm_FastKey::setLimits(double maxVoltage, double maxCurrent)
{
    iAnalogOutput_Ch1FastKeyV->setMaximum(maxVoltage);
    iAnalogOutput_Ch1FastKeyA->setMaximum(maxCurrent);
}

void TForm_FastKey::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    // The grid headings name voltage and current; OK and Cancel come from the
    // configuration dialog's words, since the keypad's texts read "Enter" and "ESC".
    setWindowTitle(text(17, QStringLiteral("HotKey")));
    Label_Ch1FastKeyV->setText(text(33, QStringLiteral("Voltage")));
    Label_Ch1FastKeyA->setText(text(34, QStringLiteral("Current")));
    showUnitsUnlessNamed();
    TeThemeButton1->setText(text(71, QStringLiteral("OK")));
    TeThemeButton2->setText(text(72, QStringLiteral("Cancel")));
    fitSize();
}
