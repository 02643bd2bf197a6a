#pragma once
// A temporary drive for an engine fuzz target's whole run: C: is
// root/drive, the current directory the given folder below it; the program
// is KAVRO.OVL there. Removed with the object.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fuzz/engine/FuzzChecks.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace engine::fuzz {

struct FuzzDrive {
    FuzzDrive(const char* target, const char* prefix, const std::filesystem::path& working) {
        namespace fs = std::filesystem;
        std::string pattern =
            (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        checkOrAbort(target, ::mkdtemp(pattern.data()) != nullptr, "no temporary folder");
        root = pattern;
        const fs::path current = working.empty() ? root / "drive" : root / "drive" / working;
        fs::create_directories(current);
        pc::Dos::Options options;
        options.drives = {{'C', root / "drive"}};
        options.workingDirectory = current;
        options.programPath = current / "KAVRO.OVL";
        options.comspec = "/bin/sh";
        options.country = pc::CountryInfo{};
        dos = std::make_unique<pc::Dos>(options, cpu, clock);
    }
    ~FuzzDrive() {
        dos.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FuzzDrive(const FuzzDrive&) = delete;
    FuzzDrive& operator=(const FuzzDrive&) = delete;

    std::filesystem::path root;
    pc::Cpu cpu;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> dos;
};

}  // namespace engine::fuzz
