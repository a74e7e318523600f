// Under Chinese nothing shows in English: every text of every window, shown or not, is a
// text of the Chinese files.
#include "app/ErrorDisplay.h"
#include "support/ProgramFolder.h"
#include "support/WindowTexts.h"

#include <QApplication>
#include <QTest>

class TestTextsChinese : public QObject {
    Q_OBJECT
private slots:
    void nothingLeftInEnglish()
    {
        QStringList messages;
        setMessageHook([&](const QString& text) { messages << text; });
        ProgramFolder folder;
        AllWindows windows(folder.path());
        QCOMPARE(windows.main.textSource()->SourceName, QStringLiteral("Chinese (Simplified)"));
        QVERIFY(windows.help->isReady());
        windows.main.showModel(QStringLiteral("R525"));
        const QStringList left = untranslated(windows.texts(), windows.languageTexts());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        // Messages come in Chinese too.
        QCOMPARE(QObject::tr("Another sequence is running; stop it first."), QStringLiteral("另一个序列正在运行；请先停止它。"));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    }

    // At 1280 x 720, fonts as the layout scaler sets them, every visible text shows whole.
    void nothingClippedAt1280x720()
    {
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        const QStringList clipped = clippedAt1280x720(form);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    }
};

int main(int argc, char* argv[])
{
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANG", "zh_CN.UTF-8");
    QApplication app(argc, argv);
    TestTextsChinese test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_texts_chinese.moc"
