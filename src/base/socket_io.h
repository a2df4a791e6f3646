// Small socket calls shared by the HTTP servers: bounded waits, reads and writes that retry on
// a signal and never raise SIGPIPE, address texts, and an orderly close after a reply.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/files.h"
#include "base/result.h"

namespace orv {

// Waits up to `limit` for `events` on `fd`; true when the socket is ready (or has hung up or
// failed, which the next call then reports).
bool wait_for_socket(int fd, short events, std::chrono::milliseconds limit);

// One recv/send without blocking, retried when a signal interrupts it; send never raises
// SIGPIPE on a peer that has gone.
ssize_t recv_some(int fd, char* data, size_t size);
ssize_t send_some(int fd, const char* data, size_t size);

// The numeric address and port of an IPv4 or IPv6 socket address; other families leave the
// port as it is and give an empty text.
void socket_address_text(const sockaddr_storage& storage, std::string& ip, int& port);
// The address of the connection's peer, or its own end.
void peer_address_text(int fd, std::string& ip, int& port);
void local_address_text(int fd, std::string& ip, int& port);

// Closes a connection whose reply has been written. Request bytes left unread at close() (a
// body nobody reads) would make the kernel reset the connection, and the client could lose the
// reply still on its way: up to `max_discarded` bytes that have arrived are read away first,
// and the reply ends with an orderly close.
void close_after_reply(int fd, size_t max_discarded);

// A TCP socket listening on the IPv4 address `address` (host byte order, e.g. INADDR_ANY) and
// `port`. SO_REUSEADDR only lets a restart take its port back from connections still closing;
// a port that another socket listens on stays refused (the HTTP library's own default,
// SO_REUSEPORT, would let two servers share it). The failure is the system's error text.
Result<UniqueFd> listen_tcp_exclusive(uint32_t address, uint16_t port, int backlog);

}  // namespace orv
