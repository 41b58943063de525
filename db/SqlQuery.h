// The statement component: a text of lines with ":name" markers, its parameters, and
// a forward-only result, run on one SqlConnection.
#pragma once

#include "db/Watchdog.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace db {

class SqlConnection;
class Transaction;
struct PreparedRun;

enum class FieldType
{
    Unknown,
    String
};
enum class ParamDirection
{
    Unknown,
    Input
};

struct QueryParam
{
    QString name;
    FieldType dataType = FieldType::Unknown;
    ParamDirection direction = ParamDirection::Unknown;
    std::optional<QString> value; // unset binds NULL

    void setAsString(const QString& text)
    {
        dataType = FieldType::String;
        value = text;
    }
};

class QueryParams
{
public:
    void clear() { m_items.clear(); }
    QueryParam& createParam(FieldType type, const QString& name, ParamDirection direction);
    /// First parameter of that name, compared without regard to letter case.
    QueryParam* find(const QString& name);
    const std::vector<QueryParam>& items() const { return m_items; }
    qsizetype count() const { return static_cast<qsizetype>(m_items.size()); }

private:
    std::vector<QueryParam> m_items;
};

/// Every change of the text closes the statement and derives its parameters anew from the
/// markers. Values are bound, never pasted, and sent whole: a value the connection's set
/// cannot carry, or longer than a text parameter may be, is never substituted or cut. Text
/// goes as UTF-8 for the server to convert, or, for text of character set NONE, as the
/// bytes the server writes for it in the connection's set (ServerText::bytes()).
///
/// open() and execSql() each run in a transaction of their own, committed before they
/// return (open() keeps only whether a first row came, so nothing stays open on the
/// server); a failure rolls back, so nothing is left half-done.
class SqlQuery : public QObject
{
    Q_OBJECT
public:
    SqlQuery(const QString& componentName, SqlConnection* connection, QObject* parent = nullptr);
    ~SqlQuery() override;

    void clearSql();
    void addSqlLine(const QString& line);
    void setSql(const QStringList& lines);

    QueryParams& params() { return m_params; }
    /// Throws db::ComponentError when the statement has no parameter of that name.
    QueryParam& paramByName(const QString& name);

    /// Runs the text and fetches the first row; opens the connection first when it is
    /// closed. Throws db::Error with fbclient's text.
    ///
    /// Meant for lookups by equality: a parameter value that no stored text can equal
    /// gives an empty result instead of an error. That is a value the connection's set
    /// cannot carry (refused by the server's conversion, or for NONE text never sent),
    /// and one the server finds longer than the text it is compared with once trailing
    /// blanks are set aside (string truncation).
    void open();
    void close();
    bool active() const { return m_active; }
    /// True when the open result holds no row (or nothing is open).
    bool isEmpty() const { return !m_active || !m_hasRow; }

    /// Prepares the text, runs it with its bound parameters and commits at once, so
    /// that other attachments see the change. Throws db::Error with fbclient's text,
    /// and db::ComponentError, sending nothing, for a value that cannot be sent whole.
    void execSql();

private:
    /// Prepares the text in a transaction of its own, runs `body` on it, and commits.
    void run(Watchdog::Wait wait, unsigned prepareFlags,
             const std::function<void(Transaction&, PreparedRun&)>& body);
    void textChanged();

    SqlConnection* m_connection;
    QStringList m_sql;
    QueryParams m_params;
    bool m_active = false;
    bool m_hasRow = false;
};

} // namespace db
