/*
 * Builds the help window around a QHelpEngine whose collection lives in the given folder. The
 * constructor opens the engine; openEngine registers the compiled help file (again when its size,
 * modification time or path changed) and starts the search index; then buildWindow lays out the
 * contents, index and search tabs beside a page view. A contents entry, an index hit, a search
 * result and the start-page button all end in showPage, which sets the browser's source.
 * HelpBrowser then serves qthelp: pages and pictures from the engine and sends other addresses to
 * the desktop. When opening fails, no widget is built, the widget pointers stay null and problem()
 * holds the reason, so callers check isReady before using the window.
 */
#include "app/HelpWindow.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A page view that reads the help's own pages and pictures from the help engine.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(QHelpEngine* engine, QWidget* parent)
        : QTextBrowser(parent)
        , m_engine(engine)
    {
        // Clicked links are not opened by the system; with setOpenLinks they go through setSource
        // and so through doSetSource below, which chooses between the help and the desktop's
        // browser.
        setOpenExternalLinks(false);
        setOpenLinks(true);
    }

    QVariant loadResource(int type, const QUrl& name) override
    {
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        if (url.scheme() == QLatin1String("qthelp")) {
            // fileData gives empty bytes for a file the help does not hold; an image made from
            // them is a null QImage.
            const QByteArray data = m_engine->fileData(url);
            if (type == QTextDocument::ImageResource) {
                QImage image;
                image.loadFromData(data);
                return image;
            }
            // Pages and style sheets go back as raw bytes, and QTextBrowser decodes them itself.
            return data;
        }
        // Any other scheme is loaded by QTextBrowser itself, from the name as given.
        return QTextBrowser::loadResource(type, name);
    }

    void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override
    {
        // Addresses outside the help belong to the desktop's browser.
        if (!url.scheme().isEmpty() && url.scheme() != QLatin1String("qthelp") && !url.isRelative()) {
            QDesktopServices::openUrl(url);
            return;
        }
        // qthelp: addresses and ones without a scheme, such as "other.html" or "#part", stay in
        // this view and enter its back and forward history.
        QTextBrowser::doSetSource(url, type);
    }

private:
    QHelpEngine* m_engine;
};

// Size and modification time in milliseconds, joined by a slash, stand for the file's content: a
// rebuilt help file that changes either one is registered again.
QString fileStamp(const QFileInfo& info)
{
    return QString::number(info.size()) + QLatin1Char('/')
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

HelpWindow::HelpWindow(const QString& helpFile, const QString& engineFolder, QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Kelvane Help"));
    // The collection file is created inside this folder, so the folder and its parents are made
    // first.
    QDir().mkpath(engineFolder);
    // The engine is a child of the window, so it is deleted with it.
    m_engine = new QHelpEngine(QDir(engineFolder).filePath(QStringLiteral("Kelvane.qhc")), this);
    m_engine->setReadOnly(false); // it keeps the register and the index it builds
    // On failure the window stays empty: m_problem holds the reason and buildWindow is never run.
    if (!openEngine(helpFile))
        return;
    buildWindow();
    // 900 wide fits the splitter's 240 + 660 starting widths.
    resize(900, 640);
}

// The engine and every widget are children of the window, so Qt's parent ownership deletes them.
HelpWindow::~HelpWindow() = default;

bool HelpWindow::openEngine(const QString& helpFile)
{
    const QFileInfo info(helpFile);
    // The namespace is read from the .qch file itself and comes back empty when the file is not
    // valid help.
    m_namespace = QHelpEngineCore::namespaceName(info.absoluteFilePath());
    if (m_namespace.isEmpty()) {
        m_problem = QStringLiteral("%1 is not a readable help file.").arg(QDir::toNativeSeparators(helpFile));
        return false;
    }
    // setupData opens the collection file and must succeed before the engine can answer any
    // question about registrations.
    if (!m_engine->setupData()) {
        m_problem = tr("The help for %1 cannot be opened: %2")
                        .arg(QDir::toNativeSeparators(helpFile), m_engine->error());
        return false;
    }
    // Register the file again when it changed, or when another copy of it was registered.
    const QString stamp = fileStamp(info);
    // Each of the three tests can force a new registration: the namespace is missing, it was
    // registered from a file at another path, or the stored stamp differs because the file was
    // rebuilt.
    const bool current = m_engine->registeredDocumentations().contains(m_namespace)
        && m_engine->documentationFileName(m_namespace) == info.absoluteFilePath()
        && m_engine->customValue(QStringLiteral("stamp")).toString() == stamp;
    if (!current) {
        // Clearing the namespace first lets the new registration through, since
        // registerDocumentation refuses a namespace that is already registered.
        m_engine->unregisterDocumentation(m_namespace);
        if (!m_engine->registerDocumentation(info.absoluteFilePath())) {
            m_problem = tr("The help file %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(helpFile), m_engine->error());
            return false;
        }
        // The stamp is stored only after a successful registration, so a failed one is tried again
        // on the next opening.
        m_engine->setCustomValue(QStringLiteral("stamp"), stamp);
        // A new registration rebuilds the whole index; an unchanged file at 225 only schedules an
        // update of the index already kept.
        m_engine->searchEngine()->reindexDocumentation();
    } else {
        m_engine->searchEngine()->scheduleIndexDocumentation();
    }
    return true;
}

void HelpWindow::applyTexts(const std::function<QString(int, const QString&)>& text)
{
    // The text indexes are fixed: 116 the title, 117 the index filter, 118 to 120 the tabs, 121 to
    // 123 back, forward and start page.
    setWindowTitle(text(116, QStringLiteral("Kelvane Help")));
    m_indexFilter->setPlaceholderText(text(117, QStringLiteral("Look for")));
    const char* tabs[] = {"Contents", "Index", "Search"};
    for (int i = 0; i < 3; ++i)
        m_tabs->setTabText(i, text(118 + i, QString::fromLatin1(tabs[i])));
    const std::pair<QToolButton*, const char*> tools[] = {{m_back, "Back"}, {m_forward, "Forward"}, {m_home, "Start page"}};
    for (int i = 0; i < 3; ++i) {
        const QString t = text(121 + i, QString::fromLatin1(tools[i].second));
        tools[i].first->setText(t);
        tools[i].first->setToolTip(t);
    }
}

void HelpWindow::buildWindow()
{
    m_browser = new HelpBrowser(m_engine, this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));

    QHelpContentWidget* contents = m_engine->contentWidget();
    contents->setObjectName(QStringLiteral("helpContents"));
    // linkActivated carries the entry's qthelp: address.
    connect(contents, &QHelpContentWidget::linkActivated, this, &HelpWindow::showPage);

    auto* indexPage = new QWidget;
    auto* indexFilter = m_indexFilter = new QLineEdit;
    indexFilter->setObjectName(QStringLiteral("helpIndexFilter"));
    indexFilter->setPlaceholderText(QStringLiteral("Look for"));
    indexFilter->setClearButtonEnabled(true);
    QHelpIndexWidget* index = m_engine->indexWidget();
    index->setObjectName(QStringLiteral("helpIndex"));
    auto* indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(indexFilter);
    indexLayout->addWidget(index);
    // Each keystroke narrows the index list to the keywords that match the typed text.
    connect(indexFilter, &QLineEdit::textChanged, index, [index](const QString& text) { index->filterIndices(text); });
    // Enter opens the keyword that is highlighted.
    connect(indexFilter, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
    // A keyword with one page sends documentActivated; one with several sends documentsActivated,
    // and the first of its pages is shown without asking.
    connect(index, &QHelpIndexWidget::documentActivated, this,
        [this](const QHelpLink& document, const QString&) { showPage(document.url); });
    connect(index, &QHelpIndexWidget::documentsActivated, this,
        [this](const QList<QHelpLink>& documents, const QString&) {
            if (!documents.isEmpty())
                showPage(documents.first().url);
        });

    QHelpSearchEngine* search = m_engine->searchEngine();
    auto* searchPage = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPage);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(search->queryWidget());
    searchLayout->addWidget(search->resultWidget(), 1);
    search->queryWidget()->setObjectName(QStringLiteral("helpSearchQuery"));
    search->resultWidget()->setObjectName(QStringLiteral("helpSearchResults"));
    // The query widget's signal only asks for a search; the lambda reads the typed input and runs
    // it. search() below emits the same signal, so both go through here.
    connect(search->queryWidget(), &QHelpSearchQueryWidget::search, search,
        [search] { search->search(search->queryWidget()->searchInput()); });
    connect(search->resultWidget(), &QHelpSearchResultWidget::requestShowLink, this, &HelpWindow::showPage);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("helpTabs"));
    m_tabs->addTab(contents, QStringLiteral("Contents"));
    m_tabs->addTab(indexPage, QStringLiteral("Index"));
    m_tabs->addTab(searchPage, QStringLiteral("Search"));

    auto tool = [this](QStyle::StandardPixmap icon, const QString& text, const char* name) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setIcon(style()->standardIcon(icon));
        button->setText(text);
        button->setToolTip(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    m_back = tool(QStyle::SP_ArrowBack, QStringLiteral("Back"), "helpBack");
    m_forward = tool(QStyle::SP_ArrowForward, QStringLiteral("Forward"), "helpForward");
    m_home = tool(QStyle::SP_DirHomeIcon, QStringLiteral("Start page"), "helpHome");
    // The history is empty at first; backwardAvailable and forwardAvailable enable the buttons
    // from then on.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_home, &QToolButton::clicked, this, &HelpWindow::showStartPage);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    // Keeps the contents tree on the page shown; a page with no contents entry, such as one
    // reached from a search, leaves the selection as it was.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [contents](const QUrl& url) {
        const QModelIndex found = contents->indexOf(url);
        if (found.isValid())
            contents->setCurrentIndex(found);
    });

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_back);
    bar->addWidget(m_forward);
    bar->addWidget(m_home);
    bar->addStretch();

    auto* splitter = new QSplitter;
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 3);
    // Starting widths; when the window is resized, the stretch factor gives the page view three
    // times the side tabs' share.
    splitter->setSizes({240, 660});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);
}

QUrl HelpWindow::startPage() const
{
    return QUrl(QStringLiteral("qthelp://%1/doc/index.html").arg(m_namespace));
}

void HelpWindow::showStartPage() { showPage(startPage()); }

void HelpWindow::showPage(const QUrl& url)
{
    // When the window was not built, the browser is null and the call does nothing.
    if (m_browser)
        m_browser->setSource(url);
}

void HelpWindow::search(const QString& words)
{
    QHelpSearchEngine* engine = m_engine->searchEngine();
    engine->queryWidget()->setSearchInput(words);
    // Emitting the query widget's signal runs the lambda connected in buildWindow, so a call takes
    // the same path as a query the user types.
    emit engine->queryWidget()->search();
    // Tab 2 is Search, the third tab added in buildWindow.
    m_tabs->setCurrentIndex(2);
}
