/*
 * Checks that BoundedBody, fed blocks in arrival order, keeps each block while the running total
 * stays within its limit. It refuses the first block that would pass the limit and every block
 * after it, even ones small enough to fit. over_limit reports true exactly when some block was
 * refused.
 */
#include "shell/plugins/updater/http.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BoundedBody, KeepsBlocksUpToTheLimitAndRefusesFromThere) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::size_t> blocks;  // sizes, in arrival order
    std::size_t taken;                // how many blocks are kept before the first refusal
  };
  // Worked case "over, then small blocks that would fit": 8 is kept, 8+3=11 passes 10 and is
  // refused, and the two 1s would bring the total only to 9 and 10, yet they are still refused, so
  // taken is 1.
  const Case cases[] = {
      {"nothing", 4, {}, 0},
      {"empty blocks", 0, {0, 0}, 2},
      {"exactly the limit", 10, {4, 6}, 2},
      {"one byte over, in the last block", 10, {4, 7}, 1},
      {"one block far over", 10, {1000}, 0},
      {"over, then small blocks that would fit", 10, {8, 3, 1, 1}, 1},
      {"over a limit of nothing", 0, {1}, 0},
  };
  for (const auto& c : cases) {
    updater::BoundedBody body(c.limit);
    std::size_t taken = 0;
    std::size_t kept = 0;
    bool refused = false;
    for (const std::size_t size : c.blocks) {
      const std::vector<std::uint8_t> block(size, 'x');
      if (body.append(block)) {
        EXPECT_FALSE(refused) << c.name << ": a block was kept after a refusal";
        if (!refused) ++taken;
        kept += size;
      } else {
        refused = true;
      }
    }
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(body.over_limit(), taken < c.blocks.size()) << c.name;
    EXPECT_EQ(body.bytes().size(), kept) << c.name;
    EXPECT_LE(body.bytes().size(), c.limit) << c.name;
  }
}

}  // namespace
