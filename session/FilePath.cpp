/*
 * Fills a fixed-size path field from a directory setting and a file name, and reads a path back
 * out of such a field.
 */
#include "session/FilePath.h"

#include <algorithm>

namespace session {

PathField defaultPath(std::span<const uint8_t> directorySetting, std::string_view fileName) {
    PathField field;
    field.fill(' ');
    size_t at = 0;
    for (uint8_t c : directorySetting) {
        if (c == ' ' || c == 0 || at == field.size()) {
            break;
        }
        field[at++] = c;
    }
    // "C:" gives a length of 2 and "C:\" gives 3, so neither gets a backslash here, while "C:\LOG"
    // does.
    const bool driveAlone = at >= 2 && at <= 3 && field[1] == ':';
    auto put = [&](uint8_t c) {
        if (at < field.size()) {
            field[at++] = c;
        }
    };
    if (!driveAlone) {
        put('\\');
    }
    for (char c : fileName) {
        put(static_cast<uint8_t>(c));
    }
    // A path filling all 40 bytes gets no NUL; fieldPath then reads to the field's end.
    put(0);
    return field;
}

std::string fieldPath(std::span<const uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    std::string path(field.begin(), end);
    while (!path.empty() && path.back() == ' ') {
        path.pop_back();
    }
    return path;
}

}  // namespace session
