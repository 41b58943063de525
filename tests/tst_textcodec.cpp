// The codec alone, without a server: every Firebird character set carries its sample to
// the bytes a Firebird server writes and back, says when a character cannot be carried,
// and a name it cannot use is refused with the entry and the value. Runs on every build,
// the Windows one included.
#include "CharsetSamples.h"
#include "MissingCodePages.h"
#include "db/TextCodec.h"

#include <QTest>
#include <optional>

using db::TextCodec;

class TestTextCodec : public QObject
{
    Q_OBJECT

private slots:
    void everyCharsetCarriesItsSample_data();
    void everyCharsetCarriesItsSample();
    void unusableNamesAreRefusedNamingEntryAndValue_data();
    void unusableNamesAreRefusedNamingEntryAndValue();
    void aliasesNameTheSameSet_data();
    void aliasesNameTheSameSet();
    void firebirdsReadingOfABytePrevails_data();
    void firebirdsReadingOfABytePrevails();
#ifndef Q_OS_WIN
    void invalidBytesDecodeToOneReplacementEach_data();
    void invalidBytesDecodeToOneReplacementEach();
#endif
};

void TestTextCodec::everyCharsetCarriesItsSample_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("foreign");
    for (const testsupport::CharsetSample& sample : testsupport::charsetSamples())
        QTest::newRow(sample.charset)
            << QString::fromLatin1(sample.charset) << sample.text << sample.bytes << sample.foreign;
}

void TestTextCodec::everyCharsetCarriesItsSample()
{
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, foreign);
    std::optional<TextCodec> made;
    try {
        made.emplace(charset);
    } catch (const db::Error& e) {
        // Refused only where the system has no converter, and then in so many words.
        if (!testsupport::systemLacksConversion(charset))
            QFAIL(qPrintable(e.message()));
        QVERIFY2(e.message().startsWith(QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' "
                                                       "の文字セットはこの環境では変換できません")
                                            .arg(charset)),
                 qPrintable(e.message()));
        QSKIP("this system has no code page for the set; refused as it must be");
    }
    QVERIFY2(!testsupport::systemLacksConversion(charset), "made without a converter");
    const TextCodec& codec = *made;
    QCOMPARE(codec.charsetName(), charset);
    QVERIFY(codec.canEncode(text));
    QCOMPARE(codec.encode(text), bytes);
    QCOMPARE(codec.decode(bytes), text);

    // Broken UTF-16 never goes out, in any set.
    QVERIFY(!codec.canEncode(text + QChar(0xD800) + text));
    if (!foreign.isEmpty()) {
        const QString withForeign = text + foreign;
        QVERIFY(!codec.canEncode(withForeign));
        QVERIFY(!codec.canEncode(foreign + text));
        // What encode() writes in its place is no character of the text.
        QVERIFY(codec.decode(codec.encode(withForeign)) != withForeign);
    }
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
    // NeXTSTEP's set: neither iconv nor Windows has a converter for it.
    QTest::newRow("NEXT") << "NEXT" << QStringLiteral("の文字セットはこの環境では変換できません");
}

void TestTextCodec::unusableNamesAreRefusedNamingEntryAndValue()
{
    QFETCH(QString, value);
    QFETCH(QString, why);
    try {
        TextCodec codec(value);
        QFAIL(qPrintable(QStringLiteral("accepted as ") + codec.charsetName()));
    } catch (const db::Error& e) {
        QVERIFY2(e.message().startsWith(
                     QStringLiteral("接続パラメータ 'ServerCharSet' の値 '%1' %2").arg(value, why)),
                 qPrintable(e.message()));
    }
}

void TestTextCodec::aliasesNameTheSameSet_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("latin1") << "latin1"
                            << "ISO8859_1"
                            << "é" << QByteArray("\xE9");
    QTest::newRow("blanks and case") << " Win1251 "
                                     << "WIN1251"
                                     << "Ж" << QByteArray("\xC6");
    QTest::newRow("UTF-8") << "UTF-8"
                           << "UTF8"
                           << "é" << QByteArray("\xC3\xA9");
    QTest::newRow("SQL_TEXT") << "SQL_TEXT"
                              << "UNICODE_FSS"
                              << "é" << QByteArray("\xC3\xA9");
    QTest::newRow("SJIS") << "sjis"
                          << "SJIS_0208"
                          << "田" << QByteArray("\x93\x63");
    QTest::newRow("WIN_949") << "WIN_949"
                             << "KSC_5601"
                             << "김" << QByteArray("\xB1\xE8");
    QTest::newRow("DOS_866") << "dos_866"
                             << "DOS866"
                             << "Ж" << QByteArray("\x86");
    QTest::newRow("ISO-8859-13") << "ISO-8859-13"
                                 << "ISO8859_13"
                                 << "Ą" << QByteArray("\xC0");
}

void TestTextCodec::aliasesNameTheSameSet()
{
    QFETCH(QString, value);
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const TextCodec codec(value);
    QCOMPARE(codec.charsetName(), charset);
    QCOMPARE(codec.encode(text), bytes);
    QCOMPARE(codec.decode(bytes), text);
}

void TestTextCodec::firebirdsReadingOfABytePrevails_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");      // as a Firebird server reads the bytes
    QTest::addColumn<QString>("platforms"); // what glibc and Windows read there; never sent

    QTest::newRow("ISO8859_7 quotes")
        << "ISO8859_7" << QByteArray("\xA1x\xA2") << QStringLiteral("\u02BDx\u02BC")
        << QStringLiteral("\u2018");
    QTest::newRow("ISO8859_8 overline")
        << "ISO8859_8" << QByteArray("\xAF\xF9") << QStringLiteral("\u203E\u05E9")
        << QStringLiteral("\u00AF");
    QTest::newRow("KOI8U short U")
        << "KOI8U" << QByteArray("\xBE\xAE") << QStringLiteral("Ўў") << QStringLiteral("\u255D");
    QTest::newRow("TIS620 private use")
        << "TIS620" << QByteArray("\xCA\xDB\xFF") << QStringLiteral("ส\uF8C1\uF8C8") << QString();
}

void TestTextCodec::firebirdsReadingOfABytePrevails()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, platforms);
    const TextCodec codec(charset);
    QCOMPARE(codec.decode(bytes), text);
    QVERIFY(codec.canEncode(text));
    QCOMPARE(codec.encode(text), bytes);
    if (!platforms.isEmpty())
        QVERIFY(!codec.canEncode(text + platforms));
}

#ifndef Q_OS_WIN
void TestTextCodec::invalidBytesDecodeToOneReplacementEach_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QChar bad = QChar::ReplacementCharacter;
    QTest::newRow("SJIS_0208, no lead byte") << "SJIS_0208"
                                             << QByteArray("a\xFF"
                                                           "b")
                                             << QStringLiteral("a") + bad + u'b';
    QTest::newRow("SJIS_0208, pair cut off")
        << "SJIS_0208" << QByteArray("\x93\x63\x92") << QStringLiteral("田") + bad;
    QTest::newRow("EUCJ_0208, pair cut off")
        << "EUCJ_0208" << QByteArray("x\xBB") << QStringLiteral("x") + bad;
    QTest::newRow("GB18030, four bytes cut after three")
        << "GB18030" << QByteArray("\x94\x39\xFC") << QString(3, bad);
    QTest::newRow("ISO8859_6, unassigned byte")
        << "ISO8859_6" << QByteArray("\xA1\xC1") << QString(bad) + QStringLiteral("ء");
}

void TestTextCodec::invalidBytesDecodeToOneReplacementEach()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextCodec(charset).decode(bytes), text);
}
#endif

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
