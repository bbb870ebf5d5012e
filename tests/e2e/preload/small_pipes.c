/* Preloaded into kakkademo by the end-to-end test of the .mkv's pipe: every attempt to
   enlarge a pipe (fcntl F_SETPIPE_SZ) fails as it does for a user over the kernel's soft
   limit of pipe pages, and the first one says so on standard error, so that the test knows
   it was in effect. Every other fcntl goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <unistd.h>

int fcntl(int fd, int command, ...) {
  static int told = 0;
  static int (*real_fcntl)(int, int, ...) = 0;
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (command == F_SETPIPE_SZ) {
    if (!told) {
      static const char message[] = "kakkademo: pipes stay small\n";
      told = write(2, message, sizeof message - 1) > 0;
    }
    errno = EPERM;
    return -1;
  }
  if (real_fcntl == 0) {
    void* found = dlsym(RTLD_NEXT, "fcntl");
    memcpy(&real_fcntl, &found, sizeof found);  /* an object pointer to a function's */
  }
  return real_fcntl(fd, command, argument);
}
