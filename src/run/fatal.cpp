#include "run/fatal.hpp"

#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "run/messages.hpp"

namespace vesk {

namespace {

std::terminate_handler g_previous_handler = nullptr;

// Runs for every exception that leaves a thread's body, main or a noexcept function: a container
// that cannot grow throws from deep inside the search on any thread, and none of those paths
// can go on without the memory, so the whole run ends here with one clear message.
[[noreturn]] void on_terminate() {
  if (const std::exception_ptr pending = std::current_exception()) {
    try {
      std::rethrow_exception(pending);
    } catch (const std::bad_alloc&) {
      allocation_error("memory", run_step());
    } catch (const std::length_error&) {
      allocation_error("memory", run_step());
    } catch (const std::system_error& e) {
      if (e.code() == std::errc::resource_unavailable_try_again) thread_error();
    } catch (...) {
    }
  }
  if (g_previous_handler) g_previous_handler();
  std::abort();
}

}  // namespace

void install_fatal_handlers() {
  const std::terminate_handler previous = std::set_terminate(on_terminate);
  if (previous != on_terminate) g_previous_handler = previous;
}

}  // namespace vesk
