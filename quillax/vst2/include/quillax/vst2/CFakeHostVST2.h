#pragma once

// The fake host of a VST2 guest: loads the guest library, takes the effect its entry gives
// and turns every IFakeHost operation into the guest's dispatcher, processing and parameter
// calls. What the guest sees of its host (the callback's answers, the time information
// from the AAX transport, MIDI in and out) is here too.

#include "quillax/guest/IFakeHost.h"
#include "quillax/vst2/GuestLibrary.h"

#include "platform/vst2/host/GuestEffect.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Quillax {

// The host's version, vendor and product as the guest is told them.
inline constexpr Vst2::VstInt32 kHostVstVersion = 2400;
inline constexpr const char* kHostVendorText = "Morvane Quillax";
// The transport's position unit.
inline constexpr double kTicksPerQuarterNote = 960000.0;
// The block size the guest is told when it is prepared (its first block, a rate change): the
// block's length, never less than this.
inline constexpr Vst2::VstInt32 kMinAnnouncedBlockSize = 1024;
// MIDI events a guest block may post at most; the rest are dropped.
inline constexpr Vst2::VstInt32 kMaxGuestOutputEvents = 1024;

// Cache-line aligned: the fields every block touches (see below) then take as few lines as
// they can.
class alignas(64) CFakeHostVST2 : public IFakeHost, private Vst2::IHostCallback
{
public:
    // Loads the library at `guestPath` and calls its entry; an empty or unusable path gives a
    // fake host without an effect (logged), whose operations answer neutral values.
    CFakeHostVST2(Aax::AAX_CEffectParameters* owner, const std::string& guestPath);
    // Closes an effect that was never quit, then unloads the library.
    ~CFakeHostVST2() override;

    void CreateEffect() override;
    void Start() override {}
    void Quit() override;
    std::string GetVendorString() override;
    std::string GetVersionString() override;
    std::int32_t GetUniqueID() override;
    std::int32_t GetParameterCount() override;
    bool GetParameterInfo(std::int32_t index, std::string& name, float& value) override;
    void Process(const Quillax_AlgorithmContext* context) override;
    void AddInputChangeForProcessing(std::int32_t index, double normalizedValue) override;
    void SetEditorParameter(std::int32_t, double) override {}
    void CloseGUI() override;
    void CreateGUI(Aax::AAX_IViewContainer* container) override;
    void GetViewSize(float& width, float& height) override;
    std::int32_t TimerWakeup() override;
    std::int32_t GetChunk(std::int32_t& size, void* destination, std::int32_t capacity) override;
    void SetChunk(std::int32_t size, const void* data) override;
    double GetParameterValue(std::int32_t index) override;

    // What the callback answers without a fake host to ask (during the entry and until
    // CreateEffect): the version, idle, and the vendor and product texts; 0 otherwise.
    static Vst2::VstIntPtr StaticAnswer(Vst2::VstInt32 opcode, Vst2::VstInt32 index, Vst2::VstIntPtr value, void* ptr,
                                        float opt);

    bool HasEffect() const { return mGuest != nullptr; }

private:
    Vst2::VstIntPtr HostCallback(Vst2::VstInt32 opcode, Vst2::VstInt32 index, Vst2::VstIntPtr value, void* ptr,
                                 float opt) override;
    void UpdateTimeInfo(const Quillax_AlgorithmContext& context, std::int32_t length);
    void PushInputEvents(Aax::AAX_IMIDINode* node);
    void PostOutputEvents(const Vst2::VstEvents* events);
    // Suspend, the rate when given, the block size (and our buffers for it), resume.
    void Prepare(double sampleRate, std::int32_t length);
    // A block longer than any before at the same rate: only our buffers grow. The guest is
    // not suspended and resumed mid-stream, which would restart its stream (the frames it
    // holds for the next block dropped, its block grid moved): it renders a block longer
    // than it was told in slices of that size (our VST2 client does), the same samples.
    void GrowBuffers(std::int32_t length);
    bool IndexInRange(std::int32_t index) const;
    void ReportBadIndex(std::int32_t index, int line);
    void ReportNoRect(int line);

    // What every block reads and writes comes first, together: the guest's own work pushes
    // them out of the cache, and each further line the adapter touches costs a miss.
    Vst2::AEffect* mEffect = nullptr;  // the guest's record from CreateEffect to Quit
    std::atomic<const Quillax_AlgorithmContext*> mContext{nullptr};
    std::int32_t mPreparedBlock = 0;
    bool mOpened = false;  // CreateEffect ran
    // The guest's channel counts (the sizes of the lists below), set when it is opened: a
    // block reads them here instead of the lists' lines.
    std::uint16_t mGuestInputs = 0;
    std::uint16_t mGuestOutputs = 0;
    static_assert(Vst2::kMaxEffectChannels <= UINT16_MAX);
    Vst2::VstTimeInfo mTimeInfo{};
    // A guest with more channels than the context's gets these lists: inputs past the
    // context's read zeros, outputs past them write into scratch.
    std::vector<float*> mInputs;
    std::vector<float*> mOutputs;
    std::vector<float> mZeros;
    std::vector<float> mScratch;

    std::string mPath;
    std::unique_ptr<GuestLibrary> mLibrary;
    std::unique_ptr<Vst2::GuestEffect> mGuest;  // the effect; null when none or quit
    std::atomic<double> mSampleRate{0.0};  // mTimeInfo's rate, for a guest asking from another thread
    Vst2::VstEvents mEvents{};
    std::unique_ptr<Vst2::VstMidiEvent> mMidiEvent;
    std::atomic<Aax::AAX_IViewContainer*> mViewContainer{nullptr};
    std::atomic<bool> mResizePending{true};
};

} // namespace Morvane::Quillax
