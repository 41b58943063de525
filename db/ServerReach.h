// Bounds the first step of an attachment to a remote server: the TCP connection.
#pragma once

#include "db/ServerAddress.h"

#include <chrono>
#include <functional>

namespace db {

/// Opens a TCP connection to `address` and closes it again, so that fbclient's attach
/// that follows does not wait for a host that drops packets: fbclient bounds its connect
/// only once the server has taken the connection, and the system's own retries last
/// minutes. Waits in short slices, checking `cancelled` in between.
///
/// Returns once the connection was made, or refused, or the host is unknown: fbclient
/// then tells the rest in its own words. Throws db::Error naming host and port when no
/// answer came within `limit`, and fbclient's "operation was cancelled" when
/// `cancelled` turned true first.
void reachServer(const ServerAddress& address, std::chrono::milliseconds limit,
                 const std::function<bool()>& cancelled);

} // namespace db
