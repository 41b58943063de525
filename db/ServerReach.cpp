// Bounds the first step of an attachment to a remote server: the TCP connection.
// POSIX sockets, or Winsock in the Windows build; the differences stay in the block below.
#include "db/ServerReach.h"

#include "db/Error.h"
#include "db/FbApi.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>

namespace db {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket socket)
{
    ::closesocket(socket);
}
bool setNonBlocking(Socket socket)
{
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}
bool connectPending()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}

/// Winsock must be started by each user; fbclient starts it for itself only later. Started
/// once and kept for the program's life.
void startSockets()
{
    [[maybe_unused]] static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
}

/// select(), not WSAPoll(): older Windows versions never report a refused connect
/// through WSAPoll.
int waitWritable(Socket socket, int milliseconds)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return ::select(0, nullptr, &writable, &failed, &timeout);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void closeSocket(Socket socket)
{
    ::close(socket);
}
bool setNonBlocking(Socket socket)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}
bool connectPending()
{
    return errno == EINPROGRESS;
}
void startSockets() {}

int waitWritable(Socket socket, int milliseconds)
{
    pollfd entry{socket, POLLOUT, 0};
    return ::poll(&entry, 1, milliseconds);
}
#endif

/// Whether a connect that has ended succeeded.
bool connected(Socket socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
               0 &&
           error == 0;
}

class OwnedSocket
{
public:
    explicit OwnedSocket(Socket socket) : m_socket(socket) {}
    ~OwnedSocket()
    {
        if (m_socket != kNoSocket)
            closeSocket(m_socket);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    Socket get() const { return m_socket; }

private:
    Socket m_socket;
};

enum class Attempt
{
    Connected,
    Failed,   // refused, unreachable: the next address may do better
    TimedOut, // no answer before the deadline
    Cancelled
};

/// How often a wait looks at the operator's Esc.
constexpr std::chrono::milliseconds kSlice{50};

Attempt tryAddress(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& cancelled)
{
    const OwnedSocket socket(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (socket.get() == kNoSocket || !setNonBlocking(socket.get()))
        return Attempt::Failed;
    if (::connect(socket.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
        return Attempt::Connected;
    if (!connectPending())
        return Attempt::Failed;
    for (;;) {
        if (cancelled && cancelled())
            return Attempt::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Attempt::TimedOut;
        const int ready = waitWritable(socket.get(), int(std::min(left, kSlice).count()));
        if (ready > 0)
            return connected(socket.get()) ? Attempt::Connected : Attempt::Failed;
        if (ready < 0)
            return Attempt::Failed;
    }
}

} // namespace

void reachServer(const ServerAddress& address, std::chrono::milliseconds limit,
                 const std::function<bool()>& cancelled)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    startSockets();
    addrinfo hints{};
    hints.ai_family = address.family == ServerAddress::Family::IPv4   ? AF_INET
                      : address.family == ServerAddress::Family::IPv6 ? AF_INET6
                                                                      : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.host.toUtf8().constData(), address.port.toUtf8().constData(), &hints,
                      &found) != 0)
        return; // fbclient names the unknown host or service in its own words
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    // As fbclient does: each address of the host in turn, until one takes the connection.
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        switch (tryAddress(*entry, deadline, cancelled)) {
        case Attempt::Connected:
            return;
        case Attempt::Failed:
            continue;
        case Attempt::TimedOut:
            throw Error(
                QStringLiteral(
                    "サーバー %1 (ポート %2) から ConnectTimeout の %3 秒以内に応答がありません")
                    .arg(address.host, address.port)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
                isc_network_error);
        case Attempt::Cancelled:
            throw fb::cancelledError();
        }
    }
}

} // namespace db
