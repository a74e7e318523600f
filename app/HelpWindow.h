#pragma once
#include <QUrl>
#include <QWidget>

#include <functional>

class QHelpEngine;
class QLineEdit;
class QTabWidget;
class QTextBrowser;
class QToolButton;

// The program's help: contents, index, full-text search and the pages of the compiled
// help file, with back, forward and the start page. External links open in the
// desktop's browser.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // helpFile: the compiled help; engineFolder: a writable folder where the help
    // engine keeps its register and search index. owner: the window it belongs to.
    HelpWindow(const QString& helpFile, const QString& engineFolder, QWidget* owner);
    ~HelpWindow() override;

    bool isReady() const { return m_problem.isEmpty(); }
    QString problem() const { return m_problem; }

    // The window's words: index, built-in English text -> the user's words.
    void applyTexts(const std::function<QString(int, const QString&)>& text);

    QUrl startPage() const;
    void showStartPage();
    void showPage(const QUrl& url);
    // Puts the words into the search box and searches, as a user would.
    void search(const QString& words);

    QHelpEngine* engine() const { return m_engine; }
    QTextBrowser* browser() const { return m_browser; }
    QTabWidget* sideTabs() const { return m_tabs; }

private:
    bool openEngine(const QString& helpFile);
    void buildWindow();

    QHelpEngine* m_engine = nullptr;
    QString m_namespace;
    QString m_problem;
    QTabWidget* m_tabs = nullptr;
    QTextBrowser* m_browser = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_home = nullptr;
    QLineEdit* m_indexFilter = nullptr;
};
