/*
 * Builds the configuration dialog and checks what the user entered before accepting it. The dialog
 * holds an editable baud-rate and port pair, a note on how a long port name will be kept, a LAN
 * address field, voltage and current step sizes, and three optional limits. ScanSerialPorts lists
 * the ports that open now, in natural order, and adds SIM and LAN after them. okClicked checks
 * every entry, and passes any serial name through choosePortName, which may shorten it or refuse
 * it. applyTexts swaps in texts by number, and setUserLimits and userLimits move the limits in and
 * out.
 */
#include "app/TForm_Config.h"

#include "app/ErrorDisplay.h"
#include "link/LanAddress.h"
#include "link/QtSerialPowerPort.h"
#include "core/ReadNumber.h"
#include "panel/NumericEdit.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <tuple>
#include <QPushButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {

NumericEdit* stepBox(const char* name, const char* unit)
{
    // Each step box shows two decimals and its unit, and starts at 0.01 until the caller sets a
    // value.
    auto* box = new NumericEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setDecimals(2);
    box->setUnitText(QString::fromLatin1(unit));
    box->setValue(0.01);
    return box;
}

QLabel* namedLabel(const char* text, const char* name)
{
    auto* l = new QLabel(QString::fromLatin1(text));
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Row i holds labels[i] and boxes[i], so both arrays must hold three entries each.
QGroupBox* stepGroup(const char* title, const char* name, QLabel* labels[3], NumericEdit* boxes[3])
{
    auto* group = new QGroupBox(QString::fromLatin1(title));
    group->setObjectName(QString::fromLatin1(name));
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(labels[i], i, 0);
        grid->addWidget(boxes[i], i, 1);
    }
    return group;
}

} // namespace

TForm_Config::TForm_Config(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Config"));
    setWindowTitle(QStringLiteral("Config"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    GroupBox1 = new QGroupBox(QStringLiteral("Comm"));
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label2 = namedLabel("BaudRate", "Label2");
    TeThemeComboBoxRaudRate = new QComboBox;
    TeThemeComboBoxRaudRate->setObjectName(QStringLiteral("TeThemeComboBoxRaudRate"));
    // Any rate can be typed, but NoInsert keeps typed text out of the list.
    TeThemeComboBoxRaudRate->setEditable(true);
    TeThemeComboBoxRaudRate->setInsertPolicy(QComboBox::NoInsert);
    TeThemeComboBoxRaudRate->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    TeThemeComboBoxRaudRate->setMaxVisibleItems(4);
    // Index 1 selects 9600 at the start.
    TeThemeComboBoxRaudRate->setCurrentIndex(1);
    Label1 = namedLabel("CommPort", "Label1");
    TeThemeComboBoxComm = new QComboBox;
    TeThemeComboBoxComm->setObjectName(QStringLiteral("TeThemeComboBoxComm"));
    TeThemeComboBoxComm->setEditable(true);
    TeThemeComboBoxComm->setEditText(QStringLiteral("Com1"));
    // Wide enough for the longest name the settings keep (11 characters), with room to spare.
    TeThemeComboBoxComm->setMinimumContentsLength(13);
    TeThemeComboBoxComm->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* comm = new QVBoxLayout(GroupBox1);
    comm->addWidget(Label2);
    comm->addWidget(TeThemeComboBoxRaudRate);
    comm->addSpacing(8);
    comm->addWidget(Label1);
    comm->addWidget(TeThemeComboBoxComm);
    portNote = new QLabel;
    portNote->setObjectName(QStringLiteral("portNote"));
    portNote->setWordWrap(true);
    portNote->hide();
    comm->addWidget(portNote);
    Label_Address = namedLabel("Address", "Label_Address");
    Edit_Address = new QLineEdit;
    Edit_Address->setObjectName(QStringLiteral("Edit_Address"));
    Edit_Address->setPlaceholderText(QStringLiteral("192.168.1.20:5025"));
    comm->addWidget(Label_Address);
    comm->addWidget(Edit_Address);
    comm->addStretch();
    // Both react to every edit of the port text, so the note and the address field follow typing,
    // not only picks from the list.
    connect(TeThemeComboBoxComm, &QComboBox::currentTextChanged, this, &TForm_Config::showPortNote);
    connect(TeThemeComboBoxComm, &QComboBox::currentTextChanged, this, &TForm_Config::showAddressField);
    // Runs once so that the address field starts hidden or shown to match the initial port text.
    showAddressField();

    StaticText1 = namedLabel("Key--Arrow", "StaticText1");
    StaticText2 = namedLabel("Key--Page", "StaticText2");
    StaticText3 = namedLabel("Mouse--wheel", "StaticText3");
    StaticText4 = namedLabel("Key--Arrow", "StaticText4");
    StaticText5 = namedLabel("Key--Page", "StaticText5");
    StaticText6 = namedLabel("Mouse--wheel", "StaticText6");
    iAnalogOutputKA1 = stepBox("iAnalogOutputKA1", "V");
    iAnalogOutputKP1 = stepBox("iAnalogOutputKP1", "V");
    iAnalogOutputMW1 = stepBox("iAnalogOutputMW1", "V");
    iAnalogOutputKA2 = stepBox("iAnalogOutputKA2", "A");
    iAnalogOutputKP2 = stepBox("iAnalogOutputKP2", "A");
    iAnalogOutputMW2 = stepBox("iAnalogOutputMW2", "A");
    QLabel* voltLabels[3] = {StaticText1, StaticText2, StaticText3};
    NumericEdit* voltBoxes[3] = {iAnalogOutputKA1, iAnalogOutputKP1, iAnalogOutputMW1};
    QLabel* currLabels[3] = {StaticText4, StaticText5, StaticText6};
    NumericEdit* currBoxes[3] = {iAnalogOutputKA2, iAnalogOutputKP2, iAnalogOutputMW2};
    GroupBox3 = stepGroup("VoltageStep", "GroupBox3", voltLabels, voltBoxes);
    GroupBox2 = stepGroup("CurrentStep", "GroupBox2", currLabels, currBoxes);

    GroupBox_Limits = new QGroupBox(QStringLiteral("Limits"));
    GroupBox_Limits->setObjectName(QStringLiteral("GroupBox_Limits"));
    Label_MaxVoltage = namedLabel("Max. voltage", "Label_MaxVoltage");
    Label_MaxCurrent = namedLabel("Max. current", "Label_MaxCurrent");
    Label_ConfirmStepVolts = namedLabel("Ask above a step of", "Label_ConfirmStepVolts");
    auto* limits = new QGridLayout(GroupBox_Limits);
    int row = 0;
    // Each tuple gives the label, the address of the member pointer to fill, the object name and
    // the unit shown after the box; the loop creates the line edits through those addresses.
    for (auto [label, box, name, unit] : {std::tuple{Label_MaxVoltage, &Edit_MaxVoltage, "Edit_MaxVoltage", "V"},
             std::tuple{Label_MaxCurrent, &Edit_MaxCurrent, "Edit_MaxCurrent", "A"},
             std::tuple{Label_ConfirmStepVolts, &Edit_ConfirmStepVolts, "Edit_ConfirmStepVolts", "V"}}) {
        *box = new QLineEdit;
        (*box)->setObjectName(QString::fromLatin1(name));
        (*box)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        limits->addWidget(label, row, 0);
        limits->addWidget(*box, row, 1);
        limits->addWidget(new QLabel(QString::fromLatin1(unit)), row, 2);
        ++row;
    }

    TeThemeButton2 = new QPushButton(QStringLiteral("Ok"));
    TeThemeButton2->setObjectName(QStringLiteral("TeThemeButton2"));
    TeThemeButton2->setDefault(true);
    TeThemeButton1 = new QPushButton(QStringLiteral("Cancel"));
    TeThemeButton1->setObjectName(QStringLiteral("TeThemeButton1"));
    connect(TeThemeButton2, &QPushButton::clicked, this, &TForm_Config::okClicked);
    reportUnreadableEntries(this);
    connect(TeThemeButton1, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(GroupBox1, 0, 0, 2, 1);
    grid->addWidget(GroupBox3, 0, 1);
    grid->addWidget(GroupBox2, 1, 1);
    grid->addWidget(GroupBox_Limits, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(TeThemeButton2);
    buttons->addWidget(TeThemeButton1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    resize(381, 259);
}

void TForm_Config::okClicked()
{
    bool readable = true;
    // commit comes before && in each step, so every box commits and can flag its own text, even
    // after an earlier box has failed.
    for (NumericEdit* box : findChildren<NumericEdit*>())
        readable = box->commit() && readable;
    if (!readable)
        return; // the box keeps its text for the user to correct
    // A limit is a plain number of volts or amperes, or nothing; the text stays for correcting.
    static const QRegularExpression plainNumber(QStringLiteral("^\\d+([.,]\\d*)?$|^[.,]\\d+$"));
    for (QLineEdit* box : {Edit_MaxVoltage, Edit_MaxCurrent, Edit_ConfirmStepVolts}) {
        const QString t = box->text().trimmed();
        // Both the pattern and tryReadNumber must accept the text; the first box that fails gets
        // the focus and ends the check.
        if (!t.isEmpty() && (!plainNumber.match(t).hasMatch() || !tryReadNumber(t))) {
            showErrorMessage(this, tr("\"%1\" is not a number of volts or amperes. Correct it, or leave the box empty "
                                      "for no limit.").arg(t));
            box->setFocus();
            return;
        }
    }
    // A port name typed but not yet entered counts as chosen.
    const QString typed = TeThemeComboBoxComm->currentText().trimmed();
    if (LanAddress::isLanName(typed)) {
        // The address is only read here; no name is looked up before the link opens it.
        QString problem;
        // A failure keeps the dialog open with focus on the address field and its text unchanged.
        if (!LanAddress::parse(Edit_Address->text(), &problem)) {
            showErrorMessage(this, tr("The address \"%1\" cannot be used: %2").arg(Edit_Address->text(), problem));
            Edit_Address->setFocus();
            return;
        }
        // MatchFixedString is case-insensitive, so an existing "lan" entry is reused rather than a
        // second one added; the combo is left on that entry.
        int i = TeThemeComboBoxComm->findText(QStringLiteral("LAN"), Qt::MatchFixedString);
        if (i < 0) {
            TeThemeComboBoxComm->addItem(QStringLiteral("LAN"));
            i = TeThemeComboBoxComm->count() - 1;
        }
        TeThemeComboBoxComm->setCurrentIndex(i);
    } else if (!typed.isEmpty()) {
        // A name that needs no change is stored as typed; one that is too long is shortened or
        // refused.
        const PortChoice choice = choosePortName(typed);
        if (!choice.refusal.isEmpty()) {
            showErrorMessage(this, choice.refusal);
            return; // the dialog stays open, the name as typed, for the user to correct
        }
        // The combo moves only when its current entry differs from the stored name, and an absent
        // name is added first. A typed name stored as "ttyUSB0" thus becomes a list entry and is
        // selected.
        if (TeThemeComboBoxComm->itemText(TeThemeComboBoxComm->currentIndex()) != choice.stored) {
            int i = TeThemeComboBoxComm->findText(choice.stored, Qt::MatchFixedString);
            if (i < 0) {
                TeThemeComboBoxComm->addItem(choice.stored);
                i = TeThemeComboBoxComm->count() - 1;
            }
            TeThemeComboBoxComm->setCurrentIndex(i);
        }
    }
    accept();
}

// Reads the edit text, not the selected entry, so a name still being typed already counts.
bool TForm_Config::lanChosen() const { return LanAddress::isLanName(TeThemeComboBoxComm->currentText().trimmed()); }

void TForm_Config::setLanAddress(const QString& address) { Edit_Address->setText(address); }

QString TForm_Config::lanAddress() const { return Edit_Address->text(); }

void TForm_Config::showAddressField()
{
    // The baud rate means nothing on the LAN; its value stays for a serial port.
    const bool lan = lanChosen();
    Label_Address->setVisible(lan);
    Edit_Address->setVisible(lan);
    TeThemeComboBoxRaudRate->setEnabled(!lan);
}

void TForm_Config::showPortNote(const QString& typed)
{
    const QString name = typed.trimmed();
    // An empty name gives an empty PortChoice, which hides the note.
    const PortChoice choice = name.isEmpty() ? PortChoice{} : choosePortName(name);
    portNote->setText(choice.note);
    portNote->setVisible(!choice.note.isEmpty());
}

TForm_Config::PortChoice TForm_Config::choosePortName(const QString& typed)
{
    // The limit is counted in bytes of the local 8-bit encoding, not in characters.
    const auto fits = [](const QString& name) { return name.toLocal8Bit().size() <= PortNameLimit; };
    // A name that fits is kept as typed, with no note.
    if (fits(typed))
        return {typed, {}, {}};
    const QString path = QtSerialPowerPort::devicePath(typed);
    const QFileInfo info(path);
    const QString devPrefix = QStringLiteral("/dev/");
    // canonicalFilePath follows every link to its final target. If that lies under /dev and the
    // rest fits, the rest is stored; a link ending at /dev/ttyUSB0 is kept as "ttyUSB0".
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (target.startsWith(devPrefix) && fits(target.mid(devPrefix.size()))) {
            const QString stored = target.mid(devPrefix.size());
            return {stored,
                tr("%1 leads to the device %2; the settings keep port names of up to %3 characters, so the "
                   "port is kept as %4.").arg(typed, target).arg(PortNameLimit).arg(stored),
                {}};
        }
    } else if (path.startsWith(devPrefix) && fits(path.mid(devPrefix.size()))) {
        const QString stored = path.mid(devPrefix.size());
        return {stored, tr("The port is kept as %1, its name under /dev.").arg(stored), {}};
    }
    // Anything else is refused with no stored name. That includes a link whose target is outside
    // /dev or still too long.
    return {{}, {},
        tr("The port name \"%1\" is longer than the %2 characters that the settings can keep, and it is not a "
           "link to a device under /dev. Choose a shorter name.").arg(typed).arg(PortNameLimit)};
}

void TForm_Config::keyPressEvent(QKeyEvent* event)
{
    // Escape is not bound to Cancel here.
    if (event->key() == Qt::Key_Escape) {
        // Returning before QDialog::keyPressEvent keeps Escape from closing the dialog; every
        // other key gets the default handling.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

QStringList TForm_Config::candidatePorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

bool TForm_Config::canOpenExclusively(const QString& portName)
{
    // Opens the port read-write and closes it at once. A port that cannot be opened, for example
    // one in use or without permission, gives false.
    QSerialPort port;
    port.setPortName(QtSerialPowerPort::devicePath(portName));
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.close();
    return true;
}

namespace {

// Compares runs of digits by their value and the rest character by character.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    // For "ttyS10" against "ttyS9", the letters match and then the digit runs "10" and "9" differ
    // in length, so "ttyS9" sorts first.
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Strips leading zeros but always keeps the last digit, so "007" compares as "7" and
            // "000" as "0".
            auto value = [](QStringView digits) {
                qsizetype k = 0;
                while (k < digits.size() - 1 && digits[k] == QLatin1Char('0'))
                    ++k;
                return digits.mid(k);
            };
            const QStringView ta = value(QStringView(a).mid(i, ei - i));
            const QStringView tb = value(QStringView(b).mid(j, ej - j));
            // With zeros stripped, a shorter run is the smaller number, and runs of equal length
            // compare as numbers when compared as text.
            if (ta.size() != tb.size())
                return ta.size() < tb.size();
            if (ta != tb)
                return ta < tb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Once one string runs out, the one with less left over is smaller. "COM1" sorts before
    // "COM1a", and equal strings give false both ways.
    return a.size() - i < b.size() - j;
}

} // namespace

QStringList TForm_Config::naturalOrder(QStringList names)
{
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

void TForm_Config::ScanSerialPorts(const QString& extraCandidate)
{
    TeThemeComboBoxComm->clear();
    TeThemeComboBoxComm->setEditText(QString());
    QStringList names = candidatePorts();
    // The extra name is added unless it is empty, "SIM" in any case, a LAN or TCP name, or already
    // listed.
    if (!extraCandidate.isEmpty() && extraCandidate.compare(QLatin1String("SIM"), Qt::CaseInsensitive) != 0
        && !LanAddress::isLanName(extraCandidate) && !LanAddress::isTcpName(extraCandidate)
        && !names.contains(extraCandidate))
        names << extraCandidate;
    // Only names that open now are offered; SIM and LAN are appended last, without a test.
    QStringList usable;
    for (const QString& name : std::as_const(names))
        if (canOpenExclusively(name))
            usable << name;
    usable = naturalOrder(usable);
    usable << QStringLiteral("SIM") << QStringLiteral("LAN");
    TeThemeComboBoxComm->addItems(usable);
    // Index -1 leaves no entry selected after the scan, so the caller chooses what to show.
    TeThemeComboBoxComm->setCurrentIndex(-1);
    // The whole list shows without scrolling: three ports plus SIM and LAN give five rows, and an
    // empty list still gets one.
    TeThemeComboBoxComm->setMaxVisibleItems(qMax(1, int(usable.size())));
}

void TForm_Config::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    // Each text is looked up by its number together with the current text; the matching step
    // labels of the voltage and current groups share a number.
    setWindowTitle(text(62, windowTitle()));
    GroupBox1->setTitle(text(63, GroupBox1->title()));
    Label1->setText(text(64, Label1->text()));
    Label2->setText(text(65, Label2->text()));
    GroupBox3->setTitle(text(66, GroupBox3->title()));
    GroupBox2->setTitle(text(67, GroupBox2->title()));
    for (QLabel* l : {StaticText1, StaticText4})
        l->setText(text(68, l->text()));
    for (QLabel* l : {StaticText2, StaticText5})
        l->setText(text(69, l->text()));
    for (QLabel* l : {StaticText3, StaticText6})
        l->setText(text(70, l->text()));
    TeThemeButton2->setText(text(71, TeThemeButton2->text()));
    TeThemeButton1->setText(text(72, TeThemeButton1->text()));
    GroupBox_Limits->setTitle(text(146, GroupBox_Limits->title()));
    Label_MaxVoltage->setText(text(147, Label_MaxVoltage->text()));
    Label_MaxCurrent->setText(text(148, Label_MaxCurrent->text()));
    Label_ConfirmStepVolts->setText(text(149, Label_ConfirmStepVolts->text()));
    Label_Address->setText(text(200, Label_Address->text()));
}

void TForm_Config::setUserLimits(const UserLimits& limits)
{
    auto show = [](QLineEdit* box, std::optional<double> value) {
        // Up to 15 significant digits in 'g' form, so 12.5 shows as "12.5", and an unset limit
        // leaves the box empty.
        box->setText(value ? QString::number(*value, 'g', 15) : QString());
    };
    show(Edit_MaxVoltage, limits.maxVoltage);
    show(Edit_MaxCurrent, limits.maxCurrent);
    show(Edit_ConfirmStepVolts, limits.confirmStepVolts);
}

UserLimits TForm_Config::userLimits() const
{
    auto read = [](const QLineEdit* box) -> std::optional<double> {
        const QString t = box->text().trimmed();
        // An empty box means no limit; any other text gives whatever tryReadNumber yields, and
        // okClicked has already checked that text before accepting.
        return t.isEmpty() ? std::nullopt : tryReadNumber(t);
    };
    return {read(Edit_MaxVoltage), read(Edit_MaxCurrent), read(Edit_ConfirmStepVolts)};
}
