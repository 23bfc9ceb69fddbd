#include "output/report_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run/messages.hpp"

namespace vesk {

namespace {

// Paths live in fixed buffers so that the signal handler can read them without locks or
// allocation; a non-empty g_temp_path means a temporary file is pending.
char g_temp_path[PATH_MAX + 64] = {};
char g_target_path[PATH_MAX] = {};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_reraise(int sig) {
  const int saved = errno;
  if (g_temp_path[0]) unlink(g_temp_path);
  errno = saved;
  // The handler was installed with SA_RESETHAND: the default action ends the process with the
  // signal, as the caller expects.
  raise(sig);
}

// Installs the handler for the signals whose default action is in force (a signal ignored by
// the parent, as for background jobs, stays ignored).
void install_signal_cleanup() {
  for (const int sig : kCleanupSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO))
      continue;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

// Creates the temporary file beside `target` with the target's permissions; -1 when it cannot.
int make_temp_beside(const char* target, const struct stat& st) {
  const char* slash = std::strrchr(target, '/');
  const std::string folder(target, static_cast<size_t>(slash - target));
  std::string base(slash + 1);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a file name
  const std::string pattern = folder + "/." + base + ".XXXXXX";
  if (pattern.size() >= sizeof g_temp_path) return -1;
  char path[sizeof g_temp_path];
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);

  sigset_t block, previous;
  sigemptyset(&block);
  for (const int sig : kCleanupSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd >= 0) {
    std::memcpy(g_temp_path, path, pattern.size() + 1);
    install_signal_cleanup();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return -1;
  // Same permission bits as the file the report replaces, and its owner where that is allowed
  // (otherwise the file belongs to the user who runs the search, as a new file would).
  if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
  fchmod(fd, st.st_mode & 07777);
  return fd;
}

}  // namespace

FILE* open_report_file(int fd, const char* name) {
  discard_report_file();
  struct stat st;
  char resolved[PATH_MAX];
  // A second name (hard link) would keep the empty file; a symbolic link is followed so that
  // the link itself stays.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      realpath(name, resolved) && std::strlen(resolved) < sizeof g_target_path) {
    const int temp = make_temp_beside(resolved, st);
    if (temp >= 0) {
      FILE* stream = fdopen(temp, "w");
      if (stream) {
        std::memcpy(g_target_path, resolved, std::strlen(resolved) + 1);
        set_exit_cleanup(discard_report_file);
        close(fd);
        return stream;
      }
      close(temp);
      discard_report_file();
    }
  }
  return fdopen(fd, "w");
}

int sync_report_file(FILE* stream) {
  if (!g_temp_path[0]) return 0;
  if (std::fflush(stream) != 0) return errno ? errno : EIO;
  return fsync(fileno(stream)) == 0 ? 0 : errno;
}

int publish_report_file() {
  if (!g_temp_path[0]) return 0;
  if (rename(g_temp_path, g_target_path) != 0) {
    const int failure = errno;
    discard_report_file();
    return failure;
  }
  g_temp_path[0] = '\0';
  return 0;
}

void discard_report_file() {
  if (!g_temp_path[0]) return;
  unlink(g_temp_path);
  g_temp_path[0] = '\0';
}

}  // namespace vesk
