#pragma once

// The items of a sample instrument as its edits name them: the kind of item, the item (its
// instrument and the module slots that lead to it) and the fields of a sample item the
// parameter translation writes. The UI event manager's sample editor side takes edits in
// these terms from the translation and from the editors.

#include <cstdint>

namespace Morvane::Kelto {

// Kinds of sample instrument item.
enum SampleItemType : int
{
    kSampleItemGroup = 2,
    kSampleItemZone = 3,
    kSampleItemSample = 4,
};

// An item of a sample instrument: its instrument (0-15) and the module slots that lead to it.
// Slots that do not apply are -1.
struct SampleInstrumentItem
{
    std::int32_t instrument = -1;
    std::int32_t groupSlot = -1;
    std::int32_t zoneSlot = -1;
    std::int32_t sampleSlot = -1;
    std::int32_t position = -1;
};

// Field numbers of a sample item the translation writes.
enum SampleItemField : int
{
    kSampleFieldTranspose = 2,  // float, semitones
    kSampleFieldDirection = 4,  // 1 forward, 2 reversed
    kSampleFieldRangeStart = 8, // float, percent of the sample
    kSampleFieldRangeEnd = 9,
};

// What an editor asks of the sample editor side: one field of an item set to an integer
// (a layer's direction, say). The UI event manager's sample editor listener answers it; the
// editors reach it through the GUI interface and need nothing of the engine's value types.
class SampleItemEdits
{
public:
    virtual void SetSampleItemInteger(int type, const SampleInstrumentItem& item, int field, std::int64_t value) = 0;

protected:
    ~SampleItemEdits() = default;
};

} // namespace Morvane::Kelto
