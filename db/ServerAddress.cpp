// Where a database name points over TCP: host and port, read from Firebird's forms.
#include "db/ServerAddress.h"

namespace db {
namespace {

/// Fills in the port: none, or Firebird's own service name, is its usual port.
std::optional<ServerAddress> withPort(QString host, const QString& port,
                                      ServerAddress::Family family)
{
    if (host.isEmpty())
        return std::nullopt;
    ServerAddress address;
    address.host = std::move(host);
    if (!port.isEmpty() && port.compare(QLatin1String("gds_db"), Qt::CaseInsensitive) != 0)
        address.port = port;
    address.family = family;
    return address;
}

/// Splits "[v6]rest" or "name rest" at the first of `separators` outside brackets.
/// Returns the host and the index of the separator, or -1 when there is none.
std::pair<QString, qsizetype> splitHost(const QString& text, const QString& separators)
{
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return {QString(), -1};
        const qsizetype after = close + 1;
        if (after < text.size() && !separators.contains(text.at(after)))
            return {QString(), -1};
        return {text.mid(1, close - 1), after < text.size() ? after : -1};
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text.at(i)))
            return {text.left(i), i};
    }
    return {text, -1};
}

/// `inet://host[:port]/path` once the scheme is gone.
std::optional<ServerAddress> fromUrl(const QString& rest, ServerAddress::Family family)
{
    const qsizetype slash =
        rest.startsWith(u'[') ? rest.indexOf(u'/', rest.indexOf(u']')) : rest.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QString authority = rest.left(slash);
    if (authority.isEmpty()) // no host: this machine
        return withPort(QStringLiteral("localhost"), QString(), family);
    const auto [host, colon] = splitHost(authority, QStringLiteral(":"));
    const QString port = colon < 0 ? QString() : authority.mid(colon + 1);
    return withPort(host, port, family);
}

bool isDrivePath(const QString& database)
{
    return database.size() >= 3 && database.at(0).isLetter() && database.at(1) == u':' &&
           (database.at(2) == u'\\' || database.at(2) == u'/');
}

} // namespace

std::optional<ServerAddress> tcpServerAddress(const QString& database)
{
    const std::pair<const char*, ServerAddress::Family> schemes[] = {
        {"inet://", ServerAddress::Family::Any},
        {"inet4://", ServerAddress::Family::IPv4},
        {"inet6://", ServerAddress::Family::IPv6}};
    for (const auto& [scheme, family] : schemes) {
        if (database.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return fromUrl(database.mid(qsizetype(qstrlen(scheme))), family);
    }
    // Other schemes (xnet://, wnet://) and named pipes (\\host\path) are not TCP.
    if (database.contains(QLatin1String("://")) || database.startsWith(QLatin1String("\\\\")))
        return std::nullopt;
    if (isDrivePath(database))
        return std::nullopt;
    const auto [host, separator] = splitHost(database, QStringLiteral("/:"));
    if (separator < 0 || host.isEmpty())
        return std::nullopt;
    if (database.at(separator) == u':')
        return withPort(host, QString(), ServerAddress::Family::Any);
    // host/port:path
    const qsizetype colon = database.indexOf(u':', separator + 1);
    if (colon < 0)
        return std::nullopt; // a plain path such as "dir/file.fdb"
    return withPort(host, database.mid(separator + 1, colon - separator - 1),
                    ServerAddress::Family::Any);
}

} // namespace db
