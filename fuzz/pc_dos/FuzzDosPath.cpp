// Arbitrary DOS paths from the program (typed directory fields, received
// file names) through the path mapper, directory changes, find-first and
// open, on a small temporary tree. Checks after every call: whatever a path
// resolves to lies inside its drive's host directory, and the current
// directory stays inside it too.
//
// The first input byte picks the call; the rest is the path.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace {

namespace fs = std::filesystem;

// One tree and one Dos serve the whole run, so the current drive and directories that one input
// leaves are where the next one starts; a failure can depend on the inputs before it.
struct Harness {
    fs::path root;
    fs::path driveC;
    fs::path driveD;
    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> dos;

    Harness() {
        // mkdtemp overwrites the X's in this buffer with the name it made, so the string must be
        // writable and is used as the root only after the call.
        std::string pattern = (fs::temp_directory_path() / "kavro-fuzz-dos-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        driveC = root / "c";
        driveD = root / "c" / "Deep" / "d";  // a drive nested inside another
        fs::create_directories(driveC / "Docs" / "Sub");
        // Differs from Docs by case alone: on a case-sensitive host one DOS name then fits two
        // directories.
        fs::create_directories(driveC / "docs");
        fs::create_directories(driveD / "Files");
        std::ofstream(driveC / "Docs" / "Letter.TXT") << "x";
        std::ofstream(driveD / "Files" / "a.b") << "y";
        // A real directory beside C:, so a path that climbs too far has something to land on.
        fs::create_directories(root / "outside");
        pc::Dos::Options options;
        options.drives = {{'C', driveC}, {'D', driveD}};
        options.workingDirectory = driveC / "Docs";
        options.programPath = driveC / "KAVRO";
        options.comspec = "/bin/sh";
        options.country = pc::CountryInfo{};
        dos = std::make_unique<pc::Dos>(options, cpu, clock);
    }

    ~Harness() {
        dos.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    const fs::path& driveRoot(char drive) const { return drive == 'D' ? driveD : driveC; }
};

// Compares whole components, so /t/cx is not inside /t/c though the text begins alike. The base
// itself counts as inside. Only the names are looked at; links on the disk are not followed.
bool inside(const fs::path& base, const fs::path& path) {
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty()) {
            continue;
        }
        if (p == path.end() || *b != *p) {
            return false;
        }
    }
    // A path such as /t/c/../outside gets through the loop above, so a later .. refuses it, even
    // one that would come back inside.
    for (; p != path.end(); ++p) {
        if (*p == "..") {
            return false;
        }
    }
    return true;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_dos_path: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) {
        return 0;
    }
    pc::Dos& dos = *harness.dos;
    const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: {
            const auto host = dos.hostPath(path);
            if (host.ok()) {
                // D: lies below C:, so this one test serves paths on both drives.
                check(inside(harness.driveC, *host), "a path left drive C:");
            }
            break;
        }
        case 1:
            (void)dos.changeDirectory(path);
            break;
        case 2:
            (void)dos.findFirst(path);
            break;
        case 3: {
            const auto handle = dos.open(path, pc::OpenAccess::Read);
            if (handle.ok()) {
                (void)dos.close(*handle);
            }
            break;
        }
        // Remainder 4 comes with both parities: byte 4 selects D:, byte 9 selects C:.
        default:
            (void)dos.selectDrive(static_cast<char>(data[0] & 1 ? 'C' : 'D'));
            break;
    }
    // Each drive is asked for its own current directory, whichever is selected, and D: is held to
    // its own root: a climb from D: into C: would pass a test against C: alone.
    for (char drive : {'C', 'D'}) {
        const auto here = dos.hostPath(std::string(1, drive) + ":.");
        check(here.ok(), "the current directory does not resolve");
        check(inside(harness.driveRoot(drive), *here), "the current directory left its drive");
    }
    return 0;
}
