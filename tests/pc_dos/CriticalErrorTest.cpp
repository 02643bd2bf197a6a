// Critical errors: injected host faults reach the program's INT 24h handler,
// installed in a real Cpu, with the DOS critical-error code; its answer
// retries the host call or fails it with extended error 83.

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

using pc::CriticalAnswer;
using pc::DosError;
using pc::InjectedFault;

constexpr uint8_t CriticalErrorVector = 0x24;
constexpr uint8_t AhWriteBit = 0x01;
// Two bits in one mask. The test compares the masked value with the mask itself, so both must be
// set; a plain nonzero check would accept either one.
constexpr uint8_t AhRetryAndFailAllowed = 0x18;

// A copy of the registers at the moment the handler is entered. It has to be a copy because the
// handler then overwrites AL, which carries the drive, with its answer.
struct HandlerCall {
    uint8_t code;  // DI low byte
    uint8_t ah;
    uint8_t drive;  // AL, 0 = A:
};

// Gives D: one ten-byte file and a running DOS layer. No handler is installed here, so each test
// decides whether one exists, and with which answers.
class CriticalErrors : public DosFixture {
public:
    // Uses EXPECT and a fallback handle of 0, since the ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    pc::FileHandle openData(pc::OpenAccess access) {
        const auto handle = m_dos->open("D:\\DATA.BIN", access);
        EXPECT_TRUE(handle.ok());
        return handle.ok() ? *handle : pc::FileHandle{0};
    }

protected:
    // The base setup must come first, because writeHost resolves its path below the temporary root
    // made there.
    void SetUp() override {
        DosFixture::SetUp();
        writeHost("d/Data.bin", "0123456789");
        start();
    }

    // A handler that records its calls and gives the queued answers (then
    // "fail" once the queue is empty).
    void installHandler(std::deque<CriticalAnswer> answers) {
        // The queue moves into the fixture because the handler runs long after this function
        // returns. Installing again replaces the queue but keeps m_calls, so call counts go on
        // growing within a test.
        m_answers = std::move(answers);
        m_cpu.setVector(CriticalErrorVector, [this](pc::Registers& regs) {
            m_calls.push_back({static_cast<uint8_t>(regs.di & 0xFF), regs.ah(), regs.al()});
            // Failing by default ends a call that asks more often than planned. Retry as the
            // default could repeat without end on a lasting fault.
            CriticalAnswer answer = CriticalAnswer::Fail;
            if (!m_answers.empty()) {
                answer = m_answers.front();
                m_answers.pop_front();
            }
            // The answer travels back in AL, so the drive number must be recorded before this
            // line.
            regs.setAl(static_cast<uint8_t>(answer));
        });
    }

    std::deque<CriticalAnswer> m_answers;
    std::vector<HandlerCall> m_calls;
};

// One operation on D: that meets the fault. Operations on a handle get one
// opened before the fault is injected.
using Operation = std::function<DosError(pc::Dos&, pc::FileHandle)>;

// One row of the table. An empty handle means that the operation takes no open file and is passed
// handle 0, which it ignores. The code is the value expected in the low byte of DI, and write the
// expected state of bit 0 in AH.
struct FaultCase {
    const char* name;
    const char* faultPath;  // below the temporary root
    InjectedFault fault;
    std::optional<pc::OpenAccess> handle;
    Operation operation;
    uint8_t code;
    bool write;
};

class CriticalErrorTable : public CriticalErrors, public testing::WithParamInterface<FaultCase> {
protected:
    DosError runCase(const FaultCase& c, int times) {
        // Opening comes before the injection; otherwise the open itself could meet the fault and
        // use it up before the operation under test runs.
        const pc::FileHandle handle = c.handle ? openData(*c.handle) : pc::FileHandle{0};
        m_dos->injectFault(host(c.faultPath), c.fault, times);
        return c.operation(*m_dos, handle);
    }
};

// The array is static because the span only points at it and must stay valid after the return; the
// same holds for scratch below.
std::span<const uint8_t> payload() {
    static const uint8_t bytes[] = {'x', 'y'};
    return bytes;
}

std::span<uint8_t> scratch() {
    static uint8_t bytes[16];
    return bytes;
}

// The fault and the direction of the access together choose the code: a read-only medium gives 0,
// a drive not ready 2, a device failure 12. An I/O error gives 10 on a write or commit, but 11 on
// a read or a query of the file stamp. An empty write, which truncates, counts as a write. Where
// the path is the folder "d", the fault also meets operations on files inside it.
const FaultCase FaultCases[] = {
    {"CreateOnReadOnly", "d/New.txt", InjectedFault::ReadOnlyFileSystem, std::nullopt,
     [](pc::Dos& dos, pc::FileHandle) { return dos.create("D:\\New.txt").error; }, 0, true},
    {"WriteOnReadOnly", "d/Data.bin", InjectedFault::ReadOnlyFileSystem, pc::OpenAccess::ReadWrite,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.write(h, payload()).error; }, 0, true},
    {"TruncateOnReadOnly", "d/Data.bin", InjectedFault::ReadOnlyFileSystem, pc::OpenAccess::Write,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.write(h, {}).error; }, 0, true},
    {"SetStampOnReadOnly", "d/Data.bin", InjectedFault::ReadOnlyFileSystem, pc::OpenAccess::Write,
     [](pc::Dos& dos, pc::FileHandle h) {
         return dos.setFileStamp(h, {0x21, 0}).error;
     },
     0, true},
    {"OpenForWritingOnReadOnlyDrive", "d", InjectedFault::ReadOnlyFileSystem, std::nullopt,
     [](pc::Dos& dos, pc::FileHandle) {
         // The open itself must ask here: wanting write access is enough to meet the read-only
         // medium, before a byte is written.
         return dos.open("D:\\DATA.BIN", pc::OpenAccess::Write).error;
     },
     0, true},
    {"OpenNotReady", "d/Data.bin", InjectedFault::NotReady, std::nullopt,
     [](pc::Dos& dos, pc::FileHandle) {
         return dos.open("D:\\DATA.BIN", pc::OpenAccess::Read).error;
     },
     2, false},
    {"FindFirstNotReady", "d", InjectedFault::NotReady, std::nullopt,
     [](pc::Dos& dos, pc::FileHandle) { return dos.findFirst("D:\\*.*").error; }, 2, false},
    {"FreeSpaceNotReady", "d", InjectedFault::NotReady, std::nullopt,
     [](pc::Dos& dos, pc::FileHandle) { return dos.freeBytes('D').error; }, 2, false},
    {"WriteIoError", "d/Data.bin", InjectedFault::IoError, pc::OpenAccess::Write,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.write(h, payload()).error; }, 10, true},
    {"CommitIoError", "d/Data.bin", InjectedFault::IoError, pc::OpenAccess::Write,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.commit(h).error; }, 10, true},
    {"ReadIoError", "d/Data.bin", InjectedFault::IoError, pc::OpenAccess::Read,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.read(h, scratch()).error; }, 11, false},
    {"StampIoError", "d/Data.bin", InjectedFault::IoError, pc::OpenAccess::Read,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.fileStamp(h).error; }, 11, false},
    {"ReadDeviceFailure", "d/Data.bin", InjectedFault::DeviceFailure, pc::OpenAccess::Read,
     [](pc::Dos& dos, pc::FileHandle h) { return dos.read(h, scratch()).error; }, 12, false},
};

TEST_P(CriticalErrorTable, FailAnswerGivesError83) {
    const FaultCase& c = GetParam();
    installHandler({CriticalAnswer::Fail});
    EXPECT_EQ(runCase(c, 1), DosError::FailOnInt24);
    // The error has to appear both in the result of the call and as the last error kept for a
    // later query.
    EXPECT_EQ(m_dos->lastError(), DosError::FailOnInt24);
    // ASSERT stops the test here, since the lines below index the first entry.
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].code, c.code);
    EXPECT_EQ(m_calls[0].drive, 3);      // D:
    EXPECT_EQ(m_calls[0].ah & 0x80, 0);  // a disk error
    EXPECT_EQ((m_calls[0].ah & AhWriteBit) != 0, c.write);
    EXPECT_EQ(m_calls[0].ah & AhRetryAndFailAllowed, AhRetryAndFailAllowed);
}

TEST_P(CriticalErrorTable, RetryAnswerRepeatsTheHostCall) {
    const FaultCase& c = GetParam();
    installHandler({CriticalAnswer::Retry, CriticalAnswer::Retry});
    // Two faults and two Retry answers: attempts one and two fail and ask, and the third goes
    // through. The whole sequence is one DOS call that ends with no error.
    EXPECT_EQ(runCase(c, 2), DosError::None);
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[1].code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Faults, CriticalErrorTable, testing::ValuesIn(FaultCases),
                         [](const testing::TestParamInfo<FaultCase>& param) {
                             // The string becomes part of the test name, so case names must be
                             // unique and made of letters and digits only.
                             return std::string(param.param.name);
                         });

TEST_F(CriticalErrors, RetriedWriteLandsOnce) {
    installHandler({CriticalAnswer::Retry});
    const pc::FileHandle handle = openData(pc::OpenAccess::Write);
    m_dos->injectFault(host("d/Data.bin"), InjectedFault::IoError);
    // The failed attempt must not move the file position. If it did, the repeat would land further
    // on instead of at offset 0.
    const auto written = m_dos->write(handle, bytes("AB"));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, 2);
    ASSERT_TRUE(m_dos->close(handle).ok());
    // Two bytes replaced and eight kept: opening for writing does not truncate, and the data
    // arrived a single time.
    EXPECT_EQ(readHost("d/Data.bin"), "AB23456789");
    EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(CriticalErrors, FullDiskIsAShortWriteNotAnError) {
    installHandler({});
    const pc::FileHandle handle = openData(pc::OpenAccess::Write);
    // Without a count the fault is met once, which is why the second write below finds room.
    m_dos->injectFault(host("d"), InjectedFault::DiskFull);
    const auto written = m_dos->write(handle, bytes("AB"));
    ASSERT_TRUE(written.ok());
    // Success with a count of 0 is how a caller learns that the disk is full, so callers must
    // compare the count with what they asked for and not rely on the error alone.
    EXPECT_EQ(*written, 0);
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(*m_dos->write(handle, bytes("AB")), 2);  // room again
}

TEST_F(CriticalErrors, FailedCreateLeavesNoFile) {
    installHandler({CriticalAnswer::Fail});
    m_dos->injectFault(host("d"), InjectedFault::ReadOnlyFileSystem);
    EXPECT_EQ(m_dos->create("D:\\LOG.TXT").error, DosError::FailOnInt24);
    // A call that failed must not leave an empty file behind on the host.
    EXPECT_FALSE(fs::exists(host("d/LOG.TXT")));
}

TEST_F(CriticalErrors, WithoutAHandlerTheCallFailsWith83) {
    // With no handler set, the outcome is the same as after a Fail answer, including the last
    // error.
    m_dos->injectFault(host("d/Data.bin"), InjectedFault::NotReady);
    EXPECT_EQ(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).error, DosError::FailOnInt24);
    EXPECT_EQ(m_dos->lastError(), DosError::FailOnInt24);
    // The fault was used up: the next call works.
    EXPECT_TRUE(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).ok());
}

TEST_F(CriticalErrors, IgnoreAndAbortCountAsFail) {
    installHandler({CriticalAnswer::Ignore, CriticalAnswer::Abort});
    // Two faults serve two separate opens. Neither answer leads to a repeat, so each open uses one
    // fault and asks once.
    m_dos->injectFault(host("d/Data.bin"), InjectedFault::NotReady, 2);
    EXPECT_EQ(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).error, DosError::FailOnInt24);
    EXPECT_EQ(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).error, DosError::FailOnInt24);
    EXPECT_EQ(m_calls.size(), 2u);
}

TEST_F(CriticalErrors, ReadOnlyMediumDoesNotDisturbReading) {
    installHandler({});
    // The count of 5 is larger than the test needs, so the fault is still in force when the create
    // comes after the reads.
    m_dos->injectFault(host("d"), InjectedFault::ReadOnlyFileSystem, 5);
    const pc::FileHandle handle = openData(pc::OpenAccess::Read);
    std::vector<uint8_t> buffer(4);
    EXPECT_EQ(*m_dos->read(handle, buffer), 4);
    EXPECT_TRUE(m_dos->findFirst("D:\\*.BIN").ok());
    EXPECT_TRUE(m_calls.empty());
    // A write on the same medium still meets it.
    EXPECT_EQ(m_dos->create("D:\\X.TXT").error, DosError::FailOnInt24);
    EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(CriticalErrors, ClearedFaultNoLongerApplies) {
    installHandler({});
    m_dos->injectFault(host("d"), InjectedFault::IoError, 100);
    // A count of 0 for the same path and fault withdraws the 100 pending ones.
    m_dos->injectFault(host("d"), InjectedFault::IoError, 0);
    EXPECT_TRUE(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).ok());
    EXPECT_TRUE(m_calls.empty());
}

// A folder nobody may write to is a write-protected disk (for the
// superuser too): creating, writing, renaming and deleting there ask with
// code 0; reading does not; Retry succeeds once the folder is writable.
TEST_F(CriticalErrors, FolderWithoutWritePermissionIsWriteProtected) {
    // Opened while the folder is still writable, so the later write fails because of the folder's
    // permissions and not because of how the handle was opened.
    const pc::FileHandle handle = openData(pc::OpenAccess::ReadWrite);
    ASSERT_EQ(::chmod(host("d").c_str(), 0555), 0);
    // With an empty queue each of the four calls below is answered with Fail, which gives exactly
    // one recorded call per operation.
    installHandler({});
    const std::vector<uint8_t> bytes{'x'};
    EXPECT_EQ(m_dos->create("D:\\NEW.TXT").error, DosError::FailOnInt24);
    EXPECT_EQ(m_dos->write(handle, bytes).error, DosError::FailOnInt24);
    EXPECT_EQ(m_dos->rename("D:\\DATA.BIN", "D:\\OTHER.BIN").error, DosError::FailOnInt24);
    EXPECT_EQ(m_dos->remove("D:\\DATA.BIN").error, DosError::FailOnInt24);
    ASSERT_EQ(m_calls.size(), 4u);
    for (const HandlerCall& call : m_calls) {
        EXPECT_EQ(call.code, 0);       // write-protected
        EXPECT_EQ(call.ah & 0x01, 1);  // on a write
    }
    std::vector<uint8_t> buffer(4);
    // Reading works through the very handle whose write was just refused, and the call count stays
    // at 4.
    EXPECT_EQ(*m_dos->read(handle, buffer), 4);
    EXPECT_TRUE(m_dos->open("D:\\DATA.BIN", pc::OpenAccess::Read).ok());
    EXPECT_EQ(m_calls.size(), 4u);
    EXPECT_FALSE(fs::exists(host("d/NEW.TXT")));

    // Replaces the first handler for the rest of the test. Retry without a limit is fine here
    // because the handler removes the cause before it answers.
    m_cpu.setVector(CriticalErrorVector, [this](pc::Registers& regs) {
        m_calls.push_back({static_cast<uint8_t>(regs.di & 0xFF), regs.ah(), regs.al()});
        ::chmod(host("d").c_str(), 0755);  // the user makes it writable
        regs.setAl(static_cast<uint8_t>(CriticalAnswer::Retry));
    });
    EXPECT_TRUE(m_dos->create("D:\\NEW.TXT").ok());
    // The list still holds the four earlier calls, so 5 means that the create asked once and its
    // repeat succeeded.
    EXPECT_EQ(m_calls.size(), 5u);
    EXPECT_TRUE(fs::exists(host("d/NEW.TXT")));
}

TEST_F(CriticalErrors, OrdinaryFailuresNeverReachTheHandler) {
    installHandler({});
    // A missing file or folder is an answer from a working disk, so it comes back as its own error
    // code and the program is not asked.
    EXPECT_EQ(m_dos->open("D:\\NONE.BIN", pc::OpenAccess::Read).error, DosError::FileNotFound);
    EXPECT_EQ(m_dos->create("D:\\NOPE\\X").error, DosError::PathNotFound);
    EXPECT_TRUE(m_calls.empty());
}

}  // namespace
}  // namespace pc_dos_test

namespace pc_dos_test {
namespace {

// E: stands for a medium that is not there: its host directory is missing.
class MissingMedium : public CriticalErrors {
protected:
    void SetUp() override {
        // The base setup already starts a DOS layer without E:. The start call below replaces it
        // with one that has the drive; the folder "e" is deliberately not created.
        CriticalErrors::SetUp();
        pc::Dos::Options options = defaultOptions();
        options.drives['E'] = host("e");
        start(options);
    }
};

TEST_F(MissingMedium, EveryDriveCallAsksWithNotReady) {
    // Each entry reaches the drive by a different service, to show that opening, creating,
    // searching, free space and changing directory all notice the missing medium.
    const std::function<DosError(pc::Dos&)> calls[] = {
        [](pc::Dos& dos) { return dos.open("E:\\X.TXT", pc::OpenAccess::Read).error; },
        [](pc::Dos& dos) { return dos.create("E:\\X.TXT").error; },
        [](pc::Dos& dos) { return dos.findFirst("E:\\*.*").error; },
        [](pc::Dos& dos) { return dos.freeBytes('E').error; },
        [](pc::Dos& dos) { return dos.changeDirectory("E:\\").error; },
    };
    installHandler({});
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](*m_dos), DosError::FailOnInt24);
        // Calls add up across the loop, so after entry i there must be i + 1: each service asks
        // exactly once.
        ASSERT_EQ(m_calls.size(), i + 1);
        EXPECT_EQ(m_calls[i].code, 2);
        EXPECT_EQ(m_calls[i].drive, 4);  // E:
    }
}

TEST_F(MissingMedium, RetryAfterTheMediumIsBackSucceeds) {
    m_cpu.setVector(CriticalErrorVector, [this](pc::Registers& regs) {
        m_calls.push_back({static_cast<uint8_t>(regs.di & 0xFF), regs.ah(), regs.al()});
        // writeHost also creates the parent folder, so this one line brings back both the medium
        // and the file, and the repeated open finds them.
        writeHost("e/Found.txt", "here");  // the user inserts the disk
        regs.setAl(static_cast<uint8_t>(CriticalAnswer::Retry));
    });
    const auto handle = m_dos->open("E:\\FOUND.TXT", pc::OpenAccess::Read);
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(m_calls.size(), 1u);
    std::vector<uint8_t> buffer(8);
    // The buffer holds 8 bytes but the file only 4, so the count returned is the file's length.
    EXPECT_EQ(*m_dos->read(*handle, buffer), 4);
}

}  // namespace
}  // namespace pc_dos_test
