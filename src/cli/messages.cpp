/*
 * Serialises diagnostics on stderr behind one mutex and ends the process for fatal ones. The
 * functions with the _locked suffix expect the caller to hold stderr_mutex already; the others
 * take it themselves, and since it is not recursive, calling them while holding it would deadlock.
 * error_printf only prints, whereas error_exit, allocation_error and thread_error go on to
 * terminate_process with status 1.
 */
#include "cli/messages.hpp"

#include <cstdio>
#include <cstdlib>

namespace vesk {

// Nonzero while a line of progress dots awaits its newline, which the next message must write
// first to start on a line of its own.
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
}

void set_terminate_hook(TerminateHook hook) { g_terminate_hook = hook; }

// _Exit runs no atexit handlers or static destructors and need not flush stdio, hence the explicit
// flush of every output stream after the hook.
void terminate_process(int status) {
  if (g_terminate_hook) g_terminate_hook(status);
  std::fflush(nullptr);
  std::_Exit(status);
}

void error_exit(const char* text) {
  {
    // The inner scope frees the mutex before termination, so a hook that prints a message does not
    // block on it.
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

void allocation_error(const char* item, const char* function) {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    std::fprintf(stderr, "* Allocation Error :\"%s\", function \"%s\"\n", item, function);
  }
  terminate_process(1);
}

void thread_error() {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    std::fputs("* Error : \"cant create thread\"\n", stderr);
    std::fputs("please use mono-threaded vesk\n", stderr);
  }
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
