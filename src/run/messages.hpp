// Message forms shared by every stage: errors, warnings, allocation failures and the thread error,
// all on standard error, plus the progress-dot flag that decides whether a newline comes first.
// Standard error is written under one lock so that messages of different threads never interleave.
#pragma once

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace vesk {

// 1 while a line of progress dots is open on standard error.
extern std::atomic<int> gv_dots_open;

// Guards every write to standard error (and the dot flag that goes with it).
std::mutex& stderr_mutex();

// "* Error : \"<text>\" \n" (a newline first when a dot line is open), then exit status 1.
[[noreturn]] void error_exit(const char* text);

// "* Warning : \"<text>\" \n" (a newline first when a dot line is open); the run goes on.
void warning(const char* text);

// The same warning for a caller that already holds stderr_mutex() and writes more lines with it.
void warning_locked(const char* text);

// "* Error : " then the formatted text, which carries its own quotes and line end (a newline first
// when a dot line is open); the caller decides how the run ends.
void error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a caller that already holds stderr_mutex() and writes more lines with it.
void error_printf_locked(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Warning : " then the formatted text, as error_printf; the run goes on.
void warning_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Allocation Error :\"<item>\", function \"<function>\"\n", then exit status 1.
// `function` is printed as given between the quotes, e.g. "CreateData()".
[[noreturn]] void allocation_error(const char* item, const char* function);

// The step of the run under way, as a function name (e.g. "search_chunks()"): an allocation that
// fails without a call site of its own (a container deep inside that step) is reported with it.
void set_run_step(const char* function);
const char* run_step();

// "* Error : \"cant create thread\"\n" "please use mono-threaded vesk\n", exit status 1.
[[noreturn]] void thread_error();

// printf to standard error under the lock.
void stderr_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes a newline when a dot line is open and clears the flag; the caller holds the lock.
void close_dot_line_locked();

// Flushes every stream and ends the process at once with the given status, without running
// destructors (other threads may still be running).
[[noreturn]] void terminate_process(int status);

// A function terminate_process runs first, whatever the status: it removes what an unfinished
// run must not leave behind (a half-written report file). Null for none.
void set_exit_cleanup(void (*cleanup)());

// Lets an embedding program (the fuzz targets) turn process ends into exceptions: when a hook is
// set, terminate_process calls it; a hook must not return.
using TerminateHook = void (*)(int status);
void set_terminate_hook(TerminateHook hook);

}  // namespace vesk
