// The configuration exchange: the link is down while the user picks port, rate and steps.
#include "app/TForm_Main.h"

#include "panel/NumericEdit.h"
#include "app/TForm_Config.h"
#include "link/LanAddress.h"
#include "settings/LinkAddressFile.h"
#include "settings/UserLimitsFile.h"

#include <QComboBox>

void TForm_Main::tbConfigClick()
{
    if (!m_configDialog)
        return;
    TForm_Config* dialog = m_configDialog;
    m_link->SuspendLink();
    m_link->closePort();
    showLinkState(LinkState::NotConnected, portTitle(), text(106, QStringLiteral("closed while the configuration is open")));
    dialog->ScanSerialPorts(m_state.portName());
    dialog->TeThemeComboBoxRaudRate->setCurrentIndex(m_state.BaudIndex >= 0 && m_state.BaudIndex < 4 ? m_state.BaudIndex : -1);
    const QString portName = m_state.portName();
    int selected = -1;
    for (int i = 0; i < dialog->TeThemeComboBoxComm->count(); ++i)
        if (!portName.isEmpty() && dialog->TeThemeComboBoxComm->itemText(i).compare(portName, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    dialog->TeThemeComboBoxComm->setCurrentIndex(selected);
    // A port that cannot be listed now (unplugged, or held) is still shown as the one in
    // use, in the box's text line; it is not selected, so Ok alone does not store it.
    if (selected < 0)
        dialog->TeThemeComboBoxComm->setEditText(portName);
    dialog->iAnalogOutputKA1->setValue(m_state.VoltArrowStep);
    dialog->iAnalogOutputKP1->setValue(m_state.VoltPageStep);
    dialog->iAnalogOutputMW1->setValue(m_state.VoltWheelStep);
    dialog->iAnalogOutputKA2->setValue(m_state.CurrArrowStep);
    dialog->iAnalogOutputKP2->setValue(m_state.CurrPageStep);
    dialog->iAnalogOutputMW2->setValue(m_state.CurrWheelStep);
    dialog->setUserLimits(m_limits.user);
    dialog->setLanAddress(lanAddress());
    dialog->applyTexts([this](int index, const QString& builtIn) { return text(index, builtIn); });

    if (dialog->exec() == QDialog::Accepted) {
        if (dialog->TeThemeComboBoxComm->currentIndex() < 0)
            return; // nothing selected: nothing stored, the port stays closed
        m_state.BaudIndex = dialog->TeThemeComboBoxRaudRate->currentIndex();
        m_state.setPortName(dialog->TeThemeComboBoxComm->currentText());
        m_link->setPortOverride({}); // the port chosen here replaces the one of the command line
        if (LanAddress::isLanName(m_state.portName()) && dialog->lanAddress() != lanAddress()) {
            m_heldLanAddress.clear();
            if (!writeLinkAddress(iniPath(), dialog->lanAddress())) {
                m_heldLanAddress = dialog->lanAddress();
                reportProblem(tr("The address could not be written to %1; it holds until the program ends.").arg(iniPath()));
            }
        }
        m_state.VoltArrowStep = dialog->iAnalogOutputKA1->value();
        m_state.VoltPageStep = dialog->iAnalogOutputKP1->value();
        m_state.VoltWheelStep = dialog->iAnalogOutputMW1->value();
        m_state.CurrArrowStep = dialog->iAnalogOutputKA2->value();
        m_state.CurrPageStep = dialog->iAnalogOutputKP2->value();
        m_state.CurrWheelStep = dialog->iAnalogOutputMW2->value();
        ApplyKnobSteps();
        if (const UserLimits limits = dialog->userLimits(); !(limits == m_limits.user)) {
            if (!writeUserLimits(iniPath(), limits))
                reportProblem(tr("The limits could not be written to %1; they hold until the program ends.").arg(iniPath()));
            m_limits.user = limits;
            applyLimitRanges();
        }
    }
    updateTitle();
    if (!m_link->linkPortName().isEmpty())
        m_link->OpenLink();
}
