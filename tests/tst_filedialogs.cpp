// The program's file dialogs end to end: where they start, the name they settle on and
// the one question before a file is replaced, driven through the tool bar's Save and Open.
#include "app/ErrorDisplay.h"
#include "app/TForm_Main.h"
#include "panel/FileDialogs.h"
#include "settings/SettingsFile.h"
#include "support/DialogAnswerer.h"
#include "support/ProgramFolder.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestFileDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A home of our own, with its documents folder; Qt's per-user settings under it.
        QVERIFY(m_home.isValid());
        QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Documents")));
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toLocal8Bit());
        qunsetenv("XDG_DOCUMENTS_DIR");
        setMessageHook([this](const QString& text) { m_messages << text; });
    }

    // tbSave: the first dialog starts in the documents folder; a typed name gets ".PAR"
    // unless it ends so in any case; the file holds the parameter layout; a later dialog
    // (tbOpen) starts where the last one saved, and loads what was saved.
    void saveAndOpenParameters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "bench" << "bench.PAR";
        QTest::newRow("lower case") << "test.par" << "test.par";
    }
    void saveAndOpenParameters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        ProgramFolder folder;
        folder.writeConfig(QString());
        TForm_Main form(folder.path());
        form.show();
        QTemporaryDir target;
        QString startedIn, lastFilter;
        DialogAnswerer answerer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog) {
                DialogAnswerer::press(QMessageBox::No)(w);
                return;
            }
            startedIn = dialog->directory().absolutePath();
            lastFilter = dialog->nameFilters().last();
            if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameBox->setText(target.filePath(typed));
            else
                dialog->selectFile(target.filePath(typed));
            static_cast<QDialog*>(dialog)->accept();
        });
        // The folder as a fresh user has it: never used.
        QSettings(QSettings::UserScope, QStringLiteral("Kelvane"), QStringLiteral("Kelvane")).clear();
        form.tbSave->click();
        QCOMPARE(startedIn, QDir(m_home.filePath(QStringLiteral("Documents"))).absolutePath());
        QCOMPARE(lastFilter, QStringLiteral("All files (*)"));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{saved});
        QVERIFY(isParameterPath(saved));
        QVERIFY(m_messages.isEmpty());

        // Saved once more: one question naming the file; No leaves it as it was.
        QFile file(target.filePath(saved));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        form.tbFastKey[0]->setText(QStringLiteral("changed"));
        form.tbSave->click();
        QCOMPARE(answerer.seen.size(), 3);
        QCOMPARE(answerer.seen[2].className, QStringLiteral("QMessageBox"));
        QVERIFY2(answerer.seen[2].text.contains(target.filePath(saved)), qPrintable(answerer.seen[2].text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // Open starts where the save went and reads the parameters back.
        form.tbFastKey[0]->setText(QStringLiteral("other"));
        typed = saved;
        form.tbOpen->click();
        QCOMPARE(startedIn, QDir(target.path()).absolutePath());
        QVERIFY(form.tbFastKey[0]->text() != QLatin1String("other"));
        QVERIFY(m_messages.isEmpty());
    }

private:
    QTemporaryDir m_home;
    QStringList m_messages;
};

QTEST_MAIN(TestFileDialogs)
#include "tst_filedialogs.moc"
