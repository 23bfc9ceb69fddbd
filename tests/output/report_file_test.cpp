// The report file: complete or absent, by the unnamed file and by the hidden temporary file that
// stands in for it where unnamed files are refused; and the gzip stream the .gz reports use.
#include "output/report_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "output/gzip_stream.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

using test::read_file;

struct Folder {
  std::string path;
  Folder() {
    char pattern[] = "/tmp/vesk-report-file-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::set<std::string> names() const {
    std::set<std::string> found;
    DIR* d = opendir(path.c_str());
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") found.insert(e->d_name);
    closedir(d);
    return found;
  }
};

std::string gunzip(const std::string& bytes) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 16);
  std::string plain;
  char out[4096];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = sizeof out;
    rc = inflate(&zs, Z_NO_FLUSH);
    plain.append(out, sizeof out - zs.avail_out);
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? plain : "<corrupt: " + std::to_string(rc) + ">";
}

// Opens `target` (emptied, as the command line does) as the report stream.
FILE* open_target(const std::string& target, bool compress) {
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  return open_report_file(fd, target.c_str(), compress);
}

// Writes the report, closes it and publishes it, as the report writer does.
void finish(FILE* stream) {
  ASSERT_EQ(sync_report_file(stream), 0);
  ASSERT_EQ(std::fclose(stream), 0);
  ASSERT_EQ(publish_report_file(), 0);
}

class ReportFile : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { allow_unnamed_report_files(GetParam()); }
  void TearDown() override { allow_unnamed_report_files(true); }
};

TEST_P(ReportFile, OnlyTheTargetAppearsAndOnlyWhenComplete) {
  const Folder folder;
  const std::string target = folder.path + "/out.tab";
  for (const bool compress : {false, true}) {
    FILE* stream = open_target(target, compress);
    ASSERT_NE(stream, nullptr);
    std::string report;
    for (int i = 0; i < 20000; ++i) report += "record " + std::to_string(i) + "\n";
    std::fputs(report.c_str(), stream);
    std::fflush(stream);
    // Before the report is published the target is empty, and an unnamed file has no name.
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(folder.names().size(), GetParam() ? 1u : 2u);
    finish(stream);
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.tab"});
    EXPECT_EQ(compress ? gunzip(read_file(target)) : read_file(target), report);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST_P(ReportFile, DiscardLeavesTheEmptiedTargetAlone) {
  const Folder folder;
  const std::string target = folder.path + "/out.tab";
  FILE* stream = open_target(target, false);
  std::fputs("partial\n", stream);
  std::fclose(stream);
  discard_report_file();
  EXPECT_EQ(folder.names(), std::set<std::string>{"out.tab"});
  EXPECT_EQ(read_file(target), "");
}

// A signal whose default action ends the process, in a child that has its report open: no
// temporary file stays, whichever kind was used.
TEST_P(ReportFile, EndingSignalsLeaveNoTemporaryFile) {
  for (const int sig : {SIGPIPE, SIGXFSZ, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                        SIGTERM, SIGRTMIN + 3}) {
    const Folder folder;
    const std::string target = folder.path + "/out.tab";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGQUIT, SIG_DFL);
      struct rlimit no_core {};
      setrlimit(RLIMIT_CORE, &no_core);
      FILE* stream = open_target(target, false);
      std::fputs("partial\n", stream);
      std::fflush(stream);
      raise(sig);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
    EXPECT_EQ(folder.names(), std::set<std::string>{"out.tab"}) << "signal " << sig;
  }
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndHidden, ReportFile, ::testing::Bool());

TEST(GzipStream, AWriteErrorShowsOnTheStream) {
  FILE* stream = open_gzip_stream(open("/dev/full", O_WRONLY | O_CLOEXEC), true);
  ASSERT_NE(stream, nullptr);
  for (int i = 0; i < 100000; ++i) std::fprintf(stream, "%d\n", i * 7919);
  const bool failed = std::fflush(stream) != 0 || std::ferror(stream);
  EXPECT_NE(std::fclose(stream) == 0 && !failed, true);
}

// No name and no time in the gzip header: the same report gives the same bytes on every run.
TEST(GzipStream, HeaderCarriesNoNameNorTime) {
  const Folder folder;
  const std::string path = folder.path + "/x.gz";
  FILE* stream = open_gzip_stream(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644), true);
  std::fputs("same report\n", stream);
  ASSERT_EQ(std::fclose(stream), 0);
  const std::string bytes = read_file(path);
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(gunzip(bytes), "same report\n");
}

}  // namespace
}  // namespace vesk
