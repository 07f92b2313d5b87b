/*
 * Checks that run_with_stack runs its body to the end on another thread, whose stack is at least
 * as large as asked.
 */
#include "platform/thread_stack.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace qz {
namespace {

TEST(RunWithStack, RunsTheBodyToItsEndOnAThreadWithThatStack) {
  for (const std::size_t bytes : {std::size_t{1} << 20, std::size_t{8} << 20}) {
    std::size_t stack = 0;
    std::thread::id ran_on;
    const auto ran = platform::run_with_stack(bytes, [&] {
      pthread_attr_t attributes;
      pthread_getattr_np(pthread_self(), &attributes);
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
      ran_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran) << ran.error().message;
    // A default-constructed id names no thread, so ran_on would still equal it had the body not
    // run.
    EXPECT_NE(ran_on, std::thread::id()) << bytes;
    EXPECT_NE(ran_on, std::this_thread::get_id()) << bytes;
    EXPECT_GE(stack, bytes);
  }
}

}  // namespace
}  // namespace qz
