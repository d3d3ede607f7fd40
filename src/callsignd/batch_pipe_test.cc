// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "callsignd/batch_pipe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace callsignd {
namespace {

using Pipe = BatchPipe<int>;

// Every row arrives once, in order, whether the rows fill no batch, one
// batch to the row, or many batches and a last one part full.
TEST(BatchPipeTest, EveryRowArrivesInOrder) {
  for (const int rows : {0, 1, static_cast<int>(Pipe::kBatchRows),
                         static_cast<int>(Pipe::kBatchRows * Pipe::kWaitingBatches * 3 + 7)}) {
    std::vector<int> used;
    Pipe::run(
        [rows](const auto& emit) {
          for (int i = 0; i < rows; ++i) emit(i);
        },
        [&used](int row) { used.push_back(row); });
    ASSERT_EQ(static_cast<std::size_t>(rows), used.size());
    for (int i = 0; i < rows; ++i) ASSERT_EQ(i, used[i]);
  }
}

// A failure of the maker reaches the caller after the rows made before it.
TEST(BatchPipeTest, TheMakersFailureIsThrownAfterItsRows) {
  std::vector<int> used;
  EXPECT_THROW(Pipe::run(
                   [](const auto& emit) {
                     for (int i = 0; i < 10; ++i) emit(i);
                     throw std::runtime_error("cannot read");
                   },
                   [&used](int row) { used.push_back(row); }),
               std::runtime_error);
  EXPECT_EQ(10u, used.size());
}

// A failure of the user stops a maker that would make rows without end
// (ending only when told to stop), and reaches the caller.
TEST(BatchPipeTest, TheUsersFailureStopsTheMaker) {
  int used = 0;
  EXPECT_THROW(Pipe::run(
                   [](const auto& emit) {
                     for (int i = 0;; ++i) emit(i);
                   },
                   [&used](int) {
                     if (++used == 5000) throw std::runtime_error("disk full");
                   }),
               std::runtime_error);
  EXPECT_EQ(5000, used);
}

}  // namespace
}  // namespace callsignd
