// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The trust rules and their checks on a socket. The credentials are those
// the kernel recorded at connect() or listen(), so a peer cannot change
// them afterwards; the groups come from SO_PEERGROUPS, recorded the same
// way, never from the group database, which would lag behind the caller.

#include "peer_credentials.h"

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace common {
namespace {

std::optional<ucred> peer_credentials(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
  return peer;
}

// The supplementary groups of the peer; nothing when they cannot be read.
std::optional<std::vector<gid_t>> peer_groups(int fd) {
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
      groups.resize(length / sizeof(gid_t));
      return groups;
    }
    // ERANGE: the list is longer; `length` says how long.
    if (errno != ERANGE || length / sizeof(gid_t) <= groups.size()) return std::nullopt;
    groups.resize(length / sizeof(gid_t));
  }
  return std::nullopt;
}

}  // namespace

bool peer_is_trusted(unsigned peer_uid, unsigned own_uid) {
  return peer_uid == own_uid || peer_uid == 0;
}

bool socket_peer_trusted(int fd, unsigned own_uid) {
  const std::optional<ucred> peer = peer_credentials(fd);
  return peer && peer_is_trusted(peer->uid, own_uid);
}

bool service_peer_trusted(int fd, unsigned own_uid, std::optional<unsigned> service_uid) {
  const std::optional<ucred> peer = peer_credentials(fd);
  if (!peer) return false;
  return peer_is_trusted(peer->uid, own_uid) || (service_uid && peer->uid == *service_uid);
}

bool caller_trusted(int fd, unsigned own_uid, std::optional<unsigned> callers_group) {
  const std::optional<ucred> peer = peer_credentials(fd);
  if (!peer) return false;
  if (peer_is_trusted(peer->uid, own_uid)) return true;
  if (!callers_group) return false;
  if (peer->gid == *callers_group) return true;
  const std::optional<std::vector<gid_t>> groups = peer_groups(fd);
  return groups && std::find(groups->begin(), groups->end(), *callers_group) != groups->end();
}

std::optional<unsigned> service_user_id() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwnam_r(kServiceUserName, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return found->pw_uid;
}

int socket_peer_process(int fd) {
  const std::optional<ucred> peer = peer_credentials(fd);
  return peer ? peer->pid : 0;
}

}  // namespace common
