// Tests for db::tcpServerAddress: which database names reach a server over TCP, and
// at which host and port.
#include "db/ServerAddress.h"

#include <QTest>

using db::ServerAddress;
using Family = ServerAddress::Family;

// Lets Family be a column type in the data tables and be read with QFETCH.
Q_DECLARE_METATYPE(Family)

class TestServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void remote_data();
    void remote();
    void notTcp_data();
    void notTcp();
};

void TestServerAddress::remote_data()
{
    // port is a string because it can hold a number or a service name.
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<Family>("family");

    const Family any = Family::Any;
    // With no port given, 3050 is reported, and the family stays Any unless an inet4 or inet6
    // scheme names it.
    QTest::newRow("host:path") << "dbhost:/srv/db/users.fdb"
                               << "dbhost"
                               << "3050" << any;
    QTest::newRow("host and a Windows path") << "dbhost:C:\\db\\users.fdb"
                                             << "dbhost"
                                             << "3050" << any;
    QTest::newRow("host:alias") << "10.1.2.3:employee"
                                << "10.1.2.3"
                                << "3050" << any;
    QTest::newRow("host/port:path") << "dbhost/3051:/srv/users.fdb"
                                    << "dbhost"
                                    << "3051" << any;
    QTest::newRow("host/service:path") << "dbhost/fb_other:/x.fdb"
                                       << "dbhost"
                                       << "fb_other" << any;
    // The service name gds_db is reported as 3050, where any other name, like fb_other, is passed
    // through unchanged.
    QTest::newRow("gds_db is the usual port") << "dbhost/gds_db:/x.fdb"
                                              << "dbhost"
                                              << "3050" << any;
    // An empty port after '/' falls back to 3050.
    QTest::newRow("host/:path") << "dbhost/:/x.fdb"
                                << "dbhost"
                                << "3050" << any;
    // For bracketed IPv6 addresses the brackets are dropped from the host, and the colons inside
    // them do not split off the path.
    QTest::newRow("[v6]:path") << "[::1]:/x.fdb"
                               << "::1"
                               << "3050" << any;
    QTest::newRow("[v6]/port:path") << "[fe80::1]/3052:/x.fdb"
                                    << "fe80::1"
                                    << "3052" << any;
    // The first '/' after the host ends it, so "/srv/x.fdb" is the path.
    QTest::newRow("inet://host/path") << "inet://dbhost//srv/x.fdb"
                                      << "dbhost"
                                      << "3050" << any;
    QTest::newRow("inet://host:port/path") << "inet://dbhost:3053/employee"
                                           << "dbhost"
                                           << "3053" << any;
    QTest::newRow("scheme in capitals") << "INET://dbhost/employee"
                                        << "dbhost"
                                        << "3050" << any;
    QTest::newRow("inet4") << "inet4://10.0.0.5/employee"
                           << "10.0.0.5"
                           << "3050" << Family::IPv4;
    QTest::newRow("inet6 with port") << "inet6://[::1]:3054/employee"
                                     << "::1"
                                     << "3054" << Family::IPv6;
    QTest::newRow("inet6 without port") << "inet6://[2001:db8::7]/x.fdb"
                                        << "2001:db8::7"
                                        << "3050" << Family::IPv6;
    // A scheme with an empty host means this machine and gives localhost.
    QTest::newRow("inet without host: this machine") << "inet:///srv/x.fdb"
                                                     << "localhost"
                                                     << "3050" << any;
}

void TestServerAddress::remote()
{
    QFETCH(QString, database);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(Family, family);
    const auto address = db::tcpServerAddress(database);
    // address can be empty, so it is checked before any member is read.
    QVERIFY(address);
    QCOMPARE(address->host, host);
    QCOMPARE(address->port, port);
    QCOMPARE(address->family, family);
}

void TestServerAddress::notTcp_data()
{
    QTest::addColumn<QString>("database");
    QTest::newRow("empty") << "";
    QTest::newRow("file name") << "database.gdb";
    QTest::newRow("absolute POSIX path") << "/srv/db/users.fdb";
    // A colon after the first '/' belongs to the path and does not mark a host.
    QTest::newRow("POSIX path with a colon later") << "/srv/db:old/users.fdb";
    QTest::newRow("relative path with a folder") << "db/users.fdb";
    // A single letter before the colon is taken as a drive, so this stays a local path, while
    // "dbhost:C:\\..." above is remote.
    QTest::newRow("Windows drive, backslash") << "C:\\db\\users.fdb";
    QTest::newRow("Windows drive, slash") << "d:/db/users.fdb";
    // A path starting with two backslashes is a named-pipe address, not TCP.
    QTest::newRow("named pipe") << "\\\\dbhost\\c:\\db\\users.fdb";
    QTest::newRow("xnet") << "xnet://employee";
    QTest::newRow("wnet") << "wnet://dbhost/employee";
    QTest::newRow("empty host") << ":/x.fdb";
    QTest::newRow("unclosed v6 bracket") << "[::1:/x.fdb";
    // An inet scheme with a host but no path after it gives no address.
    QTest::newRow("inet without a path") << "inet://dbhost";
}

void TestServerAddress::notTcp()
{
    QFETCH(QString, database);
    const auto address = db::tcpServerAddress(database);
    // When an address is wrongly found, its host and port, joined by '|', make the failure
    // message.
    QVERIFY2(!address, qPrintable(address ? address->host + u'|' + address->port : QString()));
}

QTEST_APPLESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
