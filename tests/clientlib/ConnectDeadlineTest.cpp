// The connect's deadline: a wait as long as what is left ends when the deadline has passed, so a
// step that waited it out reports a time-out, not some other failure.
#include <gtest/gtest.h>

#include <thread>

#include "ConnectDeadline.h"

namespace {

TEST(ConnectDeadline, WhatIsLeftReachesTheDeadline) {
  for (int round = 0; round < 200; ++round) {
    const Raziv::ConnectDeadline deadline = Raziv::ConnectDeadline::after(1);
    // Whole milliseconds cut down would end such a wait up to a millisecond early.
    EXPECT_GE(Raziv::ConnectDeadline::clock::now() + deadline.remaining(), deadline.at());
  }
}

TEST(ConnectDeadline, UnboundedAndPassed) {
  EXPECT_FALSE(Raziv::ConnectDeadline().isBounded());
  EXPECT_FALSE(Raziv::ConnectDeadline().hasPassed());
  EXPECT_FALSE(Raziv::ConnectDeadline::after(0).isBounded());
  const Raziv::ConnectDeadline deadline = Raziv::ConnectDeadline::after(1);
  std::this_thread::sleep_for(deadline.remaining());
  EXPECT_TRUE(deadline.hasPassed());
  EXPECT_EQ(deadline.remaining().count(), 0);
}

}  // namespace
