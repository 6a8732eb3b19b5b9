#pragma once

// The current value of every plug-in parameter id, in one flat array of floats:
//
//   ids 3102-3117  slots 0-15      instrument kinds of instruments 1-16 (0 none, 1 "Analog",
//                                  2 "Physical Model", 3 "Sample", 4 "Rex")
//   ids 3086-3101  slots 16-31     drum categories of instruments 1-16
//   id 3120        slot 32         tempo, (beats per minute - 10) / 290
//   ids 3122-5383  slots 36-2297   the product's internal parameters; 3122 selects the
//                                  instrument (x 15, rounded), 3124-3129 mirror it
//   ids 2988-3043  slots 2300-2355 the 56 preferences kept in the preferences file
//   ids 0-2986     slots 2356-5342 the parameters the host sees
//
// 3118, 3119 and 3121 read as -1, every other id (2987, 3044-3085, anything outside 0-5383)
// as 0; writes to ids without a slot are dropped. Slots 33-35, 2298, 2299 and 5343 belong
// to no id and stay 0: the array's 21,376-byte image is what undo snapshots copy, so what
// else the store holds (the filter manager, the preferences file) lives beside it.
//
// Values are read and written from several threads without a lock (the host's automation,
// the audio thread, the message thread): each float is reached atomically (relaxed), never
// torn; the mirror rules are not one step.

#include "interface/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace Morvane {
class XmlPropertiesFile;
}

namespace Morvane::Kelto {

class PadAttributeSource;

constexpr int kParameterIdCount = ParamId::kCount;
constexpr int kHostParameterCount = 2987;     // ids 0-2986, the state's parameter list
constexpr int kParameterValueSlotCount = 5344;
constexpr std::size_t kParameterValueImageBytes = 21376;
constexpr int kPreferenceCount = 56;
constexpr ParamId kFirstPreferenceId = ParamId::Quantise;

// Ids the store treats apart.
constexpr ParamId kSelectedInstrumentParameter = ParamId::SelectedInstrument;
constexpr ParamId kTempoParameter = ParamId::MasterTempo;
constexpr ParamId kInstanceNumberParameter = ParamId::InstanceNumber;
constexpr ParamId kFirstInstrumentKindParameter = ParamId::PadType1;
constexpr ParamId kFirstDrumCategoryParameter = ParamId::PadColour1;

// Live state: what the transport, the pattern queue, the song, the controller's sequencer
// modes, the selection and the host move while a project plays. A load leaves them (a kit
// only mends a tempo of 0), so undoing or redoing one leaves them as they are too
// (RestoreLoadedParameterValues).
struct ParameterIdRun
{
    ParamId first;
    ParamId last;
};

inline constexpr ParameterIdRun kLiveStateParameters[] = {
    {ParamId::NextPattern, ParamId::NextBank},            // the queue on the knobs
    {ParamId::MasterTempo, ParamId::MasterTempo},
    {ParamId::SelectedInstrument, ParamId::SelectedPanel},
    {ParamId::Bank, ParamId::SequencerStop},              // bank, pattern, queued bank and pattern, step,
                                                          // accent mode, step page, loop levels, pattern
                                                          // resolution and length, length edit, song on,
                                                          // song entry and group, record, play state,
                                                          // play, stop
    {ParamId::ClickOn, ParamId::ClickOn},                 // metronome
    {ParamId::StepButtons, ParamId::StepButtons},         // held step buttons
    {ParamId::HostKind, ParamId::CopyMode},               // host kind, copy and erase mode
    {ParamId::Tempo, ParamId::Tempo},                     // tempo factor of the followed MIDI clock
    {ParamId::TapResetTempo, ParamId::TapResetTempo},     // tapped tempo
    {ParamId::ClockSync, ParamId::InstanceNumber},        // MIDI clock mode, clock following, instance number
    {ParamId::ClockOffset, ParamId::StepMode},            // MIDI clock offset, step mode
    {ParamId::SampleRate, ParamId::SampleRate},           // the host's sample rate
};

struct ParameterValueStore
{
    ParameterValueStore();
    ~ParameterValueStore();
    ParameterValueStore(const ParameterValueStore&) = delete;
    ParameterValueStore& operator=(const ParameterValueStore&) = delete;

    // By slot; reach them through the functions below.
    alignas(8) float values[kParameterValueSlotCount];
    // The project filter manager, set by the parameter handler; WriteProjectAttributes
    // (model/preset/PresetStoreAttributes.h) works only while it is set.
    PadAttributeSource* filterManager = nullptr;
    std::unique_ptr<XmlPropertiesFile> preferences;
};

static_assert(sizeof(ParameterValueStore::values) == kParameterValueImageBytes);

// The slot of the id, or -1.
int GetParameterValueSlot(ParamId id);

// Construction values, with instanceNumber in InstanceNumber and the preferences read from
// the folder finder's "plugin.prefs" (or the file given); a missing or unreadable file gives
// the defaults.
void InitParameterValueStore(ParameterValueStore& store, int instanceNumber);
void InitParameterValueStore(ParameterValueStore& store, int instanceNumber, const juce::File& preferencesFile);
// Ids 0-2986 back to their construction values.
void ResetHostParameterDefaults(ParameterValueStore& store);
// Writes the 56 preferences into the preferences file and closes it; a second call does nothing.
void CloseParameterValueStore(ParameterValueStore& store);

// Take no lock and never allocate.
float GetParameterValue(const ParameterValueStore& store, ParamId id);
void SetParameterValue(ParameterValueStore& store, ParamId id, float value);

// The selected instrument: P3122 x 15 rounded, kept within 0-15.
int GetSelectedInstrument(const ParameterValueStore& store);

// The controller-GUI kind (4533: 0 the full controller's edition, 1 the KeltoLE's) that a
// start mode (3041, a preference) gives: 1 for 1 and 2, 0 for any other value, a damaged
// preference's among them, so that the editor always has an edition to build.
float ControllerGuiOfStartMode(float startMode);

// The 21,376-byte image of the values, copied value by value (each atomically).
void CopyParameterValueImage(const ParameterValueStore& store, void* image);
void RestoreParameterValueImage(ParameterValueStore& store, const void* image);
// The image's values but the live state's: those slots are not written (the audio thread
// moves them meanwhile), and the mirrors of the selected instrument then follow the kept
// selection.
void RestoreLoadedParameterValues(ParameterValueStore& store, const void* image);

} // namespace Morvane::Kelto
