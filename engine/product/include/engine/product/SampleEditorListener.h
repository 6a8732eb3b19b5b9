#pragma once

// The side of the UI event manager through which sample and REX instrument records are
// edited field by field. The parameter translation hands it the few parameter changes that
// are record field edits rather than module words (layer play range, REX slice pitch and
// direction), and the kernel the typed fields it wrote for a parameter change.

#include "engine/plumbing/EngineRecords.h"
#include "engine/product/ModuleFieldValue.h"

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

class SampleEditorListener
{
public:
    virtual ~SampleEditorListener() = default;
    // Writes field `index` of the item from the value. The value may come back changed (a
    // field whose edit chooses a file hands the path back).
    virtual void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                              ModuleFieldValue& value) = 0;
    // A typed field (a layer's direction or gain, a zone's mode) the kernel wrote into its
    // record of (program, slot) for a parameter change, whoever made the change: the model's
    // record takes the same value, so that it keeps what plays. Nothing by default.
    virtual void SetTypedFieldFromParameter(int /*program*/, int /*slot*/, int /*parameter*/,
                                            const ModuleParamValue& /*value*/)
    {
    }
};

} // namespace Morvane::Kelto
