#pragma once
// LPT1 behind INT 17h function 00h. The platform configuration sends it to a
// file (appended to, by default LPT1.PRN beside the program), to the standard
// input of a host command such as "lpr" (started on the first character and
// kept until the machine ends), or nowhere.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "pc/PlatformConfig.h"

namespace pc {

// Status bits of INT 17h (AH on return).
namespace PrinterStatus {
inline constexpr uint8_t TimedOut = 0x01;
inline constexpr uint8_t IoError = 0x08;
inline constexpr uint8_t Selected = 0x10;
inline constexpr uint8_t OutOfPaper = 0x20;
inline constexpr uint8_t Acknowledge = 0x40;
inline constexpr uint8_t NotBusy = 0x80;
}  // namespace PrinterStatus

class Printer {
public:
    // Relative file targets are taken from `programDirectory`.
    Printer(PrinterTarget target, const std::filesystem::path& programDirectory);
    ~Printer();
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Prints one byte; returns the status byte.
    uint8_t print(uint8_t character);

private:
    bool open();
    void close();

    PrinterTarget m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
    pid_t m_child = -1;
};

}  // namespace pc
