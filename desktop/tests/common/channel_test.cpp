/*
 * Checks how a channel behaves when one end goes away, and how its waits end. The hour-long waits
 * show that a dropped sender ends a wait early: without that, the tests would hang.
 */
#include "common/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ValuesSentBeforeTheSenderIsDroppedStillArrive) {
  auto channel = make_channel<std::string>();
  EXPECT_TRUE(channel.sender.send("a"));
  EXPECT_TRUE(channel.sender.send("b"));
  // Assigning an empty sender destroys the channel's only one, while two values are still queued.
  channel.sender = {};
  EXPECT_EQ(channel.receiver.receive_for(1s), "a");
  EXPECT_EQ(channel.receiver.receive_for(1s), "b");
  // Disconnected and empty: nothing, at once, however long the wait.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel.receiver.receive_for(std::chrono::hours(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST(Channel, DroppingTheSenderWakesAWaitingReceiver) {
  auto channel = make_channel<int>();
  // The thread owns the only sender; the lambda is mutable because it assigns to its capture.
  std::thread dropper([sender = std::move(channel.sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    sender = {};
  });
  EXPECT_FALSE(channel.receiver.receive_for(std::chrono::hours(1)));
  dropper.join();
}

TEST(Channel, SendingToAGoneReceiverFails) {
  auto channel = make_channel<int>();
  channel.receiver = {};
  EXPECT_FALSE(channel.sender.send(1));
  // A sender that never belonged to a channel fails in the same way.
  EXPECT_FALSE(Sender<int>().send(1));
}

TEST(Channel, WaitsEndAtTheirTimeAndUnboundedWaitsTakeAValue) {
  auto channel = make_channel<int>();
  EXPECT_FALSE(channel.receiver.try_receive());
  EXPECT_FALSE(channel.receiver.receive_for(10ms));
  std::thread sender([&] { channel.sender.send(7); });
  // Added to the current time, this maximum would overflow, so it has to work as a wait without a
  // deadline.
  EXPECT_EQ(channel.receiver.receive_for(std::chrono::milliseconds::max()), 7);
  sender.join();
}

}  // namespace
}  // namespace qz::testing
