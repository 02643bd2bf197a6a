// The large blocks around a child program, against the platform's DOS memory
// arena and XMS driver: what a child does with the memory it was given must
// not reach the scroll-back or the phone book.

#include <gtest/gtest.h>

#include <vector>

#include "core/MemoryPlan.h"
#include "core/ShellMemory.h"
#include "core/XmsDriver.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace core {
namespace {

struct ShellMemoryRig {
    explicit ShellMemoryRig(bool xms = true, uint32_t xmsKilobytes = 15 * 1024) {
        options.xmsPresent = xms;
        options.xmsKilobytes = xmsKilobytes;
        dos.emplace(options, cpu, clock);
        EXPECT_TRUE(plan.take(*dos));
        entry = findXmsDriver(*dos);
        fill(plan.scrollBackSegment(), 0x11);
        fill(plan.phoneBookSegment(), 0x22);
    }
    void fill(uint16_t segment, uint8_t seed) {
        auto block = dos->blockMemory(segment);
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<uint8_t>(seed + i * 7);
        }
    }
    std::vector<uint8_t> bytes(uint16_t segment, size_t length) {
        const auto block = dos->blockMemory(segment);
        return {block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length)};
    }
    // A child using all the memory it can get and writing over it.
    void childScribbles() {
        const auto all = dos->allocate(0xFFFF);
        ASSERT_FALSE(all.ok());
        const auto block = dos->allocate(dos->memoryLimitParagraphs());
        ASSERT_TRUE(block.ok());
        auto used = dos->blockMemory(*block);
        std::fill(used.begin(), used.end(), uint8_t{0xAA});
        ASSERT_TRUE(dos->free(*block).ok());
    }

    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    pc::Dos::Options options;
    std::optional<pc::Dos> dos;
    MemoryPlan plan;
    XmsEntry entry;
    ShellMemory memory;
};

TEST(ShellMemory, ScrollBackAndPhoneBookSurviveAChildThatWritesOverTheFreedMemory) {
    ShellMemoryRig rig;
    const auto scrollBack = rig.bytes(rig.plan.scrollBackSegment(), 65536);
    const auto phoneBook = rig.bytes(rig.plan.phoneBookSegment(), 52560);
    (void)rig.dos->allocate(0xFFFF);
    const uint16_t largestBefore = rig.dos->memoryLimitParagraphs();

    ASSERT_TRUE(rig.memory.stash(*rig.dos, rig.plan, rig.entry));
    EXPECT_EQ(rig.plan.scrollBackSegment(), 0);
    EXPECT_EQ(rig.plan.boxSaveSegment(), 0);
    EXPECT_EQ(rig.plan.phoneBookSegment(), 0);
    // The child has the three blocks' memory: 2000h + 5E0h + CD5h paragraphs
    // and their three arena headers.
    (void)rig.dos->allocate(0xFFFF);
    EXPECT_EQ(rig.dos->memoryLimitParagraphs(), largestBefore + 0x2000 + 0x05E0 + 0x0CD5 + 3);
    rig.childScribbles();

    ASSERT_EQ(rig.memory.restore(*rig.dos, rig.plan), ShellRestore::Restored);
    ASSERT_NE(rig.plan.scrollBackSegment(), 0);
    ASSERT_NE(rig.plan.boxSaveSegment(), 0);
    ASSERT_NE(rig.plan.phoneBookSegment(), 0);
    EXPECT_EQ(rig.bytes(rig.plan.scrollBackSegment(), 65536), scrollBack);
    EXPECT_EQ(rig.bytes(rig.plan.phoneBookSegment(), 52560), phoneBook);
    // A second restore has nothing left to do.
    EXPECT_EQ(rig.memory.restore(*rig.dos, rig.plan), ShellRestore::NothingMoved);
}

struct KeptCase {
    const char* name;
    bool xms;
    uint32_t xmsKilobytes;
};

class BlocksStay : public ::testing::TestWithParam<KeptCase> {};

TEST_P(BlocksStay, WithoutRoomInExtendedMemoryTheBlocksStayAndNothingIsRestored) {
    ShellMemoryRig rig(GetParam().xms, GetParam().xmsKilobytes);
    const uint16_t scrollBack = rig.plan.scrollBackSegment();
    const uint16_t phoneBook = rig.plan.phoneBookSegment();
    EXPECT_FALSE(rig.memory.stash(*rig.dos, rig.plan, rig.entry));
    EXPECT_EQ(rig.plan.scrollBackSegment(), scrollBack);
    EXPECT_EQ(rig.plan.phoneBookSegment(), phoneBook);
    EXPECT_EQ(rig.memory.restore(*rig.dos, rig.plan), ShellRestore::NothingMoved);
    EXPECT_EQ(rig.plan.scrollBackSegment(), scrollBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlocksStay,
                         ::testing::Values(KeptCase{"NoDriver", false, 15 * 1024},
                                           KeptCase{"ExtendedMemoryTooSmall", true, 193}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ShellMemory, BlocksTakenByTheChildGiveMemoryErrorAndHoldNothing) {
    // Exactly one save area of extended memory: a second allocation works
    // only when the first was given back.
    ShellMemoryRig rig(true, 194);
    ASSERT_TRUE(rig.memory.stash(*rig.dos, rig.plan, rig.entry));
    // A resident program left behind by the child keeps most of the memory.
    const auto resident = rig.dos->allocate(0xFFFF);
    ASSERT_FALSE(resident.ok());
    const auto kept = rig.dos->allocate(
        static_cast<uint16_t>(rig.dos->memoryLimitParagraphs() - 0x2000 - 0x05E0 - 2));
    ASSERT_TRUE(kept.ok());
    // Room for the scroll-back and box save blocks, not for the phone book.
    EXPECT_EQ(rig.memory.restore(*rig.dos, rig.plan), ShellRestore::MemoryError);
    EXPECT_EQ(rig.plan.scrollBackSegment(), 0);
    EXPECT_EQ(rig.plan.boxSaveSegment(), 0);
    EXPECT_EQ(rig.plan.phoneBookSegment(), 0);
    // Those obtained were freed again, and so was the extended-memory block.
    const auto again = rig.dos->allocate(0x2000 + 0x05E0);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(rig.dos->xmsAllocate(194).ok());
}

}  // namespace
}  // namespace core
