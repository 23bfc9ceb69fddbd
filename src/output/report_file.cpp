#include "output/report_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/gzip_stream.hpp"
#include "run/messages.hpp"

namespace vesk {

namespace {

// Paths live in fixed buffers so that the signal handler can read them without locks or
// allocation; a non-empty g_temp_path means a named temporary file is pending.
char g_temp_path[PATH_MAX + 64] = {};
char g_target_path[PATH_MAX] = {};
// A second descriptor on the pending temporary file: it is flushed to disk once the report
// stream is closed (a compressed stream is complete only then), and it keeps an unnamed file
// alive until it is linked into place. -1 when none is pending.
int g_kept_fd = -1;
bool g_kept_is_unnamed = false;
bool g_unnamed_allowed = true;

// Every signal whose default action ends the process. While a named temporary file is pending,
// each of them removes it first.
int cleanup_signals(int* out) {
  static const int kFixed[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                               SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                               SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                               SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  int n = 0;
  for (const int sig : kFixed) out[n++] = sig;
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) out[n++] = sig;
  return n;
}

constexpr int kMaxSignals = 128;

extern "C" void remove_temp_and_reraise(int sig) {
  const int saved = errno;
  if (g_temp_path[0]) unlink(g_temp_path);
  errno = saved;
  // The handler was installed with SA_RESETHAND: once it returns, the signal (blocked while the
  // handler runs) takes its default action and ends the process with it, as the caller expects.
  raise(sig);
}

// Installs the handler for the signals whose default action is in force (a signal ignored by
// the parent, as for background jobs, stays ignored; a handler of an embedding program stays).
void install_signal_cleanup() {
  int signals[kMaxSignals];
  const int n = cleanup_signals(signals);
  for (int i = 0; i < n; ++i) {
    struct sigaction old {};
    if (sigaction(signals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO))
      continue;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signals[i], &action, nullptr);
  }
}

// Blocks every signal that can be blocked until it goes out of scope, so that a file name is
// never created or moved without the state the handler reads.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

std::string folder_of(const char* target) {
  const char* slash = std::strrchr(target, '/');
  return std::string(target, static_cast<size_t>(slash - target));
}

// The hidden name beside `target` with a six-character suffix: "/folder/.name.XXXXXX".
std::string hidden_pattern(const char* target) {
  std::string base(std::strrchr(target, '/') + 1);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a file name
  return folder_of(target) + "/." + base + ".XXXXXX";
}

// Same permission bits as the file the report replaces, and its owner where that is allowed
// (otherwise the file belongs to the user who runs the search, as a new file would).
void copy_owner_and_mode(int fd, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
  fchmod(fd, st.st_mode & 07777);
}

// Opens an unnamed file in the folder of `target` (Linux O_TMPFILE): whatever ends the process,
// nothing of it stays on disk. -1 where the system or the file system refuses it.
int make_unnamed_beside(const char* target, const struct stat& st) {
  if (!g_unnamed_allowed) return -1;
  const int fd = open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  copy_owner_and_mode(fd, st);
  g_kept_is_unnamed = true;
  return fd;
}

// Creates a hidden temporary file beside `target`, removed again by any ending signal; -1 when
// it cannot.
int make_temp_beside(const char* target, const struct stat& st) {
  const std::string pattern = hidden_pattern(target);
  if (pattern.size() >= sizeof g_temp_path) return -1;
  char path[sizeof g_temp_path];
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  int fd;
  {
    const SignalsBlocked blocked;
    fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) {
      std::memcpy(g_temp_path, path, pattern.size() + 1);
      install_signal_cleanup();
    }
  }
  if (fd < 0) return -1;
  copy_owner_and_mode(fd, st);
  return fd;
}

// Gives the unnamed file a hidden name beside the target (a link cannot replace a file, a
// rename can), recorded in g_temp_path. Signals are blocked by the caller. Returns 0 or errno.
int link_unnamed_file() {
  const std::string pattern = hidden_pattern(g_target_path);
  if (pattern.size() >= sizeof g_temp_path) return ENAMETOOLONG;
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", g_kept_fd);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long state = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(getpid()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      name[i] = kLetters[(state >> 33) % (sizeof kLetters - 1)];
    }
    std::memcpy(g_temp_path, name.c_str(), name.size() + 1);
    int rc = linkat(AT_FDCWD, proc, AT_FDCWD, g_temp_path, AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT)  // no /proc: the direct form, which needs a privilege
      rc = linkat(g_kept_fd, "", AT_FDCWD, g_temp_path, AT_EMPTY_PATH);
    if (rc == 0) return 0;
    const int failure = errno;
    g_temp_path[0] = '\0';
    if (failure != EEXIST) return failure;
  }
  return EEXIST;
}

void close_kept_fd() {
  if (g_kept_fd >= 0) close(g_kept_fd);
  g_kept_fd = -1;
  g_kept_is_unnamed = false;
}

}  // namespace

FILE* open_report_file(int fd, const char* name, bool compress) {
  discard_report_file();
  struct stat st;
  char resolved[PATH_MAX];
  // A second name (hard link) would keep the empty file; a symbolic link is followed so that
  // the link itself stays.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && realpath(name, resolved) &&
      std::strlen(resolved) < sizeof g_target_path) {
    int temp = make_unnamed_beside(resolved, st);
    if (temp < 0) temp = make_temp_beside(resolved, st);
    if (temp >= 0) g_kept_fd = fcntl(temp, F_DUPFD_CLOEXEC, 3);
    if (temp >= 0 && g_kept_fd < 0) {
      close(temp);
      discard_report_file();
      temp = -1;
    }
    if (temp >= 0) {
      FILE* stream = compress ? open_gzip_stream(temp, true) : fdopen(temp, "w");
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
  return compress ? open_gzip_stream(fd, true) : fdopen(fd, "w");
}

void allow_unnamed_report_files(bool allowed) { g_unnamed_allowed = allowed; }

int sync_report_file(FILE* stream) {
  if (g_kept_fd < 0) return 0;
  return std::fflush(stream) == 0 ? 0 : errno ? errno : EIO;
}

int publish_report_file() {
  if (g_kept_fd < 0) return 0;
  if (fsync(g_kept_fd) != 0) {
    const int failure = errno;
    discard_report_file();
    return failure;
  }
  const SignalsBlocked blocked;
  if (g_kept_is_unnamed) {
    const int failure = link_unnamed_file();
    if (failure) {
      discard_report_file();
      return failure;
    }
  }
  close_kept_fd();
  if (rename(g_temp_path, g_target_path) != 0) {
    const int failure = errno;
    discard_report_file();
    return failure;
  }
  g_temp_path[0] = '\0';
  return 0;
}

void discard_report_file() {
  close_kept_fd();
  if (!g_temp_path[0]) return;
  unlink(g_temp_path);
  g_temp_path[0] = '\0';
}

}  // namespace vesk
