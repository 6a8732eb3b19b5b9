/*
 * Reads and writes whole files as bytes, and reports failures as HostError with the caller's word
 * for the kind of file.
 */
#include "host-support/Files.h"

#include "host-support/HostError.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace Morvane::HostSupport {

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const char* what)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw HostError(std::string("cannot open ") + what + " '" + path + "'");
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, const char* what)
{
    // The data goes to a file beside the target first, so a failed write leaves an existing target
    // as it was. The process id keeps two running processes from sharing the name.
    const std::string temporary = path + ".part-" + std::to_string(::getpid());
    bool written = false;
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (stream)
        {
            stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            stream.close();
            // Checked after close, since buffered bytes may reach the disk only then and fail
            // there.
            written = !stream.fail();
        }
    }
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        throw HostError(std::string("cannot write ") + what + " '" + path + "'");
    }
}

} // namespace Morvane::HostSupport
