#pragma once

// What a writer puts on a stream, as bytes. A model state is some forty megabytes (its pattern
// block alone is 38.5 MB), and a default juce::MemoryOutputStream grows by at most 1 MB at a
// time: a state written to one copies what came before some forty times, minutes per test
// under the sanitizers. This stream starts with the room its caller needed last time, doubles
// it when that is short, and hands its bytes over uncopied. It copies with memcpy, never
// through std::copy or a vector's own growth: under the address sanitizer those end in
// memmove, which it runs as a plain byte loop.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace Morvane::Testing {

class ByteVectorOutputStream final : public juce::OutputStream
{
public:
    explicit ByteVectorOutputStream(std::size_t room = 0) : m_bytes(room) {}

    void flush() override {}
    bool setPosition(juce::int64) override { return false; } // the writers only append
    juce::int64 getPosition() override { return static_cast<juce::int64>(m_size); }
    bool write(const void* data, std::size_t count) override
    {
        if (m_size + count > m_bytes.size())
        {
            std::vector<std::uint8_t> larger(std::max(m_size + count, 2 * m_bytes.size() + 4096));
            if (m_size != 0)
                std::memcpy(larger.data(), m_bytes.data(), m_size);
            m_bytes.swap(larger);
        }
        if (count != 0)
            std::memcpy(m_bytes.data() + m_size, data, count);
        m_size += count;
        return true;
    }

    std::vector<std::uint8_t> Take()
    {
        m_bytes.resize(m_size); // shrinking moves nothing
        m_size = 0;
        return std::move(m_bytes);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_size = 0;
};

// Each caller (each lambda is a type of its own) writes much the same every time.
template <typename Write>
std::vector<std::uint8_t> WrittenBytes(Write&& write)
{
    static std::atomic<std::size_t> last { 0 };
    const std::size_t room = last.load();
    ByteVectorOutputStream out(room + room / 16);
    std::forward<Write>(write)(out);
    std::vector<std::uint8_t> bytes = out.Take();
    last.store(bytes.size());
    return bytes;
}

} // namespace Morvane::Testing
