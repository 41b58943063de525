// Tests for the connection profile reader: decoding, line rules and file handling.
#include "db/Error.h"
#include "db/ProfileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// The section name every test asks for; rows spell the header in other cases or with blanks inside
// the brackets and still expect it to match.
const QString Section = QStringLiteral("FBDocumentConnection");

// String literals with embedded NULs would be cut short by the const char* constructor.
template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    // N counts the NUL the compiler adds after the literal, so N - 1 keeps every written byte,
    // embedded NULs included: bytes("A\0B") has 3 bytes, where QByteArray("A\0B") would stop after
    // 1.
    return QByteArray(text, N - 1);
}

// Builds UTF-16 by hand behind a byte order mark, so the bytes do not depend on any encoder. Each
// QChar is one UTF-16 code unit, so a character outside the BMP comes out as its two surrogates in
// order.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        // Example: 'A' is 0x0041, so hi is 0x00 and lo is 0x41; little-endian appends 41 00,
        // big-endian 00 41.
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo);
        out.append(bigEndian ? lo : hi);
    }
    return out;
}

QString withNul(const QString& before, const QString& after)
{
    // Built by concatenation, since a literal with the NUL in it would be cut short when turned
    // into a QString.
    return before + QChar(u'\0') + after;
}

// Gives the message of the db::Error the reader throws, or nullopt when reading succeeds; the
// entries read are thrown away, and any other exception type escapes to the test.
std::optional<QString> readError(const QString& path)
{
    try {
        db::readProfileSection(path, Section);
    } catch (const db::Error& e) {
        return e.message();
    }
    return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    // write returns the count of bytes written, so a short write fails here.
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// Each _data slot fills a table, and Qt Test runs the slot of the same name once per row, with
// QFETCH reading that row's columns.
class TestProfileReader : public QObject
{
    Q_OBJECT

private slots:
    void encodings_data();
    void encodings();
    void lines_data();
    void lines();
    void malformedInput_data();
    void malformedInput();
    void utf8WithoutMark_data();
    void utf8WithoutMark();
    void shiftJisUnderCodePage932();

    void missingFileNamesThePath();
    void directoryIsAnError();
    void unreadableFileIsAnError();
    void fileIsLeftUntouched();
    void largeFileIsRead();
};

void TestProfileReader::encodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    const QString japanese = QStringLiteral("[FBDocumentConnection]\r\n"
                                            "Database=localhost:/データ/文書.fdb\r\n"
                                            "役割=管理者\r\n");
    const QStringList japaneseEntries{QStringLiteral("Database=localhost:/データ/文書.fdb"),
                                      QStringLiteral("役割=管理者")};

    // A mark that is not dropped would sit in front of "[" and hide the section.
    QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + japanese.toUtf8()
                                << japaneseEntries;
    // The same text in both byte orders must give the same entries, so the byte order is taken
    // from the mark.
    QTest::newRow("UTF-16LE mark") << utf16(japanese, false) << japaneseEntries;
    QTest::newRow("UTF-16BE mark") << utf16(japanese, true) << japaneseEntries;
    QTest::newRow("no mark, ASCII") << QByteArray("[FBDocumentConnection]\nDatabase=/db/x.fdb\n")
                                    << QStringList{"Database=/db/x.fdb"};
    // Notepad's default since Windows 10 1903: read as UTF-8 whatever the locale's code page.
    QTest::newRow("no mark, UTF-8 Japanese") << japanese.toUtf8() << japaneseEntries;
    // A mark with nothing behind it decodes to empty text and must yield no entries rather than an
    // error.
    QTest::newRow("UTF-8 mark alone") << QByteArray("\xEF\xBB\xBF") << QStringList{};
    QTest::newRow("UTF-16LE mark alone") << QByteArray("\xFF\xFE") << QStringList{};
    QTest::newRow("UTF-16BE mark alone") << QByteArray("\xFE\xFF") << QStringList{};
}

void TestProfileReader::encodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    // parseProfileSection works on bytes already in memory, so these rows need no file.
    QCOMPARE(db::parseProfileSection(content, Section), expected);
}

void TestProfileReader::utf8WithoutMark_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("utf8");

    // utf8 is true only for content with no mark that is valid UTF-8 and holds non-ASCII bytes: a
    // mark gives false, and so does plain ASCII, which reads the same either way.
    QTest::newRow("UTF-8 Japanese path")
        << QStringLiteral("C:\\データ\\利用者台帳.fdb").toUtf8() << true;
    QTest::newRow("UTF-8 with a mark: the mark decides")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("データ").toUtf8() << false;
    QTest::newRow("ASCII alone: the locale's code page reads it alike")
        << QByteArray("[FBDocumentConnection]\r\nDatabase=C:\\db\\x.fdb\r\n") << false;
    // The same paths in Shift-JIS (code page 932), as a Japanese Windows' Notepad saved them
    // in ANSI before 1903: none of them is valid UTF-8.
    QTest::newRow("Shift-JIS C:\\データ\\利用者台帳.fdb")
        << QByteArray("C:\\\x83\x66\x81\x5b\x83\x5e\\\x97\x98\x97\x70\x8e\xd2\x91\xe4\x92\xa0.fdb")
        << false;
    QTest::newRow("Shift-JIS D:\\業務\\ログイン管理.fdb")
        << QByteArray("D:\\\x8b\xc6\x96\xb1\\\x83\x8d\x83\x4f\x83\x43\x83\x93\x8a\xc7\x97\x9d.fdb")
        << false;
    QTest::newRow("Shift-JIS \\\\サーバー\\共有\\顧客情報.fdb")
        << QByteArray("\\\\\x83\x54\x81\x5b\x83\x6f\x81\x5b\\\x8b\xa4\x97\x4c\\\x8c\xda\x8b\x71"
                      "\x8f\xee\x95\xf1.fdb")
        << false;
    QTest::newRow("Shift-JIS half-width ﾃﾞｰﾀ\\ﾛｸﾞ.fdb")
        << QByteArray("\xc3\xde\xb0\xc0\\\xdb\xb8\xde.fdb") << false;
    QTest::newRow("Shift-JIS 田中 太郎")
        << QByteArray("\x93\x63\x92\x86 \x91\xbe\x98\x59") << false;
    // Each of these three characters takes three bytes in UTF-8, so chopping one byte leaves 8
    // bytes ending inside a character, which must not count as UTF-8.
    QTest::newRow("UTF-8 cut off in a character")
        << QStringLiteral("データ").toUtf8().chopped(1) << false;
}

void TestProfileReader::utf8WithoutMark()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, utf8);
    QCOMPARE(db::isUtf8WithoutMark(content), utf8);
}

void TestProfileReader::shiftJisUnderCodePage932()
{
    // "データ" in Shift-JIS: what the ANSI code page of a Japanese Windows gives.
    const QByteArray data("\x83\x66\x81\x5b\x83\x5e");
    // The test runs only where the system encoding turns the sample text into exactly these bytes;
    // elsewhere it is skipped rather than failed.
    QStringEncoder locale(QStringEncoder::System);
    if (QByteArray(locale.encode(QStringLiteral("データ"))) != data)
        QSKIP("the locale's encoding is not Shift-JIS (code page 932)");
    const QByteArray profile =
        "[FBDocumentConnection]\r\nDatabase=srv:C:\\" + data + "\\\x97\x98\x97\x70\x8e\xd2.fdb\r\n";
    QCOMPARE(db::parseProfileSection(profile, Section),
             QStringList{QStringLiteral("Database=srv:C:\\データ\\利用者.fdb")});
}

void TestProfileReader::lines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    const QStringList ab{"A=1", "B=2"};

    QTest::newRow("LF") << bytes("[FBDocumentConnection]\nA=1\nB=2\n") << ab;
    QTest::newRow("CR LF") << bytes("[FBDocumentConnection]\r\nA=1\r\nB=2\r\n") << ab;
    QTest::newRow("lone CR") << bytes("[FBDocumentConnection]\rA=1\rB=2\r") << ab;
    // The trailing "\n\r" ends C=3 and then adds an empty line, which yields no entry.
    QTest::newRow("mixed") << bytes("[FBDocumentConnection]\r\nA=1\rB=2\nC=3\n\r")
                           << QStringList{"A=1", "B=2", "C=3"};
    QTest::newRow("no final line break") << bytes("[FBDocumentConnection]\nA=1\nB=2") << ab;
    QTest::newRow("blanks around name, = and value")
        << bytes("  [FBDocumentConnection]  \n"
                 "  Database  =  localhost:/db/x.fdb  \n"
                 "\tUser_Name\t=\tSYSDBA\t\n")
        << QStringList{"Database=localhost:/db/x.fdb", "User_Name=SYSDBA"};
    QTest::newRow("blanks inside a value stay")
        << bytes("[FBDocumentConnection]\nRole = Read Only \n") << QStringList{"Role=Read Only"};
    // Control characters at the ends of lines, names and values are stripped, but 0x7F is kept.
    // The literal is split after "\x7F" because a hex escape would otherwise swallow the following
    // "1".
    QTest::newRow("control characters stripped") << bytes("\x01[FBDocumentConnection]\x1F\n\x0B\x0C"
                                                          "A\x02=\x7F"
                                                          "1\x03\n")
                                                 << QStringList{QStringLiteral("A=\x7F"
                                                                               "1")};
    // The mark makes the bytes UTF-8; U+00A0 is outside the stripped range, so it stays at both
    // ends of the value.
    QTest::newRow("no-break space is not stripped")
        << bytes("\xEF\xBB\xBF[FBDocumentConnection]\nA=\xC2\xA0x\xC2\xA0\n")
        << QStringList{QStringLiteral("A=\u00A0x\u00A0")};
    // Only the first '=' splits: the value keeps its later '=' signs and inner blanks and loses
    // only the outer ones.
    QTest::newRow("value containing =")
        << bytes("[FBDocumentConnection]\nParams = a=b = c \n") << QStringList{"Params=a=b = c"};
    // An empty value or an empty name still gives an entry.
    QTest::newRow("empty value and empty name")
        << bytes("[FBDocumentConnection]\nA =  \n = x\n") << QStringList{"A=", "=x"};
    QTest::newRow("lower-case header") << bytes("[fbdocumentconnection]\nA=1\nB=2\n") << ab;
    QTest::newRow("blanks inside brackets") << bytes("[ FBDOCUMENTCONNECTION\t]\nA=1\nB=2\n") << ab;
    // A ';' is a comment only as the first non-blank character of a line.
    QTest::newRow("comments inside the section")
        << bytes("[FBDocumentConnection]\n;Database=old\nA=1\n   ;B=0\n\t; note\nB=2\n") << ab;
    QTest::newRow("; after the first character is data")
        << bytes("[FBDocumentConnection]\nA=1;2\nB;=2\n") << QStringList{"A=1;2", "B;=2"};
    QTest::newRow("empty and blank lines")
        << bytes("[FBDocumentConnection]\n\n   \n\t\nA=1\n\n\nB=2\n") << ab;
    QTest::newRow("entries before and around the section")
        << bytes("A=0\nloose text\n[Other]\nA=9\n[FBDocumentConnection]\nA=1\nB=2\n"
                 "[Another]\nC=3\n")
        << ab;
    // Lines without '=' come back as trimmed text; "[x" has no closing bracket, so it is not a
    // header and does not end the section.
    QTest::newRow("bare entries kept")
        << bytes("[FBDocumentConnection]\n  some bare\ttext  \nA=1\n[x\n")
        << QStringList{"some bare\ttext", "A=1", "[x"};
    QTest::newRow("missing section") << bytes("[Other]\nA=1\n") << QStringList{};
    QTest::newRow("header inside a comment is not a header")
        << bytes(";[FBDocumentConnection]\nA=1\n") << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("header only") << bytes("[FBDocumentConnection]") << QStringList{};
    // The header in another case ends nothing until a different header comes; the first [Other]
    // ends the section, and the later matching header is not read.
    QTest::newRow("duplicate section, first one used")
        << bytes("[FBDocumentConnection]\nA=1\nB=2\n[Other]\nC=3\n[fbDocumentConnection]\nD=4\n")
        << ab;
    // Even a header with the same name ends the section, so the first section is empty and the
    // second one is ignored.
    QTest::newRow("duplicate section right after the first")
        << bytes("[FBDocumentConnection]\n[FBDocumentConnection]\nA=1\n") << QStringList{};
    QTest::newRow("NUL inside a line is kept")
        << bytes("[FBDocumentConnection]\nA=x\0y\nB\0C=2\n")
        << QStringList{withNul("A=x", "y"), withNul("B", "C=2")};
    // The literal is split before "1" because "\0" followed by "1" would otherwise be read as a
    // single octal escape.
    QTest::newRow("NUL at the ends is stripped") << bytes("\0[FBDocumentConnection]\0\n\0A\0=\0"
                                                          "1\0\n")
                                                 << QStringList{"A=1"};
}

void TestProfileReader::lines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    QCOMPARE(db::parseProfileSection(content, Section), expected);
}

// Broken input has no single right reading; what matters is that the good lines before
// the damage still come through and nothing crashes.
void TestProfileReader::malformedInput_data()
{
    // leadingEntries must open the result, and maxEntries caps how many entries any reading of the
    // damage may add.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("leadingEntries");
    QTest::addColumn<int>("maxEntries");

    const QString text = QStringLiteral("[FBDocumentConnection]\nA=1\nB=2\n");

    // One extra byte leaves half a code unit at the end; A and B must still come first, with at
    // most one more entry.
    QTest::newRow("odd-length UTF-16LE")
        << utf16(text, false) + QByteArray("C") << QStringList{"A=1", "B=2"} << 3;
    QTest::newRow("odd-length UTF-16BE")
        << utf16(text, true) + QByteArray("C") << QStringList{"A=1", "B=2"} << 3;
    // The single byte after the mark is not a whole code unit, so nothing, not even a header, can
    // be read.
    QTest::newRow("UTF-16LE mark plus one byte") << QByteArray("\xFF\xFE[") << QStringList{} << 0;
    QTest::newRow("invalid UTF-8 after a mark")
        << QByteArray("\xEF\xBB\xBF[FBDocumentConnection]\nA=1\nB=\xC3\x28\xFF\nC=3\n")
        << QStringList{"A=1"} << 3;
    QTest::newRow("truncated UTF-8 sequence at the end")
        << QByteArray("\xEF\xBB\xBF[FBDocumentConnection]\nA=1\nB=\xE3\x83") << QStringList{"A=1"}
        << 2;
}

void TestProfileReader::malformedInput()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, leadingEntries);
    QFETCH(int, maxEntries);

    const QStringList entries = db::parseProfileSection(content, Section);
    // qMin keeps first() from reaching past the end; when fewer entries came back, the shorter
    // list still differs from leadingEntries, so the check fails.
    QCOMPARE(entries.first(qMin(entries.size(), leadingEntries.size())), leadingEntries);
    // On failure the entries are joined with '|' into the message to show what was returned.
    QVERIFY2(entries.size() <= maxEntries, qPrintable(entries.join(u'|')));
}

void TestProfileReader::missingFileNamesThePath()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Native separators, because the expected message quotes the path as the reader reports it,
    // with backslashes on Windows.
    const QString path = QDir::toNativeSeparators(dir.filePath("absent/Connection.ini"));

    const std::optional<QString> error = readError(path);
    QVERIFY(error);
    QCOMPARE(*error,
             QStringLiteral("ドライバ/接続レジストリファイル '%1' が見つかりません").arg(path));
    // The reader must not create the missing folder while looking for the file.
    QVERIFY(!QFileInfo::exists(dir.filePath("absent")));
}

void TestProfileReader::directoryIsAnError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Connection.ini");
    QVERIFY(QDir().mkdir(path));

    const std::optional<QString> error = readError(path);
    QVERIFY(error);
    QVERIFY2(error->contains(path), qPrintable(*error));
    // A directory exists, so the error must name the path without using the not-found wording.
    QVERIFY2(!error->contains(QStringLiteral("見つかりません")), qPrintable(*error));
}

void TestProfileReader::unreadableFileIsAnError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Connection.ini");
    writeFile(path, "[FBDocumentConnection]\nA=1\n");
    // Only the owner's write permission is left, which takes away read access for the owner.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    {
        QFile probe(path);
        // When the file still opens, for example for a user that permissions do not bind, the
        // check below would mean nothing, so the test is skipped.
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("permissions do not keep this user from reading (running as root?)");
    }

    const std::optional<QString> error = readError(path);
    // Read access comes back before any check can end the test early.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(error);
    QVERIFY2(error->contains(path), qPrintable(*error));
    QVERIFY2(!error->contains(QStringLiteral("見つかりません")), qPrintable(*error));
}

void TestProfileReader::fileIsLeftUntouched()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Connection.ini");
    const QByteArray content("[FBDocumentConnection]\r\n  Database = localhost:/db/x.fdb \r\n");
    writeFile(path, content);
    // Moving the time into the past makes any write by the reader show up as a newer modification
    // time.
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-3).addMSecs(-250);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // The baseline is what the file system reports, not past, because the stored time may have
    // less precision than the value set.
    const QDateTime before = QFileInfo(path).lastModified();

    QCOMPARE(db::readProfileSection(path, Section), QStringList{"Database=localhost:/db/x.fdb"});

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QCOMPARE(QFileInfo(path).lastModified(), before);
}

void TestProfileReader::largeFileIsRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Connection.ini");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Fifty 1 MiB blocks, each starting with ';' and ending with '\n', form fifty comment
        // lines ahead of the section, so the reader must get through more than 50 MiB to find it.
        QByteArray filler(1024 * 1024, 'x');
        filler[0] = ';';
        filler[filler.size() - 1] = '\n';
        for (int i = 0; i < 50; ++i)
            QCOMPARE(file.write(filler), filler.size());
        file.write("[FBDocumentConnection]\nDatabase=/db/x.fdb\n");
    }
    QVERIFY(QFileInfo(path).size() > 50 * 1024 * 1024);

    QCOMPARE(db::readProfileSection(path, Section), QStringList{"Database=/db/x.fdb"});
}

QTEST_GUILESS_MAIN(TestProfileReader)
#include "tst_profilereader.moc"
