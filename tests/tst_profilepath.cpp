// The profile path built into the program reaches it character for character: backslashes,
// quotes and non-ASCII letters included.
#include "db/ProfileReader.h"

#include <QTest>

class TestProfilePath : public QObject
{
    Q_OBJECT

private slots:
    void builtInPath()
    {
#if defined(TW_ESCAPING_CHECK)
        // Built with a path made to trip a literal pasted unescaped: "\n" and "\t" would
        // become control characters, "\D" an unknown escape, the quotes would end it.
        const QString expected =
            QStringLiteral(u"C:\\new\\tab\\t \"quoted\"\\利用者\\Connection.ini");
#elif defined(Q_OS_WIN)
        const QString expected = QStringLiteral(u"C:\\DOCUMENT\\Connection.ini");
#else
        const QString expected = QStringLiteral(u"/etc/document/Connection.ini");
#endif
        QCOMPARE(db::profilePath(), expected);
    }
};

QTEST_GUILESS_MAIN(TestProfilePath)
#include "tst_profilepath.moc"
