// The codec alone, without a server: the names it takes and refuses, UTF-8 read with
// every code point kept, and a set's table read a character at a time. Runs on every
// build, the Windows one included. What the server's own tables hold is tst_charsets'.
#include "db/Error.h"
#include "db/TextCodec.h"

#include <QTest>

using db::CharsetTable;
using db::TextCodec;

class TestTextCodec : public QObject
{
    Q_OBJECT

private slots:
    void namesAndAliasesNameTheSet_data();
    void namesAndAliasesNameTheSet();
    void unusableNamesAreRefusedNamingEntryAndValue_data();
    void unusableNamesAreRefusedNamingEntryAndValue();
    void utf8KeepsEveryCodePoint_data();
    void utf8KeepsEveryCodePoint();
    void tableReadsACharacterAtATime_data();
    void tableReadsACharacterAtATime();
};

void TestTextCodec::namesAndAliasesNameTheSet_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("charset");
    QTest::newRow("own name") << "SJIS_0208"
                              << "SJIS_0208";
    QTest::newRow("latin1") << "latin1"
                            << "ISO8859_1";
    QTest::newRow("blanks and case") << " Win1251 "
                                     << "WIN1251";
    QTest::newRow("UTF-8") << "UTF-8"
                           << "UTF8";
    QTest::newRow("SQL_TEXT") << "SQL_TEXT"
                              << "UNICODE_FSS";
    QTest::newRow("WIN_949") << "WIN_949"
                             << "KSC_5601";
    QTest::newRow("ISO-8859-13") << "ISO-8859-13"
                                 << "ISO8859_13";
    // The server converts every set it names; NeXTSTEP's is no exception.
    QTest::newRow("NEXT") << "next"
                          << "NEXT";
}

void TestTextCodec::namesAndAliasesNameTheSet()
{
    QFETCH(QString, value);
    QFETCH(QString, charset);
    QCOMPARE(db::firebirdCharsetName(value), charset);
}

void TestTextCodec::unusableNamesAreRefusedNamingEntryAndValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");

    const QString unknown = QStringLiteral("は Firebird の文字セットではありません");
    const QString noEncoding = QStringLiteral("は文字コードを定めません");
    QTest::newRow("misspelled") << "WIN1255X" << unknown;
    QTest::newRow("underscore missing") << "SJIS0208" << unknown;
    QTest::newRow("another program's name") << "Shift_JIS" << unknown;
    QTest::newRow("UTF-16") << "UTF16" << unknown;
    QTest::newRow("blank") << "  " << unknown;
    QTest::newRow("non-ASCII") << "日本語" << unknown;
    // Text in these has no encoding: the program would have to guess it.
    QTest::newRow("NONE") << "NONE" << noEncoding;
    QTest::newRow("none, lower case") << "none" << noEncoding;
    QTest::newRow("OCTETS") << "OCTETS" << noEncoding;
    QTest::newRow("BINARY, OCTETS' alias") << "binary" << noEncoding;
}

void TestTextCodec::unusableNamesAreRefusedNamingEntryAndValue()
{
    QFETCH(QString, value);
    QFETCH(QString, why);
    try {
        const QString name = db::firebirdCharsetName(value);
        QFAIL(qPrintable(QStringLiteral("accepted as ") + name));
    } catch (const db::Error& e) {
        QVERIFY2(e.message().startsWith(
                     QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' %2").arg(value, why)),
                 qPrintable(e.message()));
    }
}

void TestTextCodec::utf8KeepsEveryCodePoint_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad = QChar::ReplacementCharacter;
    // "admin" and U+FEFF "admin" are two names and must look different.
    QTest::newRow("leading U+FEFF") << QByteArray("\xEF\xBB\xBF"
                                                  "admin")
                                    << QString(QChar(0xFEFF)) + QStringLiteral("admin");
    QTest::newRow("U+FEFF twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")
                                  << QString(2, QChar(0xFEFF)) + u'x';
    QTest::newRow("outside the BMP") << QByteArray("a\xF0\x9F\x98\x80") << QStringLiteral("a😀");
    // One U+FFFD per byte outside a valid sequence, the rest as it is.
    QTest::newRow("Latin-1 é") << QByteArray("Jos\xE9") << QStringLiteral("Jos") + bad;
    QTest::newRow("cut-off sequence")
        << QByteArray("ab\xE7\x94x") << QStringLiteral("ab") + bad + bad + u'x';
    QTest::newRow("encoded surrogate") << QByteArray("s\xED\xA0\x80") << u's' + QString(3, bad);
}

void TestTextCodec::utf8KeepsEveryCodePoint()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextCodec().decode(bytes), text);
    // The codec keeps no state from one cell to the next.
    QCOMPARE(TextCodec().decode(bytes + bytes), text + text);
}

void TestTextCodec::tableReadsACharacterAtATime_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QChar bad = QChar::ReplacementCharacter;
    QTest::newRow("single bytes") << QByteArray("a\\b") << QStringLiteral("a¥b");
    QTest::newRow("pairs between") << QByteArray("\x93\x63x\x81\x5F") << QStringLiteral("田x\\");
    QTest::newRow("four bytes") << QByteArray("\x81\x30\x81\x30!") << QStringLiteral("\u0080!");
    QTest::newRow("outside the BMP") << QByteArray("\x90\x30\x81\x30") << QStringLiteral("𐀀");
    // A byte that starts no character shows as one U+FFFD and the reading goes on at the
    // next byte, as under UTF8.
    QTest::newRow("no lead byte") << QByteArray("a\xFF"
                                                "b")
                                  << QStringLiteral("a") + bad + u'b';
    QTest::newRow("pair cut off") << QByteArray("\x93\x63\x93") << QStringLiteral("田") + bad;
    QTest::newRow("four cut after three")
        << QByteArray("\x81\x30\x81") << QString(bad) + u'0' + bad;
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTextCodec::tableReadsACharacterAtATime()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // A small table in the shapes the server hands over: one, two and four bytes.
    std::vector<CharsetTable::Entry> entries;
    for (char byte = 0x20; byte < 0x7F; ++byte)
        entries.push_back({QByteArray(1, byte), QString(QChar(byte))});
    entries.push_back({QByteArray("\\"), QStringLiteral("¥")});
    entries.push_back({QByteArray("\x93\x63"), QStringLiteral("田")});
    entries.push_back({QByteArray("\x81\x5F"), QStringLiteral("\\")});
    entries.push_back({QByteArray("\x81\x30\x81\x30"), QStringLiteral("\u0080")});
    entries.push_back({QByteArray("\x90\x30\x81\x30"), QStringLiteral("𐀀")});
    const TextCodec codec(std::make_shared<const CharsetTable>(entries));
    QCOMPARE(codec.decode(bytes), text);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
