// Every character set as the Firebird server reads and writes it: the bytes sent for a
// typed name are the server's own for that text, the text shown for NONE bytes is the
// server's own reading of them, and a name the set cannot hold finds no one. Checked
// against the server itself for the whole repertoire of each set, and end to end
// through the window. One database per test function; the end-to-end rows recreate
// USER_REGISTRY in it.
#include "CharsetSamples.h"
#include "TestDatabase.h"
#include "WindowFixture.h"
#include "db/Attachment.h"
#include "db/RecordSet.h"
#include "db/SqlConnection.h"

#include <QPushButton>
#include <QTest>
#include <memory>

using testsupport::Engine;
using testsupport::TestDatabase;
using testsupport::WindowFixture;

namespace {

const QString kNotFound = QStringLiteral("ユーザー名が違います");
const QChar kBad = QChar::ReplacementCharacter;

/// A string literal of exactly these bytes, whatever the attachment's character set.
QString bytesLiteral(const QByteArray& bytes)
{
    return QStringLiteral("x'%1'").arg(QString::fromLatin1(bytes.toHex()));
}

QString textLiteral(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
}

QString codePoints(const QString& text)
{
    QStringList points;
    for (const char32_t point : text.toUcs4())
        points << QStringLiteral("U+%1").arg(uint(point), 4, 16, QLatin1Char('0')).toUpper();
    return points.join(u' ');
}

db::Attachment attach(const TestDatabase& database, const QString& charset)
{
    db::AttachOptions options;
    options.database = database.address();
    options.user = QStringLiteral("SYSDBA");
    options.password = QStringLiteral("plumbtide");
    options.charset = charset;
    return db::Attachment::attach(options);
}

/// For each code point the server can write in %1 (the whole Basic Multilingual Plane,
/// and every 4099th code point beyond it), the bytes it writes and the text it reads
/// them back as. Code points are made as UTF-8 bytes by hand: Firebird 3 has no
/// UNICODE_CHAR.
constexpr const char* kOracleSql = R"(execute block
returns (cp integer, b varchar(4) character set octets, u varchar(2) character set utf8) as
declare n varchar(4) character set none; declare t varchar(1) character set utf8;
declare x varchar(1) character set %1;
begin
  cp = 0;
  while (cp <= 1114111) do begin
    if (cp < 55296 or cp > 57343) then begin
      if (cp < 128) then n = ascii_char(cp);
      else if (cp < 2048) then
        n = ascii_char(192 + bin_shr(cp, 6)) || ascii_char(128 + bin_and(cp, 63));
      else if (cp < 65536) then
        n = ascii_char(224 + bin_shr(cp, 12)) || ascii_char(128 + bin_and(bin_shr(cp, 6), 63))
            || ascii_char(128 + bin_and(cp, 63));
      else
        n = ascii_char(240 + bin_shr(cp, 18)) || ascii_char(128 + bin_and(bin_shr(cp, 12), 63))
            || ascii_char(128 + bin_and(bin_shr(cp, 6), 63)) || ascii_char(128 + bin_and(cp, 63));
      t = cast(n as varchar(1) character set utf8);
      b = null;
      begin x = t; b = x; u = x; when any do b = null; end
      if (b is not null) then suspend;
    end
    cp = iif(cp < 65535, cp + 1, cp + 4099);
  end
end)";

/// Every pair of bytes from 80 00 on that %1 reads as one character, with the server's
/// reading in UTF-8: the sequences no character is written as (a second code the set
/// reads alike) are among them.
constexpr const char* kPairsSql = R"(execute block
returns (b varchar(2) character set octets, u varchar(8) character set octets) as
declare b1 integer; declare b2 integer; declare s varchar(2) character set none;
declare shown varchar(2) character set utf8;
begin
  b1 = 128;
  while (b1 < 256) do begin
    b2 = 0;
    while (b2 < 256) do begin
      s = ascii_char(b1) || ascii_char(b2); shown = null;
      begin shown = cast(s as varchar(2) character set %1); when any do shown = null; end
      if (char_length(shown) = 1) then begin b = s; u = shown; suspend; end
      b2 = b2 + 1;
    end
    b1 = b1 + 1;
  end
end)";

struct Written
{
    QString character;
    QByteArray bytes; // the server's, in the set
    QString readBack; // the server's reading of those bytes
};

std::vector<Written> serverRepertoire(db::Attachment& utf8, const QString& charset)
{
    db::Transaction transaction(utf8, {});
    const db::RecordSet rows =
        db::fetchAll(utf8, transaction, QString::fromLatin1(kOracleSql).arg(charset));
    std::vector<Written> written;
    for (qsizetype i = 0; i < rows.rowCount(); ++i) {
        const auto point = char32_t(rows.value(i, 0).toUInt());
        written.push_back({QStringView(QChar::fromUcs4(point)).toString(),
                           rows.value(i, 1).toByteArray(), rows.value(i, 2).toString()});
    }
    transaction.commit();
    return written;
}

/// The server's reading of every two-byte character of a set of more than one byte per
/// character, as (bytes, text) pairs.
std::vector<std::pair<QByteArray, QString>> serverPairs(db::Attachment& utf8,
                                                        const QString& charset)
{
    db::Transaction transaction(utf8, {});
    const db::RecordSet rows =
        db::fetchAll(utf8, transaction, QString::fromLatin1(kPairsSql).arg(charset));
    std::vector<std::pair<QByteArray, QString>> pairs;
    for (qsizetype i = 0; i < rows.rowCount(); ++i)
        pairs.emplace_back(rows.value(i, 0).toByteArray(),
                           db::TextCodec().decode(rows.value(i, 1).toByteArray()));
    transaction.commit();
    return pairs;
}

/// Where the program and the server part ways in `charset`; empty when nowhere.
QStringList differences(TestDatabase& database, db::Attachment& utf8, const QString& charset,
                        bool multiByte, int* compared)
{
    const std::vector<Written> repertoire = serverRepertoire(utf8, charset);
    db::Attachment inSet = attach(database, charset);
    db::Transaction transaction(inSet, {});
    db::ServerText& text = inSet.text();
    const db::TextCodec codec = text.codec(inSet.get(), transaction.get(), charset);
    QStringList found;
    // Shown: the program reads each sequence as the server does.
    for (const Written& w : repertoire) {
        if (codec.decode(w.bytes) != w.readBack)
            found << QStringLiteral("%1 %2 shown as %3, the server reads %4")
                         .arg(charset, QString::fromLatin1(w.bytes.toHex()),
                              codePoints(codec.decode(w.bytes)), codePoints(w.readBack));
    }
    if (multiByte) {
        for (const auto& [bytes, reading] : serverPairs(utf8, charset)) {
            ++*compared;
            // Firebird's tables mark a code they leave undefined (EUCJ_0208's 80 80) by
            // reading it as U+0000: shown as one U+FFFD per byte, never as a blank.
            const QString shown =
                reading == QString(QChar(0)) ? QString(bytes.size(), kBad) : reading;
            if (codec.decode(bytes) != shown)
                found << QStringLiteral("%1 %2 shown as %3, the server reads %4")
                             .arg(charset, QString::fromLatin1(bytes.toHex()),
                                  codePoints(codec.decode(bytes)), codePoints(reading));
        }
    }
    // Sent: the program's bytes for the text are the server's, a chunk at a time; a
    // character the server writes as bytes it reads back as another is never sent.
    QString chunk;
    QByteArray expected;
    const auto sendChunk = [&] {
        const auto sent = text.bytes(inSet.get(), transaction.get(), chunk);
        if (sent != expected)
            found << QStringLiteral("%1: %2 sent as %3, the server writes %4")
                         .arg(charset, codePoints(chunk.left(40)),
                              sent ? QString::fromLatin1(sent->toHex().left(80))
                                   : QStringLiteral("nothing"),
                              QString::fromLatin1(expected.toHex().left(80)));
        chunk.clear();
        expected.clear();
    };
    for (const Written& w : repertoire) {
        ++*compared;
        if (w.readBack != w.character) {
            if (text.bytes(inSet.get(), transaction.get(), w.character))
                found << QStringLiteral("%1: %2 sent, though the server reads its bytes as %3")
                             .arg(charset, codePoints(w.character), codePoints(w.readBack));
            continue;
        }
        chunk += w.character;
        expected += w.bytes;
        if (chunk.size() >= 500)
            sendChunk();
    }
    if (!chunk.isEmpty())
        sendChunk();
    transaction.commit();
    return found;
}

/// Rows as the grid shows them, "user_name|name|user_log_in", sorted.
QStringList sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

} // namespace

class TestCharsets : public QObject
{
    Q_OBJECT

private slots:
    void everySetAsTheServerReadsAndWritesIt();
    void shownAndLoggedOut_data();
    void shownAndLoggedOut();
    void unusableCharsetRefusedAtConnect_data();
    void unusableCharsetRefusedAtConnect();
    void cleanupTestCase() { m_database.reset(); }

private:
    /// The database of the running test function, made at its first row.
    TestDatabase& database();

    std::unique_ptr<TestDatabase> m_database;
    QByteArray m_databaseFor;
};

TestDatabase& TestCharsets::database()
{
    const QByteArray function = QTest::currentTestFunction();
    if (!m_database || m_databaseFor != function) {
        m_database.reset();
        m_database =
            std::make_unique<TestDatabase>(Engine::Server, QStringList{}, QStringLiteral("NONE"));
        m_databaseFor = function;
    }
    return *m_database;
}

void TestCharsets::everySetAsTheServerReadsAndWritesIt()
{
    if (!testsupport::requireServer())
        return;
    TestDatabase& db = database();
    db::Attachment utf8 = attach(db, QStringLiteral("UTF8"));
    const std::vector<QStringList> charsets = db.rows(
        QStringLiteral("select trim(rdb$character_set_name), rdb$bytes_per_character "
                       "from rdb$character_sets "
                       "where rdb$character_set_name not in ('NONE', 'OCTETS') order by 1"));
    QVERIFY(charsets.size() >= 50);
    QStringList found;
    int compared = 0;
    for (const QStringList& charset : charsets) {
        // UTF8 and UNICODE_FSS are read by Qt, by the rules of UTF-8 itself.
        const bool legacyMultiByte = charset[1].toInt() > 1 && !db::isUnicodeCharset(charset[0]);
        const QStringList here = differences(db, utf8, charset[0], legacyMultiByte, &compared);
        qInfo("%s: %lld differences", qPrintable(charset[0]), qlonglong(here.size()));
        found += here;
    }
    QVERIFY2(compared > 200000, qPrintable(QString::number(compared)));
    for (const QString& difference : found.mid(0, 50))
        qWarning("%s", qPrintable(difference));
    QCOMPARE(found.size(), 0);
}

void TestCharsets::shownAndLoggedOut_data()
{
    QTest::addColumn<QString>("serverCharSet"); // the profile's; empty: no entry (UTF8)
    QTest::addColumn<QString>("columns");       // the names' character set
    QTest::addColumn<QStringList>("stored");    // SQL literals, one user each
    QTest::addColumn<QStringList>("shown");     // what the grid shows of each
    QTest::addColumn<QStringList>("typed");     // names typed one after the other
    QTest::addColumn<QList<int>>("loggedOut");  // the user each finds; -1: none

    const auto none = [](const char* hex) { return bytesLiteral(QByteArray::fromHex(hex)); };
    // Each set's sample, in a column of the set and as NONE bytes; with a character the
    // set lacks, the name finds no one.
    for (const testsupport::CharsetSample& sample : testsupport::charsetSamples()) {
        QStringList typed{sample.text};
        QList<int> found{0};
        if (!sample.foreign.isEmpty()) {
            typed.prepend(sample.text + sample.foreign);
            found.prepend(-1);
        }
        QTest::addRow("%s column", sample.charset)
            << sample.charset << sample.charset << QStringList{textLiteral(sample.text)}
            << QStringList{sample.text} << typed << found;
        QTest::addRow("NONE column, %s", sample.charset)
            << sample.charset << "NONE" << QStringList{bytesLiteral(sample.bytes)}
            << QStringList{sample.text} << typed << found;
    }

    // Names that the platforms' tables confused: the right one is logged out, only it.
    const QString yenName = QStringLiteral("CORP¥tanaka");
    const QString backslashName = QStringLiteral("CORP\\tanaka");
    const QStringList yenAndBackslash{none("434F52505C74616E616B61"),
                                      none("434F5250815F74616E616B61")};
    QTest::newRow("SJIS_0208 NONE, \\ typed")
        << "SJIS_0208"
        << "NONE" << yenAndBackslash << QStringList{yenName, backslashName}
        << QStringList{backslashName} << QList<int>{1};
    QTest::newRow("SJIS_0208 NONE, ¥ typed")
        << "SJIS_0208"
        << "NONE" << yenAndBackslash << QStringList{yenName, backslashName} << QStringList{yenName}
        << QList<int>{0};
    QTest::newRow("SJIS_0208 profile, UTF8 column")
        << "SJIS_0208"
        << "UTF8" << QStringList{textLiteral(yenName), textLiteral(backslashName)}
        << QStringList{yenName, backslashName}
        << QStringList{QStringLiteral("CORP＼tanaka"), backslashName} << QList<int>{-1, 1};
    QTest::newRow("CP943C NONE, 5C is a backslash")
        << "CP943C"
        << "NONE" << QStringList{none("434F52505C74616E616B61")} << QStringList{backslashName}
        << QStringList{yenName, backslashName} << QList<int>{-1, 0};
    QTest::newRow("EUCJ_0208 NONE, ¥ and \\")
        << "EUCJ_0208"
        << "NONE" << QStringList{none("5C"), none("A1EF")}
        << QStringList{QStringLiteral("\\"), QStringLiteral("￥")}
        << QStringList{QStringLiteral("¥"), QStringLiteral("\\")} << QList<int>{-1, 0};
    QTest::newRow("BIG_5 NONE, ♁ and ⊕")
        << "BIG_5"
        << "NONE" << QStringList{none("A1F2")} << QStringList{QStringLiteral("♁")}
        << QStringList{QStringLiteral("⊕"), QStringLiteral("♁")} << QList<int>{-1, 0};

    // Outside the set: the answer, no error box, nothing changed.
    QTest::newRow("EUCJ_0208, José")
        << "EUCJ_0208"
        << "NONE" << QStringList{none("4A6F7365")} << QStringList{"Jose"}
        << QStringList{QStringLiteral("José")} << QList<int>{-1};
    QTest::newRow("EUCJ_0208 profile, half-width kana, UTF8 column")
        << "EUCJ_0208"
        << "UTF8" << QStringList{textLiteral(QStringLiteral("ｱｲｳ"))}
        << QStringList{QStringLiteral("ｱｲｳ")} << QStringList{QStringLiteral("ｱｲｳ")}
        << QList<int>{-1};

    // NONE text written by Windows programs: NEC's row 13 of code page 932.
    QTest::newRow("CP943C NONE, Windows' ㈱ Ⅰ № ℡")
        << "CP943C"
        << "NONE" << QStringList{none("878A875487828784")} << QStringList{QStringLiteral("㈱Ⅰ№℡")}
        << QStringList{QStringLiteral("㈱Ⅰ№℡")} << QList<int>{0};
    // Firebird reads ED 40 (NEC's copy of IBM's kanji) and FA 5C alike as 纊 but writes
    // FA 5C: the name typed as shown finds the row stored as FA 5C, never ED 40. The
    // server compares the bytes; no spelling reaches ED 40.
    QTest::newRow("CP943C NONE, 纊 stored as ED 40 and as FA 5C")
        << "CP943C"
        << "NONE" << QStringList{none("ED40"), none("FA5C")}
        << QStringList{QStringLiteral("纊"), QStringLiteral("纊")}
        << QStringList{QStringLiteral("纊")} << QList<int>{1};
    // A base letter and a combining mark are two characters to the server.
    QTest::newRow("WIN1258 NONE, combining acute")
        << "WIN1258"
        << "NONE" << QStringList{none("61EC6E")} << QStringList{QStringLiteral("a\u0301n")}
        << QStringList{QStringLiteral("\u00E1n"), QStringLiteral("a\u0301n")} << QList<int>{-1, 0};

    // A leading U+FEFF is part of the name.
    const QString bom = QString(QChar(0xFEFF));
    QTest::newRow("UTF8, leading U+FEFF")
        << ""
        << "UTF8" << QStringList{textLiteral("admin"), textLiteral(bom + "admin")}
        << QStringList{"admin", bom + "admin"} << QStringList{bom + "admin"} << QList<int>{1};
    QTest::newRow("NONE, leading U+FEFF")
        << ""
        << "NONE" << QStringList{none("61646D696E"), none("EFBBBF61646D696E")}
        << QStringList{"admin", bom + "admin"} << QStringList{"admin"} << QList<int>{0};

    // Under the default UTF8, bytes that are not UTF-8 show as U+FFFD, one per byte, and
    // neither the spelling meant nor the text shown finds them.
    QTest::newRow("UTF8, Latin-1 é")
        << ""
        << "NONE" << QStringList{none("4A6F73E9")} << QStringList{QStringLiteral("Jos") + kBad}
        << QStringList{QStringLiteral("José"), QStringLiteral("Jos") + kBad} << QList<int>{-1, -1};
    QTest::newRow("UTF8, Shift-JIS pairs")
        << ""
        << "NONE" << QStringList{none("93639286")}
        << QStringList{QString(kBad) + u'c' + kBad + kBad}
        << QStringList{QStringLiteral("田中"), QString(kBad) + u'c' + kBad + kBad}
        << QList<int>{-1, -1};
}

void TestCharsets::shownAndLoggedOut()
{
    QFETCH(QString, serverCharSet);
    QFETCH(QString, columns);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, typed);
    QFETCH(QList<int>, loggedOut);
    if (!testsupport::requireServer())
        return;
    TestDatabase& db = database();
    db.execute(QStringLiteral("recreate table USER_REGISTRY ("
                              " user_name varchar(31) character set %1 not null,"
                              " name varchar(60) character set %1,"
                              " user_log_in smallint,"
                              " tag integer)")
                   .arg(columns));
    for (qsizetype i = 0; i < stored.size(); ++i)
        db.execute(QStringLiteral("insert into USER_REGISTRY values (%1, %1, 1, %2)")
                       .arg(stored[i])
                       .arg(i));
    const auto states = [&] {
        QStringList states;
        for (const QStringList& row :
             db.rows(QStringLiteral("select tag, user_log_in from USER_REGISTRY order by tag")))
            states << row.join(u'=');
        return states;
    };

    WindowFixture window;
    QStringList profile{QStringLiteral("Database=") + db.address(),
                        QStringLiteral("User_Name=SYSDBA"), QStringLiteral("Password=plumbtide")};
    if (!serverCharSet.isEmpty())
        profile << QStringLiteral("ServerCharSet=") + serverCharSet;
    window.writeProfile(profile);
    window.connect();
    QCOMPARE(window.boxes().texts(), QStringList{QStringLiteral("データベースに接続しました")});
    window.list();
    QStringList rows;
    for (const QString& name : shown)
        rows << name + u'|' + name + QStringLiteral("|1");
    QCOMPARE(sorted(window.gridRows()), sorted(rows));

    QStringList expected = states();
    for (qsizetype i = 0; i < typed.size(); ++i) {
        window.boxes().clear();
        window.logout(typed[i]);
        if (loggedOut[i] < 0) {
            QCOMPARE(window.boxes().texts(), QStringList{kNotFound});
        } else {
            QCOMPARE(window.boxes().texts().join(u'|'), QString());
            expected[loggedOut[i]] = QStringLiteral("%1=0").arg(loggedOut[i]);
            rows[loggedOut[i]].replace(rows[loggedOut[i]].size() - 1, 1, u'0');
        }
        QCOMPARE(states(), expected);
    }
    // Refreshed by the logouts, and still read the same way.
    QCOMPARE(sorted(window.gridRows()), sorted(rows));
}

void TestCharsets::unusableCharsetRefusedAtConnect_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    const QString unknown = QStringLiteral("は Firebird の文字セットではありません");
    QTest::newRow("misspelled") << "WIN1255X" << unknown;
    QTest::newRow("another program's name") << "Shift_JIS" << unknown;
    QTest::newRow("NONE") << "NONE" << QStringLiteral("は文字コードを定めません");
}

void TestCharsets::unusableCharsetRefusedAtConnect()
{
    QFETCH(QString, value);
    QFETCH(QString, why);
    // No server listens there: the value is refused before any is asked.
    WindowFixture window;
    window.writeProfile({QStringLiteral("Database=localhost/1:/nowhere.fdb"),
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
