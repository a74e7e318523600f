// The first start builds and installs only what the program needs: scripts/run.sh's
// configuration has no test, benchmark or fuzz target, and its package list no package
// that only the tests use.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    int* exitCode)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QStringLiteral(KELVANE_SOURCE_DIR));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(600000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

QStringList packages(const QString& list)
{
    int code = 0;
    const QString out = run(QStringLiteral("scripts/install-deps.sh"), {QStringLiteral("--list"), list},
        QProcessEnvironment::systemEnvironment(), &code);
    return code == 0 ? out.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{QStringLiteral("(failed: %1)").arg(out)};
}

} // namespace

class TestBuildScripts : public QObject {
    Q_OBJECT
private slots:
    // Configured as run.sh configures it, the build knows no target that only the tests,
    // benchmarks or fuzzing use; the program's own targets are there.
    void programBuildHasNoTestTargets()
    {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BUILD_DIR"), dir.filePath(QStringLiteral("build")));
        env.insert(QStringLiteral("CONFIGURE_ONLY"), QStringLiteral("1"));
        int code = 0;
        QString out = run(QStringLiteral("scripts/build.sh"), {QStringLiteral("program")}, env, &code);
        QVERIFY2(code == 0, qPrintable(out));
        out = run(QStringLiteral(KELVANE_CMAKE), {QStringLiteral("--build"), dir.filePath(QStringLiteral("build")),
                  QStringLiteral("--target"), QStringLiteral("help")}, env, &code);
        QVERIFY2(code == 0, qPrintable(out));
        QStringList targets;
        static const QRegularExpression line(QStringLiteral("^\\.\\.\\. (\\S+)"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(out); it.hasNext();)
            targets << it.next().captured(1);
        QVERIFY2(targets.contains(QStringLiteral("kelvane")) && targets.contains(QStringLiteral("kelvane-sim")),
            qPrintable(targets.join(QLatin1Char(' '))));
        static const QRegularExpression testOnly(QStringLiteral("^(tst_|bench_|fuzz_|kelvane_testsupport|kelvane-helpshots)"));
        QStringList found = targets.filter(testOnly);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char(' '))));
    }

    // The packages only the tests use are installed by test.sh, not by run.sh.
    void programPackagesHoldNoTestPackage()
    {
        const QStringList program = packages(QStringLiteral("program"));
        const QStringList tests = packages(QStringLiteral("tests"));
        const QStringList testOnly{QStringLiteral("clang-14"), QStringLiteral("libfuzzer-14-dev"),
            QStringLiteral("python3-openpyxl"), QStringLiteral("poppler-utils"), QStringLiteral("sqlite3"),
            QStringLiteral("imagemagick"), QStringLiteral("desktop-file-utils"), QStringLiteral("postgresql")};
        for (const QString& p : testOnly) {
            QVERIFY2(!program.contains(p), qPrintable(p));
            QVERIFY2(tests.contains(p), qPrintable(p));
        }
        // What the program runs with: Qt's own translations, the Chinese font, a virtual
        // display, libpq for the central records.
        for (const char* p : {"qt6-translations-l10n", "fonts-wqy-microhei", "xvfb", "libpq-dev"})
            QVERIFY2(program.contains(QLatin1String(p)), p);
    }
};

QTEST_GUILESS_MAIN(TestBuildScripts)
#include "tst_build_scripts.moc"
