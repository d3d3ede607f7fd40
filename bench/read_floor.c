/* The read floor of the search benchmarks: one process that reads a file
 * from its start to its end TIMES times in reads of 1 MiB, counting its line
 * ends, as a run that answers TIMES requests with a pass each at least must.
 *
 *     read_floor FILE [TIMES]
 *
 * Prints "passes P bytes B lines L" (L of one pass); exits 1 when the file
 * cannot be read. TIMES is 1 when left out. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kChunk = 1 << 20 };

static unsigned char buffer[kChunk];

/* The line ends of bytes[0, size), 16 bytes a step: each lane of a byte
 * vector counts the line ends it sees, up to 255 steps at a time, then the
 * lanes are added up. As fast as the bytes come from memory, on any target
 * the compiler's vector extension serves. */
typedef unsigned char lanes __attribute__((vector_size(16)));

static unsigned long count_line_ends(const unsigned char* bytes, size_t size) {
  const lanes line_end = (lanes){0} + '\n';
  unsigned long count = 0;
  size_t at = 0;
  while (size - at >= sizeof(lanes)) {
    size_t steps = (size - at) / sizeof(lanes);
    if (steps > 255) steps = 255;
    lanes seen = {0};
    for (size_t step = 0; step < steps; ++step, at += sizeof(lanes)) {
      lanes chunk;
      memcpy(&chunk, bytes + at, sizeof chunk);
      seen -= (lanes)(chunk == line_end);
    }
    for (size_t lane = 0; lane < sizeof(lanes); ++lane) count += seen[lane];
  }
  for (; at < size; ++at) count += bytes[at] == '\n';
  return count;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: read_floor FILE [TIMES]\n");
    return 2;
  }
  const long times = argc == 3 ? atol(argv[2]) : 1;
  if (times < 1) {
    fprintf(stderr, "read_floor: TIMES is 1 or more\n");
    return 2;
  }
  unsigned long long bytes = 0;
  unsigned long lines = 0;
  for (long pass = 0; pass < times; ++pass) {
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[1]);
      return 1;
    }
    unsigned long pass_lines = 0;
    for (;;) {
      const ssize_t got = read(fd, buffer, kChunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        perror(argv[1]);
        return 1;
      }
      if (got == 0) break;
      bytes += (unsigned long long)got;
      pass_lines += count_line_ends(buffer, (size_t)got);
    }
    close(fd);
    lines = pass_lines;
  }
  printf("passes %ld bytes %llu lines %lu\n", times, bytes, lines);
  return 0;
}
