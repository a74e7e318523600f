// The main window's help menu: the help pages and the About window.
#include "app/ErrorDisplay.h"
#include "app/HelpWindow.h"
#include "app/TForm_About.h"
#include "app/TForm_Main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// The help button acts on the press itself, as a menu button does; it has no click.
class HelpButtonFilter : public QObject {
public:
    explicit HelpButtonFilter(TForm_Main* form)
        : QObject(form)
        , m_form(form)
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // While the button is disabled (a run in progress) so are the menu's items.
        if (event->type() == QEvent::EnabledChange) {
            m_form->MenuHelpConnext->setEnabled(m_form->tbHelp->isEnabled());
            m_form->MenuHelpAbout->setEnabled(m_form->tbHelp->isEnabled());
            return false;
        }
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        // The filter sees presses before the button does, even on a disabled one.
        if (!m_form->tbHelp->isEnabled())
            return true;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        runGuarded(m_form, [&] {
            m_form->tbHelpMouseDown(mouse->button(), mouse->modifiers(), mouse->position().toPoint());
        });
        return true;
    }

private:
    TForm_Main* m_form;
};

} // namespace

void TForm_Main::buildHelpMenu()
{
    PopupMenuHelp = new QMenu(this);
    PopupMenuHelp->setObjectName(QStringLiteral("PopupMenuHelp"));
    MenuHelpConnext = PopupMenuHelp->addAction(QStringLiteral("Context"));
    MenuHelpConnext->setObjectName(QStringLiteral("MenuHelpConnext"));
    MenuHelpAbout = PopupMenuHelp->addAction(QStringLiteral("About..."));
    MenuHelpAbout->setObjectName(QStringLiteral("MenuHelpAbout"));
    connect(MenuHelpConnext, &QAction::triggered, this, [this] { runGuarded(this, [this] { MenuHelpConnextClick(); }); });
    connect(MenuHelpAbout, &QAction::triggered, this, [this] { runGuarded(this, [this] { MenuHelpAboutClick(); }); });
    tbHelp->installEventFilter(new HelpButtonFilter(this));
    MenuHelpConnext->setEnabled(tbHelp->isEnabled());
    MenuHelpAbout->setEnabled(tbHelp->isEnabled());
}

void TForm_Main::tbHelpMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& position)
{
    if (button != Qt::LeftButton)
        return;
    PopupMenuHelp->popup(tbHelp->mapToGlobal(position));
}

QString TForm_Main::helpFilePath() const { return QDir(m_programDir).filePath(QStringLiteral("Kelvane.qch")); }

void TForm_Main::MenuHelpConnextClick()
{
    const QString helpFile = helpFilePath();
    if (!QFileInfo(helpFile).isFile())
        return;
    if (!m_helpWindow) {
        // The help engine keeps its register and search index in a folder of its own
        // per help file, so a program folder that cannot be written still has search.
        const QByteArray key = QCryptographicHash::hash(QFileInfo(helpFile).absoluteFilePath().toUtf8(),
            QCryptographicHash::Sha1).toHex().left(16);
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/help-") + QString::fromLatin1(key);
        auto window = std::make_unique<HelpWindow>(helpFile, cache, this);
        if (!window->isReady()) {
            showErrorMessage(this, window->problem());
            return;
        }
        window->applyTexts([this](int index, const QString& builtIn) { return text(index, builtIn); });
        m_helpWindow = window.release();
    }
    m_helpWindow->showStartPage();
    m_helpWindow->show();
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void TForm_Main::MenuHelpAboutClick()
{
    if (!m_aboutDialog)
        m_aboutDialog = new TForm_About(this);
    m_aboutDialog->exec();
}
