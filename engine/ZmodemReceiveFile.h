#pragma once
// The receiver's output file: whether an offered file is received anew,
// resumed after a part received before, or skipped as complete; the write
// buffer in front of it; and the sender's date set once it is closed.
//
// An existing file of the offered name whose date and time equal the
// offered ones is a part received before: one shorter than the offered size
// is resumed at its length; one of the full size is skipped when the sender
// asks for resumption. Any other existing file is replaced.
//
// The program's own files are never received: downloads go to the
// program's folder unless the user chose another, and a sender (which may
// start a download by itself) could otherwise replace the engine the
// program runs or plant settings, macros or a phone book.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ZmodemFileInfo.h"
#include "ZmodemWriteBuffer.h"
#include "pc/Dos.h"

namespace engine {

enum class FileOpening : uint8_t {
    Ready,  // open for writing at the offset in bytesBefore
    Skip,   // already complete
    Error,  // the message says why
};

struct FileOpenResult {
    FileOpening opening = FileOpening::Error;
    uint32_t bytesBefore = 0;
};

class ZmodemReceiveFile {
public:
    // A non-empty prefix gets a trailing '\' when it lacks one.
    ZmodemReceiveFile(pc::Dos& dos, std::string_view directoryPrefix);

    // Leaves "File is already complete", or the failure text, in message.
    [[nodiscard]] FileOpenResult open(const OfferedFile& file, bool resumeAsked,
                                      std::string& message);
    [[nodiscard]] bool isOpen() const { return m_handle.has_value(); }
    // False when a write to the file failed or stored fewer bytes than asked.
    [[nodiscard]] bool write(std::span<const uint8_t> data);
    // Writes out the buffer, closes the file and sets its date and time to
    // the sender's. False when the last write failed. Nothing happens when
    // no file is open.
    [[nodiscard]] bool close();

private:
    [[nodiscard]] FileOpenResult resume(uint32_t length, std::string& message);
    [[nodiscard]] FileOpenResult create(std::string& message);

    pc::Dos& m_dos;
    std::string m_prefix;
    std::string m_path;  // prefix and name, as handed to DOS
    std::optional<pc::DosStamp> m_stamp;
    std::optional<pc::FileHandle> m_handle;
    bool m_writeFailed = false;
    ZmodemWriteBuffer m_buffer;
};

}  // namespace engine
