// Text in an attachment's character sets, converted by the server itself, so that the
// bytes sent and the text shown are exactly what the server compares.
#pragma once

#include "db/FbApi.h"
#include "db/TextCodec.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace db {

/// What one attachment knows of character sets: its own (the connection's), the tables
/// of sets read on it, and the last text written in its set. Every conversion the client
/// cannot make by itself is asked of the server; no table of the platform is used.
class ServerText
{
public:
    /// `charset` is the connection's, by its own name (see firebirdCharsetName()).
    explicit ServerText(QString charset) : m_charset(std::move(charset)) {}

    const QString& charset() const { return m_charset; }

    /// The statement text as the connection's bytes. Statement texts are the program's
    /// own and carry values only as parameters: in a connection of a set other than
    /// UTF8, a character outside plain ASCII is refused with db::Error rather than
    /// guessed at.
    QByteArray statement(const QString& sql) const;

    /// The bytes the server writes for `text` in the connection's set, or nullopt when
    /// the set cannot hold it as it is (a character it lacks, or one it reads back as
    /// another, or longer than 8,191 characters). One round trip within `transaction`; the last
    /// answer is kept, so that a lookup and the update that follows ask once. Throws db::Error on
    /// other failures.
    std::optional<QByteArray> bytes(Firebird::IAttachment* attachment,
                                    Firebird::ITransaction* transaction, const QString& text);

    /// How text of `charset` (a set's own name) is shown: UTF-8 for UTF8 and UNICODE_FSS,
    /// else the server's table of the set, read within `transaction` at the first need
    /// and kept while the attachment lives. Throws db::Error when it cannot be read.
    TextCodec codec(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction,
                    const QString& charset);

private:
    QString m_charset;
    std::map<QString, std::shared_ptr<const CharsetTable>> m_tables;
    std::optional<std::pair<QString, std::optional<QByteArray>>> m_lastBytes;
};

} // namespace db
