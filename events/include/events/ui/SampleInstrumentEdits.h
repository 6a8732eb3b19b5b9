#pragma once

// The UI event manager's edits of sample and REX instruments, behind the manager's entry
// points of the same names (ZRKUIEventManager.h says what each does): zone groups, zones and
// samples of a program's layered instrument, the six sample slots of a pad, previews of
// browsed files and their restore, dropped files and REX loops as undoable loads, many files
// into many pads, the amp envelope sized to the longest sample. Every change goes into the
// program's records, then to the kernel as the changed module or one module field; sample
// data go through the sample server. Message thread only.

#include "base/edits/ModuleFieldValue.h"
#include "base/edits/SampleEditorListener.h"
#include "interface/ParameterIds.h"
#include "model/ModelDialogInterface.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace Morvane::Kelto {

class AudioKernelProxy;
class EditorFileChooser;
class UIEventManagerInterface;
class ZRKParameterHandler;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;
class ZRKUndoableAction;
struct ParameterSetFlags;

class SampleInstrumentEdits
{
public:
    // What the edits need of the UI event manager they belong to: its model, kernel proxy,
    // sample server client, seams and the other flows (parameters, undo, pads, transfers).
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual ZRKPresetChunkManager& Model() = 0;
        virtual ZRKParameterHandler& Parameters() = 0;
        virtual AudioKernelProxy& KernelProxy() = 0;
        // The browser's filter manager.
        virtual ZRKPresetFilterManager& Browser() = 0;
        // What an undoable load runs against.
        virtual UIEventManagerInterface& ActionHost() = 0;
        virtual int SampleServerClient() = 0;
        // The seams (null: none).
        virtual ModelDialogInterface* Dialogs() = 0;
        virtual EditorFileChooser* FileChooser() = 0;
        virtual float GetParameter(ParamId id) = 0;
        virtual void SetParameter(ParamId id, float value, const ParameterSetFlags& flags) = 0;
        virtual bool PerformUndoableAction(std::unique_ptr<ZRKUndoableAction> action) = 0;
        virtual int CurrentPad() = 0;
        virtual void TriggerPad(int pad, int velocity) = 0;
        virtual void ReleasePad(int pad) = 0;
        virtual void ChangePadInstrumentType(int pad, int type) = 0;
        virtual bool ReloadAllPrograms() = 0;
        virtual bool IsBusy() = 0;
        virtual void SetBusy(bool busy) = 0;
        virtual int AddConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                  int destinationInput) = 0;
        virtual int RemoveConnection(int instrument, int sourceSlot, int sourceOutput, int destinationSlot,
                                     int destinationInput) = 0;
        // The manager's timers (ZRKUIEventManager's timer ids).
        virtual void StartTimer(int timer, int milliseconds) = 0;
        virtual void StopTimer(int timer) = 0;
        // The program transfer's module sends (ProgramTransfer's of the same names).
        virtual void StartQueueDeadline() = 0;
        virtual void TransferModule(int program, int programKind, int kind, int instance, bool asLoad,
                                    bool evenUnused) = 0;
        virtual void RefreshPadParameters(int pad) = 0;
    };

    explicit SampleInstrumentEdits(Owner& owner) : m_owner(owner) {}
    SampleInstrumentEdits(const SampleInstrumentEdits&) = delete;
    SampleInstrumentEdits& operator=(const SampleInstrumentEdits&) = delete;

    // Items of a program's layered instrument.
    int AddSampleInstrumentItem(int type, const SampleInstrumentItem& item, int position);
    void RemoveSampleInstrumentItem(int type, const SampleInstrumentItem& item);
    void MoveSampleInstrumentItem(int level, const SampleInstrumentItem& source, const int sourceChildren[2],
                                  const SampleInstrumentItem& destination, int destinationChild);
    void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index, ModuleFieldValue& value);
    // Hands the sample server the play range and direction a Sample record of the program
    // (1-16) holds: they live there, not in the kernel.
    void ApplySampleRange(int program, int sampleSlot);
    int LoadSampleIntoZone(const juce::File& file, int instrument, int zoneSlot, int position, bool redistribute);
    void RemoveSample(int instrument, int zoneSlot, int sampleSlot, int position, bool redistribute);

    // A pad's six sample slots.
    bool AssignSampleSlot(int pad, int layer, int kind, const juce::String& path, bool changeType, bool load);
    void ClearSampleSlot(int pad, int layer);
    void ClearZoneSamples(int pad, bool redistribute);

    // Previews of browsed files, and what they replaced.
    void PreviewSampleInSlot(const juce::File& file);
    void RestoreSampleSlots();
    void OnBrowserSampleSelected(const juce::File& file, bool commit);
    // The file that pad slot held before its first preview (empty: none remembered).
    const juce::String& GetRememberedSample(int pad, int slot) const;
    void PlaySamplePreview(bool start, int sourceType);
    void ReleaseSamplePreview(const std::uint8_t (&reference)[8]);
    // The full path of the sample in the pad's layer slot (0-5); empty when none.
    juce::String GetLayerSamplePath(int pad, int layer) const;
    // The preview's note ends (the manager's preview timer).
    void OnPreviewReleaseTimer();

    // Loads of files.
    bool LoadDroppedSampleFile(const juce::File& file);
    bool LoadRexFile(const juce::String& path);
    bool LoadSampleFilesIntoPads(const juce::StringArray& files);
    static bool IsSupportedSampleFile(const juce::File& file);
    static int ProbeSampleLengthMs(const juce::File& file);

    // The amp envelope and the keyboard's velocity link.
    void RefreshLongestSample(int pad);
    void ApplySampleLengthToEnvelope(int pad, int milliseconds, int index);
    int AddKeyboardEnvelopeLink(int instrument);
    int RemoveKeyboardEnvelopeLink(int instrument);

private:
    // Alerts, shown only while the alerts parameter is on (else logged).
    void Alert(AlertIcon icon, const juce::String& title, const juce::String& message);
    void SendSampleModule(int program, int slot);
    void PostFieldValue(int program, int slot, int field, const ModuleFieldValue& value);
    void EmptySampleRecord(int program, int sampleSlot);
    void EmptyZoneWithSamples(int program, int zoneSlot);
    void SpreadZoneSplits(int program, int zoneSlot, int count);
    juce::File ChooseSampleFile();
    bool SetPadTypeForLoad(int pad, float type);
    // Lets the sample server go of the program's listed samples; the list is emptied unless
    // kept.
    void ReleaseActiveSamples(int program, bool keepEntries = false);

    // Sixteen pads of six slots.
    static constexpr int kPadSlotCount = 16 * 6;

    Owner& m_owner;
    // Per pad and slot, what a preview replaced (an empty text: the slot was empty).
    std::array<std::optional<juce::String>, kPadSlotCount> m_rememberedSamples;
    int m_samplePreviewPad = -1;
    juce::File m_lastSampleFolder;
};

} // namespace Morvane::Kelto
