#include "run/std_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk {

namespace {
bool g_was_closed[3] = {};
}  // namespace

void open_null_on_closed_std_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_was_closed[fd] = true;
    // open() returns the lowest free number, which is `fd` itself since the lower ones are open.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(1);  // no message can be written anywhere safe
    if (null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

bool std_descriptor_was_closed(int fd) { return fd >= 0 && fd <= 2 && g_was_closed[fd]; }

}  // namespace vesk
