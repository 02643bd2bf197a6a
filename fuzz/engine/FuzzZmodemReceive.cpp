// Arbitrary line bytes into the whole ZMODEM receiver, as a hostile sender
// would send them, with files going to a temporary DOS drive. Checks: the
// receiver ends (the scripted clock makes every timeout pass at once), no
// file appears outside the directory it receives into, and every text it
// reports fits the report's length byte.
//
// The first input byte chooses the line speed and whether a part of a file
// received before ("A.BIN", dated as the seeds' files) waits to be resumed;
// the rest is the line.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/EngineReports.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemReceive.h"
#include "fuzz/engine/FuzzChecks.h"
#include "fuzz/engine/FuzzDrive.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;

constexpr const char* Target = "fuzz_zmodem_receive";

void check(bool ok, const char* what) {
    fuzz::checkOrAbort(Target, ok, what);
}

// One drive for the whole run: C: is root/drive, received files go to
// root/drive/down, emptied before every input.
struct Drive : fuzz::FuzzDrive {
    Drive() : FuzzDrive(Target, "kavro-fuzz-zrecv", "down") {}
    [[nodiscard]] fs::path down() const { return root / "drive" / "down"; }

    void empty() {
        for (const auto& entry : fs::directory_iterator(down())) {
            fs::remove_all(entry.path());
        }
    }
    void checkNothingOutside() const {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const fs::path parent = entry.path().parent_path();
            check(entry.path() == root / "drive" || entry.path() == down() || parent == down(),
                  "a file outside the receiving directory");
        }
    }
};

Drive& drive() {
    static Drive d;  // one for the whole run, removed at exit
    return d;
}

void leavePart(pc::Dos& dos) {
    const auto handle = dos.create("A.BIN");
    if (!handle.ok()) {
        return;
    }
    const uint8_t part[] = {'p', 'a', 'r', 't'};
    (void)dos.write(*handle, part);
    (void)dos.close(*handle);
    const auto again = dos.open("A.BIN", pc::OpenAccess::Write);
    if (again.ok()) {
        // 2023-11-14 22:13:20, the time the seeds send (octal 14524770400).
        (void)dos.setFileStamp(*again, pc::DosStamp{22382, 45482});
        (void)dos.close(*again);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Drive& d = drive();
    d.empty();
    const uint8_t options = data[0];
    if (options & 0x01) {
        leavePart(*d.dos);
    }
    ScriptedPort port;
    port.feed(std::span<const uint8_t>(data + 1, size - 1));
    ZmodemLink link(port);
    fuzz::CheckedReports reports(Target);
    EngineReporter reporter(reports);
    (void)ZmodemReceive(link, reporter, *d.dos, {"", (options & 0x02) ? 2400u : 115200u, 1});
    check(link.m_pendingMessage.size() <= 255, "pending message too long");
    d.checkNothingOutside();
    return 0;
}
