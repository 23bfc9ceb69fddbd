/*
 * Gives the tests a fresh global configuration, files to read and a way to run the real program as
 * a child process. Files written here, including unpacked gzip data, go into one folder per
 * process, created on first use and removed by a static destructor. A program run feeds the
 * child's standard input while collecting its output and error streams, then reports all three
 * results together.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/startup.hpp"
#include "records/feature.hpp"

namespace vesk::test {

void reset_globals() { start_run_configuration(); }

feature* lasting_feature() {
  // The vector is never deleted, so the features stay reachable and valid even while static
  // destructors run.
  static auto* const keep = new std::vector<feature*>;
  feature* f = nullptr;
  InitFeature(&f);
  keep->push_back(f);
  return f;
}

// One folder per test process for the files the tests write, removed when the process ends.
// Only the process that made it removes it: a death test's child that exits through exit()
// runs the same static destructors while its parent still reads the files.
class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/vesk-test-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array. On failure path_ stays empty
    // and temp_dir() falls back to /tmp.
    if (const char* d = mkdtemp(tmpl)) path_ = d;
  }
  ~TempFolder() {
    if (path_.empty() || getpid() != owner_) return;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t owner_ = getpid();
};

static std::string temp_dir() {
  static const TempFolder folder;
  return folder.path().empty() ? std::string("/tmp") : folder.path();
}

std::string write_temp_file(const std::string& content, const std::string& suffix) {
  static std::atomic<int> counter{0};
  // The counter keeps names distinct within the process: the first two calls with suffix ".fa"
  // give f0.fa and f1.fa.
  const std::string path = temp_dir() + "/f" + std::to_string(counter++) + suffix;
  std::ofstream out(path, std::ios::binary);
  out << content;
  // The stream's destructor flushes and closes the file before the caller receives the path.
  return path;
}

static const char* binary_path() {
  const char* env = std::getenv("VESK_BINARY");
  return env ? env : VESK_BINARY;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

RunResult run_vesk(const std::vector<std::string>& args, const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A leftover copy of in_pipe[1] in the child would keep its own standard input from ever
    // reaching end of file.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary_path()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the static destructors and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held these write ends, the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // Both streams are polled together, so neither has to wait until the other ends.
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) break;
    for (int i = 0; i < n; ++i) {
      // A hang-up also sets revents, so a closed stream still gets the final read that returns 0.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
      } else {
        (fds[i].fd == out_pipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal maps to 128 plus its number, so SIGABRT (6) gives 134.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string shared_data(const std::string& name) {
  const char* env = std::getenv("VESK_SHARED_DATA");
  const std::string dir = env ? env : std::string(VESK_SOURCE_DIR) + "/../shared/data";
  const std::string path = dir + "/" + name;
  struct stat st;
  // An empty result tells the caller the data file is absent.
  return stat(path.c_str(), &st) == 0 ? path : "";
}

std::string gunzip_to_temp(const std::string& gz_path) {
  gzFile in = gzopen(gz_path.c_str(), "rb");
  if (!in) return "";
  std::string content;
  char buf[65536];
  int got;
  while ((got = gzread(in, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(got));
  gzclose(in);
  return write_temp_file(content);
}

}  // namespace vesk::test
