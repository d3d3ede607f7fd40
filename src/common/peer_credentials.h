// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Who may talk to whom over the callsign service's Unix socket, both sides
// judged by the credentials the kernel keeps for a connected socket
// (SO_PEERCRED, SO_PEERGROUPS):
// - a client talks to a service that runs as its own user, as root, or as
//   the machine service's system user (callsignd);
// - a service answers callers of its own user and root, and, when its
//   socket grants its group reading and writing (the machine's socket,
//   mode 0660), the members of that group.

#pragma once

#include <optional>

namespace common {

// The system user the machine's service runs as.
inline constexpr const char* kServiceUserName = "callsignd";

// Whether a peer that runs as `peer_uid` may be trusted by a process that
// runs as `own_uid`: only the same user or root.
bool peer_is_trusted(unsigned peer_uid, unsigned own_uid);

// Whether the peer of the connected Unix socket `fd` may be trusted by a
// process that runs as `own_uid`, judged by the user the peer ran as when it
// connected or started listening; false when that cannot be read.
bool socket_peer_trusted(int fd, unsigned own_uid);

// Whether the service at the other end of the connected Unix socket `fd`
// may be trusted by a client that runs as `own_uid`: the same user, root,
// or `service_uid` (the system user, when there is one).
bool service_peer_trusted(int fd, unsigned own_uid, std::optional<unsigned> service_uid);

// Whether the caller at the other end of the connected Unix socket `fd` may
// be answered by a service that runs as `own_uid`: the same user, root, or,
// when `callers_group` is given, a process whose group or supplementary
// groups (as they were at connect()) hold it. False when the credentials
// cannot be read.
bool caller_trusted(int fd, unsigned own_uid, std::optional<unsigned> callers_group);

// The user id of kServiceUserName, or nothing when the machine has no such
// user.
std::optional<unsigned> service_user_id();

// The process id of the peer of the connected Unix socket `fd`, as the
// kernel recorded it at connect(); 0 when it cannot be read.
int socket_peer_process(int fd);

}  // namespace common
