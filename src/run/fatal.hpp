// Last line of defence for failures that no call site catches: an allocation failure or a thread
// that cannot be started, on any thread, ends the process with its message and status 1.
#pragma once

namespace vesk {

// Installs a terminate handler that turns an uncaught std::bad_alloc (or a container size no
// allocation can satisfy) into the allocation message and a std::system_error from thread start
// into the thread message, both with status 1. Any other uncaught exception keeps the usual
// abort, so that genuine faults still show as crashes.
void install_fatal_handlers();

}  // namespace vesk
