// Where a database name points over TCP: host and port, read from Firebird's forms.
#pragma once

#include <QString>
#include <optional>

namespace db {

/// The host and port an attachment to a remote database connects to.
struct ServerAddress
{
    enum class Family
    {
        Any,  // whatever the host name resolves to
        IPv4, // inet4://
        IPv6  // inet6://
    };
    QString host;                          // without the brackets of an IPv6 address
    QString port = QStringLiteral("3050"); // a number, or a service name to look up
    Family family = Family::Any;

    bool operator==(const ServerAddress&) const = default;
};

/// The TCP server that `database` names, in any of Firebird's forms: `host:path`,
/// `host/port:path`, `host/service:path`, `[IPv6]:path`, `[IPv6]/port:path`,
/// `inet://host[:port]/path`, `inet4://…` and `inet6://…`. No port, or the service
/// `gds_db`, means 3050. nullopt for a database reached otherwise: a plain path, a
/// Windows drive path (`C:\…`, `C:/…`), `xnet://`, `wnet://` or `\\host\path`.
std::optional<ServerAddress> tcpServerAddress(const QString& database);

} // namespace db
