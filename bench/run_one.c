/* The timer of the benchmarks' steps: runs one command as its child and
 * reports the wall time from just before the child is made to just after it
 * is reaped, and the child's peak resident set (the kernel's accounting,
 * its waited-for children included). A child of this small process starts
 * with a small peak; one made straight from the benchmark's Python would
 * inherit Python's as its floor.
 *
 *     run_one REPORT COMMAND [ARG...]
 *
 * Writes "seconds S peak_kb K" to REPORT and exits with the command's exit
 * status (128 + the signal when a signal ended it; 127 when it could not be
 * started). Standard input and output are the command's own. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run_one REPORT COMMAND [ARG...]\n");
    return 2;
  }
  const double began = now();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 127;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(child, &status, 0, &usage) < 0) {
  }
  const double seconds = now() - began;
  FILE* report = fopen(argv[1], "w");
  if (report == NULL ||
      fprintf(report, "seconds %.9f peak_kb %ld\n", seconds, usage.ru_maxrss) < 0 ||
      fclose(report) != 0) {
    perror(argv[1]);
    return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
