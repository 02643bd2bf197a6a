// The current drive and directory helpers, over the DOS services.

#include <algorithm>
#include <string_view>

#include "pc/Dos.h"
#include "ui/TextUtil.h"

namespace ui {

namespace {

constexpr uint8_t Nul = 0x00;
constexpr size_t DirectoryBufferBytes = 80;

}  // namespace

void DirectoryKeeper::saveCurrentDirectory(const pc::Dos& dos) {
    m_drive = dos.currentDrive();
    const auto dir = dos.currentDirectory(m_drive);
    m_directory = dir.ok() ? *dir : std::string();
}

void DirectoryKeeper::restoreCurrentDirectory(pc::Dos& dos) const {
    (void)dos.selectDrive(m_drive);
    const std::string path = "\\" + m_directory;
    (void)dos.changeDirectory(path);
}

void changeToDirectory(pc::Dos& dos, const uint8_t* text, size_t length) {
    // The DOS call takes a NUL-terminated path of at most 79 bytes.
    size_t kept = trimmedLength(text, std::min(length, DirectoryBufferBytes - 1));
    kept = static_cast<size_t>(std::find(text, text + kept, Nul) - text);
    const std::string_view path(reinterpret_cast<const char*>(text), kept);
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'A' && path[0] <= 'Z') (void)dos.selectDrive(path[0]);
    (void)dos.changeDirectory(path);
}

}  // namespace ui
