/* The load of the service benchmarks: clients that each keep one connection
 * to a Unix stream socket and make calls one after the other, each waiting
 * for its whole answer, in the service's framing (doc/service-protocol.md).
 *
 *     frame_client [--window N] SOCKET CLIENTS CALLS CALLSIGNS_FILE lookup|builder
 *
 * --window N keeps up to N frames in flight on each connection instead of
 *          one: it writes the frames the window has room for in one send,
 *          reads the answers as they come, in order, and refills (the
 *          floor of a client that pipelines its look-ups). At most 128, so
 *          that the frames and answers in flight fit the sockets' buffers.
 *
 * lookup:  CALLS call-sign requests (600-byte replies) shared among CLIENTS
 *          clients, the call signs taken in turn from CALLSIGNS_FILE.
 * builder: for each of CALLS call signs, a call-sign request and then a
 *          postal-code request (100-byte reply), as the builder makes them.
 *
 * Prints "calls N seconds S per_second R answered A": A counts the call-sign
 * replies that were not all blanks. Exits 1 when a call gets no whole
 * answer. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

enum {
  kHeader = 8,
  kCallSignRequest = 6 + 10 + 501,
  kCallSignReply = 600,
  kPostalRequest = 64,
  kPostalReply = 100,
  kMaxClients = 64
};
static const uint16_t kAx = 0x99 << 8 | 1;

static const char* socket_path;
static char** call_signs;
static size_t call_sign_count;
static long calls_per_client;
static int builder_mode;
static long window = 1;
static pthread_barrier_t start;

struct worker {
  pthread_t thread;
  int index;
  long answered;
  int failed;
};

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static void put_header(unsigned char* frame, uint16_t reply_size, uint32_t length) {
  frame[0] = kAx & 0xFF;
  frame[1] = kAx >> 8;
  frame[2] = (unsigned char)(reply_size & 0xFF);
  frame[3] = (unsigned char)(reply_size >> 8);
  for (int i = 0; i < 4; ++i) frame[4 + i] = (unsigned char)(length >> (8 * i));
}

/* The call-sign request frame for `call`; its length. */
static size_t call_sign_frame(unsigned char* frame, const char* call) {
  const size_t call_length = strlen(call);
  const size_t length = 6 + call_length + 501;
  put_header(frame, kCallSignReply, (uint32_t)length);
  unsigned char* request = frame + kHeader;
  memcpy(request, "\x04\0\0\0\0?", 6);
  memcpy(request + 6, call, call_length);
  memset(request + 6 + call_length, ' ', 500);
  request[6 + call_length + 500] = 0;
  return kHeader + length;
}

static size_t postal_frame(unsigned char* frame, const char* code) {
  put_header(frame, kPostalReply, kPostalRequest);
  unsigned char* request = frame + kHeader;
  memset(request, 0, kPostalRequest);
  request[0] = 0x15;
  memcpy(request + 4, code, 5);
  memset(request + 13, ' ', 50);
  return kHeader + kPostalRequest;
}

static int send_all(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = send(fd, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    bytes += put;
    size -= (size_t)put;
  }
  return 0;
}

static int receive_all(int fd, unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t got = recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    bytes += got;
    size -= (size_t)got;
  }
  return 0;
}

/* One call; -1 when no whole answer came, else 1 when the reply holds more
 * than blanks. */
static int call(int fd, const unsigned char* frame, size_t size, unsigned char* reply,
                size_t reply_size) {
  if (send_all(fd, frame, size) != 0 || receive_all(fd, reply, 2 + reply_size) != 0) return -1;
  for (size_t i = 2; i < 2 + reply_size; ++i) {
    if (reply[i] != ' ') return 1;
  }
  return 0;
}

static int connect_to(const char* path) {
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) return -1;
  strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Where client `index` starts in the call signs. */
static size_t first_call_sign(int index) {
  return (size_t)index * (call_sign_count / kMaxClients + 1) % call_sign_count;
}

/* The frames of one client with up to `window` of them in flight: frame k
 * is a call-sign request, or in builder mode every second one a postal
 * request. Its answers come back in the order of the frames. */
static void pipeline(struct worker* w, int fd) {
  const long per_call = builder_mode ? 2 : 1;
  const long total = calls_per_client * per_call;
  const size_t frame_room = kHeader + kCallSignRequest;
  const size_t reply_room = 2 + kCallSignReply;
  unsigned char* out = malloc((size_t)window * frame_room);
  unsigned char* in = malloc((size_t)window * reply_room);
  if (out == NULL || in == NULL) fail("malloc");
  size_t next = first_call_sign(w->index);
  size_t have = 0;
  long sent = 0, answered = 0;
  while (answered < total) {
    size_t size = 0;
    for (; sent < total && sent - answered < window; ++sent) {
      if (builder_mode && sent % 2 == 1) {
        size += postal_frame(out + size, "01101");
      } else {
        size += call_sign_frame(out + size, call_signs[next]);
        next = (next + 1) % call_sign_count;
      }
    }
    if (size > 0 && send_all(fd, out, size) != 0) break;
    const ssize_t got = recv(fd, in + have, (size_t)window * reply_room - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += (size_t)got;
    size_t at = 0;
    for (;;) {
      const int postal = builder_mode && answered % 2 == 1;
      const size_t reply_size = postal ? kPostalReply : kCallSignReply;
      if (answered == total || have - at < 2 + reply_size) break;
      if (!postal) {
        for (size_t i = 2; i < 2 + reply_size; ++i) {
          if (in[at + i] != ' ') {
            ++w->answered;
            break;
          }
        }
      }
      at += 2 + reply_size;
      ++answered;
    }
    memmove(in, in + at, have - at);
    have -= at;
  }
  if (answered < total) w->failed = 1;
  free(out);
  free(in);
}

static void* work(void* arg) {
  struct worker* w = arg;
  const int fd = connect_to(socket_path);
  if (fd < 0) w->failed = 1;
  unsigned char frame[kHeader + kCallSignRequest], reply[2 + kCallSignReply];
  pthread_barrier_wait(&start);
  if (fd < 0) return NULL;
  if (window > 1) {
    pipeline(w, fd);
    close(fd);
    return NULL;
  }
  size_t next = first_call_sign(w->index);
  for (long n = 0; n < calls_per_client; ++n) {
    const char* call_sign = call_signs[next];
    next = (next + 1) % call_sign_count;
    const int known = call(fd, frame, call_sign_frame(frame, call_sign), reply, kCallSignReply);
    if (known < 0) {
      w->failed = 1;
      break;
    }
    w->answered += known;
    if (builder_mode && call(fd, frame, postal_frame(frame, "01101"), reply, kPostalReply) < 0) {
      w->failed = 1;
      break;
    }
  }
  close(fd);
  return NULL;
}

static void read_call_signs(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) fail(path);
  size_t room = 1024;
  call_signs = malloc(room * sizeof *call_signs);
  char line[64];
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = 0;
    if (line[0] == 0 || strlen(line) > 10) continue;
    if (call_sign_count == room) call_signs = realloc(call_signs, (room *= 2) * sizeof *call_signs);
    call_signs[call_sign_count++] = strdup(line);
  }
  fclose(file);
  if (call_sign_count == 0) {
    fprintf(stderr, "%s: no call signs\n", path);
    exit(1);
  }
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--window") == 0) {
    window = atol(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc != 6 || (strcmp(argv[5], "lookup") != 0 && strcmp(argv[5], "builder") != 0) ||
      window < 1 || window > 128) {
    fprintf(stderr,
            "usage: frame_client [--window 1-128] SOCKET CLIENTS CALLS CALLSIGNS_FILE "
            "lookup|builder\n");
    return 2;
  }
  socket_path = argv[1];
  const int clients = atoi(argv[2]);
  const long calls = atol(argv[3]);
  if (clients < 1 || clients > kMaxClients || calls < clients) {
    fprintf(stderr, "frame_client: 1 to %d clients, at least one call each\n", kMaxClients);
    return 2;
  }
  builder_mode = strcmp(argv[5], "builder") == 0;
  read_call_signs(argv[4]);
  calls_per_client = calls / clients;
  struct worker workers[kMaxClients] = {{0}};
  pthread_barrier_init(&start, NULL, (unsigned)clients + 1);
  for (int i = 0; i < clients; ++i) {
    workers[i].index = i;
    if (pthread_create(&workers[i].thread, NULL, work, &workers[i]) != 0) fail("pthread_create");
  }
  pthread_barrier_wait(&start);
  const double began = now();
  long answered = 0;
  int failed = 0;
  for (int i = 0; i < clients; ++i) {
    pthread_join(workers[i].thread, NULL);
    answered += workers[i].answered;
    failed |= workers[i].failed;
  }
  const double seconds = now() - began;
  const long made = calls_per_client * clients * (builder_mode ? 2 : 1);
  printf("calls %ld seconds %.6f per_second %.1f answered %ld\n", made, seconds,
         (double)made / seconds, answered);
  if (failed) fprintf(stderr, "frame_client: a call got no whole answer\n");
  return failed ? 1 : 0;
}
