// Arbitrary line bytes into the ZMODEM sender, as a hostile receiver would
// answer it, sending a file from a temporary DOS drive. Checks: the sender
// ends (the scripted clock makes every timeout pass at once), the file it
// sends is left as it was, nothing else appears on the drive, every text it
// reports fits the report's length byte, and what it puts on the line stays
// within a bound set by the answers it got (a receiver cannot make one
// answer cost without end).
//
// The first input byte chooses the line speed, whether the closing
// exchange is asked for and the length of the file (0 to 7 KB); the rest is
// the line.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineReports.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemSend.h"
#include "fuzz/engine/FuzzChecks.h"
#include "fuzz/engine/FuzzDrive.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace {

namespace fs = std::filesystem;
using namespace engine;

constexpr const char* Target = "fuzz_zmodem_send";

void check(bool ok, const char* what) {
    fuzz::checkOrAbort(Target, ok, what);
}

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One drive for the whole run: C: is root/drive, holding the file to send.
struct Drive : fuzz::FuzzDrive {
    Drive() : FuzzDrive(Target, "kavro-fuzz-zsend", "") {}
    [[nodiscard]] fs::path file() const { return root / "drive" / "F.BIN"; }

    void writeFile(size_t length) {
        for (const auto& entry : fs::directory_iterator(root / "drive")) {
            fs::remove_all(entry.path());
        }
        content.resize(length);
        for (size_t i = 0; i < length; ++i) {
            // Every byte value, the ones the sender escapes among them.
            content[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        }
        std::ofstream out(file(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
    }
    void checkUntouched() const {
        size_t entries = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            check(entry.path() == root / "drive" || entry.path() == file(),
                  "a file the sender was not given appeared");
            ++entries;
        }
        check(entries == 2, "the file to send is gone");
        check(readAll(file()) == content, "the file to send was changed");
    }

    std::vector<uint8_t> content;
};

Drive& drive() {
    static Drive d;  // one for the whole run, removed at exit
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Drive& d = drive();
    const uint8_t options = data[0];
    const size_t fileLength = static_cast<size_t>(options >> 5) * 1024 + (options & 0x04 ? 100 : 0);
    d.writeFile(fileLength);
    ScriptedPort port;
    port.feed(std::span<const uint8_t>(data + 1, size - 1));
    ZmodemLink link(port);
    link.m_baud = (options & 0x01) ? 2400u : 115200u;
    fuzz::CheckedReports reports(Target);
    EngineReporter reporter(reports);
    ZmodemSendArgs args;
    args.fileName = "C:\\F.BIN";
    args.closingExchange = (options & 0x02) != 0;
    (void)ZmodemSend(link, reporter, *d.dos, args);
    check(link.m_pendingMessage.size() <= 255, "pending message too long");
    // Every answer may at most make the whole file go out again, escaped
    // (twice its length) with its headers; a receiver that answers nothing
    // gets the offers and the cancel sequence only.
    const size_t answers = size - 1;
    const size_t bound = (answers + 16) * (2 * fileLength + 4096);
    check(port.sent().size() <= bound, "more sent than the answers can have asked for");
    d.checkUntouched();
    return 0;
}
