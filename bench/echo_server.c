/* The anchor of the service benchmarks: a bare server on a Unix stream
 * socket that speaks the service's framing and nothing more. For each frame
 * (AX, reply size, request length, request) it answers AX and reply-size
 * blanks, as fast as one thread with poll() can: no look-up, no reply
 * layout, no deadline, no peer check.
 *
 *     echo_server SOCKET_PATH
 *
 * It removes a file left at SOCKET_PATH, prints "listening" on standard
 * error once it accepts, and runs until it is killed. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { kMaxClients = 64, kHeader = 8, kInput = 16384, kMaxReply = 65535 + 2 };

struct client {
  int fd;
  size_t have;
  unsigned char input[kInput];
};

static struct client clients[kMaxClients];
static char answer[kMaxReply];

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static uint32_t little_endian(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

static int send_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    bytes += put;
    size -= (size_t)put;
  }
  return 0;
}

/* Answers the complete frames in the client's input; -1 closes it. */
static int answer_frames(struct client* c) {
  size_t at = 0;
  while (c->have - at >= kHeader) {
    const unsigned char* frame = c->input + at;
    const uint32_t reply_size = little_endian(frame + 2, 2);
    const uint32_t length = little_endian(frame + 4, 4);
    if (length > kInput - kHeader) return -1;
    if (c->have - at < kHeader + length) break;
    answer[0] = (char)frame[0];
    answer[1] = (char)frame[1];
    if (send_all(c->fd, answer, 2 + reply_size) != 0) return -1;
    at += kHeader + length;
  }
  memmove(c->input, c->input + at, c->have - at);
  c->have -= at;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: echo_server SOCKET_PATH\n");
    return 2;
  }
  memset(answer, ' ', sizeof answer);
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(argv[1]) >= sizeof address.sun_path) fail("socket path too long");
  strcpy(address.sun_path, argv[1]);
  unlink(argv[1]);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) fail("socket");
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0) fail("bind");
  if (listen(listener, 128) != 0) fail("listen");
  fprintf(stderr, "listening on %s\n", argv[1]);

  struct pollfd fds[kMaxClients + 1];
  int count = 0;
  for (;;) {
    fds[0] = (struct pollfd){.fd = listener, .events = count < kMaxClients ? POLLIN : 0};
    for (int i = 0; i < count; ++i)
      fds[i + 1] = (struct pollfd){.fd = clients[i].fd, .events = POLLIN};
    if (poll(fds, (nfds_t)count + 1, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = count - 1; i >= 0; --i) {
      if (fds[i + 1].revents == 0) continue;
      struct client* c = &clients[i];
      const ssize_t got = recv(c->fd, c->input + c->have, kInput - c->have, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || (c->have += (size_t)got, answer_frames(c) != 0)) {
        close(c->fd);
        clients[i] = clients[--count];
      }
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
      if (fd >= 0) {
        clients[count].fd = fd;
        clients[count].have = 0;
        ++count;
      }
    }
  }
}
