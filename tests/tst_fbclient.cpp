// fbclient itself: loaded by the first database call and not before, and found where
// the program looks for it on Windows.
#include "db/EngineSignals.h"
#include "db/FbApi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

#ifdef Q_OS_LINUX
bool clientMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libfbclient");
}
#endif

} // namespace

class TestFbClient : public QObject
{
    Q_OBJECT

private slots:
    // First, while nothing has called into fbclient yet.
    void loadedByTheFirstDatabaseCall();
    void locateWindowsClient_data();
    void locateWindowsClient();
};

void TestFbClient::loadedByTheFirstDatabaseCall()
{
#ifdef Q_OS_LINUX
    QVERIFY2(!clientMapped(), "fbclient was loaded with the program");
    db::keepEngineOnSignals(); // a wish for later: loads nothing
    QVERIFY(!clientMapped());
    QVERIFY(db::fb::master() != nullptr);
    QVERIFY(clientMapped());
#else
    QSKIP("reads the process's mappings from /proc");
#endif
}

void TestFbClient::locateWindowsClient_data()
{
    // Folders of a fixture: "program" (the program's own), "Firebird 3" and "other" hold
    // fbclient.dll, "x86" a 32-bit one, "empty" nothing, "decoy" a folder named
    // fbclient.dll. Where the program's folder holds none, its copy is removed.
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QString>("path");        // folder names, ';'-separated as in PATH
    QTest::addColumn<QString>("expected");    // the folder whose copy is loaded, or none
    QTest::addColumn<QStringList>("skipped"); // folders whose 32-bit copy was passed over

    QTest::newRow("beside the program, before PATH")
        << true << QStringLiteral("Firebird 3") << QStringLiteral("program") << QStringList{};
    QTest::newRow("first folder of PATH that holds it")
        << false << QStringLiteral("empty;Firebird 3;other") << QStringLiteral("Firebird 3")
        << QStringList{};
    QTest::newRow("quoted folder with a blank") << false << QStringLiteral("\"Firebird 3\"")
                                                << QStringLiteral("Firebird 3") << QStringList{};
    QTest::newRow("empty entries and blanks around one")
        << false << QStringLiteral(";; other ;") << QStringLiteral("other") << QStringList{};
    QTest::newRow("a folder of that name is no library")
        << false << QStringLiteral("decoy;other") << QStringLiteral("other") << QStringList{};
    QTest::newRow("nowhere") << false << QStringLiteral("empty;decoy") << QString()
                             << QStringList{};
    QTest::newRow("no PATH") << false << QString() << QString() << QStringList{};
    QTest::newRow("a 32-bit copy is passed over")
        << false << QStringLiteral("x86;other") << QStringLiteral("other")
        << QStringList{QStringLiteral("x86")};
    QTest::newRow("only a 32-bit copy")
        << false << QStringLiteral("empty;x86") << QString() << QStringList{QStringLiteral("x86")};
}

void TestFbClient::locateWindowsClient()
{
    QFETCH(bool, besideProgram);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QFETCH(QStringList, skipped);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    for (const char* folder :
         {"program", "Firebird 3", "other", "x86", "empty", "decoy/fbclient.dll"})
        QVERIFY(base.mkpath(QString::fromLatin1(folder)));
    for (const char* folder : {"program", "Firebird 3", "other"}) {
        QFile dll(base.filePath(QString::fromLatin1(folder) + QStringLiteral("/fbclient.dll")));
        QVERIFY(dll.open(QIODevice::WriteOnly));
    }
    // A 32-bit DLL's headers: "MZ", the PE header's offset at 0x3C, "PE\0\0", machine i386.
    QByteArray x86(0x86, '\0');
    x86.replace(0, 2, "MZ");
    x86[0x3C] = '\x80';
    x86.replace(0x80, 6, QByteArray("PE\0\0\x4c\x01", 6));
    QFile x86Dll(base.filePath(QStringLiteral("x86/fbclient.dll")));
    QVERIFY(x86Dll.open(QIODevice::WriteOnly));
    QCOMPARE(x86Dll.write(x86), x86.size());
    x86Dll.close();
    if (!besideProgram)
        QVERIFY(QFile::remove(base.filePath(QStringLiteral("program/fbclient.dll"))));

    // PATH's folders as absolute paths, keeping quotes and blanks around each.
    QStringList entries;
    for (const QString& entry : path.split(u';')) {
        const QString name = entry.trimmed().remove(u'"');
        entries.append(name.isEmpty() ? entry
                                      : QString(entry).replace(
                                            name, QDir::toNativeSeparators(base.filePath(name))));
    }
    const db::fb::WindowsClientSearch found = db::fb::locateWindowsClient(
        base.filePath(QStringLiteral("program")), path.isNull() ? QString() : entries.join(u';'));
    const QString want =
        expected.isEmpty()
            ? QString()
            : QDir::toNativeSeparators(base.filePath(expected + QStringLiteral("/fbclient.dll")));
    QCOMPARE(found.path, want);
    QStringList skippedPaths;
    for (const QString& folder : skipped)
        skippedPaths.append(
            QDir::toNativeSeparators(base.filePath(folder + QStringLiteral("/fbclient.dll"))));
    QCOMPARE(found.thirtyTwoBit, skippedPaths);
    if (want.isEmpty()) {
        // The box names the library, asks for the 64-bit one and lists what was passed over.
        const QString text = db::fb::missingWindowsClientText(found);
        QVERIFY2(text.contains(QStringLiteral("fbclient.dll (64 ビット版)")), qPrintable(text));
        for (const QString& skippedPath : skippedPaths)
            QVERIFY2(text.contains(skippedPath), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("32 ビット版")), !skippedPaths.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestFbClient)
#include "tst_fbclient.moc"
