/*
 * Keeps parameter values as floats in one array of slots and finds the slot of an id by range
 * arithmetic. Initialising fills in the defaults and then loads the preferences from their file;
 * closing writes them back and releases the file object. SetParameterValue also keeps the mirrors
 * of the selected instrument in step with the sixteen parameters each one follows, while the
 * internal store helpers write single slots and leave that out. Slots are accessed as relaxed
 * atomics, so a reader on another thread sees whole floats, but no order between different slots.
 * The image functions copy the array slot by slot to and from plain memory.
 */
#include "model/ParameterValueStore.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/files/NumberText.h"
#include "base/files/XmlPropertiesFile.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

namespace Morvane::Kelto {

namespace {

// Slots from here on belong to the host parameters, so host id 0 is slot 2356 and id 10 is slot
// 2366.
constexpr int kFirstHostSlot = 2356;
constexpr int kTempoSlot = 32;
constexpr ParamId kFirstInternalId = ParamId::SelectedInstrument;
constexpr ParamId kLastId{kParameterIdCount - 1};

// Construction values beyond the host parameters: (first id, last id, value).
struct Run
{
    ParamId first;
    ParamId last;
    float value;
};

// Both ends of a run are included. Ids not named in a run keep the zero that initialising gives
// them first.
constexpr Run kInternalValues[] = {
    {ParamId::MasterTempo, ParamId::MasterTempo, 0.37931034f},
    {ParamId::QueuedBank, ParamId::QueuedPattern, -1.0f},
    {ParamId::Roller, ParamId::RollerBypass, 1.0f},
    {ParamId::Tempo, ParamId::Tempo, 1.0f},
    {ParamId::FollowClock, ParamId::FollowClock, 1.0f},
    {ParamId::PerformanceValue7, ParamId::PerformanceValue7, 1.0f},
    {ParamId::PerformanceValue14, ParamId::PerformanceValue15, 1.0f},
    {ParamId::InstrSliderValue, ParamId::SampleSliderValue, 1.0f},
    {ParamId::MotionEdit1, ParamId::MotionEdit16, -1.0f},
    {ParamId::ControllerGui, ParamId::ControllerGui, 1.0f},
    {ParamId::SampleRate, ParamId::SampleRate, 44100.0f},
    {ParamId::AlertsEnabled, ParamId::AlertsEnabled, 1.0f},
};

// Each knob assignment holds, for pad 0, the id of the parameter its knob moves.
constexpr Run kHostValues[] = {
    {ParamId::MasterVolume, ParamId::MasterVolume, 0.88f},
    {ParamId::MasterFilterBypass, ParamId::MasterFilterBypass, 1.0f},
    {ParamId::SlicerBypass, ParamId::SlicerBypass, 1.0f},
    {ParamId::SwingReserved, ParamId::SwingResolution, 1.0f},
    {ParamId::SampleEnd, ParamId::SampleEnd, 1.0f},
    {ParamId::MixerInstTrack1Volume1, ParamId::MixerInstTrack16Volume1, 0.78947368f},
    {ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack16Pan1, 0.5f},
    {ParamId::Instrument1Param1, ParamId::Instrument16Param1, 0.5f},
    {ParamId::Instrument1Param3, ParamId::InstrumentCutoff16, 1.0f},
    {ParamId::MotionOn1, ParamId::MotionOn624, 1.0f},
    {ParamId::KnobAssignment1, ParamId::KnobAssignment16, static_cast<float>(ParamId::Instrument1Param1.value)},
    {ParamId::KnobAssignment17, ParamId::KnobAssignment32, static_cast<float>(ParamId::Instrument1Param2.value)},
    {ParamId::KnobAssignment33, ParamId::KnobAssignment48, static_cast<float>(ParamId::Instrument1Param3.value)},
    // A run of 16 the store starts at 6; nothing else gives it a meaning.
    {ParamId{818}, ParamId{833}, 6.0f},
    // Every sample layer at half gain, its fade-out starting and its play ending at the
    // sample's end (the fade-out and end runs are one block of ids).
    {ParamId::Pad1Layer1Gain, ParamId::Pad16Layer6Gain, 0.5f},
    {ParamId::Pad1Layer1FadeOutStart, ParamId::Pad16Layer6End, 1.0f},
};

// The position is the preference number, which is also the offset from kFirstPreferenceId and the
// key in the file. Moving an entry would attach saved values to a different preference.
constexpr std::array<float, kPreferenceCount> kPreferenceDefaults = {
    0, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0,                                    // 0-10
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,                  // 11-25
    0, 0.5f, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0.5f, 0, 0, 0,   // 26-45
    0, 0, 1, 0, 1, 1, 0, 1, 2, 1,                                       // 46-55
};

// The mirrors of the selected instrument: mirror id and the first id of the 16 it follows.
struct Mirror
{
    ParamId id;
    ParamId firstFollowed;
};

// The sixteen followed ids are consecutive, so the instrument index is simply added: with index 3
// selected, SelectedPan stands for MixerInstTrack1Pan1 + 3.
constexpr Mirror kMirrors[] = {
    {ParamId::SelectedLevel, ParamId::MixerInstTrack1Volume1},
    {ParamId::SelectedPan, ParamId::MixerInstTrack1Pan1},
    {ParamId::SelectedCutoff, ParamId::InstrumentCutoff1},
    {ParamId::SelectedResonance, ParamId::InstrumentResonance1},
    {ParamId::SelectedSend1, ParamId::MixerInstTrack1Send1Amount1},
    {ParamId::SelectedSend2, ParamId::MixerInstTrack1Send2Amount1},
};

float Load(const ParameterValueStore& store, int slot)
{
    // The cast is there because atomic_ref is used with a non-const float; the load itself does
    // not modify the value.
    return std::atomic_ref<float>(const_cast<float&>(store.values[slot])).load(std::memory_order_relaxed);
}

void Store(ParameterValueStore& store, int slot, float value)
{
    std::atomic_ref<float>(store.values[slot]).store(value, std::memory_order_relaxed);
}

// Ids without a slot are ignored. Only the one slot is written: updating mirrors is left to
// SetParameterValue.
void StoreId(ParameterValueStore& store, ParamId id, float value)
{
    const int slot = GetParameterValueSlot(id);
    if (slot >= 0)
        Store(store, slot, value);
}

void StoreRuns(ParameterValueStore& store, const Run* runs, std::size_t count)
{
    for (std::size_t r = 0; r < count; ++r)
        for (ParamId id = runs[r].first; id <= runs[r].last; id = id + 1)
            StoreId(store, id, runs[r].value);
}

int SelectedFromValue(float value)
{
    const float rounded = value * 15.0f + 0.5f;
    if (!(rounded >= 0.0f))   // also not a number
        return 0;
    return rounded >= 15.0f ? 15 : static_cast<int>(rounded);
}

juce::String PreferenceKey(int i)
{
    return juce::String(i);
}

// Needs store.preferences to be set. A missing key or text that does not parse leaves the default,
// so each preference ends up with a value.
void ReadPreferences(ParameterValueStore& store)
{
    for (int i = 0; i < kPreferenceCount; ++i)
    {
        float value = kPreferenceDefaults[static_cast<std::size_t>(i)];
        const juce::String key = PreferenceKey(i);
        float read = 0.0f;
        // A value that is not a finite number keeps the default.
        if (store.preferences->ContainsKey(key) &&
            ParseFloat(store.preferences->GetValue(key).toStdString(), read) && std::isfinite(read))
            value = read;
        StoreId(store, kFirstPreferenceId + i, value);
    }
}

} // namespace

// The slots hold zeros and there is no preferences object until InitParameterValueStore has run.
ParameterValueStore::ParameterValueStore() : values{}
{
}

ParameterValueStore::~ParameterValueStore() = default;

// Returns the slot of an id, or -1 if it has none. The ranges are tested in turn and the first
// match decides. The slot numbers are also the layout of the value images, so changing an offset
// would shift values in images that were already taken.
int GetParameterValueSlot(ParamId id)
{
    if (id.value >= 0 && id.value < kHostParameterCount)
        return kFirstHostSlot + id.value;
    if (id >= kFirstInternalId && id <= kLastId)
        return id.value - 3086;
    if (id >= kFirstInstrumentKindParameter && id <= ParamId::PadType16)
        return id - kFirstInstrumentKindParameter;
    // Slots 0 to 15 belong to the range above, which is why this one starts at 16 and the tempo
    // follows at 32.
    if (id >= kFirstDrumCategoryParameter && id <= ParamId::PadColour16)
        return 16 + (id - kFirstDrumCategoryParameter);
    if (id == kTempoParameter)
        return kTempoSlot;
    // 3044 would reach the slot of id 0 by the preferences' rule: it has none.
    if (id >= kFirstPreferenceId && id < kFirstPreferenceId + kPreferenceCount)
        return id.value - 688;
    return -1;
}

void InitParameterValueStore(ParameterValueStore& store, int instanceNumber)
{
    InitParameterValueStore(store, instanceNumber, MorvaneFindFolder::GetInstance()->GetPluginPrefsFile());
}

void InitParameterValueStore(ParameterValueStore& store, int instanceNumber, const juce::File& preferencesFile)
{
    // Zeroing comes first because the runs below name only the values that start at something
    // else.
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
        Store(store, slot, 0.0f);
    StoreRuns(store, kInternalValues, std::size(kInternalValues));
    StoreId(store, kInstanceNumberParameter, static_cast<float>(instanceNumber));
    ResetHostParameterDefaults(store);
    // The file object must exist before ReadPreferences, which reads through it.
    store.preferences = std::make_unique<XmlPropertiesFile>(preferencesFile);
    ReadPreferences(store);
}

// Host parameters go back to zero and then take their listed defaults. The slots are written
// directly, so a mirror does not follow this reset.
void ResetHostParameterDefaults(ParameterValueStore& store)
{
    for (int id = 0; id < kHostParameterCount; ++id)
        StoreId(store, ParamId{id}, 0.0f);
    StoreRuns(store, kHostValues, std::size(kHostValues));
}

void CloseParameterValueStore(ParameterValueStore& store)
{
    // A store that was not initialised, or was closed already, has no preferences object, and the
    // call does nothing.
    if (store.preferences == nullptr)
        return;
    for (int i = 0; i < kPreferenceCount; ++i)
        store.preferences->SetValue(PreferenceKey(i), FloatText(GetParameterValue(store, kFirstPreferenceId + i)));
    // Saving has to come before the reset, which destroys the object holding the values just set.
    // The slots themselves stay readable afterwards.
    store.preferences->Save();
    store.preferences.reset();
}

float GetParameterValue(const ParameterValueStore& store, ParamId id)
{
    const int slot = GetParameterValueSlot(id);
    if (slot >= 0)
        return Load(store, slot);
    // Reached only for ids without a slot: these three read as -1, the others as 0.
    return id.value == 3118 || id.value == 3119 || id.value == 3121 ? -1.0f : 0.0f;
}

// Stores the value and then follows one of three paths: an instrument's parameter updates its
// mirror, a mirror updates the selected instrument, and a new selection reloads the mirrors. A
// parameter without a slot is dropped, and values are not clamped.
void SetParameterValue(ParameterValueStore& store, ParamId id, float value)
{
    const int slot = GetParameterValueSlot(id);
    if (slot < 0)
        return;
    Store(store, slot, value);

    if (id <= ParamId::InstrumentResonance16)
    {
        // An instrument's own parameter: its mirror takes the value, whichever instrument it is.
        for (const Mirror& mirror : kMirrors)
            if (id >= mirror.firstFollowed && id < mirror.firstFollowed + 16)
            {
                // Writing through SetParameterValue here would pass the value on to the selected
                // instrument: a change to instrument 2 while 5 is selected would then overwrite 5
                // as well.
                StoreId(store, mirror.id, value);
                return;
            }
        return;
    }
    if (id >= ParamId::SelectedLevel && id <= ParamId::SelectedSend2)
    {
        // An edit of a mirror belongs to the selected instrument: if the selection value is 0.2,
        // the index is 3 and the fourth of the followed ids takes the value.
        const int selected = GetSelectedInstrument(store);
        for (const Mirror& mirror : kMirrors)
            if (mirror.id == id)
                StoreId(store, mirror.firstFollowed + selected, value);
        return;
    }
    if (id == kSelectedInstrumentParameter)
    {
        // The mirrors are refilled from the newly selected instrument. Without this they would
        // show the previous one, and the next edit would start from its value.
        const int selected = SelectedFromValue(value);
        for (const Mirror& mirror : kMirrors)
            StoreId(store, mirror.id, GetParameterValue(store, mirror.firstFollowed + selected));
    }
}

// For example, 1.0 and 2.9 give 1, while 0.99 and 3.0 give 0.
float ControllerGuiOfStartMode(float startMode)
{
    // As the value is read, truncated: 1 or 2 (NaN is neither).
    return startMode >= 1.0f && startMode < 3.0f ? 1.0f : 0.0f;
}

// The result is within 0 to 15 whatever the slot holds, so it can be added to the first id of a
// group of sixteen.
int GetSelectedInstrument(const ParameterValueStore& store)
{
    return SelectedFromValue(GetParameterValue(store, kSelectedInstrumentParameter));
}

// The image must have room for kParameterValueSlotCount floats but needs no alignment. Slots are
// read one after another, so a write during the copy can leave old and new values side by side.
void CopyParameterValueImage(const ParameterValueStore& store, void* image)
{
    auto* bytes = static_cast<unsigned char*>(image);
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
    {
        const float value = Load(store, slot);
        std::memcpy(bytes + slot * sizeof(float), &value, sizeof value);
    }
}

// Overwrites each slot, preferences included. The mirrors come from the image as well, so they are
// not worked out again.
void RestoreParameterValueImage(ParameterValueStore& store, const void* image)
{
    const auto* bytes = static_cast<const unsigned char*>(image);
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
    {
        float value = 0.0f;
        std::memcpy(&value, bytes + slot * sizeof(float), sizeof value);
        Store(store, slot, value);
    }
}

// Restores an image but leaves the parameters in kLiveStateParameters as they are now. If that
// keeps a different instrument selected than the image had, the mirrors are then refilled.
void RestoreLoadedParameterValues(ParameterValueStore& store, const void* image)
{
    // Marked by slot and not by id, since the copy below runs over slots; ids without a slot are
    // skipped.
    std::array<bool, kParameterValueSlotCount> live {};
    for (const ParameterIdRun& run : kLiveStateParameters)
        for (ParamId id = run.first; id <= run.last; id = id + 1)
            if (const int slot = GetParameterValueSlot(id); slot >= 0)
                live[static_cast<std::size_t>(slot)] = true;
    const auto* bytes = static_cast<const unsigned char*>(image);
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
    {
        if (live[static_cast<std::size_t>(slot)])
            continue;
        float value = 0.0f;
        std::memcpy(&value, bytes + slot * sizeof(float), sizeof value);
        Store(store, slot, value);
    }
    // The image's mirrors are those of the instrument selected when it was taken.
    float imageSelection = 0.0f;
    // The selection is read from the image itself, because the store may have kept its own value
    // for that slot.
    std::memcpy(&imageSelection, bytes + GetParameterValueSlot(kSelectedInstrumentParameter) * sizeof(float),
                sizeof imageSelection);
    // Setting the selection to its present value changes nothing but the mirrors. If the image had
    // index 3 and the store has 7, they are reloaded from instrument 7's restored values, so this
    // must follow the copy loop.
    if (SelectedFromValue(imageSelection) != GetSelectedInstrument(store))
        SetParameterValue(store, kSelectedInstrumentParameter, GetParameterValue(store, kSelectedInstrumentParameter));
}

} // namespace Morvane::Kelto
