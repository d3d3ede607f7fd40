// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The trust rule and its check on a socket. The credentials are those the
// kernel recorded at connect() or listen(), so a peer cannot change them
// afterwards.

#include "peer_credentials.h"

#include <sys/socket.h>

namespace common {

bool peer_is_trusted(unsigned peer_uid, unsigned own_uid) {
  return peer_uid == own_uid || peer_uid == 0;
}

bool socket_peer_trusted(int fd, unsigned own_uid) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer_is_trusted(peer.uid, own_uid);
}

int socket_peer_process(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
  return peer.pid;
}

}  // namespace common
