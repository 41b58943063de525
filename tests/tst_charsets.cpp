// Legacy databases of character set NONE, whose text is bytes in whatever encoding the
// application wrote: the grid shows the names, and "④ログアウト処理" finds them, in the
// character set the profile names; under the default UTF8 the bytes that are not UTF-8
// show as U+FFFD and no spelling matches them.
#include "CharsetSamples.h"
#include "MissingCodePages.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/SqlConnection.h"
#include "db/TextCodec.h"

#include <QPushButton>
#include <QSet>
#include <QStringEncoder>
#include <QTest>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

const QString kNotFound = QStringLiteral("ユーザー名が違います");
const QChar kBad = QChar::ReplacementCharacter;

QByteArray encoded(const char* qtCodec, const QString& text)
{
    QStringEncoder encoder(qtCodec);
    const QByteArray bytes = encoder.encode(text);
    if (!encoder.isValid() || encoder.hasError())
        qFatal("%s cannot carry %s", qtCodec, qPrintable(text));
    return bytes;
}

/// A string literal of exactly these bytes, whatever the attachment's character set.
QString bytesLiteral(const QByteArray& bytes)
{
    return QStringLiteral("x'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

/// USER_REGISTRY of a NONE database with one user stored as these bytes, among users
/// with plain ASCII names; `tag` names each row in plain ASCII for the checks.
QStringList legacyRegistry(const QByteArray& userName, const QByteArray& fullName)
{
    return {
        QStringLiteral("create table USER_REGISTRY ("
                       " user_name varchar(31) not null primary key,"
                       " name varchar(60),"
                       " user_log_in smallint,"
                       " tag varchar(10))"),
        QStringLiteral("insert into USER_REGISTRY values ('sato', 'Sato Ken', 1, 'sato')"),
        QStringLiteral("insert into USER_REGISTRY values (%1, %2, 1, 'legacy')")
            .arg(bytesLiteral(userName), bytesLiteral(fullName)),
        QStringLiteral("insert into USER_REGISTRY values ('yamada', 'Yamada Misaki', 1, 'yamada')"),
    };
}

/// USER_REGISTRY whose names are declared in `charset`, `text` stored as user name and
/// full name of one user; written through a UTF8 attachment, so the server converts it.
QStringList declaredRegistry(const QString& charset, const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return {
        QStringLiteral("create table USER_REGISTRY ("
                       " user_name varchar(31) character set %1 not null primary key,"
                       " name varchar(60) character set %1,"
                       " user_log_in smallint,"
                       " tag varchar(10))")
            .arg(charset),
        QStringLiteral("insert into USER_REGISTRY values ('sato', 'Sato Ken', 1, 'sato')"),
        QStringLiteral("insert into USER_REGISTRY values ('%1', '%1', 1, 'legacy')").arg(quoted),
        QStringLiteral("insert into USER_REGISTRY values ('yamada', 'Yamada Misaki', 1, 'yamada')"),
    };
}

QString codePoints(const QString& text)
{
    QStringList points;
    for (const char32_t point : text.toUcs4())
        points << QStringLiteral("U+%1").arg(uint(point), 4, 16, QLatin1Char('0')).toUpper();
    return points.join(u' ');
}

QStringList statesByTag(const TestDatabase& database)
{
    QStringList states;
    for (const QStringList& row :
         database.rows(QStringLiteral("select tag, user_log_in from USER_REGISTRY order by tag")))
        states << row.join(u'=');
    return states;
}

} // namespace

class TestCharsets : public QObject
{
    Q_OBJECT

private slots:
    void noneTextShownAndFoundInTheProfilesCharset_data();
    void noneTextShownAndFoundInTheProfilesCharset();
    void undecodableBytesUnderUtf8_data();
    void undecodableBytesUnderUtf8();
    void everyCharsetShownAndLoggedOut_data();
    void everyCharsetShownAndLoggedOut();
    void everyNameTheServerKnowsIsUsableOrRefused();
    void singleByteSetsReadEveryByteAsTheServer();
    void unusableCharsetRefusedAtConnect_data();
    void unusableCharsetRefusedAtConnect();
};

void TestCharsets::noneTextShownAndFoundInTheProfilesCharset_data()
{
    QTest::addColumn<QByteArray>("userName"); // the bytes stored
    QTest::addColumn<QByteArray>("fullName");
    QTest::addColumn<QString>("serverCharSet"); // empty: the profile has no entry
    QTest::addColumn<QString>("shownUser");
    QTest::addColumn<QString>("shownFull");

    const QString jose = QStringLiteral("José");
    const QString joseFull = QStringLiteral("José García");
    QTest::newRow("Latin-1 bytes, ISO8859_1")
        << encoded("ISO-8859-1", jose) << encoded("ISO-8859-1", joseFull) << "ISO8859_1" << jose
        << joseFull;
    QTest::newRow("Latin-1 bytes, WIN1252")
        << encoded("ISO-8859-1", jose) << encoded("ISO-8859-1", joseFull) << "WIN1252" << jose
        << joseFull;
    const QString tanaka = QStringLiteral("田中");
    const QString tanakaFull = QStringLiteral("田中 太郎");
    // The legacy Japanese bytes written out: Qt converts them only where it has ICU,
    // which its Windows build here has not, and the program's own converter must not
    // make the bytes it is tested on.
    QTest::newRow("Shift-JIS bytes, SJIS_0208")
        << QByteArray::fromHex("93639286") << QByteArray::fromHex("936392862091be9859")
        << "SJIS_0208" << tanaka << tanakaFull;
    // The same two characters in the other legacy Japanese encoding.
    QTest::newRow("EUC-JP bytes, EUCJ_0208")
        << QByteArray::fromHex("c5c4c3e6") << QByteArray::fromHex("c5c4c3e620c2c0cfba")
        << "EUCJ_0208" << tanaka << tanakaFull;
    // What newer applications put into NONE columns: nothing to set.
    QTest::newRow("UTF-8 bytes, default profile")
        << tanaka.toUtf8() << tanakaFull.toUtf8() << "" << tanaka << tanakaFull;
}

void TestCharsets::noneTextShownAndFoundInTheProfilesCharset()
{
    QFETCH(QByteArray, userName);
    QFETCH(QByteArray, fullName);
    QFETCH(QString, serverCharSet);
    QFETCH(QString, shownUser);
    QFETCH(QString, shownFull);
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server, legacyRegistry(userName, fullName),
                          QStringLiteral("NONE"));
    WindowFixture window;
    QStringList profile{QStringLiteral("Database=") + database.address(),
                        QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide")};
    if (!serverCharSet.isEmpty())
        profile << QStringLiteral("ServerCharSet=") + serverCharSet;
    window.writeProfile(profile);
    window.connect();
    window.list();
    const QStringList before{shownUser + u'|' + shownFull + QStringLiteral("|1"),
                             QStringLiteral("sato|Sato Ken|1"),
                             QStringLiteral("yamada|Yamada Misaki|1")};
    QStringList rows = window.gridRows();
    rows.sort();
    QStringList expected = before;
    expected.sort();
    QCOMPARE(rows, expected);
    window.boxes().clear();

    // What the grid shows is what the operator types, and that finds the stored bytes.
    window.logout(shownUser);

    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(statesByTag(database),
             (QStringList{QStringLiteral("legacy=0"), QStringLiteral("sato=1"),
                          QStringLiteral("yamada=1")}));
    rows = window.gridRows(); // refreshed, and still decoded the same way
    rows.sort();
    expected.replaceInStrings(shownFull + QStringLiteral("|1"), shownFull + QStringLiteral("|0"));
    QCOMPARE(rows, expected);
}

void TestCharsets::undecodableBytesUnderUtf8_data()
{
    QTest::addColumn<QByteArray>("userName");
    QTest::addColumn<QString>("shownUser");
    QTest::addColumn<QString>("typed");

    // One U+FFFD for each byte outside a valid UTF-8 sequence, the rest as it is.
    QTest::newRow("Latin-1 é") << QByteArray("Jos\xE9") << QStringLiteral("Jos") + kBad
                               << QStringLiteral("José");
    // 田中 in Shift-JIS: 93 63 92 86; 0x63 is "c" on its own.
    QTest::newRow("Shift-JIS pairs")
        << QByteArray("\x93\x63\x92\x86") << QString(kBad) + u'c' + kBad + kBad
        << QStringLiteral("田中");
    // A three-byte sequence cut after two bytes, then valid text again.
    QTest::newRow("cut-off sequence")
        << QByteArray("ab\xE7\x94x") << QStringLiteral("ab") + kBad + kBad + u'x'
        << QStringLiteral("abx");
    // Encoded surrogates and over-long forms are not UTF-8 either.
    QTest::newRow("encoded surrogate")
        << QByteArray("s\xED\xA0\x80") << QStringLiteral("s") + QString(3, kBad)
        << QStringLiteral("s");
    QTest::newRow("over-long slash")
        << QByteArray("o\xC0\xAF") << QStringLiteral("o") + QString(2, kBad)
        << QStringLiteral("o/");
}

void TestCharsets::undecodableBytesUnderUtf8()
{
    QFETCH(QByteArray, userName);
    QFETCH(QString, shownUser);
    QFETCH(QString, typed);
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server, legacyRegistry(userName, QByteArray("x")),
                          QStringLiteral("NONE"));
    WindowFixture window;
    window.writeProfileFor(database.address());
    window.connect();
    window.list();
    QVERIFY2(window.gridRows().contains(shownUser + QStringLiteral("|x|1")),
             qPrintable(window.gridRows().join(u',')));
    window.boxes().clear();

    // Neither the spelling meant nor the text shown is the stored bytes.
    for (const QString& name : {typed, shownUser}) {
        window.logout(name);
        QCOMPARE(window.boxes().texts(), QStringList{kNotFound});
        window.boxes().clear();
    }
    QCOMPARE(statesByTag(database),
             (QStringList{QStringLiteral("legacy=1"), QStringLiteral("sato=1"),
                          QStringLiteral("yamada=1")}));
}

void TestCharsets::everyCharsetShownAndLoggedOut_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("declared"); // the columns' own character set, or NONE
    for (const testsupport::CharsetSample& sample : testsupport::charsetSamples()) {
        const QString charset = QString::fromLatin1(sample.charset);
        QTest::addRow("%s column", sample.charset)
            << charset << sample.text << sample.bytes << true;
        QTest::addRow("NONE column, %s", sample.charset)
            << charset << sample.text << sample.bytes << false;
    }
}

void TestCharsets::everyCharsetShownAndLoggedOut()
{
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, declared);
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server,
                          declared ? declaredRegistry(charset, text) : legacyRegistry(bytes, bytes),
                          QStringLiteral("NONE"));
    if (!declared) // the bytes are stored as they are, whatever the server makes of them
        QCOMPARE(database.scalar(QStringLiteral("select count(*) from USER_REGISTRY where "
                                                "user_name = %1")
                                     .arg(bytesLiteral(bytes))),
                 QStringLiteral("1"));
    WindowFixture window;
    window.writeProfile({QStringLiteral("Database=") + database.address(),
                         QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide"),
                         QStringLiteral("ServerCharSet=") + charset});
    window.connect();
    if (testsupport::systemLacksConversion(charset)) {
        // Without a converter the set is refused, never read in a wrong encoding.
        QCOMPARE(window.boxes().errors().size(), 1);
        QVERIFY2(window.boxes().errors().front().startsWith(
                     QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' "
                                    "の文字セットはこの環境では変換できません")
                         .arg(charset)),
                 qPrintable(window.boxes().errors().front()));
        QVERIFY(!window.form().SQLConnection1->connected());
        QSKIP("this system has no code page for the set; refused at connect as it must be");
    }
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    window.list();
    QStringList expected{text + u'|' + text + QStringLiteral("|1"),
                         QStringLiteral("sato|Sato Ken|1"),
                         QStringLiteral("yamada|Yamada Misaki|1")};
    expected.sort();
    QStringList rows = window.gridRows();
    rows.sort();
    QCOMPARE(rows, expected);
    window.boxes().clear();

    window.logout(text);

    QCOMPARE(window.boxes().texts(), QStringList{});
    QCOMPARE(statesByTag(database),
             (QStringList{QStringLiteral("legacy=0"), QStringLiteral("sato=1"),
                          QStringLiteral("yamada=1")}));
    rows = window.gridRows();
    QVERIFY2(rows.contains(text + u'|' + text + QStringLiteral("|0")), qPrintable(rows.join(u',')));
}

void TestCharsets::everyNameTheServerKnowsIsUsableOrRefused()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server, {});
    // Each name and alias with the set's own name.
    const std::vector<QStringList> names = database.rows(QStringLiteral(
        "select trim(rdb$character_set_name), trim(rdb$character_set_name) "
        "from rdb$character_sets "
        "union "
        "select trim(t.rdb$type_name), trim(cs.rdb$character_set_name) "
        "from rdb$types t join rdb$character_sets cs on cs.rdb$character_set_id = t.rdb$type "
        "where t.rdb$field_name = 'RDB$CHARACTER_SET_NAME'"));
    QVERIFY(names.size() > 100);
    QSet<QString> refused;
    for (const QStringList& name : names) {
        try {
            QCOMPARE(db::TextCodec(name[0]).charsetName(), name[1]);
        } catch (const db::Error& e) {
            QVERIFY2(e.message().contains(u'\'' + name[0] + u'\''), qPrintable(e.message()));
            refused << name[1];
        }
    }
    // The two without an encoding, NeXTSTEP's, which neither platform converts, and any
    // this system has no converter for.
    QSet<QString> expected{QStringLiteral("NONE"), QStringLiteral("OCTETS"),
                           QStringLiteral("NEXT")};
    for (const QStringList& name : names)
        if (testsupport::systemLacksConversion(name[1]))
            expected << name[1];
    QCOMPARE(refused, expected);
}

void TestCharsets::singleByteSetsReadEveryByteAsTheServer()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server, {});
    const std::vector<QStringList> charsets = database.rows(
        QStringLiteral("select trim(rdb$character_set_name) from rdb$character_sets "
                       "where rdb$bytes_per_character = 1 and rdb$character_set_name not in "
                       "('NONE', 'OCTETS', 'NEXT') order by 1"));
    QVERIFY(charsets.size() > 30);
    QStringList differences;
    int compared = 0;
    for (const QStringList& charset : charsets) {
        if (testsupport::systemLacksConversion(charset[0]))
            continue; // refused at connect, as everyCharsetShownAndLoggedOut shows
        const db::TextCodec codec(charset[0]);
        // The server's text for each upper byte, NULL where the set leaves it undefined.
        const std::vector<QStringList> decoded = database.rows(
            QStringLiteral("execute block returns (code int, shown varchar(2) character set utf8) "
                           "as declare byte varchar(1) character set none; "
                           "begin code = 128; while (code < 256) do begin "
                           "  byte = ascii_char(code); "
                           "  begin shown = cast(byte as varchar(1) character set %1); "
                           "    when any do shown = null; end "
                           "  suspend; code = code + 1; end end")
                .arg(charset[0]));
        QCOMPARE(decoded.size(), std::size_t(128));
        for (const QStringList& row : decoded) {
            // Undefined bytes come back as NULL, or from some casts as U+0000.
            if (row[1] == QLatin1String("<null>") || row[1] == QString(QChar(0)))
                continue;
            const char byte = char(row[0].toInt());
            const QString mine = codec.decode(QByteArrayView(&byte, 1));
            ++compared;
            if (mine != row[1])
                differences << QStringLiteral("%1 %2: %3, the server's %4")
                                   .arg(charset[0], QString::number(uchar(byte), 16),
                                        codePoints(mine), codePoints(row[1]));
            else if (!codec.canEncode(mine) || codec.encode(mine) != QByteArray(1, byte))
                differences << QStringLiteral("%1 %2: %3 is not written back as the byte")
                                   .arg(charset[0], QString::number(uchar(byte), 16),
                                        codePoints(mine));
        }
    }
    QVERIFY(compared > 30 * 100);
    for (const QString& difference : differences)
        qWarning("%s", qPrintable(difference));
    QCOMPARE(differences.size(), 0);
}

void TestCharsets::unusableCharsetRefusedAtConnect_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    const QString unknown = QStringLiteral("は Firebird の文字セットではありません");
    // Names the server itself would accept or reject: refused before it is asked.
    QTest::newRow("misspelled") << "WIN1255X" << unknown;
    QTest::newRow("another program's name") << "Shift_JIS" << unknown;
    QTest::newRow("NONE") << "NONE" << QStringLiteral("は文字コードを定めません");
    QTest::newRow("NEXT") << "NEXT" << QStringLiteral("の文字セットはこの環境では変換できません");
}

void TestCharsets::unusableCharsetRefusedAtConnect()
{
    QFETCH(QString, value);
    QFETCH(QString, why);
    if (!testsupport::requireServer())
        return;
    TestDatabase database(Engine::Server);
    WindowFixture window;
    window.writeProfile({QStringLiteral("Database=") + database.address(),
                         QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide"),
                         QStringLiteral("ServerCharSet=") + value});
    window.connect();

    QCOMPARE(window.boxes().errors().size(), 1);
    const QString error = window.boxes().errors().front();
    QVERIFY2(error.startsWith(
                 QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' %2").arg(value, why)),
             qPrintable(error));
    QCOMPARE(window.boxes().texts().size(), 1); // no "connected", no "could not connect"
    QVERIFY(!window.form().SQLConnection1->connected());
    QVERIFY(!window.button("ShowDataButton")->isEnabled());
}

QTEST_MAIN(TestCharsets)
#include "tst_charsets.moc"
