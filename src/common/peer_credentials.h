// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Who may talk to whom over the callsign service's Unix socket: only a peer
// that runs as the same user, or as root. The client checks the service it
// reached and the service checks each caller, both through the credentials
// the kernel keeps for a connected socket (SO_PEERCRED).

#pragma once

namespace common {

// Whether a peer that runs as `peer_uid` may be trusted by a process that
// runs as `own_uid`: only the same user or root.
bool peer_is_trusted(unsigned peer_uid, unsigned own_uid);

// Whether the peer of the connected Unix socket `fd` may be trusted by a
// process that runs as `own_uid`, judged by the user the peer ran as when it
// connected or started listening; false when that cannot be read.
bool socket_peer_trusted(int fd, unsigned own_uid);

// The process id of the peer of the connected Unix socket `fd`, as the
// kernel recorded it at connect(); 0 when it cannot be read.
int socket_peer_process(int fd);

}  // namespace common
