/* SPDX-License-Identifier: MIT */
/* The floor for quorbel-batch's line mode: the same input and output handling (read(2) into a
   256 KiB buffer, memchr for every line end, a 256 KiB output buffer written with write(2),
   a flush before each read from anything but a regular file), but every line is answered with
   the fixed line "x". Usage: batch_floor [FILE...]  (none, or -, is standard input) */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { readSize = 256 * 1024, writeSize = 256 * 1024 };

static char input[readSize];
static char output[writeSize];
static size_t used;

static int flush(void) {
  for (size_t done = 0; done < used;) {
    ssize_t written = write(STDOUT_FILENO, output + done, used - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return -1;
    done += (size_t)written;
  }
  used = 0;
  return 0;
}

static int answer(void) {
  if (used + 2 > writeSize && flush() != 0) return -1;
  output[used++] = 'x';
  output[used++] = '\n';
  return 0;
}

static int floorOf(int fd) {
  struct stat status;
  int interactive = fstat(fd, &status) != 0 || !S_ISREG(status.st_mode);
  int pending = 0; /* an unfinished line */
  for (;;) {
    if (interactive && flush() != 0) return -1;
    ssize_t got = read(fd, input, readSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return pending ? answer() : 0;
    const char* at = input;
    const char* end = input + got;
    for (const char* lf; (lf = memchr(at, '\n', (size_t)(end - at))) != NULL; at = lf + 1) {
      if (answer() != 0) return -1;
    }
    pending = at != end;
  }
}

int main(int argc, char** argv) {
  int status = 0;
  for (int i = argc > 1 ? 1 : 0; i < argc; ++i) {
    int standardInput = argc == 1 || strcmp(argv[i], "-") == 0;
    int fd = standardInput ? STDIN_FILENO : open(argv[i], O_RDONLY);
    if (fd < 0 || floorOf(fd) != 0) {
      perror(standardInput ? "batch_floor: standard input" : argv[i]);
      status = 1;
    }
    if (!standardInput && fd >= 0) close(fd);
  }
  if (flush() != 0) {
    perror("batch_floor: write error");
    return 1;
  }
  return status;
}
