// fbclient itself: loaded by the first database call and not before, and the integers
// of its info buffers read the way it writes them.
#include "db/EngineSignals.h"
#include "db/FbApi.h"

#include <QFile>
#include <QTest>
#include <limits>

namespace {

bool clientMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libfbclient");
}

} // namespace

class TestFbClient : public QObject
{
    Q_OBJECT

private slots:
    // First, while nothing has called into fbclient yet.
    void loadedByTheFirstDatabaseCall();
    void portableInteger_data();
    void portableInteger();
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

void TestFbClient::portableInteger_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("one byte") << QByteArray("\x0c", 1) << qint64(12);
    QTest::newRow("two bytes, low first") << QByteArray("\x0d\x00", 2) << qint64(13);
    QTest::newRow("two bytes, high byte used") << QByteArray("\x34\x12", 2) << qint64(0x1234);
    QTest::newRow("negative, sign extended") << QByteArray("\xff\xff", 2) << qint64(-1);
    QTest::newRow("four bytes") << QByteArray("\x78\x56\x34\x12", 4) << qint64(0x12345678);
    QTest::newRow("eight bytes, most negative")
        << QByteArray("\x00\x00\x00\x00\x00\x00\x00\x80", 8) << std::numeric_limits<qint64>::min();
    QTest::newRow("no bytes") << QByteArray() << qint64(0);
}

void TestFbClient::portableInteger()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, expected);
    QCOMPARE(db::fb::portableInteger(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     int(bytes.size())),
             expected);
}

QTEST_GUILESS_MAIN(TestFbClient)
#include "tst_fbclient.moc"
