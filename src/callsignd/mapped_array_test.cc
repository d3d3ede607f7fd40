// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "callsignd/mapped_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace callsignd {
namespace {

// Values pushed across several growths (each a remap that may move the
// pages) are all there, in order, and a moved array hands them over whole.
TEST(MappedArrayTest, KeepsEveryValueAcrossGrowthsAndMoves) {
  MappedArray<std::uint64_t> values;
  constexpr std::uint64_t kCount = 1'000'000;  // 8 MB: eight growths and more
  for (std::uint64_t i = 0; i < kCount; ++i) values.push_back(i * 7);
  MappedArray<std::uint64_t> moved(std::move(values));
  EXPECT_TRUE(values.empty());
  ASSERT_EQ(kCount, moved.size());
  for (std::uint64_t i = 0; i < kCount; ++i) ASSERT_EQ(i * 7, moved[i]) << i;
  moved.shrink_to(3);
  EXPECT_EQ(3u, moved.size());
  EXPECT_EQ(14u, moved.back());
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back(5);
  EXPECT_EQ(5u, moved[0]);
}

}  // namespace
}  // namespace callsignd
