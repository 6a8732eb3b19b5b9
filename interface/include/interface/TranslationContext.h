#pragma once

// What the parameter translation (engine/product/ParameterTranslation.h) reads and writes
// beside its module writes, and the effects a translation may have. The display state above
// the engine implements the context; the kernel and the display tables call the translation
// with it. Every call may come from the audio thread: no allocation, no lock, no throw.

#include "interface/ParameterIds.h"

#include <cstdint>

namespace Morvane::Kelto {

// Where the translation's record field edits go (the UI event manager's sample editor side).
class SampleEditorListener;

// What the translation reads and writes beside its entries: the display state gives it,
// over the model. Before the model is linked values read as 0 and records as missing.
class TranslationContext
{
public:
    virtual ~TranslationContext() = default;
    // 0-15, the instrument the current-drum ids address.
    virtual int GetCurrentInstrument() const = 0;
    // The kernel's selected instrument, as it applies it.
    virtual void SetCurrentInstrument(int instrument) = 0;
    // The parameter's value in the model's parameter store.
    virtual float ReadParameterValue(ParamId id) const = 0;
    // The model's stored record of (program, slot) and its length in words; null without one.
    virtual const std::int16_t* ReadModuleRecord(int program, int slot, int& words) const = 0;
    // The value cached for destination d of macro knob k of a program (0 without the program).
    virtual float ReadKnobAssignedValue(int program, int knob, int destination) const = 0;
    // The Effect record of effect slot 0-1 of an instrument program; null without one.
    virtual const std::int16_t* ReadEffectSlotRecord(int program, int effectSlot) const = 0;
    // Where record field edits go; null until set.
    virtual SampleEditorListener* GetModelEditSink() const = 0;
    virtual void StoreValue(ParamId id, float displayValue, int unit) = 0;
};

// What a translation may do besides filling its outputs. A text query asks for none of it:
// the display of a value that was never applied must not be stored, nor edit the model.
enum TranslationEffects : unsigned
{
    kTranslationNoEffects = 0,
    kTranslationStoresDisplay = 1,
    kTranslationPostsModelEdits = 2,
    kTranslationAllEffects = 3,
};

} // namespace Morvane::Kelto
