// The statement component on one SqlConnection.
#include "db/SqlQuery.h"

#include "db/Attachment.h"
#include "db/SqlConnection.h"
#include "db/SqlText.h"

#include <algorithm>

namespace db {
namespace {

/// The most bytes a VARCHAR value can hold. The length travels in 16 bits, so a longer
/// value would arrive cut to its length modulo 65536: another name altogether.
constexpr qsizetype kMaxTextBytes = 32765;
constexpr unsigned kNone = 0;
constexpr unsigned kUtf8 = 4;

QString cannotCarry(const QString& name)
{
    return QStringLiteral("パラメータ '%1' の値に接続の文字セットで表せない文字があります")
        .arg(name);
}

/// One parameter value as sent: UTF-8 for the server to convert to what the statement
/// expects, or, where it expects text of character set NONE, which the server passes on
/// unconverted, the bytes the server itself writes for the value in the connection's set.
struct SentValue
{
    std::optional<QByteArray> bytes; // null binds NULL
    unsigned charset = kUtf8;
};

} // namespace

/// A prepared statement with its input message, or why a value cannot be sent whole.
struct PreparedRun
{
    fb::Ref<Firebird::IStatement> statement;
    fb::Ref<Firebird::IMessageMetadata> input; // null when the statement has no parameter
    std::vector<unsigned char> buffer;
    QString unsendable;

    unsigned char* data() { return buffer.empty() ? nullptr : buffer.data(); }
};

namespace {

/// Every parameter is sent as text of its own length, so that the server converts it to
/// the column's type exactly as it compares values.
void buildMessage(PreparedRun& run, const std::vector<SentValue>& values)
{
    fb::Status status;
    std::vector<fb::VarcharField> fields;
    for (const SentValue& value : values) {
        const auto length = value.bytes ? std::max<qsizetype>(value.bytes->size(), 1) : 1;
        fields.push_back({unsigned(length), value.charset});
    }
    run.input = fb::varcharMessage(fields);
    run.buffer.assign(run.input->getMessageLength(&status), 0);
    for (unsigned i = 0; i < values.size(); ++i) {
        unsigned char* base = run.buffer.data();
        auto* nullFlag = reinterpret_cast<short*>(base + run.input->getNullOffset(&status, i));
        *nullFlag = values[i].bytes ? 0 : -1;
        if (values[i].bytes)
            fb::putVarying(base + run.input->getOffset(&status, i), *values[i].bytes);
    }
}

/// Prepares `text` and encodes its values in marker order. A value the server would
/// receive other than as given (a character turned into "?", a length cut short) could
/// match a different row: `unsendable` says why, and the caller sends nothing.
PreparedRun prepareRun(Attachment& attachment, Transaction& transaction, const PositionalSql& text,
                       QueryParams& params, const QString& componentName, unsigned flags)
{
    fb::Status status;
    PreparedRun run;
    const QByteArray sql = attachment.text().statement(text.text);
    run.statement.reset(attachment.get()->prepare(
        &status, transaction.get(), static_cast<unsigned>(sql.size()), sql.constData(),
        static_cast<unsigned>(attachment.dialect()), flags));
    fb::Ref<Firebird::IMessageMetadata> described(run.statement->getInputMetadata(&status));
    const unsigned count = described->getCount(&status);
    // Markers the text scanner did not see (a "?") have no value to bind.
    if (count != unsigned(text.parameterNames.size()))
        throw ComponentError(componentName, QStringLiteral("パラメータ '' が見つかりません"));
    std::vector<SentValue> values(count);
    for (unsigned i = 0; i < count && run.unsendable.isEmpty(); ++i) {
        const QString& name = text.parameterNames[qsizetype(i)];
        const QueryParam* param = params.find(name);
        if (!param)
            throw ComponentError(componentName,
                                 QStringLiteral("パラメータ '%1' が見つかりません").arg(name));
        if (!param->value)
            continue;
        const unsigned type = described->getType(&status, i) & ~1u;
        const bool noneText =
            (type == SQL_TEXT || type == SQL_VARYING) && described->getCharSet(&status, i) == kNone;
        if (!param->value->isValidUtf16()) {
            run.unsendable = cannotCarry(name);
        } else if (noneText) {
            values[i].bytes =
                attachment.text().bytes(attachment.get(), transaction.get(), *param->value);
            values[i].charset = kNone;
            if (!values[i].bytes)
                run.unsendable = cannotCarry(name);
        } else {
            values[i].bytes = param->value->toUtf8();
        }
        if (values[i].bytes && values[i].bytes->size() > kMaxTextBytes)
            run.unsendable = QStringLiteral("パラメータ '%1' の値が長すぎます (%2 バイト, "
                                            "最大 %3 バイト)")
                                 .arg(name)
                                 .arg(values[i].bytes->size())
                                 .arg(kMaxTextBytes);
    }
    if (count > 0 && run.unsendable.isEmpty())
        buildMessage(run, values);
    return run;
}

} // namespace

QueryParam& QueryParams::createParam(FieldType type, const QString& name, ParamDirection direction)
{
    m_items.push_back(QueryParam{name, type, direction, std::nullopt});
    return m_items.back();
}

QueryParam* QueryParams::find(const QString& name)
{
    const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const QueryParam& param) {
        return param.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    return found == m_items.end() ? nullptr : &*found;
}

SqlQuery::SqlQuery(const QString& componentName, SqlConnection* connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    setObjectName(componentName);
    // Direct: the connection may be closed on another thread, and the result must be
    // closed before the attachment goes, not once this thread gets round to it.
    connect(m_connection, &SqlConnection::closing, this, &SqlQuery::close, Qt::DirectConnection);
}

SqlQuery::~SqlQuery() = default;

void SqlQuery::clearSql()
{
    m_sql.clear();
    textChanged();
}

void SqlQuery::addSqlLine(const QString& line)
{
    m_sql.append(line);
    textChanged();
}

void SqlQuery::setSql(const QStringList& lines)
{
    m_sql = lines;
    textChanged();
}

void SqlQuery::textChanged()
{
    close();
    m_params.clear();
    for (const QString& name : toPositional(m_sql.join(u'\n')).parameterNames) {
        if (!m_params.find(name))
            m_params.createParam(FieldType::Unknown, name, ParamDirection::Input);
    }
}

QueryParam& SqlQuery::paramByName(const QString& name)
{
    if (QueryParam* param = m_params.find(name))
        return *param;
    throw ComponentError(objectName(),
                         QStringLiteral("パラメータ '%1' が見つかりません").arg(name));
}

void SqlQuery::close()
{
    // The result was read whole when it opened; nothing on the server to end.
    m_active = false;
    m_hasRow = false;
}

void SqlQuery::run(Watchdog::Wait wait, unsigned prepareFlags,
                   const std::function<void(Transaction&, PreparedRun&)>& body)
{
    close();
    const PositionalSql text = toPositional(m_sql.join(u'\n'));
    try {
        Attachment& attachment = m_connection->attachment();
        Transaction transaction(attachment, m_connection->transactionOptions());
        const auto watch = attachment.watch(wait);
        fb::guarded([&] {
            PreparedRun prepared =
                prepareRun(attachment, transaction, text, m_params, objectName(), prepareFlags);
            body(transaction, prepared);
        });
        transaction.commit();
    } catch (const Error& e) {
        m_connection->noteFailure(e.gdsCode());
        throw;
    }
}

void SqlQuery::open()
{
    bool hasRow = false;
    run(Watchdog::Wait::Answer, Firebird::IStatement::PREPARE_PREFETCH_METADATA,
        [&](Transaction& transaction, PreparedRun& prepared) {
            // Nothing stored can equal a value that cannot be sent whole.
            if (!prepared.unsendable.isEmpty())
                return;
            fb::Status status;
            fb::Ref<Firebird::IMessageMetadata> output(
                prepared.statement->getOutputMetadata(&status));
            std::vector<unsigned char> row(output->getMessageLength(&status), 0);
            try {
                fb::Ref<Firebird::IResultSet> cursor(
                    prepared.statement->openCursor(&status, transaction.get(), prepared.input.get(),
                                                   prepared.data(), output.get(), 0));
                hasRow = cursor->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK;
                cursor->close(&status); // releases the interface on success
                (void)cursor.release();
            } catch (const Firebird::FbException& e) {
                // A value longer than the column, beyond blanks the comparison ignores,
                // or with a character the connection's set lacks, equals no stored
                // text: the server says so by refusing to convert it.
                if (!prepared.input || !(fb::hasCode(e, isc_string_truncation) ||
                                         fb::hasCode(e, isc_transliteration_failed)))
                    throw;
                hasRow = false;
            }
        });
    m_active = true;
    m_hasRow = hasRow;
}

void SqlQuery::execSql()
{
    // An update waits for a row someone else holds, as long as the profile allows.
    run(Watchdog::Wait::MayWaitLock, 0, [&](Transaction& transaction, PreparedRun& prepared) {
        if (!prepared.unsendable.isEmpty())
            throw ComponentError(objectName(), prepared.unsendable);
        fb::Status status;
        try {
            prepared.statement->execute(&status, transaction.get(), prepared.input.get(),
                                        prepared.data(), nullptr, nullptr);
        } catch (const Firebird::FbException& e) {
            if (!prepared.input || !fb::hasCode(e, isc_transliteration_failed))
                throw;
            throw ComponentError(objectName(), QStringLiteral("パラメータの値に接続の文字セットで"
                                                              "表せない文字があります"));
        }
    });
}

} // namespace db
