// The buffer of remote requests between the receive thread and the worker:
// bounded, so a peer that sends faster than the worker answers (or a
// worker that never started) costs a fixed amount; what it refuses stays
// the caller's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channel.h"
#include "package.h"

namespace udp {
namespace {

TEST(UdpRemoteBufferTest, RefusesBeyondItsBoundAndTakesAgainOnceOneLeft) {
  CUdpRemoteBuffer buffer;
  std::vector<std::unique_ptr<CBasePackage>> packages;
  for (size_t i = 0; i <= kMaxWaitingRemoteRequests; ++i) packages.push_back(std::make_unique<CBasePackage>());
  for (size_t i = 0; i < kMaxWaitingRemoteRequests; ++i) ASSERT_TRUE(buffer.Push(packages[i].get())) << i;
  EXPECT_FALSE(buffer.Push(packages.back().get()));
  EXPECT_EQ(buffer.Pop(0), packages.front().get());  // first in, first out
  EXPECT_TRUE(buffer.Push(packages.back().get()));
  for (size_t i = 1; i <= kMaxWaitingRemoteRequests; ++i) EXPECT_EQ(buffer.Pop(0), packages[i].get());
  EXPECT_EQ(buffer.Pop(0), nullptr);
}

}  // namespace
}  // namespace udp
