#pragma once

// The side of the UI event manager through which sample and REX instrument records are
// edited field by field. The parameter translation hands it the few parameter changes that
// are record field edits rather than module words (layer play range, REX slice pitch and
// direction), and the kernel the typed fields it wrote for a parameter change.

#include "base/edits/ModuleFieldValue.h"
#include "interface/ModuleParamValue.h"
#include "interface/SampleInstrumentItems.h"

#include <cstdint>

namespace Morvane::Kelto {

class SampleEditorListener : public SampleItemEdits
{
public:
    virtual ~SampleEditorListener() = default;
    // The editors' integer edit, as the typed edit below.
    void SetSampleItemInteger(int type, const SampleInstrumentItem& item, int field, std::int64_t value) final
    {
        ModuleFieldValue typed = ModuleFieldValue::FromInt(value);
        SetSampleInstrumentItemValue(type, item, field, typed);
    }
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
