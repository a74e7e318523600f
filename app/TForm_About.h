#pragma once
#include <QDialog>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

// The About window: the program's name, its version and the project's web address.
// Its texts are fixed English texts, whatever the language file.
class TForm_About : public QDialog {
    Q_OBJECT
public:
    // address: the project's web address; the build's unless another is given.
    explicit TForm_About(QWidget* parent = nullptr, const QUrl& address = webAddress());

    // The project's web address, as the build names it.
    static QUrl webAddress();
    // False for no address and for the reserved example and test names, which no project
    // owns: About then shows no address rows at all.
    static bool isRealAddress(const QUrl& address);

    // Both open the project's web address through the desktop; the window stays open.
    void Label3Click();
    void Label4Click();

    QFrame* Bevel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* TeThemeButton1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QUrl m_address;
};
