/*
 * Rewrites a stored module record of an older version in the current layout, one 16-bit word at a
 * time. UpgradeModuleRecord wraps the two raw buffers in a Source and a Destination, which bound
 * the accesses, then picks the steps by module kind and stored version. A typical case writes the
 * header, copies the stored payload and only then sets the words that need a fixed or moved value,
 * because the copy could overwrite them. Records whose repeated groups grew are spread group by
 * group instead. The two buffers must not overlap, since a widened group would overwrite stored
 * words still to be read.
 */
#include "model/ModuleRecordHeader.h"

#include "engine/modules/ModuleKind.h"
#include "engine/product/DefaultModuleRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// The stored record: words past the end of the stream read as 0.
class Source
{
public:
    // A negative count becomes 0, and then each word reads as 0.
    Source(const std::uint8_t* bytes, int count) : m_bytes(bytes), m_count(std::max(count, 0)) {}

    std::int16_t Word(int word) const
    {
        // Both bytes of a word must be present: of 7 bytes, words 0 to 2 are read and word 3 gives
        // 0.
        if (word < 0 || 2 * word + 2 > m_count)
            return 0;
        // memcpy needs no alignment, so the record may start at any address; the bytes are taken
        // in the machine's own order.
        std::int16_t value;
        std::memcpy(&value, m_bytes + 2 * word, sizeof(value));
        return value;
    }

    // The length the record claims, in words with the header counted. It is signed and unchecked,
    // so whoever loops on it has to bound it.
    int Length() const { return Word(2); }

private:
    const std::uint8_t* m_bytes;
    int m_count;
};

// The slot's record: writes past its capacity are dropped.
class Destination
{
public:
    // Capacity comes in bytes and is rounded down to whole words.
    Destination(std::uint8_t* bytes, int capacity) : m_bytes(bytes), m_words(std::max(capacity, 0) / 2) {}

    void Set(int word, std::int16_t value)
    {
        if (word >= 0 && word < m_words)
            std::memcpy(m_bytes + 2 * word, &value, sizeof(value));
    }

    std::int16_t Word(int word) const
    {
        if (word < 0 || word >= m_words)
            return 0;
        std::int16_t value;
        std::memcpy(&value, m_bytes + 2 * word, sizeof(value));
        return value;
    }

    int Words() const { return m_words; }

private:
    std::uint8_t* m_bytes;
    int m_words;
};

// Word 0 keeps the stored program kind with the current version, word 1 is taken over and
// word 2 gets the length (never more than the slot holds).
void WriteHeader(Destination& d, const Source& s, int currentVersion, int length)
{
    // The version takes the seven bits above the kind byte: version 5 over a stored 0x0312 gives
    // 0x0512.
    d.Set(0, static_cast<std::int16_t>((s.Word(0) & 0xFF) | (currentVersion & 0x7F) << 8));
    d.Set(1, s.Word(1));
    // std::clamp requires its lower bound not to exceed the upper one, hence the max for a very
    // small slot. In a slot of 10 words a length of 40 is written as 10.
    d.Set(2, static_cast<std::int16_t>(std::clamp(length, kPlacementWord, std::max(d.Words(), kPlacementWord))));
}

// Copies the stored length - 3 words from word 3 on.
void CopyPayload(Destination& d, const Source& s)
{
    // A stored length of 3 or less, negative ones included, copies nothing.
    const int words = std::min(s.Length(), d.Words());
    for (int w = kPlacementWord; w < words; ++w)
        d.Set(w, s.Word(w));
}

// Copies the first `bytes` of the stored record, header included; its length word then says
// what was copied (as much as the slot holds), never what the stored one claimed, which could
// run past the record and make the next save's record overrun the records after it.
void CopyWhole(Destination& d, const Source& s, int bytes)
{
    for (int w = 0; w < bytes / 2; ++w)
        d.Set(w, s.Word(w));
    // This has to follow the loop, which has just copied the stored length word. For 30 bytes the
    // word becomes 15 if the slot has room.
    d.Set(2, static_cast<std::int16_t>(std::min(bytes / 2, d.Words())));
}

// The 40 words are 8 leading ones plus four groups of 8. From version 5 on, only the header and
// words 3 to 7 are written before false is returned; the groups keep what the slot held.
bool UpgradeKeyboard(Destination& d, const Source& s, int storedVersion, int currentVersion)
{
    WriteHeader(d, s, currentVersion, 40);
    for (int w = 3; w <= 7; ++w)
        d.Set(w, s.Word(w));
    if (storedVersion >= 5)
        return false;
    // Four zone groups of 5 words become groups of 8.
    for (int k = 0; k < 4; ++k)
    {
        // Word 1 of group 2 moves from 8 + 10 + 1 = 19 to 8 + 16 + 1 = 25.
        for (int j = 0; j < 5; ++j)
            d.Set(8 + 8 * k + j, s.Word(8 + 5 * k + j));
        d.Set(8 + 8 * k + 5, 1);
        d.Set(8 + 8 * k + 6, 60);
        d.Set(8 + 8 * k + 7, 0);
    }
    return true;
}

// The tests are cumulative and the oldest case must stay last. A version 1 record passes all
// three: word 19 first gets stored word 16, then stored word 12. Values are read from the source,
// so earlier writes do not disturb them.
bool UpgradeEnvelope(Destination& d, const Source& s, int storedVersion, int currentVersion)
{
    WriteHeader(d, s, currentVersion, 20);
    CopyPayload(d, s);
    if (storedVersion <= 3)
        d.Set(19, s.Word(16));
    if (storedVersion <= 2)
        d.Set(18, 0);
    if (storedVersion <= 1)
    {
        d.Set(16, s.Word(12));
        d.Set(19, s.Word(12));
        d.Set(17, 0);
    }
    return true;
}

// From version 3 on nothing is written, though the result is true. Versions up to 1 keep their
// payload and gain word 84, which is 1 for instance 0 alone.
bool UpgradeMixer20(Destination& d, const Source& s, int programKind, int instance, int storedVersion,
                    int currentVersion)
{
    if (storedVersion >= 3)
        return true;
    if (storedVersion <= 1)
    {
        WriteHeader(d, s, currentVersion, 85);
        CopyPayload(d, s);
        d.Set(84, instance == 0 ? 1 : 0);
        return true;
    }
    // Version 2 had three words per channel: start from the default and spread them.
    std::uint8_t fresh[170];
    FillMixer20Defaults(fresh, instance, programKind);
    const Source defaults(fresh, sizeof(fresh));
    // Of these defaults only words 0 and 1 survive; the steps below set word 2 and all the words
    // from 3 to 84. The header's version is thus the one in the defaults, as currentVersion is not
    // used on this path.
    for (int w = 0; w < 85; ++w)
        d.Set(w, defaults.Word(w));
    d.Set(2, static_cast<std::int16_t>(std::min(85, d.Words())));
    d.Set(3, 0);
    for (int k = 0; k < 20; ++k)
    {
        // Word 1 of channel 5 moves from 4 + 15 + 1 = 20 to 4 + 20 + 1 = 25. The 20 channels end
        // at stored word 63, so word 64 is the one that moves to 84.
        for (int j = 0; j < 3; ++j)
            d.Set(4 + 4 * k + j, s.Word(4 + 3 * k + j));
        d.Set(7 + 4 * k, 0);
    }
    d.Set(84, s.Word(64));
    return true;
}

bool UpgradeEffect(Destination& d, const Source& s, int storedVersion, int currentVersion)
{
    // An Effect record is 40 words; a longer stored length would run past the slot.
    WriteHeader(d, s, currentVersion, std::min(s.Length(), 40));
    const int words = std::min({s.Length(), 40, d.Words()});
    for (int w = kPlacementWord; w < words; ++w)
        d.Set(w, s.Word(w));
    constexpr int kDubDelay = ToInt(ModuleKind::MDADubDelay);
    // The effect type is the high byte of word 11, read from the copy made above. The mask undoes
    // the sign extension of the shift for types of 128 and more.
    if (storedVersion == 1 && ((d.Word(11) >> 8) & 0xFF) == kDubDelay)
    {
        // The old 0.012-1.0 range of the delay time is stretched onto 0-1.
        const float fraction = static_cast<float>(d.Word(14)) / 16256.0f;
        // The factor is 16256 / 0.988, so 16256 stays 16256 and 8128 becomes 8029. The clamp keeps
        // the cast in range: a stored 32767 would come to about 32968.
        const double stretched = (static_cast<double>(fraction) - 0.012) * 16453.44129554656 + 0.5;
        d.Set(14, static_cast<std::int16_t>(std::trunc(std::clamp(stretched, -32768.0, 32767.0))));
    }
    return true;
}

bool UpgradeGlobalKernelSettings(Destination& d, const Source& s, int storedVersion, int currentVersion)
{
    if (storedVersion != 2 && storedVersion != 3)
        return false;
    // The 52 bytes are words 0 to 25. The copy brings the stored version along, so word 0 is
    // rewritten after it.
    CopyWhole(d, s, 52);
    d.Set(0, static_cast<std::int16_t>((s.Word(0) & 0xFF) | (currentVersion & 0x7F) << 8));
    if (storedVersion == 2)
    {
        // The tempo was stored in bpm (10-300); 290 x 56.05517 spans it onto 0-16256.
        const float bpm = static_cast<float>(static_cast<std::uint16_t>(s.Word(4)));
        // 120 bpm gives 110 x 56.05517 + 0.5, cut to 6166.
        d.Set(4, static_cast<std::int16_t>(static_cast<std::int32_t>((bpm - 10.0f) * 56.05517f + 0.5f)));
    }
    for (int w = 10; w <= 25; ++w)
        d.Set(w, 0);
    return true;
}

// The 364 words are 4 leading ones plus 24 entries of 15. For versions other than 3 only the
// header and word 3 are written, and the entries keep what the slot held.
bool UpgradeProgSpec(Destination& d, const Source& s, int storedVersion, int currentVersion)
{
    WriteHeader(d, s, currentVersion, 364);
    d.Set(3, s.Word(3));
    if (storedVersion != 3)
        return true;
    // 24 assignment entries of 14 words become entries of 15 (a zero word appended).
    for (int entry = 0; entry < 24; ++entry)
    {
        // Word 5 of entry 2 moves from 4 + 28 + 5 = 37 to 4 + 30 + 5 = 39.
        for (int j = 0; j < 14; ++j)
            d.Set(4 + 15 * entry + j, s.Word(4 + 14 * entry + j));
        d.Set(4 + 15 * entry + 14, 0);
    }
    return true;
}

} // namespace

// The result does not say whether the slot was written: Mixer20 from version 3 on returns true
// untouched, while Keyboard from version 5 on returns false after writing its first words.
bool UpgradeModuleRecord(int kind, int programKind, int instance, int storedVersion, int currentVersion,
                         const std::uint8_t* source, int sourceBytes, std::uint8_t* destination,
                         int destinationBytes)
{
    if (source == nullptr || destination == nullptr)
        return false;
    const Source s(source, sourceBytes);
    Destination d(destination, destinationBytes);

    switch (static_cast<ModuleKind>(kind))
    {
        case ModuleKind::Keyboard:
            if (storedVersion < 1)
                return false;
            return UpgradeKeyboard(d, s, storedVersion, currentVersion);

        case ModuleKind::Oscillator:
            if (storedVersion != 2)
                return false;
            WriteHeader(d, s, currentVersion, 23);
            CopyPayload(d, s);
            // These come after the copy, so they replace whatever the stored record had in words
            // 13 to 15.
            for (int w : {13, 14, 15})
                d.Set(w, 11);
            d.Set(20, 0);
            d.Set(21, 8128);
            d.Set(22, 8128);
            return true;

        case ModuleKind::Envelope:
            return UpgradeEnvelope(d, s, storedVersion, currentVersion);

        case ModuleKind::Vca:
            if (storedVersion > 3)
                return false;
            WriteHeader(d, s, currentVersion, 10);
            CopyPayload(d, s);
            // A version 3 record keeps its own word 8; older ones get the fixed value.
            if (storedVersion <= 2)
                d.Set(8, 16256);
            d.Set(9, 8128);
            return true;

        case ModuleKind::Mixer20:
            return UpgradeMixer20(d, s, programKind, instance, storedVersion, currentVersion);

        case ModuleKind::Effect:
            return UpgradeEffect(d, s, storedVersion, currentVersion);

        case ModuleKind::SampleServerSettings:
            if (storedVersion >= 3)
                return true;
            WriteHeader(d, s, currentVersion, 10);
            CopyPayload(d, s);
            d.Set(9, 8128);
            return true;

        case ModuleKind::GlobalKernelSettings:
            return UpgradeGlobalKernelSettings(d, s, storedVersion, currentVersion);

        case ModuleKind::CVModulator:
            if (storedVersion != 1)
                return false;
            WriteHeader(d, s, currentVersion, 10);
            CopyPayload(d, s);
            d.Set(9, 8128);
            return true;

        case ModuleKind::SampleOscillator:
            if (storedVersion == 2)
                return false;
            if (storedVersion >= 3)
            {
                // The stored header is kept here, version included; only its length word is set
                // anew, to at most 15.
                CopyWhole(d, s, 30);
                return true;
            }
            WriteHeader(d, s, currentVersion, 15);
            CopyPayload(d, s);
            d.Set(11, 3);
            d.Set(12, 3);
            d.Set(13, 0);
            d.Set(14, 0);
            return true;

        case ModuleKind::ZRKProgSpec:
            return UpgradeProgSpec(d, s, storedVersion, currentVersion);

        case ModuleKind::ZRKTopSpec:
            // Words 4 to 23 are not touched and keep what the slot held.
            WriteHeader(d, s, currentVersion, 25);
            d.Set(3, s.Word(3));
            d.Set(24, 0);
            return true;

        default:
            return false;
    }
}

} // namespace Morvane::Kelto
