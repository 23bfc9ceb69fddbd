#include "run/messages.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vesk {

std::atomic<int> gv_dots_open{0};

std::mutex& stderr_mutex() {
  static std::mutex m;
  return m;
}

void close_dot_line_locked() {
  if (gv_dots_open.load()) std::fputc('\n', stderr);
  gv_dots_open.store(0);
}

namespace {
TerminateHook g_terminate_hook = nullptr;
void (*g_exit_cleanup)() = nullptr;
}  // namespace

void set_terminate_hook(TerminateHook hook) { g_terminate_hook = hook; }
void set_exit_cleanup(void (*cleanup)()) { g_exit_cleanup = cleanup; }

void terminate_process(int status) {
  if (g_exit_cleanup) g_exit_cleanup();
  if (g_terminate_hook) g_terminate_hook(status);
  std::fflush(nullptr);
  std::_Exit(status);
}

void error_exit(const char* text) {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    close_dot_line_locked();
    std::fprintf(stderr, "* Error : \"%s\" \n", text);
  }
  terminate_process(1);
}

void warning(const char* text) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  close_dot_line_locked();
  std::fprintf(stderr, "* Warning : \"%s\" \n", text);
}

void warning_locked(const char* text) {
  close_dot_line_locked();
  std::fprintf(stderr, "* Warning : \"%s\" \n", text);
}

namespace {

void write_prefixed_locked(const char* prefix, const char* format, va_list ap) {
  close_dot_line_locked();
  std::fputs(prefix, stderr);
  std::vfprintf(stderr, format, ap);
}

}  // namespace

void error_printf(const char* format, ...) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  va_list ap;
  va_start(ap, format);
  write_prefixed_locked("* Error : ", format, ap);
  va_end(ap);
}

void error_printf_locked(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  write_prefixed_locked("* Error : ", format, ap);
  va_end(ap);
}

void warning_printf(const char* format, ...) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  va_list ap;
  va_start(ap, format);
  write_prefixed_locked("* Warning : ", format, ap);
  va_end(ap);
}

namespace {

// These two messages can come from a thread that stopped without unwinding (an exception that
// reached a thread's edge) and may still hold the lock itself: they wait for it a while, then
// write without it rather than hang. The lock stays held until the process ends, so that a
// second failing thread cannot add its own message.
std::unique_lock<std::mutex> lock_stderr_for_exit() {
  std::unique_lock<std::mutex> lock(stderr_mutex(), std::defer_lock);
  for (int tries = 0; tries < 2000 && !lock.try_lock(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return lock;
}

}  // namespace

namespace {
std::atomic<const char*> g_run_step{"operator new()"};
}  // namespace

void set_run_step(const char* function) { g_run_step.store(function); }
const char* run_step() { return g_run_step.load(); }

void allocation_error(const char* item, const char* function) {
  const std::unique_lock<std::mutex> lock = lock_stderr_for_exit();
  close_dot_line_locked();
  std::fprintf(stderr, "* Allocation Error :\"%s\", function \"%s\"\n", item, function);
  terminate_process(1);
}

void thread_error() {
  const std::unique_lock<std::mutex> lock = lock_stderr_for_exit();
  close_dot_line_locked();
  std::fputs("* Error : \"cant create thread\"\n", stderr);
  std::fputs("please use mono-threaded vesk\n", stderr);
  terminate_process(1);
}

void stderr_printf(const char* format, ...) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

}  // namespace vesk
