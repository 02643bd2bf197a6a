#pragma once
// A DOS machine whose only drive, C:, is a fresh temporary host directory
// holding the program file, for tests of the files kept beside the program.
// Header only, so tests of a single area need nothing else linked.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace kavro::test {

struct TempDrive {
    explicit TempDrive(std::string_view prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        dir = pattern;
        pc::Dos::Options options;
        options.drives = {{'C', dir}};
        options.workingDirectory = dir;
        options.programPath = dir / "kavro";
        dos = std::make_unique<pc::Dos>(options, cpu, clock);
    }
    ~TempDrive() {
        dos.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    std::filesystem::path dir;
    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> dos;
};

}  // namespace kavro::test
