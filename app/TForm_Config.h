#pragma once
#include "core/SetpointLimits.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class NumericEdit;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The configuration dialog: serial port, baud rate and the knobs' step sizes.
class TForm_Config : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Config(QWidget* parent = nullptr);

    // Refills the port list with the ports that can be opened exclusively now, in
    // natural order, then "SIM", then "LAN". extraCandidate (the program's own port when it is a
    // path such as a pseudo-terminal, which the system's port list leaves out) is tried too.
    void ScanSerialPorts(const QString& extraCandidate = QString());
    void applyTexts(const std::function<QString(int, const QString&)>& text);

    // Ports the system knows of, before the exclusive-open test (names as stored, e.g. "ttyUSB0").
    static QStringList candidatePorts();
    static bool canOpenExclusively(const QString& portName);
    // Natural ascending order: ttyS2 before ttyS10.
    static QStringList naturalOrder(QStringList names);

    // The settings keep a port name in 11 bytes. A longer name that is a symbolic link to
    // a device (/dev/serial/by-id/...) is kept by the device's name under /dev, a longer
    // path under /dev by its name there; any other long name is refused.
    static constexpr int PortNameLimit = 11;
    struct PortChoice {
        QString stored;  // the name to keep; empty when refused
        QString note;    // what the dialog says about a name kept in another form
        QString refusal; // why the name cannot be kept
    };
    static PortChoice choosePortName(const QString& typed);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QComboBox* TeThemeComboBoxRaudRate;
    QComboBox* TeThemeComboBoxComm;
    QGroupBox* GroupBox3;
    QGroupBox* GroupBox2;
    QLabel* StaticText1;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QLabel* StaticText4;
    QLabel* StaticText5;
    QLabel* StaticText6;
    NumericEdit* iAnalogOutputKA1;
    NumericEdit* iAnalogOutputKP1;
    NumericEdit* iAnalogOutputMW1;
    NumericEdit* iAnalogOutputKA2;
    NumericEdit* iAnalogOutputKP2;
    NumericEdit* iAnalogOutputMW2;
    QPushButton* TeThemeButton2;
    QPushButton* TeThemeButton1;
    QLabel* portNote; // how a long port name will be kept
    // With LAN: the supply's address, [Link] Address of Kelvane.ini as written.
    QLabel* Label_Address;
    QLineEdit* Edit_Address;
    void setLanAddress(const QString& address);
    QString lanAddress() const;
    // Whether the port box names the supply on the LAN.
    bool lanChosen() const;
    // The user's limits of Kelvane.ini: the number alone, empty when not set.
    QGroupBox* GroupBox_Limits;
    QLabel* Label_MaxVoltage;
    QLabel* Label_MaxCurrent;
    QLabel* Label_ConfirmStepVolts;
    QLineEdit* Edit_MaxVoltage;
    QLineEdit* Edit_MaxCurrent;
    QLineEdit* Edit_ConfirmStepVolts;
    void setUserLimits(const UserLimits& limits);
    // What the boxes hold (checked readable by Ok).
    UserLimits userLimits() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPortNote(const QString& typed);
    void showAddressField();
    void okClicked();
};
