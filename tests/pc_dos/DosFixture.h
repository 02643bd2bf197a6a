/*
 * Gives each test a private host directory and a DOS layer built over it, with a processor and a
 * virtual clock owned by the fixture. A test prepares host files, calls start, possibly with
 * altered options, and compares DOS results with the host files. The processor and clock outlive a
 * restart, so vectors and time set earlier still apply.
 */
#pragma once
// A DOS layer over a fresh temporary directory: C: and D: map to its "c" and
// "d" folders, the working directory is c/Work. Removed afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace pc_dos_test {

namespace fs = std::filesystem;

class DosFixture : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kavro-dos-XXXXXX").string();
        // mkdtemp writes the chosen name into the buffer, so the pattern must be a modifiable
        // string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "c" / "Work");
        fs::create_directories(m_root / "d");
    }

    void TearDown() override {
        // The DOS layer goes first, before the files below it are removed. Cleanup errors are
        // ignored so they cannot fail a test.
        m_dos.reset();
        std::error_code ignored;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    pc::Dos::Options defaultOptions() const {
        pc::Dos::Options options;
        options.drives = {{'C', m_root / "c"}, {'D', m_root / "d"}};
        options.workingDirectory = m_root / "c" / "Work";
        options.programPath = m_root / "c" / "Work" / "KAVRO";
        options.comspec = "/bin/sh";
        // A fixed country keeps results independent of the host locale.
        options.country = pc::CountryInfo{};
        return options;
    }

    pc::Dos& start() { return start(defaultOptions()); }
    pc::Dos& start(pc::Dos::Options options) {
        // A second start replaces the layer, so references from an earlier one become invalid.
        m_dos = std::make_unique<pc::Dos>(std::move(options), m_cpu, m_clock);
        return *m_dos;
    }

    fs::path host(std::string_view relative) const { return m_root / relative; }

    void writeHost(std::string_view relative, std::string_view content) const {
        const fs::path path = host(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // A missing file reads as an empty string.
    std::string readHost(std::string_view relative) const {
        std::ifstream in(host(relative), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    static std::span<const uint8_t> bytes(std::string_view text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }

    fs::path m_root;
    pc::Cpu m_cpu;
    pc::Clock m_clock{pc::Clock::Mode::Virtual};
    // Declared last and so destroyed first, before the processor and clock it was given.
    std::unique_ptr<pc::Dos> m_dos;
};

}  // namespace pc_dos_test
