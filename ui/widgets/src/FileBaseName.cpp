/*
 * Drops the last extension but keeps the folders: "a.b/kick.wav" gives "a.b/kick", and "a.b/kick"
 * stays whole because its dot precedes the separator.
 */
#include "ui/widgets/FileBaseName.h"

namespace Morvane::JuceMorvaneLib {

std::string ExtractFileBaseName(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos && separator > dot)
        return path;
    return path.substr(0, dot);
}

} // namespace Morvane::JuceMorvaneLib
