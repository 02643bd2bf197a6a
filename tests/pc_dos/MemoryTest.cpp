// Conventional memory (first-fit blocks in paragraphs, each behind a
// one-paragraph control block) and XMS blocks with moves on real bytes.

#include <algorithm>
#include <numeric>

#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

using pc::DosError;

// A block is named by the segment of its first data paragraph, and its control block sits one
// paragraph below. This one lies at 0100h, where the arena begins.
constexpr uint16_t ProgramSegment = 0x0101;  // behind the arena's first control block

class Memory : public DosFixture {
protected:
    // Both sizes are in bytes, while the allocation calls count paragraphs of 16 bytes. The
    // default program size of 64 KB is 1000h paragraphs.
    pc::Dos& startWith(uint32_t conventionalBytes, uint32_t programBytes = 64 * 1024) {
        pc::Dos::Options options = defaultOptions();
        options.conventionalBytes = conventionalBytes;
        options.programBytes = programBytes;
        return start(options);
    }
    // Allocates a block that the test expects to get. ASSERT macros cannot be used in a function
    // that returns a value, so a failure is recorded and 0 is returned, which is not the segment
    // of a block.
    uint16_t allocated(uint16_t paragraphs) {
        const auto segment = m_dos->allocate(paragraphs);
        EXPECT_TRUE(segment.ok()) << paragraphs;
        return segment.ok() ? *segment : 0;
    }
};

TEST_F(Memory, ProgramBlockComesFirst) {
    pc::Dos& dos = start();
    EXPECT_EQ(dos.programSegment(), ProgramSegment);
    EXPECT_EQ(dos.blockMemory(ProgramSegment).size(), 64u * 1024);
    // 640 KB = A000h paragraphs: two control blocks and the program's 1000h.
    EXPECT_FALSE(dos.allocate(0xFFFF).ok());
    EXPECT_EQ(dos.lastError(), DosError::InsufficientMemory);
    // A failed allocation leaves the size of the largest free block here: A000h - 2 - 1000h =
    // 8FFEh. Asking for FFFFh paragraphs, more than the arena holds, is thus a way to query it.
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0xA000 - 2 - 0x1000);
    // Exactly that size must succeed, which proves that the reported limit already allows for the
    // new block's control block.
    EXPECT_TRUE(dos.allocate(0xA000 - 2 - 0x1000).ok());
    EXPECT_EQ(dos.allocate(1).error, DosError::InsufficientMemory);
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0);
}

TEST_F(Memory, TheTerminalsStartUpPlanFitsIn640K) {
    pc::Dos& dos = start();
    // The program block grows in place from 1000h to 2688h paragraphs. This must come before the
    // allocations, since a block right behind it would stand in the way.
    ASSERT_TRUE(dos.resize(ProgramSegment, 0x2688).ok());
    const uint16_t scrollBack = allocated(0x2000);
    const uint16_t boxSave = allocated(0x5E0);
    const uint16_t phoneBook = allocated(0xCD5);
    // Each segment is the previous one plus its size plus one control block: 0101h + 2688h + 1 =
    // 278Ah. The next two follow the same rule.
    EXPECT_EQ(scrollBack, ProgramSegment + 0x2688 + 1);
    EXPECT_EQ(boxSave, scrollBack + 0x2000 + 1);
    EXPECT_EQ(phoneBook, boxSave + 0x5E0 + 1);
    EXPECT_EQ(dos.blockMemory(phoneBook).size(), 0xCD5u * 16);
}

TEST_F(Memory, SmallArenaGivesInsufficientMemoryAndTheLargestFreeBlock) {
    // 200 KB = 3200h paragraphs.
    pc::Dos& dos = startWith(200 * 1024);
    ASSERT_TRUE(dos.resize(ProgramSegment, 0x2688).ok());
    const auto scrollBack = dos.allocate(0x2000);
    EXPECT_FALSE(scrollBack.ok());
    EXPECT_EQ(scrollBack.error, DosError::InsufficientMemory);
    // The arena's 3200h paragraphs less the program's 2688h and two control blocks leave B76h, too
    // few for the 2000h asked for.
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0x3200 - 1 - 0x2688 - 1);
    // Growing the program past the arena reports how far it could grow.
    EXPECT_EQ(dos.resize(ProgramSegment, 0x3200).error, DosError::InsufficientMemory);
    // Nothing else is allocated, so the program could take everything except its own control
    // block, 31FFh paragraphs. After a failed resize the limit is the most that this block could
    // have, not the largest free block.
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0x3200 - 1);
}

TEST_F(Memory, ProgramLargerThanTheArenaGetsAllOfIt) {
    pc::Dos& dos = startWith(32 * 1024, 64 * 1024);
    // 32 KB is 800h paragraphs and one is the control block, so the 64 KB program gets 7FFh
    // paragraphs, or 32752 bytes, instead of failing to start.
    EXPECT_EQ(dos.blockMemory(ProgramSegment).size(), 32u * 1024 - 16);
    EXPECT_FALSE(dos.allocate(1).ok());
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0);
}

TEST_F(Memory, FirstFitReusesHolesAndMergesNeighbours) {
    pc::Dos& dos = start();
    const uint16_t a = allocated(0x100);
    const uint16_t b = allocated(0x100);
    const uint16_t c = allocated(0x100);
    // Neighbours are 101h apart: 100h of data and one control paragraph.
    EXPECT_EQ(b, a + 0x101);
    EXPECT_EQ(c, b + 0x101);
    ASSERT_TRUE(dos.free(b).ok());
    // Taking 80h from the 100h hole costs one more paragraph for the control block of the
    // remainder, which leaves 7Fh.
    const uint16_t small = allocated(0x80);
    EXPECT_EQ(small, b);  // first fit: the hole
    const uint16_t tooBig = allocated(0x100);
    EXPECT_GT(tooBig, c);  // the rest of the hole (7Fh) is too small
    const uint16_t rest = allocated(0x7F);
    EXPECT_EQ(rest, small + 0x81);  // exactly fills the hole
    // The order is deliberate: small is freed last, between two free neighbours, so it has to
    // merge on both sides. The result is 100h + 1 + 80h + 1 + 7Fh = 201h, because the inner
    // control blocks become free space.
    ASSERT_TRUE(dos.free(a).ok());
    ASSERT_TRUE(dos.free(rest).ok());
    ASSERT_TRUE(dos.free(small).ok());
    // a, small and rest merged back into one block of 201h paragraphs.
    const auto tooLarge = dos.allocate(0x202);
    ASSERT_TRUE(tooLarge.ok());
    // One paragraph more than the merged hole must go behind tooBig, while exactly 201h fits at a.
    // Together the two requests fix the hole's size.
    EXPECT_GT(*tooLarge, tooBig);
    EXPECT_EQ(allocated(0x201), a);
}

TEST_F(Memory, ResizeTable) {
    pc::Dos& dos = start();
    // a (100h), a hole of 50h, e (50h), then the free rest of the arena.
    const uint16_t a = allocated(0x100);
    // d only serves to leave the hole between a and e once it is freed.
    const uint16_t d = allocated(0x50);
    const uint16_t e = allocated(0x50);
    ASSERT_TRUE(dos.free(d).ok());

    // The steps change the same arena and depend on their order. e's control block stands at a +
    // 151h, which caps a at 151h until e moves or goes away. Once a has swallowed the hole, d is
    // no longer the start of a block, and it stays invalid after a shrinks.
    const struct {
        uint16_t segment;
        uint16_t paragraphs;
        DosError error;
        uint16_t limit;  // after a failure
    } steps[] = {
        {a, 0x152, DosError::InsufficientMemory, 0x100 + 1 + 0x50},
        {a, 0x151, DosError::None, 0},  // takes the whole hole, control block too
        {a, 0x152, DosError::InsufficientMemory, 0x151},
        {a, 0x10, DosError::None, 0},
        {a, 0x151, DosError::None, 0},   // the cut-off rest came back whole
        {e, 0x1000, DosError::None, 0},  // grows into the free space behind it
        {e, 0x10, DosError::None, 0},    // and gives it back
        {d, 0x10, DosError::InvalidMemoryBlock, 0},
        {0x1234, 0x10, DosError::InvalidMemoryBlock, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.segment << " -> " << s.paragraphs);
        EXPECT_EQ(dos.resize(s.segment, s.paragraphs).error, s.error);
        // The limit is compared only after InsufficientMemory; for the other rows the 0 in the
        // table is a filler.
        if (s.error == DosError::InsufficientMemory) {
            EXPECT_EQ(dos.memoryLimitParagraphs(), s.limit);
        }
        if (s.error == DosError::None) {
            EXPECT_EQ(dos.blockMemory(s.segment).size(), s.paragraphs * 16u);
        }
    }
    // What e gave back joined the free rest: one block up to the arena's end.
    EXPECT_FALSE(dos.allocate(0xFFFF).ok());
    // The arena ends at 0100h + A000h = A100h. With e at 1254h, the free block's data starts at
    // 1254h + 10h + 1 = 1265h, so 8E9Bh paragraphs remain. A gap left unmerged would make this
    // smaller.
    EXPECT_EQ(dos.memoryLimitParagraphs(), 0x100 + 0xA000 - (e + 0x10 + 1));
}

TEST_F(Memory, ContentsStayThroughAResize) {
    pc::Dos& dos = start();
    // 10h paragraphs are 256 bytes, so counting up gives every byte a different value and a
    // shifted block would show.
    const uint16_t block = allocated(0x10);
    std::span<uint8_t> bytes = dos.blockMemory(block);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    ASSERT_TRUE(dos.resize(block, 0x8).ok());
    // The old span still has the length of 256 bytes, so it must be fetched again after a resize.
    bytes = dos.blockMemory(block);
    ASSERT_EQ(bytes.size(), 0x80u);
    for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], static_cast<uint8_t>(i));
    }
}

TEST_F(Memory, AnAddressAnywhereInConventionalMemoryReachesTheBlocksBytes) {
    pc::Dos& dos = start();
    const uint16_t block = allocated(0x10);
    dos.blockMemory(block)[0x25] = 0xAB;
    // The same byte seen as block:0025h and as (block+2):0005h.
    const std::span<uint8_t> direct = dos.memoryAt(pc::FarPointer{0x25, block}, 1);
    const std::span<uint8_t> aliased =
        dos.memoryAt(pc::FarPointer{0x05, static_cast<uint16_t>(block + 2)}, 1);
    ASSERT_EQ(direct.size(), 1u);
    ASSERT_EQ(aliased.size(), 1u);
    EXPECT_EQ(direct[0], 0xAB);
    // Equal pointers show that both views share one storage; equal values alone could come from a
    // copy.
    EXPECT_EQ(aliased.data(), direct.data());
    // Below the arena (the interrupt table) and past 640 KB there is nothing.
    EXPECT_TRUE(dos.memoryAt(pc::FarPointer{0x0000, 0x0000}, 4).empty());
    EXPECT_TRUE(dos.memoryAt(pc::FarPointer{0xFFFE, 0x9FFF}, 4).empty());
}

TEST_F(Memory, FreeErrors) {
    pc::Dos& dos = start();
    const uint16_t block = allocated(0x10);
    EXPECT_TRUE(dos.free(block).ok());
    EXPECT_EQ(dos.free(block).error, DosError::InvalidMemoryBlock);
    EXPECT_EQ(dos.lastError(), DosError::InvalidMemoryBlock);
    // An address inside a former block is refused: only the exact segment that allocate returned
    // counts.
    EXPECT_EQ(dos.free(block + 1).error, DosError::InvalidMemoryBlock);
    EXPECT_EQ(dos.free(0).error, DosError::InvalidMemoryBlock);
    // A freed block gives an empty span instead of its old bytes.
    EXPECT_TRUE(dos.blockMemory(block).empty());
}

// --- XMS ------------------------------------------------------------------------

class Xms : public Memory {
protected:
    // With handle 0, xmsMove reads the offset as a far pointer with the segment in the high word
    // and the offset in the low word. Segment 1102h alone becomes 11020000h.
    static uint32_t farPointer(uint16_t segment, uint16_t offset = 0) {
        return uint32_t{segment} << 16 | offset;
    }
};

TEST_F(Xms, ShellRoundTripKeepsScrollBackAndPhoneBook) {
    pc::Dos& dos = start();
    ASSERT_TRUE(dos.xmsPresent());
    const uint16_t scrollBack = allocated(0x1000);
    const uint16_t phoneBook = allocated(0xCD5);
    std::span<uint8_t> scroll = dos.blockMemory(scrollBack);
    std::span<uint8_t> phones = dos.blockMemory(phoneBook);
    // The two fill patterns differ, so swapped or misplaced blocks would be noticed on the way
    // back.
    for (size_t i = 0; i < scroll.size(); ++i) {
        scroll[i] = static_cast<uint8_t>(i * 7);
    }
    for (size_t i = 0; i < phones.size(); ++i) {
        phones[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    // Real copies are needed, since the spans look into the arena that the child is about to
    // overwrite.
    const std::vector<uint8_t> scrollBefore(scroll.begin(), scroll.end());
    const std::vector<uint8_t> phonesBefore(phones.begin(), phones.end());

    // 194 KB is 198656 bytes. The scroll-back takes 10000h of them from offset 0 and the phone
    // book CD50h from 10000h, together 118096, so both fit without overlapping.
    const auto handle = dos.xmsAllocate(194);
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(dos.xmsMove(0x10000, 0, farPointer(scrollBack), *handle, 0).ok());
    ASSERT_TRUE(dos.xmsMove(0xCD50, 0, farPointer(phoneBook), *handle, 0x10000).ok());
    ASSERT_TRUE(dos.free(scrollBack).ok());
    ASSERT_TRUE(dos.free(phoneBook).ok());

    // The child uses the memory.
    const uint16_t child = allocated(0x2000);
    std::span<uint8_t> childBytes = dos.blockMemory(child);
    std::fill(childBytes.begin(), childBytes.end(), uint8_t{0xEE});
    ASSERT_TRUE(dos.free(child).ok());

    const uint16_t scrollAgain = allocated(0x1000);
    const uint16_t phonesAgain = allocated(0xCD5);
    ASSERT_TRUE(dos.xmsMove(0x10000, *handle, 0, 0, farPointer(scrollAgain)).ok());
    ASSERT_TRUE(dos.xmsMove(0xCD50, *handle, 0x10000, 0, farPointer(phonesAgain)).ok());
    ASSERT_TRUE(dos.xmsFree(*handle).ok());
    scroll = dos.blockMemory(scrollAgain);
    phones = dos.blockMemory(phonesAgain);
    // The form of std::equal with both ends also compares the lengths.
    EXPECT_TRUE(std::equal(scroll.begin(), scroll.end(), scrollBefore.begin(), scrollBefore.end()));
    EXPECT_TRUE(std::equal(phones.begin(), phones.end(), phonesBefore.begin(), phonesBefore.end()));
}

TEST_F(Xms, SegmentAndOffsetAddressConventionalBytes) {
    pc::Dos& dos = start();
    const uint16_t block = allocated(0x10);
    std::span<uint8_t> bytes = dos.blockMemory(block);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    const auto handle = dos.xmsAllocate(1);
    ASSERT_TRUE(handle.ok());
    // block:0020 and (block+2):0000 are the same byte.
    ASSERT_TRUE(dos.xmsMove(4, 0, farPointer(block, 0x20), *handle, 0).ok());
    // (block + 2):0010h is block:0030h, so the four bytes from 20h land at 30h. There the fill had
    // left 30h to 33h, which is why 20h and 23h prove the move.
    ASSERT_TRUE(dos.xmsMove(4, *handle, 0, 0, farPointer(block + 2, 0x10)).ok());
    EXPECT_EQ(bytes[0x30], 0x20);
    EXPECT_EQ(bytes[0x33], 0x23);
}

TEST_F(Xms, OverlappingMoveWithinABlock) {
    pc::Dos& dos = start();
    const auto handle = dos.xmsAllocate(1);
    ASSERT_TRUE(handle.ok());
    const uint16_t block = allocated(0x1);
    std::span<uint8_t> bytes = dos.blockMemory(block);
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    ASSERT_TRUE(dos.xmsMove(16, 0, farPointer(block), *handle, 0).ok());
    // Source 0 to 11 and target 4 to 15 overlap. A plain forward copy would read bytes it had
    // already overwritten and repeat 1, 2, 3, 4 to the end; the move must behave like memmove.
    ASSERT_TRUE(dos.xmsMove(12, *handle, 0, *handle, 4).ok());
    ASSERT_TRUE(dos.xmsMove(16, *handle, 0, 0, farPointer(block)).ok());
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end()));
}

TEST_F(Xms, MoveErrors) {
    pc::Dos& dos = start();
    const auto handle = dos.xmsAllocate(1);
    ASSERT_TRUE(handle.ok());
    const uint16_t block = allocated(0x100);
    // The XMS block holds 1024 bytes and the conventional one 4096, so in the second row only the
    // XMS side is too short. Reading 2 bytes at 1023 would end at 1025. A length of 0 succeeds
    // even with unknown handles.
    const struct {
        const char* what;
        uint32_t length;
        uint16_t srcHandle;
        uint32_t srcOffset;
        uint16_t dstHandle;
        uint32_t dstOffset;
        DosError error;
    } cases[] = {
        {"whole block", 1024, 0, farPointer(block), *handle, 0, DosError::None},
        {"past the block end", 1025, 0, farPointer(block), *handle, 0, DosError::InvalidAccess},
        {"offset past the end", 2, *handle, 1023, 0, farPointer(block), DosError::InvalidAccess},
        {"unknown handle", 2, 77, 0, *handle, 0, DosError::InvalidHandle},
        {"below the arena", 2, 0, farPointer(0x0010), *handle, 0, DosError::InvalidAccess},
        {"above the arena", 16, 0, farPointer(0xFFF0), *handle, 0, DosError::InvalidAccess},
        {"nothing to move", 0, 77, 0, 78, 0, DosError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dos.xmsMove(c.length, c.srcHandle, c.srcOffset, c.dstHandle, c.dstOffset).error,
                  c.error);
    }
}

TEST_F(Xms, CapacityAndHandles) {
    pc::Dos::Options options = defaultOptions();
    options.xmsKilobytes = 256;
    options.xmsHandles = 2;
    pc::Dos& dos = start(options);
    const auto big = dos.xmsAllocate(194);
    ASSERT_TRUE(big.ok());
    // 256 - 194 leaves 62 KB, so 100 fails for lack of space although a handle is still free. The
    // next request takes exactly the 62.
    EXPECT_EQ(dos.xmsAllocate(100).error, DosError::InsufficientMemory);
    const auto small = dos.xmsAllocate(62);
    ASSERT_TRUE(small.ok());
    EXPECT_NE(*small, *big);
    // A block of size 0 needs no space but does need a handle, and both are in use.
    EXPECT_EQ(dos.xmsAllocate(0).error, DosError::InsufficientMemory);  // out of handles
    ASSERT_TRUE(dos.xmsFree(*big).ok());
    EXPECT_EQ(dos.xmsFree(*big).error, DosError::InvalidHandle);
    // Freeing the big block gave back its kilobytes and its handle, and this allocation needs
    // both.
    EXPECT_TRUE(dos.xmsAllocate(194).ok());
}

TEST_F(Xms, FoundThroughTheMultiplexInterrupt) {
    pc::Dos& dos = start();
    pc::Registers regs;
    regs.ax = 0x4300;
    ASSERT_TRUE(dos.multiplex(regs));
    // The driver answers the installation check with 80h in AL. The second call returns its entry
    // point in ES:BX, which only has to be non-zero here.
    EXPECT_EQ(regs.al(), 0x80);
    regs.ax = 0x4310;
    ASSERT_TRUE(dos.multiplex(regs));
    EXPECT_NE(uint32_t{regs.es} << 16 | regs.bx, 0u);
    regs.ax = 0x1600;
    // A function that belongs to something else is left unanswered, and false tells the caller so.
    EXPECT_FALSE(dos.multiplex(regs));
}

TEST_F(Xms, SwitchedOff) {
    pc::Dos::Options options = defaultOptions();
    options.xmsPresent = false;
    pc::Dos& dos = start(options);
    EXPECT_FALSE(dos.xmsPresent());
    pc::Registers regs;
    regs.ax = 0x4300;
    EXPECT_FALSE(dos.multiplex(regs));
    // AL keeps the 00h from the call, so a program that looks at the register alone also finds no
    // driver.
    EXPECT_EQ(regs.al(), 0x00);  // nobody answered
    // Without the driver, the XMS calls fail with InvalidFunction before sizes or handles matter.
    EXPECT_EQ(dos.xmsAllocate(1).error, DosError::InvalidFunction);
    EXPECT_EQ(dos.xmsFree(1).error, DosError::InvalidFunction);
    EXPECT_EQ(dos.xmsMove(2, 0, 0, 1, 0).error, DosError::InvalidFunction);
}

}  // namespace
}  // namespace pc_dos_test
