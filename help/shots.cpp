// kelvane-helpshots <folder>: pictures of the program's own windows for the help pages.
// Run it on a display (scripts/help-shots.sh starts one under Xvfb); it works in a
// throw-away program folder on the simulated supply.
#include "app/TForm_About.h"
#include "app/TForm_Config.h"
#include "app/TForm_FastKey.h"
#include "app/TForm_Main.h"
#include "panel/Knob.h"
#include "panel/ToggleSwitch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace {
QString g_out;

void save(QWidget* window, const char* name)
{
    const QString path = QDir(g_out).filePath(QLatin1String(name));
    if (!window->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Pictures the modal window that the action opens, then closes it.
void saveModal(const char* name, const std::function<void()>& open)
{
    // The window may take a while to come (the port scan): look until it is there.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [name, poll] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            QTimer::singleShot(500, modal, [modal, name] {
                save(modal, name);
                modal->close();
            });
        }
    });
    poll->start(200);
    open();
}
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: kelvane-helpshots <folder>\n");
        return 2;
    }
    g_out = app.arguments()[1];
    QTemporaryDir folder;
    for (const char* name : {"PowerType.dat", "CountryName.Txt", "English (United States)"})
        QFile::copy(QStringLiteral(KELVANE_PROGRAM_DIR "/") + QLatin1String(name), folder.filePath(QLatin1String(name)));
    QProcess::execute(QStringLiteral(KELVANE_BUILD_DIR "/data/kelvane-mkconfig"),
        {folder.filePath(QStringLiteral("Config.dat")), QStringLiteral("SIM")});

    TForm_Main form(folder.path());
    TForm_FastKey fastKey(&form);
    TForm_Config config(&form);
    TForm_About about(&form);
    form.setFastKeyDialog(&fastKey);
    form.setConfigDialog(&config);
    form.setAboutDialog(&about);
    form.resize(1024, 640);
    form.show();
    QTest::qWait(2500);

    // Some life on the readouts: 12 V, 1.5 A, output on, two presets.
    form.iKnob_Voltage->setPosition(12.0);
    form.iKnob_VoltagePositionChangeFinished();
    form.iKnob_Current->setPosition(1.5);
    form.iKnob_CurrentPositionChangeFinished();
    form.iSwitchToggle_OutputOnOff->setActive(true);
    form.iSwitchToggle_OutputOnOffChange();
    form.tbFastKey[0]->setText(QStringLiteral("5V/0.5A"));
    form.tbFastKey[1]->setText(QStringLiteral("12V/1.5A"));
    QTest::qWait(6000);
    save(&form, "main-window.png");

    form.TeThemePageControl1->setCurrentIndex(1);
    QTest::qWait(300);
    save(&form, "program-page.png");
    form.TeThemePageControl1->setCurrentIndex(2);
    QTest::qWait(300);
    save(&form, "gong-page.png");
    form.TeThemePageControl1->setCurrentIndex(0);

    saveModal("config.png", [&] { form.tbConfigClick(); });
    saveModal("fastkey.png", [&] { form.tbFastKey1MouseDown(form.tbFastKey[1], Qt::RightButton); });
    saveModal("about.png", [&] { form.MenuHelpAboutClick(); });
    form.close();
    return 0;
}
