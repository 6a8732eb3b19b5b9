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

constexpr int kFirstHostSlot = 2356;
constexpr int kTempoSlot = 32;
constexpr int kFirstInternalId = ParamId::SelectedInstrument;
constexpr int kLastId = kParameterIdCount - 1;

// Construction values beyond the host parameters: (first id, last id, value).
struct Run
{
    int first;
    int last;
    float value;
};

constexpr Run kInternalValues[] = {
    {3120, 3120, 0.37931034f}, {3142, 3143, -1.0f}, {3158, 3160, 1.0f},   {3879, 3879, 1.0f},
    {3887, 3887, 1.0f},        {3905, 3905, 1.0f},  {3912, 3913, 1.0f},   {3922, 3923, 1.0f},
    {3925, 3940, -1.0f},       {4533, 4533, 1.0f},  {4535, 4535, 44100.0f}, {5383, 5383, 1.0f},
};

constexpr Run kHostValues[] = {
    {0, 0, 0.88f},        {6, 6, 1.0f},          {110, 110, 1.0f},      {1634, 1635, 1.0f},
    {2986, 2986, 1.0f},   {39, 54, 0.78947368f}, {57, 72, 0.5f},        {143, 158, 0.5f},
    {175, 206, 1.0f},     {1751, 2374, 1.0f},
    {770, 785, 143.0f},   {786, 801, 159.0f},    {802, 817, 175.0f},    {818, 833, 6.0f},
    // Every sample layer at half gain, its fade-out starting and its play ending at the
    // sample's end (the fade-out and end runs are one block of ids).
    {ParamId::Pad1Layer1Gain, ParamId::Pad16Layer6Gain, 0.5f},
    {ParamId::Pad1Layer1FadeOutStart, ParamId::Pad16Layer6End, 1.0f},
};

constexpr std::array<float, kPreferenceCount> kPreferenceDefaults = {
    0, 0, 1, 2, 0, 1, 0, 0, 0, 0, 0,                                    // 0-10
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,                  // 11-25
    0, 0.5f, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 2, 0, 0, 0.5f, 0, 0, 0,   // 26-45
    0, 0, 1, 0, 1, 1, 0, 1, 2, 1,                                       // 46-55
};

// The mirrors of the selected instrument: mirror id and the first id of the 16 it follows.
struct Mirror
{
    int id;
    int firstFollowed;
};

constexpr Mirror kMirrors[] = {{3124, 39}, {3125, 57}, {3126, 191}, {3127, 207}, {3128, 73}, {3129, 89}};

float Load(const ParameterValueStore& store, int slot)
{
    return std::atomic_ref<float>(const_cast<float&>(store.values[slot])).load(std::memory_order_relaxed);
}

void Store(ParameterValueStore& store, int slot, float value)
{
    std::atomic_ref<float>(store.values[slot]).store(value, std::memory_order_relaxed);
}

void StoreId(ParameterValueStore& store, int id, float value)
{
    const int slot = GetParameterValueSlot(id);
    if (slot >= 0)
        Store(store, slot, value);
}

void StoreRuns(ParameterValueStore& store, const Run* runs, std::size_t count)
{
    for (std::size_t r = 0; r < count; ++r)
        for (int id = runs[r].first; id <= runs[r].last; ++id)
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

ParameterValueStore::ParameterValueStore() : values{}
{
}

ParameterValueStore::~ParameterValueStore() = default;

int GetParameterValueSlot(int id)
{
    if (id >= 0 && id < kHostParameterCount)
        return kFirstHostSlot + id;
    if (id >= kFirstInternalId && id <= kLastId)
        return id - 3086;
    if (id >= kFirstInstrumentKindParameter && id <= ParamId::PadType16)
        return id - kFirstInstrumentKindParameter;
    if (id >= kFirstDrumCategoryParameter && id <= ParamId::PadColour16)
        return 16 + id - kFirstDrumCategoryParameter;
    if (id == kTempoParameter)
        return kTempoSlot;
    // 3044 would reach the slot of id 0 by the preferences' rule: it has none.
    if (id >= kFirstPreferenceId && id < kFirstPreferenceId + kPreferenceCount)
        return id - 688;
    return -1;
}

void InitParameterValueStore(ParameterValueStore& store, int instanceNumber)
{
    InitParameterValueStore(store, instanceNumber, MorvaneFindFolder::GetInstance()->GetPluginPrefsFile());
}

void InitParameterValueStore(ParameterValueStore& store, int instanceNumber, const juce::File& preferencesFile)
{
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
        Store(store, slot, 0.0f);
    StoreRuns(store, kInternalValues, std::size(kInternalValues));
    StoreId(store, kInstanceNumberParameter, static_cast<float>(instanceNumber));
    ResetHostParameterDefaults(store);
    store.preferences = std::make_unique<XmlPropertiesFile>(preferencesFile);
    ReadPreferences(store);
}

void ResetHostParameterDefaults(ParameterValueStore& store)
{
    for (int id = 0; id < kHostParameterCount; ++id)
        StoreId(store, id, 0.0f);
    StoreRuns(store, kHostValues, std::size(kHostValues));
}

void CloseParameterValueStore(ParameterValueStore& store)
{
    if (store.preferences == nullptr)
        return;
    for (int i = 0; i < kPreferenceCount; ++i)
        store.preferences->SetValue(PreferenceKey(i), FloatText(GetParameterValue(store, kFirstPreferenceId + i)));
    store.preferences->Save();
    store.preferences.reset();
}

float GetParameterValue(const ParameterValueStore& store, int id)
{
    const int slot = GetParameterValueSlot(id);
    if (slot >= 0)
        return Load(store, slot);
    return id == 3118 || id == 3119 || id == 3121 ? -1.0f : 0.0f;
}

void SetParameterValue(ParameterValueStore& store, int id, float value)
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
                StoreId(store, mirror.id, value);
                return;
            }
        return;
    }
    if (id >= ParamId::SelectedLevel && id <= ParamId::SelectedSend2)
    {
        const int selected = GetSelectedInstrument(store);
        for (const Mirror& mirror : kMirrors)
            if (mirror.id == id)
                StoreId(store, mirror.firstFollowed + selected, value);
        return;
    }
    if (id == kSelectedInstrumentParameter)
    {
        const int selected = SelectedFromValue(value);
        for (const Mirror& mirror : kMirrors)
            StoreId(store, mirror.id, GetParameterValue(store, mirror.firstFollowed + selected));
    }
}

int GetSelectedInstrument(const ParameterValueStore& store)
{
    return SelectedFromValue(GetParameterValue(store, kSelectedInstrumentParameter));
}

void CopyParameterValueImage(const ParameterValueStore& store, void* image)
{
    auto* bytes = static_cast<unsigned char*>(image);
    for (int slot = 0; slot < kParameterValueSlotCount; ++slot)
    {
        const float value = Load(store, slot);
        std::memcpy(bytes + slot * sizeof(float), &value, sizeof value);
    }
}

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

void RestoreLoadedParameterValues(ParameterValueStore& store, const void* image)
{
    std::array<bool, kParameterValueSlotCount> live {};
    for (const ParameterIdRun& run : kLiveStateParameters)
        for (int id = run.first; id <= run.last; ++id)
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
    std::memcpy(&imageSelection, bytes + GetParameterValueSlot(kSelectedInstrumentParameter) * sizeof(float),
                sizeof imageSelection);
    if (SelectedFromValue(imageSelection) != GetSelectedInstrument(store))
        SetParameterValue(store, kSelectedInstrumentParameter, GetParameterValue(store, kSelectedInstrumentParameter));
}

} // namespace Morvane::Kelto
