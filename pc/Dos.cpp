/*
 * Forwards each DOS service to the component in Impl that does the work, and keeps the extended
 * error in one place. Calls that can fail pass their result through record, which stores the error
 * code and hands the result on unchanged; plain queries skip it. The file, name, search and drive
 * services share one PathMapper for DOS paths and one HostCalls, which is built on the Cpu.
 * Everything is set up from Options in the constructor, and the Clock is only referenced, so it
 * must outlive the Dos object.
 */
#include "pc/Dos.h"

#include "pc/dos/Country.h"
#include "pc/dos/Environment.h"
#include "pc/dos/FileNames.h"
#include "pc/dos/FileService.h"
#include "pc/dos/FileStamp.h"
#include "pc/dos/FindFirst.h"
#include "pc/dos/HostCalls.h"
#include "pc/dos/MemoryArena.h"
#include "pc/dos/PathMapper.h"
#include "pc/dos/Xms.h"

namespace pc {

namespace {

std::filesystem::path programPathOf(const Dos::Options& options) {
    return options.programPath.empty() ? dos::runningProgramPath() : options.programPath;
}

}  // namespace

// Members are constructed in the order they are declared, whatever the initializer list says.
// paths and calls are handed to files and names, memory to xms, and paths.dosForm is called for
// environment, so each of these must stay declared ahead of its users.
struct Dos::Impl {
    Impl(const Options& options, Cpu& cpu, const Clock& clockRef)
        : paths(options.drives, options.workingDirectory),
          calls(cpu),
          files(paths, calls, options.handleLimit),
          names(paths, calls),
          memory(options.conventionalBytes, options.programBytes, options.conventionalMemory),
          xms(options.xmsKilobytes, options.xmsHandles, memory),
          xmsPresent(options.xmsPresent),
          country(options.country ? *options.country : dos::hostCountry()),
          environment(options.comspec.empty() ? dos::defaultComspec() : options.comspec,
                      programPathOf(options), paths.dosForm(programPathOf(options))),
          clock(clockRef) {}

    dos::PathMapper paths;
    dos::HostCalls calls;
    dos::FileService files;
    dos::FileNames names;
    dos::MemoryArena memory;
    dos::Xms xms;
    bool xmsPresent;
    CountryInfo country;
    dos::Environment environment;
    const Clock& clock;
    bool ctrlBreakChecking = false;
};

Dos::Dos(Options options, Cpu& cpu, const Clock& clock)
    : m_impl(std::make_unique<Impl>(options, cpu, clock)) {}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
Dos::~Dos() = default;

// A success leaves m_lastError alone: after an open that failed with 2, a good read still leaves
// lastError() at 2. The method can be const because the field is mutable. The template can stay in
// this file since the header's own code calls only the DosError overload.
template <typename T>
DosResult<T> Dos::record(DosResult<T> result) const {
    if (!result.ok()) {
        m_lastError = result.error;
    }
    return result;
}

// For services that return a bare error code; None becomes an ok status and does not clear the
// earlier error.
DosStatus Dos::record(DosError error) const {
    if (error != DosError::None) {
        m_lastError = error;
    }
    return DosStatus{error};
}

// --- files ---------------------------------------------------------------------

DosResult<FileHandle> Dos::create(std::string_view dosPath) {
    return record(m_impl->files.create(dosPath));
}

DosStatus Dos::rename(std::string_view fromDosPath, std::string_view toDosPath, RenameMode mode) {
    return record(m_impl->names.rename(fromDosPath, toDosPath, mode));
}

DosStatus Dos::remove(std::string_view dosPath) {
    return record(m_impl->names.remove(dosPath));
}

DosResult<FileHandle> Dos::open(std::string_view dosPath, OpenAccess access) {
    return record(m_impl->files.open(dosPath, access));
}

DosStatus Dos::close(FileHandle handle) {
    return record(m_impl->files.close(handle));
}

DosResult<uint16_t> Dos::read(FileHandle handle, std::span<uint8_t> into) {
    return record(m_impl->files.read(handle, into));
}

DosResult<uint16_t> Dos::write(FileHandle handle, std::span<const uint8_t> bytes) {
    return record(m_impl->files.write(handle, bytes));
}

DosResult<uint32_t> Dos::seek(FileHandle handle, int32_t offset, SeekFrom from) {
    return record(m_impl->files.seek(handle, offset, from));
}

DosStatus Dos::commit(FileHandle handle) {
    return record(m_impl->files.commit(handle));
}

DosResult<DosStamp> Dos::fileStamp(FileHandle handle) {
    return record(m_impl->files.stamp(handle));
}

DosStatus Dos::setFileStamp(FileHandle handle, DosStamp stamp) {
    return record(m_impl->files.setStamp(handle, stamp));
}

// The stamp counts seconds in twos, so 12:00:07 local time packs as 12 << 11 | 0 << 5 | 3 = 24579
// and comes back through utcSecondsOfStamp as 12:00:06.
DosStamp Dos::stampOfUtcSeconds(int64_t seconds) const {
    return dos::packStamp(static_cast<std::time_t>(seconds));
}

int64_t Dos::utcSecondsOfStamp(DosStamp stamp) const {
    return dos::unpackStamp(stamp);
}

DosResult<FindResult> Dos::findFirst(std::string_view dosPattern) {
    return record(dos::findFirst(m_impl->paths, m_impl->calls, dosPattern));
}

// --- drives and directories ----------------------------------------------------------

char Dos::currentDrive() const {
    return m_impl->paths.currentDrive();
}

DosStatus Dos::selectDrive(char drive) {
    return record(m_impl->paths.selectDrive(drive));
}

DosResult<std::string> Dos::currentDirectory(char drive) const {
    return record(m_impl->paths.currentDirectory(drive));
}

DosStatus Dos::changeDirectory(std::string_view dosPath) {
    const DosResult<dos::SplitPath> split = m_impl->paths.split(dosPath);
    // The drive is checked before the directory changes, so a drive that is not ready fails the
    // call with the current directory untouched. A path that cannot be split skips the check, and
    // the call to paths.changeDirectory below then supplies the error to record.
    if (split.ok()) {
        const DosError ready = m_impl->calls.driveReady(m_impl->paths.root(split->drive),
                                                        split->drive, dos::Direction::Read);
        if (ready != DosError::None) {
            return record(ready);
        }
    }
    return record(m_impl->paths.changeDirectory(dosPath));
}

DosResult<uint64_t> Dos::freeBytes(char drive) {
    return record(dos::freeBytes(m_impl->paths, m_impl->calls, drive));
}

DosResult<std::filesystem::path> Dos::hostPath(std::string_view dosPath) const {
    DosResult<dos::ResolvedPath> resolved = m_impl->paths.resolve(dosPath, dos::LastName::MayBeNew);
    if (!resolved.ok()) {
        // The error is rebuilt in a result of the return type, as the resolved path has another
        // value type. Only this branch goes through record, because a success has nothing to
        // store.
        return record(DosResult<std::filesystem::path>{std::nullopt, resolved.error});
    }
    return {std::move(resolved.value->host), DosError::None};
}

// --- memory --------------------------------------------------------------------

DosResult<uint16_t> Dos::allocate(uint16_t paragraphs) {
    return record(m_impl->memory.allocate(paragraphs));
}

DosStatus Dos::free(uint16_t segment) {
    return record(m_impl->memory.free(segment));
}

DosStatus Dos::resize(uint16_t segment, uint16_t paragraphs) {
    return record(m_impl->memory.resize(segment, paragraphs));
}

uint16_t Dos::programSegment() const {
    return m_impl->memory.programSegment();
}

uint16_t Dos::memoryLimitParagraphs() const {
    return m_impl->memory.limitParagraphs();
}

std::span<uint8_t> Dos::blockMemory(uint16_t segment) {
    return m_impl->memory.blockMemory(segment);
}

std::span<uint8_t> Dos::memoryAt(FarPointer address, uint32_t length) {
    return m_impl->memory.linear(address.linear(), length);
}

bool Dos::xmsPresent() const {
    return m_impl->xmsPresent;
}

// Compares the whole of AX, so 4300h sets AL to 80h and 4310h gives ES:BX = F000:0010. Whenever it
// returns false the registers are unchanged, and the caller can pass the request on.
bool Dos::multiplex(Registers& regs) const {
    constexpr uint16_t XmsInstalledCheck = 0x4300;
    constexpr uint16_t XmsEntryPoint = 0x4310;
    constexpr uint8_t XmsInstalled = 0x80;
    // Where HIMEM's entry would sit in its segment; any non-null pointer serves.
    constexpr uint16_t EntrySegment = 0xF000;
    // Lies below 0100h, where the Cpu starts handing out far routine offsets, so the token does
    // not match a routine registered there.
    constexpr uint16_t EntryOffset = 0x0010;
    if (!m_impl->xmsPresent) {
        return false;
    }
    if (regs.ax == XmsInstalledCheck) {
        regs.setAl(XmsInstalled);
        return true;
    }
    if (regs.ax == XmsEntryPoint) {
        regs.es = EntrySegment;
        regs.bx = EntryOffset;
        return true;
    }
    return false;
}

DosResult<uint16_t> Dos::xmsAllocate(uint16_t kilobytes) {
    // The xms member is constructed even when XMS is switched off, so this check is what keeps the
    // blocks out of reach. The caller sees error 1, as for a function that does not exist.
    if (!m_impl->xmsPresent) {
        return record(DosResult<uint16_t>{std::nullopt, DosError::InvalidFunction});
    }
    return record(m_impl->xms.allocate(kilobytes));
}

DosStatus Dos::xmsFree(uint16_t handle) {
    if (!m_impl->xmsPresent) {
        return record(DosError::InvalidFunction);
    }
    return record(m_impl->xms.free(handle));
}

DosStatus Dos::xmsMove(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                       uint32_t dstOffset) {
    // Comes before the handles are looked at, so with XMS off even a move with handle 0 on both
    // sides is refused.
    if (!m_impl->xmsPresent) {
        return record(DosError::InvalidFunction);
    }
    return record(m_impl->xms.move(length, srcHandle, srcOffset, dstHandle, dstOffset));
}

// --- environment and system ------------------------------------------------------

CountryInfo Dos::country() const {
    // Settled once at construction, from the options or the host, so a later change of the host
    // locale does not show here.
    return m_impl->country;
}

std::string Dos::environment(std::string_view name) const {
    return m_impl->environment.variable(name);
}

std::filesystem::path Dos::programPath() const {
    return m_impl->environment.programPath();
}

std::string Dos::programDosPath() const {
    return m_impl->environment.programDosPath();
}

std::vector<uint8_t> Dos::environmentBlock() const {
    return m_impl->environment.block();
}

// Only stores the setting for ctrlBreakChecking() to return; no other call in this class depends
// on it.
void Dos::setCtrlBreakChecking(bool on) {
    m_impl->ctrlBreakChecking = on;
}

bool Dos::ctrlBreakChecking() const {
    return m_impl->ctrlBreakChecking;
}

// Date and time are two separate clock readings, so a pair taken across midnight can belong to
// different days.
DosDate Dos::date() const {
    return m_impl->clock.date();
}

DosTime Dos::time() const {
    return m_impl->clock.time();
}

void Dos::injectFault(const std::filesystem::path& hostPath, InjectedFault fault, int times,
                      int after) {
    // The fault goes into the HostCalls object that files, names, searches and drive checks share,
    // so whichever of them next reaches the path meets it. With times = 2 and after = 1, the first
    // matching call passes and the next two fail.
    m_impl->calls.faults().add(hostPath, fault, times, after);
}

}  // namespace pc
