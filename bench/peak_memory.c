/* SPDX-License-Identifier: MIT */
/* Runs a command and prints its peak resident memory (KiB) and its minor page faults on
   standard error, apart from the command's own output. posix_spawn starts the child without
   copying this process first, so the peak is the command's own. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_memory command [argument...]\n");
    return 2;
  }
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror("posix_spawn");
    return 2;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("wait4");
    return 2;
  }
  fprintf(stderr, "%ld %ld\n", usage.ru_maxrss, usage.ru_minflt);
  return 0;
}
