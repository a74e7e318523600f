#pragma once
// Every text the program's windows show, and which of them a language's files do not hold.
#include "app/HelpWindow.h"
#include "app/TForm_Config.h"
#include "app/TForm_FastKey.h"
#include "app/TForm_Main.h"
#include "panel/ChannelPlot.h"
#include "records/TForm_DisplayPlot.h"
#include "records/TForm_GoNGTable.h"
#include "settings/MessageTranslator.h"
#include "settings/TLoadSource.h"
#include "support/RecordTables.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// "Form_Main/tbConfig: Config" for every caption, title, tool tip, entry, heading and
// placeholder of the window and everything in it, shown or hidden.
inline QStringList windowTexts(QWidget* window)
{
    QStringList out;
    auto add = [&](const QObject* o, const QString& what, const QString& text) {
        if (!text.trimmed().isEmpty())
            out << QStringLiteral("%1/%2 %3: %4").arg(window->objectName(), o->objectName(), what, text);
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    // The help's search fields are Qt's own, worded by Qt's translations.
    auto qtsOwn = [](const QWidget* w) {
        for (; w; w = w->parentWidget())
            if (QByteArray(w->metaObject()->className()).startsWith("QHelpSearch"))
                return true;
        return false;
    };
    for (QWidget* w : widgets) {
        if (qtsOwn(w))
            continue;
        if (w->isWindow())
            add(w, QStringLiteral("title"), w->windowTitle());
        add(w, QStringLiteral("tool tip"), w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l, QStringLiteral("label"), l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b, QStringLiteral("caption"), b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g, QStringLiteral("group"), g->title());
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i)
                add(c, QStringLiteral("entry"), c->itemText(i));
        if (auto* t = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(t, QStringLiteral("tab"), t->tabText(i));
        if (auto* e = qobject_cast<QLineEdit*>(w))
            add(e, QStringLiteral("placeholder"), e->placeholderText());
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model())
            for (int c = 0; c < v->model()->columnCount(); ++c)
                add(v, QStringLiteral("heading"), v->model()->headerData(c, Qt::Horizontal).toString());
        if (auto* p = qobject_cast<ChannelPlot*>(w)) {
            add(p, QStringLiteral("plot title"), p->title());
            add(p, QStringLiteral("axis"), p->xAxis->label());
            add(p, QStringLiteral("axis"), p->yAxis->label());
            for (int c = 0; c < ChannelPlot::Channels; ++c)
                add(p, QStringLiteral("channel"), p->channel(c)->name());
            for (const QString& head : p->statisticsHeads())
                add(p, QStringLiteral("legend"), head);
        }
    }
    // The Help menu's entries keep their fixed English words.
    for (QAction* a : window->findChildren<QAction*>())
        if (a->objectName() != QLatin1String("MenuHelpConnext") && a->objectName() != QLatin1String("MenuHelpAbout"))
            add(a, QStringLiteral("action"), a->text());
    return out;
}

// The entries of windowTexts() that still show English: what is left of a text once every
// text of the language's files (the literal parts of those with %1) is taken out holds a
// word with small letters. Codes in capitals (SIM, R525, DVM) are no words.
inline QStringList untranslated(const QStringList& entries, const QStringList& languageTexts)
{
    QStringList pieces;
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    for (const QString& t : languageTexts)
        for (const QString& piece : t.split(placeholder))
            if (piece.trimmed().size() >= 2)
                pieces << piece;
    std::sort(pieces.begin(), pieces.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    static const QRegularExpression word(QStringLiteral("[A-Za-z]*[a-z][A-Za-z]*"));
    QStringList out;
    for (const QString& entry : entries) {
        QString text = entry.mid(entry.indexOf(QStringLiteral(": ")) + 2);
        for (const QString& piece : std::as_const(pieces))
            text.replace(piece, QStringLiteral(" "));
        if (text.contains(word))
            out << entry;
    }
    return out;
}

// Every window of the program, in the language the folder's index picks, and the texts
// of its files; the windows open as the program opens them.
struct AllWindows {
    explicit AllWindows(const QString& programDir)
        : main(programDir)
    {
        writeRecordTable(records.filePath(QStringLiteral("GoNG.db")), {{"1.000", "0.5", "0.6", "0.4", "Pass"}});
        const auto text = [this](int index, const QString& builtIn) { return main.text(index, builtIn); };
        fastKey.applyTexts(text);
        config.applyTexts(text);
        plot.applyTexts(text);
        table.applyTexts(text);
        table.setRecordFolder(records.path());
        table.RefreshTableList();
        table.TeThemeButton6Click();
        QFile::copy(QStringLiteral(KELVANE_PROGRAM_DIR "/Kelvane.qch"), QDir(programDir).filePath(QStringLiteral("Kelvane.qch")));
        help = std::make_unique<HelpWindow>(QDir(programDir).filePath(QStringLiteral("Kelvane.qch")), helpCache.path(), &main);
        if (help->isReady())
            help->applyTexts(text);
    }

    QStringList texts()
    {
        QStringList out;
        for (QWidget* w : std::initializer_list<QWidget*>{&main, &fastKey, &config, &plot, &table, help.get()})
            out << windowTexts(w);
        return out;
    }

    QStringList languageTexts() const
    {
        QStringList out = main.textSource()->Texts;
        if (main.messageTranslator())
            out << main.messageTranslator()->translatedTexts();
        return out;
    }

    QTemporaryDir records;
    QTemporaryDir helpCache;
    TForm_Main main;
    TForm_FastKey fastKey;
    TForm_Config config;
    TForm_DisplayPlot plot;
    TForm_GoNGTable table;
    std::unique_ptr<HelpWindow> help;
};

// The visible texts of a shown window that do not fit: a label, button or group title
// narrower than its words (a wrapping label shorter than its lines), a combo box entry
// wider than the box, or a control reaching past its parent or the window.
inline QStringList clippedTexts(QWidget* window)
{
    QStringList out;
    auto fail = [&](const QWidget* w, const QString& text, const QString& why) {
        out << QStringLiteral("%1/%2 \"%3\": %4").arg(window->objectName(), w->objectName(), text, why);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const QFontMetrics fm(w->font());
        if (QWidget* parent = w->parentWidget(); parent && !parent->rect().contains(w->geometry()))
            if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w)
                || qobject_cast<QComboBox*>(w))
                fail(w, QString(), QStringLiteral("reaches past its parent %1").arg(parent->objectName()));
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->textFormat() != Qt::RichText) {
            const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            if (l->wordWrap() ? l->heightForWidth(l->width()) > l->height()
                              : fm.horizontalAdvance(l->text()) > room.width() || fm.height() > room.height())
                fail(l, l->text(), QStringLiteral("%1 x %2").arg(room.width()).arg(room.height()));
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            const int indicator = qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b) ? 20 : 0;
            if (fm.horizontalAdvance(b->text()) + icon + indicator > b->width() - 4)
                fail(b, b->text(), QStringLiteral("width %1").arg(b->width()));
        }
        if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty())
            if (fm.horizontalAdvance(g->title()) + 8 > g->width())
                fail(g, g->title(), QStringLiteral("width %1").arg(g->width()));
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i)
                if (fm.horizontalAdvance(c->itemText(i)) + 24 > c->width())
                    fail(c, c->itemText(i), QStringLiteral("width %1").arg(c->width()));
    }
    return out;
}

// clippedTexts() of the main window at 1280 x 720, on each page of its tab control.
inline QStringList clippedAt1280x720(TForm_Main& main)
{
    main.resize(1280, 720);
    main.show();
    QStringList out;
    if (!QTest::qWaitForWindowExposed(&main))
        return {QStringLiteral("the window did not show")};
    for (int page = 0; page < main.TeThemePageControl1->count(); ++page) {
        main.TeThemePageControl1->setCurrentIndex(page);
        QTest::qWait(50);
        for (const QString& c : clippedTexts(&main))
            if (!out.contains(c))
                out << c;
    }
    return out;
}
