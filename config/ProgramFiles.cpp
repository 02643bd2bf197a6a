/*
 * Builds a file's path from the directory part of the program's own path.
 */
#include "config/ProgramFiles.h"

#include "pc/Dos.h"

namespace config {

std::string programFilePath(std::string_view programDosPath, std::string_view fileName) {
    const auto slash = programDosPath.find_last_of("\\/");
    // "C:\APP\MAIN.EXE" gives "C:\APP\"; without any slash the file name stands alone.
    std::string path(slash == std::string_view::npos ? std::string_view{} : programDosPath.substr(0, slash + 1));
    path += fileName;
    return path;
}

std::string programFilePath(const pc::Dos& dos, std::string_view fileName) {
    return programFilePath(dos.programDosPath(), fileName);
}

}  // namespace config
