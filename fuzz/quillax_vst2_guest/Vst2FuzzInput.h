#pragma once

// What the two VST2 guest targets share: a reader of the input (little-endian numbers; a
// number past the end reads as zero), the recording guest loaded once, and a private
// resource folder so that no "log.conf" of the build is loaded.

#include "Vst2TestSupport.h"

#include "base/core/Resources.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <stdlib.h>

namespace Morvane::Quillax::Fuzzing {

class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mLeft(size) {}
    bool Empty() const { return mLeft == 0; }
    std::uint64_t Number(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes && mLeft > 0; ++i, --mLeft)
            value |= static_cast<std::uint64_t>(*mData++) << (8 * i);
        return value;
    }
    std::int32_t Int32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(Number(4))); }
    double Double()
    {
        const std::uint64_t bits = Number(8);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Up to `count` bytes, as many as are left.
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        count = std::min(count, mLeft);
        std::vector<std::uint8_t> taken(mData, mData + count);
        mData += count;
        mLeft -= count;
        return taken;
    }

private:
    const std::uint8_t* mData;
    std::size_t mLeft;
};

inline void Append(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Once per process: private resource folders, and the recording guest.
inline Testing::RecordingLibrary& Guest()
{
    static std::unique_ptr<Testing::RecordingLibrary> guest = [] {
        std::string root = "/tmp/quillax-vst2-fuzz-XXXXXX";
        if (::mkdtemp(root.data()) == nullptr)
            std::abort();
        CSingleton<Resources>::GetInstance()->BuildSearchFolders(root, root + "/Quillax.so");
        Testing::OwnComponent();
        return std::make_unique<Testing::RecordingLibrary>();
    }();
    return *guest;
}

} // namespace Morvane::Quillax::Fuzzing
