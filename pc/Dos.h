#pragma once
// DOS services (INT 21h and friends) on the host file system.
//
// Drives A:..Z: map to host directories (here by default only C: -> "/";
// a program's run maps C: to the user folder, pc/DefaultDrives.h). Paths
// take "\" or "/", drive prefixes, "." and ".."; each existing component is
// matched case-insensitively so upper-case DOS names find mixed-case files;
// new names are created as given. Every failed call records one extended
// error (DOS numbering) that lastError() returns, as function 59h does.
// Where the host reports what a DOS disk driver raises as a critical error
// (pc/dos/HostErrors.h has the table), the INT 24h handler installed in the
// Cpu is called with the critical-error code in DI's low byte; its answer 1
// retries, 3 fails with error 83. Without a handler the call fails with 83;
// ignore and abort count as fail, the platform never ends a program from
// inside a DOS call. Handles 0..4 are the standard devices and not backed
// here; files get 5 up to the handle limit.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Clock.h"
#include "pc/Registers.h"

namespace pc {

class Cpu;

enum class DosError : uint16_t {
    None = 0,
    InvalidFunction = 1,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    MemoryBlocksDestroyed = 7,
    InsufficientMemory = 8,
    InvalidMemoryBlock = 9,
    InvalidFormat = 11,
    InvalidAccess = 12,
    InvalidDrive = 15,
    CurrentDirectory = 16,
    NotSameDevice = 17,
    NoMoreFiles = 18,
    WriteProtected = 19,
    NotReady = 21,
    WriteFault = 29,
    ReadFault = 30,
    GeneralFailure = 31,
    FileExists = 80,
    FailOnInt24 = 83,
};

// Critical-error codes handed to INT 24h (DI low byte).
enum class CriticalCode : uint8_t {
    WriteProtected = 0,
    NotReady = 2,
    WriteFault = 10,
    ReadFault = 11,
    GeneralFailure = 12,
};

// Answers of an INT 24h handler (AL).
enum class CriticalAnswer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };

template <typename T>
struct [[nodiscard]] DosResult {
    std::optional<T> value;
    DosError error = DosError::None;
    bool ok() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

struct [[nodiscard]] DosStatus {
    DosError error = DosError::None;
    bool ok() const { return error == DosError::None; }
};

enum class OpenAccess : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };
// Whether a rename may put the file in place of an existing one.
enum class RenameMode : uint8_t { KeepExisting, ReplaceExisting };

// Packed DOS file date and time.
struct DosStamp {
    uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
    uint16_t time = 0;  // hour << 11 | minute << 5 | seconds / 2
};

struct FindResult {
    std::string name;  // as stored on the host
    uint32_t size = 0;
    DosStamp stamp;
    uint8_t attributes = 0;
};

struct CountryInfo {
    uint16_t dateFormat = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char dateSeparator = '-';
    char timeSeparator = ':';
};

// Host faults a test can inject into the next host calls on a path (EROFS,
// ENOMEDIUM, EIO, ENXIO, ENOSPC as the host would report them).
enum class InjectedFault : uint8_t {
    ReadOnlyFileSystem,
    NotReady,
    IoError,
    DeviceFailure,
    DiskFull,
};

using FileHandle = uint16_t;

class Dos {
public:
    struct Options {
        std::map<char, std::filesystem::path> drives{{'C', "/"}};
        std::filesystem::path workingDirectory;  // host cwd when empty
        uint32_t conventionalBytes = 640 * 1024;
        // Memory behind the conventional arena when it is shared with
        // another process; the arena's own when empty.
        std::span<uint8_t> conventionalMemory;
        uint32_t programBytes = 64 * 1024;  // initial block of the program
        bool xmsPresent = true;
        uint32_t xmsKilobytes = 15 * 1024;  // extended memory above the first MB
        size_t xmsHandles = 32;
        size_t handleLimit = 20;             // file handles, 0..4 being the devices
        std::filesystem::path programPath;   // host path; the running executable when empty
        std::optional<CountryInfo> country;  // from the host locale when empty
        std::string comspec;                 // $SHELL or /bin/sh when empty
    };

    Dos(Options options, Cpu& cpu, const Clock& clock);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    DosError lastError() const { return m_lastError; }  // function 59h
    // Records a failure of a service outside this class (function 4Bh).
    DosStatus report(DosError error) { return record(error); }

    // Files (3Ch create, 3Dh open, 3Eh close, 3Fh read, 40h write, 42h seek,
    // 68h commit; a zero-length write truncates at the current position).
    DosResult<FileHandle> create(std::string_view dosPath);
    DosResult<FileHandle> open(std::string_view dosPath, OpenAccess access);
    DosStatus close(FileHandle handle);
    DosResult<uint16_t> read(FileHandle handle, std::span<uint8_t> into);
    DosResult<uint16_t> write(FileHandle handle, std::span<const uint8_t> bytes);
    DosResult<uint32_t> seek(FileHandle handle, int32_t offset, SeekFrom from);
    DosStatus commit(FileHandle handle);
    DosResult<DosStamp> fileStamp(FileHandle handle);           // 5700h
    DosStatus setFileStamp(FileHandle handle, DosStamp stamp);  // 5701h
    // File dates are local time, as DOS keeps them. A moment in seconds
    // since 1970-01-01 00:00 UTC as the date and time of the local zone (to
    // the even second below, clamped to 1980..2107), and a date and time
    // back to that moment: for protocols that carry dates as UTC seconds.
    DosStamp stampOfUtcSeconds(int64_t seconds) const;
    int64_t utcSecondsOfStamp(DosStamp stamp) const;
    // 56h rename on one drive; 41h delete. Regular files only. An existing
    // new name is refused unless the mode replaces it, which happens in one
    // step (the old file or the new one, never neither) and not for a
    // read-only file.
    DosStatus rename(std::string_view fromDosPath, std::string_view toDosPath,
                     RenameMode mode = RenameMode::KeepExisting);
    DosStatus remove(std::string_view dosPath);

    // 4Eh find-first for normal and archive files; wildcards * and ?.
    DosResult<FindResult> findFirst(std::string_view dosPattern);

    // Drives and directories (19h, 0Eh, 47h, 3Bh, 36h).
    char currentDrive() const;
    DosStatus selectDrive(char drive);
    DosResult<std::string> currentDirectory(char drive) const;  // without drive, no leading "\"
    DosStatus changeDirectory(std::string_view dosPath);
    DosResult<uint64_t> freeBytes(char drive);
    // The host path a DOS path resolves to (for exec and the engine).
    DosResult<std::filesystem::path> hostPath(std::string_view dosPath) const;

    // Conventional memory in paragraphs (48h allocate, 49h free, 4Ah resize).
    // The program's own block is segment programSegment().
    DosResult<uint16_t> allocate(uint16_t paragraphs);
    DosStatus free(uint16_t segment);
    DosStatus resize(uint16_t segment, uint16_t paragraphs);
    uint16_t programSegment() const;
    // What DOS leaves in BX after a failed allocate (the largest free block)
    // or resize (the most the block can have).
    uint16_t memoryLimitParagraphs() const;
    // Host memory behind a segment (size = the block's paragraphs * 16).
    std::span<uint8_t> blockMemory(uint16_t segment);
    // Conventional memory at a real-mode address, whatever block it lies in;
    // empty when the range leaves the arena.
    std::span<uint8_t> memoryAt(FarPointer address, uint32_t length);

    // XMS (INT 2Fh 4300h/4310h; functions 09h allocate KB, 0Ah free, 0Bh move).
    bool xmsPresent() const;
    // INT 2Fh: 4300h answers AL = 80h when XMS is present, 4310h then gives
    // the driver entry in ES:BX (a token; the functions are the calls below).
    // False for every other function and when XMS is switched off.
    bool multiplex(Registers& regs) const;
    DosResult<uint16_t> xmsAllocate(uint16_t kilobytes);
    DosStatus xmsFree(uint16_t handle);
    // Move between conventional memory (handle 0, offset = segment << 16 | offset)
    // and extended blocks, as the move structure of function 0Bh describes.
    DosStatus xmsMove(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                      uint32_t dstOffset);

    // Environment and system (38h country, 33h Ctrl-Break, 2Ah/2Ch date/time).
    CountryInfo country() const;
    std::string environment(std::string_view name) const;  // COMSPEC, ...
    std::filesystem::path programPath() const;
    std::string programDosPath() const;  // "C:\...\KAVRO" form; "" outside every drive
    // The environment block: variables, then word 1 and programDosPath().
    std::vector<uint8_t> environmentBlock() const;
    void setCtrlBreakChecking(bool on);
    bool ctrlBreakChecking() const;
    DosDate date() const;
    DosTime time() const;

    // Tests: make the next `times` host calls on this path, or on anything
    // below it when it is a directory, fail as the host would (a read-only
    // file system fails only calls that write), after letting `after` such
    // calls through. times <= 0 clears the path.
    void injectFault(const std::filesystem::path& hostPath, InjectedFault fault, int times = 1,
                     int after = 0);

private:
    template <typename T>
    DosResult<T> record(DosResult<T> result) const;
    DosStatus record(DosError error) const;

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    mutable DosError m_lastError = DosError::None;
};

}  // namespace pc
