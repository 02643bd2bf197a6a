#pragma once
// The picture format: a four-byte header and four plane images.
//
// | Offset | Size | Field                                                  |
// |--------|------|--------------------------------------------------------|
// | 0      | 1    | W: width in bytes (W x 8 pixels)                       |
// | 1      | 1    | H: height in pixel rows                                |
// | 2      | 1    | rows to skip after each plane image                    |
// | 3      | 1    | rows to skip before the first plane image              |
// | 4      | ...  | planes 0..3, H rows of W bytes each; skipped rows are  |
// |        |      | W bytes of data that are not drawn                     |
//
// Built-in pictures have both skip counts 0; screen regions saved under
// message boxes use the same layout (Display::savePicture).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ui {

inline constexpr size_t PictureHeaderBytes = 4;
inline constexpr size_t PictureWidthOffset = 0;
inline constexpr size_t PictureHeightOffset = 1;
inline constexpr size_t PictureSkipAfterOffset = 2;
inline constexpr size_t PictureSkipBeforeOffset = 3;
inline constexpr int PicturePlanes = 4;

// Bytes a picture of these dimensions occupies, header included.
constexpr size_t pictureBytes(unsigned widthBytes, unsigned heightRows, unsigned skipAfterRows = 0,
                              unsigned skipBeforeRows = 0) {
    return PictureHeaderBytes +
           size_t{widthBytes} * (skipBeforeRows + PicturePlanes * size_t{heightRows + skipAfterRows});
}

// A read-only view of picture bytes; the bytes must outlive the view.
class Picture {
public:
    // The empty picture (0 x 0), which draws nothing.
    constexpr Picture() : m_bytes(EmptyBytes) {}

    // A picture whose header fits the bytes given, or nothing.
    [[nodiscard]] static constexpr std::optional<Picture> fromBytes(std::span<const uint8_t> bytes) {
        if (bytes.size() < PictureHeaderBytes) return std::nullopt;
        const size_t need = pictureBytes(bytes[PictureWidthOffset], bytes[PictureHeightOffset],
                                         bytes[PictureSkipAfterOffset], bytes[PictureSkipBeforeOffset]);
        if (bytes.size() < need) return std::nullopt;
        return Picture(bytes.first(need));
    }

    constexpr int widthBytes() const { return m_bytes[PictureWidthOffset]; }
    constexpr int widthPixels() const { return widthBytes() * 8; }
    constexpr int heightRows() const { return m_bytes[PictureHeightOffset]; }
    constexpr int skipAfterRows() const { return m_bytes[PictureSkipAfterOffset]; }
    constexpr int skipBeforeRows() const { return m_bytes[PictureSkipBeforeOffset]; }

    // The H x W bytes of plane p (0..3), row 0 first.
    constexpr std::span<const uint8_t> planeImage(int p) const {
        const size_t w = static_cast<size_t>(widthBytes());
        const size_t stride = w * static_cast<size_t>(heightRows() + skipAfterRows());
        const size_t start = PictureHeaderBytes + w * static_cast<size_t>(skipBeforeRows()) +
                             stride * static_cast<size_t>(p);
        return m_bytes.subspan(start, w * static_cast<size_t>(heightRows()));
    }

    constexpr std::span<const uint8_t> bytes() const { return m_bytes; }

private:
    static constexpr uint8_t EmptyBytes[PictureHeaderBytes] = {};
    constexpr explicit Picture(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    std::span<const uint8_t> m_bytes;
};

}  // namespace ui
