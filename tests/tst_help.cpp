// The help menu, the About window and the help itself.
#include "app/ErrorDisplay.h"
#include "app/HelpWindow.h"
#include "app/TForm_About.h"
#include "app/TForm_Main.h"
#include "panel/StepGrid.h"
#include "support/QuietInstrument.h"
#include "support/ProgramFolder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHelpEngine>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

namespace {
// Path of the compiled help in the build's program folder. The tests that need real help pages
// skip when it is absent. Otherwise they copy it into their own program folder, where the form
// looks for it.
const QString BuiltHelp = QStringLiteral(KELVANE_PROGRAM_DIR "/Kelvane.qch");
// An address as a maker's site would have; the desktop's opener is caught, nothing is fetched.
const QUrl RealAddress(QStringLiteral("https://kelvane.com/"));
}

// Catches what the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in the order the program asked for them.
    QList<QUrl> opened;
public slots:
    // Registered by the slot name "open" as the handler for the https and http schemes, so
    // QDesktopServices::openUrl lands here and not on the desktop. It has to stay a slot taking a
    // const QUrl&.
    void open(const QUrl& url) { opened << url; }
};

// Each test builds its own program folder and main form. Messages the program would show are
// collected in m_messages through the hook set in init.
class TestHelp : public QObject {
    Q_OBJECT
private slots:
    // Test mode points the standard writable locations at test folders, so nothing the form stores
    // there reaches the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test function and every data row, so a count of m_messages covers only the
    // current row.
    void init()
    {
        m_messages.clear();
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    // Only the left button opens the menu; the other two rows expect it to stay hidden.
    void helpButtonPopsTheMenuOnLeftPressOnly_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("shown");
        QTest::newRow("left") << Qt::LeftButton << true;
        QTest::newRow("right") << Qt::RightButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
    }
    void helpButtonPopsTheMenuOnLeftPressOnly()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, shown);
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.show();
        // Waits until the window is on screen, so the press reaches the button and mapToGlobal
        // gives real screen coordinates.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A press alone, no release: the menu opens on the press.
        QTest::mousePress(form.tbHelp, button, {}, QPoint(10, 10));
        // Checked straight after mousePress returns. The menu has to be shown without a nested
        // loop that waits for a choice, or the test would stop here.
        QCOMPARE(form.PopupMenuHelp->isVisible(), shown);
        if (shown) {
            // Exactly two entries; the member name MenuHelpConnext is used as it stands.
            QCOMPARE(form.PopupMenuHelp->actions().size(), 2);
            QCOMPARE(form.MenuHelpConnext->text(), QStringLiteral("Context"));
            QCOMPARE(form.MenuHelpAbout->text(), QStringLiteral("About..."));
            // Where the pointer was pressed.
            QCOMPARE(form.PopupMenuHelp->pos(), form.tbHelp->mapToGlobal(QPoint(10, 10)));
            // Hidden so the open popup does not carry over into the next data row.
            form.PopupMenuHelp->hide();
        }
    }

    void contextWithoutAUsableHelpFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // of Kelvane.qch; empty: no file
        QTest::addColumn<bool>("message");
        QTest::newRow("missing: nothing at all") << QByteArray() << false;
        QTest::newRow("not a help file: says so") << QByteArray("not a help file\n") << true;
    }
    void contextWithoutAUsableHelpFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, message);
        ProgramFolder folder;
        folder.writeConfig(QString());
        // An empty row writes no file at all, which is the missing case. Any other content is
        // written as the help file the form will try to open.
        if (!content.isEmpty()) {
            QFile file(folder.file("Kelvane.qch"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        TForm_Main form(folder.path());
        form.show();
        // Triggers the Context action directly, without going through the menu.
        form.MenuHelpConnext->trigger();
        // Gives queued events a moment, so a window or message raised a little later is still
        // caught by the checks below.
        QTest::qWait(50);
        QVERIFY(!form.helpWindow());
        // Any other visible top-level window, such as a stray error dialog, fails the row and is
        // named by its objectName.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(w == &form || !w->isVisible(), qPrintable(w->objectName()));
        // A missing file stays silent. A file that is not help gives exactly one message, and that
        // message must hold the file's full path.
        QCOMPARE(m_messages.size(), message ? 1 : 0);
        if (message)
            QVERIFY2(m_messages.first().contains(folder.file("Kelvane.qch")), qPrintable(m_messages.first()));
    }

    // The expected version comes from the build's project line. The layout is checked while the
    // window runs modally, and each of its three link labels must hand the address to the desktop
    // once.
    void aboutWindowShowsTheBuildsVersionAndOpensTheAddress()
    {
        // The version is named once, in the build's project line.
        QFile cmake(QStringLiteral(KELVANE_SOURCE_DIR "/CMakeLists.txt"));
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        // The capture takes the digits and dots after VERSION. For a project line with VERSION
        // 2.1.0 it is "2.1.0", and Label6 must then read "Version 2.1.0".
        const QRegularExpressionMatch project
            = QRegularExpression(QStringLiteral("project\\(Kelvane VERSION ([0-9.]+)")).match(QString::fromUtf8(cmake.readAll()));
        QVERIFY(project.hasMatch());

        // Both schemes go to the catcher, so a click on any link is recorded and no browser
        // starts.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.show();

        // Set only on the last line of the checks. A failing QVERIFY or QCOMPARE returns from the
        // lambda early and leaves it false, so the test fails after exec returns.
        bool checked = false;
        // A zero-delay timer fires once exec below has started its event loop, when the About
        // dialog is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* about = qobject_cast<TForm_About*>(QApplication::activeModalWidget());
            QVERIFY(about);
            // Closed however the checks end, so a failure cannot leave the test waiting.
            auto closeAtEnd = qScopeGuard([about] { about->reject(); });
            QCOMPARE(about->windowTitle(), QStringLiteral("About"));
            // Fixed at 317 by 233; equal minimum and maximum sizes keep it from being resized.
            QCOMPARE(about->size(), QSize(317, 233));
            QCOMPARE(about->minimumSize(), about->maximumSize());
            const QRect screen = about->screen()->availableGeometry();
            // The frame's centre may be off the available screen centre by one pixel, to allow for
            // rounding when a width or height is odd.
            QVERIFY(qAbs(about->frameGeometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(about->frameGeometry().center().y() - screen.center().y()) <= 1);
            for (const char* name : {"Bevel1", "ProductName", "Image1", "Label6", "Label2", "Label3", "Label1",
                     "Label4", "Label5", "TeThemeButton1"}) {
                // Each named control must exist, be visible and lie inside Bevel1. A control
                // sharing Bevel1's parent passes by geometry. A child of Bevel1 passes by
                // parentage, since its geometry is in Bevel1's own coordinates. Bevel1 itself and
                // the Close button are exempt.
                auto* control = about->findChild<QWidget*>(QLatin1String(name));
                QVERIFY2(control && control->isVisible(), name);
                QVERIFY2(about->Bevel1->geometry().contains(control->geometry()) || control == about->Bevel1
                        || control == about->TeThemeButton1 || control->parentWidget() == about->Bevel1,
                    name);
            }
            QCOMPARE(about->ProductName->text(), QStringLiteral("Kelvane"));
            // pixelSize gives -1 for a font sized in points, so this also requires the size to
            // have been set in pixels.
            QCOMPARE(about->ProductName->font().pixelSize(), 24);
            QVERIFY(about->ProductName->font().bold() && about->ProductName->font().italic());
            QCOMPARE(about->Image1->size(), QSize(169, 33));
            QVERIFY(!about->Image1->pixmap().isNull());
            QCOMPARE(about->Label6->text(), QStringLiteral("Version ") + project.captured(1));
            QCOMPARE(about->Label1->text(), QStringLiteral("Support:"));
            QCOMPARE(about->Label5->text(), QStringLiteral(",\"Contact Us\""));
            QCOMPARE(about->TeThemeButton1->text(), QStringLiteral("Close"));
            // Label5 starts no further left than Label4's right edge, so the two labels on one row
            // do not overlap.
            QVERIFY(about->Label5->geometry().left() >= about->Label4->geometry().right());
            for (QLabel* text : {about->Label3, about->Label4, about->Label5}) {
                // No link label is narrower than its size hint, so its text is not cut, and each
                // lies inside Bevel1's contents rect.
                QVERIFY2(text->width() >= text->sizeHint().width(), qPrintable(text->objectName()));
                QVERIFY2(about->Bevel1->contentsRect().contains(text->geometry()), qPrintable(text->objectName()));
            }

            for (QLabel* link : {about->Label3, about->Label4, about->Label5})
                QTest::mouseClick(link, Qt::LeftButton);
            // Three clicks, three opens, each with the address passed to the constructor.
            QCOMPARE(catcher.opened.size(), 3);
            for (const QUrl& url : std::as_const(catcher.opened))
                QCOMPARE(url, RealAddress);
            // Opening a link leaves the window open.
            QVERIFY(about->isVisible());
            checked = true;
            // The guard is dismissed before Close is clicked, so reject is not called again on a
            // dialog that Close has already ended.
            closeAtEnd.dismiss();
            QTest::mouseClick(about->TeThemeButton1, Qt::LeftButton);
        });
        // The handlers are removed when the test returns, even on failure, so no later openUrl
        // reaches the catcher after it is destroyed.
        auto unsetHandlers = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        });
        // Blocks until the timer's lambda clicks Close or its guard rejects the dialog.
        TForm_About(&form, RealAddress).exec();
        QVERIFY(checked);
        // No modal window is left behind once exec returns.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // While there is no real address (none, or a name reserved for examples and tests)
    // About shows no address rows and no text or tip names one.
    void aboutWithoutARealAddress_data()
    {
        // The row built from TForm_About::webAddress must count as not real, whatever address the
        // build holds.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        QTest::newRow("as built") << TForm_About::webAddress().toString() << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("placeholder") << "https://kelvane.example.org/" << false;
        QTest::newRow("test name") << "http://kelvane.test/" << false;
        QTest::newRow("real") << RealAddress.toString() << true;
    }
    void aboutWithoutARealAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        // Shown without exec and without a parent, so the checks run straight away.
        TForm_About about(nullptr, QUrl(address));
        about.show();
        // The five address rows are all shown or all hidden together.
        for (QLabel* row : {about.Label2, about.Label3, about.Label1, about.Label4, about.Label5})
            QVERIFY2(row->isVisible() == shown, qPrintable(row->objectName()));
        // The text of every label and the tool tip of every child widget are scanned. None may
        // name a reserved name, and without a real address none may hold "://".
        for (QWidget* w : about.findChildren<QWidget*>()) {
            // Only labels contribute text; other widgets are checked by their tool tip alone.
            const QString text = qobject_cast<QLabel*>(w) ? static_cast<QLabel*>(w)->text() : QString();
            for (const QString& said : {text, w->toolTip()}) {
                QVERIFY2(!said.contains(QStringLiteral("example")) && !said.contains(QStringLiteral(".test")),
                    qPrintable(w->objectName() + QStringLiteral(": ") + said));
                if (!shown)
                    QVERIFY2(!said.contains(QStringLiteral("://")), qPrintable(w->objectName() + QStringLiteral(": ") + said));
            }
        }
        // The row shows the host alone, without the scheme or a trailing slash.
        if (shown)
            QCOMPARE(about.Label3->text(), QStringLiteral("kelvane.com"));
    }

    // During a GO/NG run the disabled Help opens nothing, by press or by either item;
    // after Stop all three work again.
    void helpOpensNothingDuringAGoNgRun()
    {
        if (!QFile::exists(BuiltHelp))
            QSKIP("the help has not been compiled");
        ProgramFolder folder;
        folder.writeConfig(QString());
        // The built help is copied in, so that only the run can be the reason Help opens nothing.
        QVERIFY(QFile::copy(BuiltHelp, folder.file("Kelvane.qch")));
        TForm_Main form(folder.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // A run needs an instrument that answers.
        QuietInstrument instrument;
        // connectTo attaches the instrument to this form's link, since a run needs an instrument
        // that answers.
        QVERIFY(instrument.connectTo(form));
        // One step in row 1 of the GO/NG grid, filled cell by cell, so Run has something to run.
        form.TeThemeStringGridGoNg->setCell(1, 1, QStringLiteral("1"));
        form.TeThemeStringGridGoNg->setCell(3, 1, QStringLiteral("1"));
        form.TeThemeStringGridGoNg->setCell(4, 1, QStringLiteral("0"));
        form.TeThemeStringGridGoNg->setCell(5, 1, QStringLiteral("60"));
        form.TeThemeButton_GoNGRun->click();
        QVERIFY(form.state().GoNgActive);
        // While GoNgActive holds, the button and both menu items are disabled.
        QVERIFY(!form.tbHelp->isEnabled());
        QVERIFY(!form.MenuHelpConnext->isEnabled());
        QVERIFY(!form.MenuHelpAbout->isEnabled());
        // A press on the disabled button opens no menu.
        QTest::mousePress(form.tbHelp, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!form.PopupMenuHelp->isVisible());
        // Triggering the disabled actions must open neither the help nor About.
        form.MenuHelpConnext->trigger();
        form.MenuHelpAbout->trigger(); // an About shown now would wait here for its Close
        QVERIFY(!form.helpWindow());

        form.TeThemeButton_GoNGStop->click();
        QVERIFY(!form.state().GoNgActive);
        // Stop re-enables all three together.
        QVERIFY(form.tbHelp->isEnabled() && form.MenuHelpConnext->isEnabled() && form.MenuHelpAbout->isEnabled());
        QTest::mousePress(form.tbHelp, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(form.PopupMenuHelp->isVisible());
        form.PopupMenuHelp->hide();
        // After Stop, Context opens a visible help window and raises no message.
        form.MenuHelpConnext->trigger();
        QVERIFY(form.helpWindow() && form.helpWindow()->isVisible());
        QVERIFY(m_messages.isEmpty());
    }

    // Opens the help through Context, checks its start page, searches the word "dialout" through
    // the search box, walks back and forward, and asks again.
    void helpWindowOpensOnTheStartPageAndFindsAWord()
    {
        if (!QFile::exists(BuiltHelp))
            QSKIP("the help has not been compiled");
        ProgramFolder folder;
        folder.writeConfig(QString());
        QVERIFY(QFile::copy(BuiltHelp, folder.file("Kelvane.qch")));
        TForm_Main form(folder.path());
        form.show();
        form.MenuHelpConnext->trigger();
        // helpWindow returns the window the form keeps; it is null until Context opens one.
        HelpWindow* help = form.helpWindow();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        // Parented to the form, so it is destroyed with the form.
        QCOMPARE(help->parentWidget(), &form);
        // The browser starts on the start page, whose title is checked next.
        QCOMPARE(help->browser()->source(), help->startPage());
        QCOMPARE(help->browser()->documentTitle(), QStringLiteral("Kelvane Help"));
        QVERIFY(m_messages.isEmpty());

        // Typed into the search box; the index is built in the background on first use.
        QHelpSearchEngine* search = help->engine()->searchEngine();
        // The query widget's own line edit is found by type, and the test types into it as a user
        // would.
        auto* box = search->queryWidget()->findChild<QLineEdit*>();
        QVERIFY(box);
        QUrl found;
        // The spy is made before typing, so a finish signalled quickly is not missed. The lambda
        // returns false after 5 s without a finish, or when there is no hit.
        // QTRY_VERIFY_WITH_TIMEOUT calls it again for up to 30 s while the index is first built.
        auto searchFinds = [&] {
            QSignalSpy done(search, &QHelpSearchEngine::searchingFinished);
            box->setText(QStringLiteral("dialout"));
            QTest::keyClick(box, Qt::Key_Return);
            if (!done.wait(5000) || search->searchResultCount() == 0)
                return false;
            // The first hit's URL, shown later and compared by path.
            found = search->searchResults(0, 1).first().url();
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(searchFinds(), 30000);
        // Only the path is compared, since the host part is the help's namespace.
        QVERIFY2(found.path().endsWith(QLatin1String("/connecting.html")), qPrintable(found.toString()));

        // A page found, then back to the start page and forward again.
        help->showPage(found);
        // The page shown holds the searched word.
        QVERIFY(help->browser()->toPlainText().contains(QLatin1String("dialout")));
        // Found by object name, so the window must keep the names helpBack and helpForward.
        auto* back = help->findChild<QToolButton*>(QStringLiteral("helpBack"));
        auto* forward = help->findChild<QToolButton*>(QStringLiteral("helpForward"));
        // Back is enabled because showPage put the start page into the history.
        QVERIFY(back->isEnabled());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(help->browser()->source(), help->startPage());
        QTest::mouseClick(forward, Qt::LeftButton);
        // Forward returns to the found page; only paths are compared.
        QCOMPARE(help->browser()->source().path(), found.path());

        // Asking again shows the start page in the same window.
        form.MenuHelpConnext->trigger();
        // A second Context reuses the same window, not a new one, and resets it to the start page.
        QCOMPARE(form.helpWindow(), help);
        QCOMPARE(help->browser()->source(), help->startPage());
    }

    // Every link, picture and contents entry of the compiled help leads somewhere.
    void everyInternalLinkResolves()
    {
        if (!QFile::exists(BuiltHelp))
            QSKIP("the help has not been compiled");
        // A throwaway collection file in a temporary folder. setReadOnly(false) lets setupData
        // create it, and the built help is then registered into it.
        QTemporaryDir dir;
        QHelpEngineCore engine(dir.filePath(QStringLiteral("check.qhc")));
        engine.setReadOnly(false);
        QVERIFY(engine.setupData());
        QVERIFY2(engine.registerDocumentation(BuiltHelp), qPrintable(engine.error()));
        // The namespace is read from the help file itself, so the URLs built below carry the same
        // host as those engine.files returns.
        const QString ns = QHelpEngineCore::namespaceName(BuiltHelp);
        const QList<QUrl> pages = engine.files(ns, QString(), QStringLiteral("html"));
        // At least ten pages, so a nearly empty help fails here and does not pass every link check
        // by having few links.
        QVERIFY(pages.size() >= 10);

        // Page text is decoded as UTF-8 before links and anchors are searched.
        auto pageText = [&](const QUrl& url) { return QString::fromUtf8(engine.fileData(url)); };
        QStringList broken;
        // Resolves target against the page it came from: img/a.png#x from a page in doc/ becomes
        // doc/img/a.png in the same namespace, with fragment x. Only qthelp URLs are fetched, with
        // the fragment stripped. An empty reply, a picture that does not decode, or a fragment
        // with no matching id or name attribute is listed as broken.
        auto check = [&](const QUrl& from, const QString& target, bool image) {
            const QUrl url = from.resolved(QUrl(target));
            if (url.scheme() != QLatin1String("qthelp"))
                return; // the desktop's browser opens those
            QUrl file = url;
            file.setFragment(QString());
            const QByteArray data = engine.fileData(file);
            if (data.isEmpty()) {
                broken << from.fileName() + " -> " + target;
            } else if (image && QImage::fromData(data).isNull()) {
                broken << from.fileName() + " -> " + target + " (not a picture)";
            } else if (url.hasFragment()) {
                // Escaped so that characters in the fragment that mean something in a pattern are
                // matched literally.
                const QString anchor = QRegularExpression::escape(url.fragment());
                if (!pageText(file).contains(QRegularExpression(QStringLiteral("(id|name)=\"%1\"").arg(anchor))))
                    broken << from.fileName() + " -> " + target + " (no such anchor)";
            }
        };
        // Captures the tag (a, img or link), the attribute and the double-quoted value. Values in
        // single quotes or without quotes are not matched.
        const QRegularExpression links(QStringLiteral("<(a|img|link)\\b[^>]*\\b(href|src)=\"([^\"]+)\""));
        for (const QUrl& page : pages) {
            auto it = links.globalMatch(pageText(page));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                // The target is checked as a picture only when the tag is img.
                check(page, m.captured(3), m.captured(1) == QLatin1String("img"));
            }
        }
        // The contents and the index, as written in the help project.
        QFile project(QStringLiteral(KELVANE_SOURCE_DIR "/help/Kelvane.qhp"));
        // The help project source supplies the contents and index entries, as written and not as
        // compiled.
        QVERIFY(project.open(QIODevice::ReadOnly));
        // Project refs are resolved against this root, so a ref of intro.html lands in the doc
        // folder of the help's namespace.
        const QUrl root(QStringLiteral("qthelp://%1/doc/").arg(ns));
        auto refs = QRegularExpression(QStringLiteral("ref=\"([^\"]+)\"")).globalMatch(QString::fromUtf8(project.readAll()));
        int entries = 0;
        while (refs.hasNext()) {
            check(root, refs.next().captured(1), false);
            ++entries;
        }
        // At least one ref, so a project with none, or one the pattern does not match, cannot pass
        // by finding nothing.
        QVERIFY(entries > 0);
        // All broken links are reported together, one per line.
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n')));
    }

private:
    // Messages the program showed during the current test function or row.
    QStringList m_messages;
};

// QTEST_MAIN creates a QApplication here, which the widget forms need.
QTEST_MAIN(TestHelp)
#include "tst_help.moc"
