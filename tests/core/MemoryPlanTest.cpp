// The start-up memory plan against the platform's DOS memory arena.

#include <gtest/gtest.h>

#include "core/MemoryPlan.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace core {
namespace {

// Runs MemoryPlan::take on simulated machines with different amounts of conventional memory and
// checks that it obtains its three blocks together or not at all. Each case builds its own Dos,
// sized from the row, so no allocation carries over to the next. On success the segments are
// non-zero and two block sizes are compared; on failure the segments are zero, and fresh
// allocations can show that the memory was given back.
struct MemoryCase {
    const char* name;
    uint32_t conventionalKilobytes;
    bool fits;
    bool scrollBackAloneFits;  // after a failure: what was taken is free again
};

class MemoryPlanTable : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryPlanTable, TakesAllBlocksOrNone) {
    const MemoryCase& c = GetParam();
    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    pc::Dos::Options options;
    options.conventionalBytes = c.conventionalKilobytes * 1024;
    pc::Dos dos(options, cpu, clock);
    MemoryPlan plan;
    EXPECT_EQ(plan.take(dos), c.fits);
    if (c.fits) {
        EXPECT_NE(plan.scrollBackSegment(), 0);
        EXPECT_NE(plan.boxSaveSegment(), 0);
        EXPECT_NE(plan.phoneBookSegment(), 0);
        // The box save block and the phone book block, in bytes.
        EXPECT_EQ(dos.blockMemory(plan.boxSaveSegment()).size(), 24064u);
        EXPECT_EQ(dos.blockMemory(plan.phoneBookSegment()).size(), 52560u);
    } else {
        EXPECT_EQ(plan.scrollBackSegment(), 0);
        EXPECT_EQ(plan.boxSaveSegment(), 0);
        EXPECT_EQ(plan.phoneBookSegment(), 0);
    }
    // Both blocks are held at once here, so they must fit side by side. In the 340 KB row only the
    // phone book block lacks room; had take kept the first two, these allocations would fail.
    if (!c.fits && c.scrollBackAloneFits) {
        EXPECT_TRUE(dos.allocate(ScrollBackParagraphs).ok());
        EXPECT_TRUE(dos.allocate(BoxSaveParagraphs).ok());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MemoryPlanTable,
                         ::testing::Values(MemoryCase{"Full640", 640, true, true},
                                           MemoryCase{"NoRoomForPhoneBook", 340, false, true},
                                           MemoryCase{"NoRoomForScrollBack", 256, false, false},
                                           MemoryCase{"NoRoomForProgram", 64, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace core
