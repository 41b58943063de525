// Finds the ":name" parameter markers of a statement text.
#include "db/SqlText.h"

namespace db {
namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

/// Index just past the quoted run that starts at `from` (quote doubled inside = kept).
qsizetype skipQuoted(const QString& sql, qsizetype from)
{
    // Searches from one matching quote to the next while the quote is doubled. For 'it''s'
    // starting at 0, the quote at 3 is followed by another at 4, so the search resumes, ends at 6
    // and returns 7. An unclosed quote runs to the end of the text.
    const QChar quote = sql[from];
    qsizetype end = from;
    do {
        end = sql.indexOf(quote, end + 1);
        if (end < 0)
            return sql.size();
        ++end;
    } while (end < sql.size() && sql[end] == quote);
    return end;
}

} // namespace

PositionalSql toPositional(const QString& sql)
{
    PositionalSql result;
    result.text.reserve(sql.size());
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        qsizetype end = i + 1;
        if (c == u'\'' || c == u'"') {
            end = skipQuoted(sql, i);
        } else if (c == u'-' && sql.mid(i, 2) == QLatin1String("--")) {
            end = sql.indexOf(u'\n', i);
            end = end < 0 ? sql.size() : end;
        } else if (c == u'/' && sql.mid(i, 2) == QLatin1String("/*")) {
            end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? sql.size() : end + 2;
        } else if (c == u':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            end = i + 1;
            while (end < sql.size() && isNameChar(sql[end]))
                ++end;
            result.parameterNames.append(sql.mid(i + 1, end - i - 1));
            result.text.append(u'?');
            i = end;
            continue;
        }
        result.text.append(QStringView(sql).mid(i, end - i));
        i = end;
    }
    return result;
}

} // namespace db
