#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// What the package installs carries the release that CMake's project() names:
// the man page, the AppStream data and sealwise-cli --version, as installed by
// "cmake --install" from this build. The copyright file says under which
// licence each part of the package comes.

namespace {

// A file that cannot be opened yields an empty array, so a missing file shows up as a failed
// comparison further on.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    // Stays -1 when the program did not start within 10 s, did not finish within 120 s, or did not
    // exit normally. Callers read -1 as the tool being absent.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run result;
    if (process.waitForStarted(10000) && process.waitForFinished(120000)
        && process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    // Output is read even when status stays -1, so err can explain a failed install.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Both come from compile definitions, and each check compares installed text against them.
const QString version = QStringLiteral(SEALWISE_VERSION);
const QString releaseDate = QStringLiteral(SEALWISE_RELEASE_DATE);

} // namespace

class TestRelease : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefix;

    // Maps a path relative to the install prefix into the temporary directory.
    QString installed(const QString& path) const { return m_prefix.filePath(path); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        // Runs cmake --install on the build tree with the temporary directory as prefix. Every
        // later slot reads what this puts there.
        const Run install = run(QStringLiteral(SEALWISE_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(SEALWISE_BINARY_DIR), QStringLiteral("--prefix"),
                m_prefix.path()});
        QVERIFY2(install.status == 0, install.err.constData());
    }

    void manPageNamesTheRelease()
    {
        const QString page = QString::fromUtf8(readFile(installed(QStringLiteral("share/man/man1/sealwise-cli.1"))));
        // Only the first line is compared, and it must be the exact .TH header, quotes included.
        QCOMPARE(page.section(QLatin1Char('\n'), 0, 0),
            QStringLiteral(".TH SEALWISE-CLI 1 \"%1\" \"Sealwise %2\" \"User Commands\"").arg(releaseDate, version));
        // Any @NAME@ left in the page means a placeholder was never substituted.
        QVERIFY(!page.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))));
    }

    // SEE ALSO sends the reader only to pages that exist: ours, or one the
    // machine's man finds (openssl's and ssh-keygen's come with the packages
    // the tests need).
    void manPageSeesOnlyPagesThatExist()
    {
        const QString page = QString::fromUtf8(readFile(installed(QStringLiteral("share/man/man1/sealwise-cli.1"))));
        // Keeps the text after the SEE ALSO heading up to the next .SH heading, or to the end if
        // none follows.
        const QString seeAlso = page.section(QStringLiteral(".SH SEE ALSO\n"), 1).section(QStringLiteral(".SH "), 0, 0);
        const QRegularExpression reference(
            QStringLiteral("^\\.BR (\\S+) \\((\\w+)\\),?$"), QRegularExpression::MultilineOption);
        QStringList named;
        for (auto match = reference.globalMatch(seeAlso); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            // Man source escapes hyphens, so "ssh\-keygen" becomes "ssh-keygen" before it is
            // looked up.
            const QString name = next.captured(1).remove(QLatin1Char('\\'));
            named << name;
            if (name == QLatin1String("sealwise-cli")) {
                continue;
            }
            // man -w takes the section and name, and exits 0 only when it can locate that page.
            const Run found = run(QStringLiteral("man"), {QStringLiteral("-w"), next.captured(2), name});
            if (found.status == -1) {
                QSKIP("man is not installed");
            }
            QVERIFY2(found.status == 0, qPrintable(name + QLatin1String(": ") + QString::fromUtf8(found.err)));
        }
        QVERIFY2(!named.isEmpty(), qPrintable(seeAlso));
        // Comparing against the raw count of ".BR " catches any reference line the pattern did not
        // match, so none goes unchecked.
        QCOMPARE(named.size(), seeAlso.count(QStringLiteral(".BR ")));
        // The program's page is sealwise-cli, so a bare "sealwise" would point nowhere.
        QVERIFY(!named.contains(QStringLiteral("sealwise")));
    }

    // The completion script is installed where bash-completion looks, and only
    // works with it: the package recommends it.
    void packageRecommendsWhatItsFilesNeed()
    {
        QVERIFY(QFile::exists(installed(QStringLiteral("share/bash-completion/completions/sealwise-cli"))));
        const QString config = QString::fromUtf8(readFile(QStringLiteral(SEALWISE_BINARY_DIR "/CPackConfig.cmake")));
        const QRegularExpressionMatch recommends
            = QRegularExpression(QStringLiteral("set\\(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"([^\"]*)\"\\)")).match(config);
        QVERIFY2(recommends.hasMatch(), "no Recommends in CPackConfig.cmake");
        // A value such as "bash-completion, fonts-liberation2" splits into two package names.
        const QStringList packages = recommends.captured(1).split(QStringLiteral(", "));
        QVERIFY2(packages.contains(QStringLiteral("bash-completion")), qPrintable(recommends.captured(1)));
        QVERIFY2(packages.contains(QStringLiteral("fonts-liberation2")), qPrintable(recommends.captured(1)));
    }

    void appStreamDataNamesTheRelease()
    {
        const QString path = installed(QStringLiteral("share/metainfo/" SEALWISE_APP_ID ".metainfo.xml"));
        const QString data = QString::fromUtf8(readFile(path));
        QVERIFY(data.contains(QStringLiteral("<release version=\"%1\" date=\"%2\"/>").arg(version, releaseDate)));
        QVERIFY(data.contains(QLatin1String("<project_license>Apache-2.0</project_license>")));
        QVERIFY(!data.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@"))));
        const Run validate
            = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        if (validate.status == -1) {
            QSKIP("appstreamcli is not installed");
        }
        // The failure message is appstreamcli's standard output.
        QVERIFY2(validate.status == 0, validate.out.constData());
    }

    void commandLineNamesTheRelease()
    {
        const Run shown = run(installed(QStringLiteral("bin/sealwise-cli")), {QStringLiteral("--version")});
        QCOMPARE(shown.status, 0);
        // Compared whole, trailing newline included, so any extra output fails.
        QCOMPARE(QString::fromUtf8(shown.out), QStringLiteral("sealwise-cli %1\n").arg(version));
    }

    // Debian's machine-readable format: every licence that a Files paragraph
    // names has its text, and every file it names is in the source tree.
    void copyrightCoversThePackage()
    {
        const QString copyright
            = QString::fromUtf8(readFile(installed(QStringLiteral("share/doc/sealwise/copyright"))));
        QVERIFY(copyright.startsWith(
            QLatin1String("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
        QStringList licensesUsed;
        QStringList licenseTexts;
        // Paragraphs are separated by one blank line.
        for (const QString& paragraph : copyright.split(QStringLiteral("\n\n"))) {
            const QStringList lines = paragraph.split(QLatin1Char('\n'));
            if (lines.constFirst().startsWith(QLatin1String("Files: "))) {
                // mid(7) drops "Files: ". Each pattern must be "*" or a path that exists under the
                // source tree, so any other wildcard fails.
                for (const QString& pattern : lines.constFirst().mid(7).split(QLatin1Char(' '))) {
                    QVERIFY2(pattern == QLatin1String("*")
                            || QFile::exists(QStringLiteral(SEALWISE_SOURCE_DIR "/") + pattern),
                        qPrintable(pattern));
                }
                for (const QString& line : lines) {
                    if (line.startsWith(QLatin1String("License: "))) {
                        // mid(9) drops "License: ", leaving the licence name.
                        licensesUsed << line.mid(9);
                    }
                }
            } else if (lines.constFirst().startsWith(QLatin1String("License: "))) {
                QVERIFY2(lines.size() > 1, qPrintable(lines.constFirst())); // a licence paragraph holds its text
                licenseTexts << lines.constFirst().mid(9);
            }
        }
        // Order and duplicates count. A second Files paragraph naming Apache-2.0 would give three
        // entries, and the comparison would fail.
        QCOMPARE(licensesUsed, (QStringList {QStringLiteral("Apache-2.0"), QStringLiteral("CC-BY-3.0")}));
        // The standalone licence paragraphs must appear in the same order as the Files paragraphs
        // that use them.
        QCOMPARE(licenseTexts, licensesUsed);
        QVERIFY(copyright.contains(QLatin1String("Files: passwords/wordlists/eff_large_wordlist.txt\n"
                                                 "Copyright: 2016 Electronic Frontier Foundation\n"
                                                 "License: CC-BY-3.0\n")));
        // zxcvbn-c is linked from Debian's package, and its licence said.
        QVERIFY(copyright.contains(QLatin1String("libzxcvbn")));
        QVERIFY(copyright.contains(QLatin1String("Expat")));
    }
};

// Runs the test with a core application, since nothing here needs a window.
QTEST_GUILESS_MAIN(TestRelease)
#include "tst_release.moc"
