// The XMS driver looked for through INT 2Fh at start-up, with and without
// extended memory on the platform.

#include <gtest/gtest.h>

#include "core/XmsDriver.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace core {
namespace {

TEST(XmsDriver, FoundOnlyWhenTheMultiplexAnswers80h) {
    for (const bool present : {true, false}) {
        pc::Cpu cpu;
        pc::Clock clock{pc::Clock::Mode::Virtual};
        pc::Dos::Options options;
        options.xmsPresent = present;
        pc::Dos dos(options, cpu, clock);
        pc::Registers check;
        check.ax = 0x4300;
        const bool answered = dos.multiplex(check) && check.al() == 0x80;
        const XmsEntry entry = findXmsDriver(dos);
        EXPECT_EQ(answered, present);
        EXPECT_EQ(entry.present(), present) << present;
        if (present) {
            pc::Registers query;
            query.ax = 0x4310;
            ASSERT_TRUE(dos.multiplex(query));
            EXPECT_EQ(entry.segment, query.es);
            EXPECT_EQ(entry.offset, query.bx);
        }
    }
}

}  // namespace
}  // namespace core
