// Allocation messages: on a line of their own after progress dots, and an allocation that fails
// deep inside a step of the run is named after that step.
#include "run/messages.hpp"

#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "run/fatal.hpp"

namespace vesk {
namespace {

TEST(Messages, AllocationErrorAfterDotsStartsALine) {
  EXPECT_EXIT(
      {
        std::fputs("....", stderr);
        gv_dots_open.store(1);
        allocation_error("ma", "CreateMA()");
      },
      ::testing::ExitedWithCode(1),
      "^\\.\\.\\.\\.\n\\* Allocation Error :\"ma\", function \"CreateMA\\(\\)\"\n$");
}

TEST(Messages, UncaughtAllocationFailureNamesTheStep) {
  EXPECT_EXIT(
      {
        install_fatal_handlers();
        set_run_step("search_chunks()");
        // An exception that leaves a thread's body ends the process through the handler.
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(1),
      "^\\* Allocation Error :\"memory\", function \"search_chunks\\(\\)\"\n$");
}

}  // namespace
}  // namespace vesk
