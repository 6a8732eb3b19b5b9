#pragma once

// The host side of one VST3 guest instance: its processor, component and edit controller made
// from the module's factory, initialised and connected; the process data, event lists,
// parameter changes and MIDI tables; one process call per block (longer blocks in slices of
// at most kMaxBlockSize); and the guest's calls to its host (application, component handler,
// unit handler) and a 50 ms timer on the creating thread.
//
// Threads: construction, setupProcessing, restartComponent's rebuilds and destruction off the
// audio thread; BeginBlock, SetBusBuffers and Process on it. Rebuilt records and tables reach
// the audio thread through Handover. Each writer of changes for the processor has a ring of
// its own (host parameters, the guest's editor, audio-thread MIDI), merged on the audio
// thread.

#include "quillax/vst3/Handover.h"
#include "quillax/vst3/MidiTables.h"

#include "platform/aax/AAX_BinaryInterface.h"
#include "platform/vst3host/EventList.h"
#include "platform/vst3host/HostProcessData.h"
#include "platform/vst3host/ParameterChangeTransfer.h"
#include "platform/vst3host/ParameterChanges.h"
#include "platform/vst3host/Vst3Kit.h"
#include "platform/vst3host/WinPlatformTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Morvane::Aax {
class AAX_CEffectParameters;
}

namespace Morvane::Quillax {

namespace Sb = Vst3::Sb;
namespace SbVst = Vst3::SbVst;

// The largest block the guest is told of; longer host blocks are split.
inline constexpr Sb::int32 kMaxBlockSize = 256;
inline constexpr int kTimerMilliseconds = 50;
// The guest parameters (and units) taken at most: the rest of a larger count is ignored.
inline constexpr Sb::int32 kMaxGuestParameters = 65536;
inline constexpr const char* kHostApplicationName = "Morvane Quillax";

// Who queued a change for the processor: each has a ring of its own.
enum class ChangeWriter
{
    HostParameters,
    GuestEditor,
    Midi,
};

class CVST3Loader final : public SbVst::IHostApplication,
                    public SbVst::IComponentHandler,
                    public SbVst::IUnitHandler,
                    public Vst3::ITimerCallback
{
public:
    // Buses and event lists of the current bus layout.
    struct BlockRecords
    {
        Vst3::HostProcessData data;
        std::uint64_t inputBusMask = 0;
        std::uint64_t outputBusMask = 0;
        std::unique_ptr<Vst3::EventList> inputEvents;
        std::unique_ptr<Vst3::EventList> outputEvents;
    };

    // Makes and initialises the instance of `classId`; `parameters` may be null (tests).
    CVST3Loader(Sb::IPluginFactory* factory, const Sb::TUID classId, Aax::AAX_CEffectParameters* parameters);
    ~CVST3Loader();
    CVST3Loader(const CVST3Loader&) = delete;
    CVST3Loader& operator=(const CVST3Loader&) = delete;

    // False when the guest refuses: it is then never processed.
    bool setupProcessing();
    // Audio thread, before a block: a guest set up at another rate is stopped, set up again at
    // `rate` and started (as the VST2 guest is); a rate that is no number of hertz is ignored.
    void FollowSampleRate(double rate);
    // The rate the guest was last set up with (0 before setupProcessing).
    double SampleRate() const { return mSetUpRate; }
    // Audio thread, first in a block: takes rebuilt records and tables.
    void BeginBlock();
    // Audio thread: the host's channel arrays of the block.
    void SetBusBuffers(float* const* inputs, int inputCount, float* const* outputs, int outputCount);
    // Audio thread: the block, in slices of at most kMaxBlockSize.
    void Process(Sb::int32 numSamples);
    // Queues a change of parameter `id` for the processor; false when its ring is full.
    bool AddParameterChange(SbVst::ParamID id, double value, Sb::int32 sampleOffset,
                            ChangeWriter writer = ChangeWriter::HostParameters);

    SbVst::IAudioProcessor* Processor() const { return mProcessor; }
    SbVst::IComponent* Component() const { return mComponent; }
    SbVst::IEditController* Controller() const { return mController; }
    SbVst::ProcessContext& ProcessContext() { return mProcessContext; }
    // Audio thread: the records and tables of the block.
    BlockRecords* Records() const { return mRecords.Current(); }
    const MidiTables* Tables() const { return mTables.Current(); }
    SbVst::IEventList* InputEvents() const;
    SbVst::IParameterChanges& InputChanges() { return mInputChanges; }
    Vst3::ParameterChangeTransfer& MidiChanges() { return mToProcessorMidi; }

    // Guest parameters by position (the adapter's parameter numbers) and by id.
    int ParameterCount() const { return static_cast<int>(mParameterIds.size()); }
    std::optional<SbVst::ParamID> IdOfPosition(std::int32_t position) const;
    std::optional<std::int32_t> PositionOfId(SbVst::ParamID id) const;
    // Changes lost to a full ring or replaced in a full queue, over the loader's life.
    std::int64_t LostChanges() const { return mLostChanges.load(std::memory_order_relaxed); }

    // FUnknown (shared by the faces): the fake host owns the loader, so counting does nothing.
    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override;
    Sb::uint32 PLUGIN_API addRef() override { return 1; }
    Sb::uint32 PLUGIN_API release() override { return 1; }
    // IHostApplication
    Sb::tresult PLUGIN_API getName(SbVst::String128 name) override;
    Sb::tresult PLUGIN_API createInstance(Sb::TUID cid, Sb::TUID iidWanted, void** object) override;
    // IComponentHandler
    Sb::tresult PLUGIN_API beginEdit(SbVst::ParamID id) override;
    Sb::tresult PLUGIN_API performEdit(SbVst::ParamID id, SbVst::ParamValue value) override;
    Sb::tresult PLUGIN_API endEdit(SbVst::ParamID id) override;
    Sb::tresult PLUGIN_API restartComponent(Sb::int32 flags) override;
    // IUnitHandler
    Sb::tresult PLUGIN_API notifyUnitSelection(SbVst::UnitID) override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API notifyProgramListChange(SbVst::ProgramListID, Sb::int32) override { return Sb::kResultOk; }
    // ITimerCallback: the processor's output changes to the controller.
    void onTimer(Vst3::WinPlatformTimer* timer) override;

private:
    bool Init();
    bool SetUp(double rate);
    // Disconnects, terminates and gives back the guest's objects (null afterwards).
    void TearDown();
    void PrepareParameters();
    std::unique_ptr<BlockRecords> PrepareBuses();
    std::uint64_t ActivateMainBuses(SbVst::BusDirection direction);
    std::unique_ptr<MidiTables> BuildMidiTables();
    // `total` is the block's length (its events and points are brought into the slice's
    // samples); 0 for an empty block, whose go as they are.
    void ProcessSlice(BlockRecords& records, Sb::int32 offset, Sb::int32 length, Sb::int32 total);
    // The AAX parameter id of a guest parameter id (its position as text); empty when unknown.
    std::optional<std::string> AaxId(SbVst::ParamID id) const noexcept;
    Sb::tresult Restart(Sb::int32 flags);

    Aax::AAX_CEffectParameters* mParameters = nullptr;
    SbVst::IAudioProcessor* mProcessor = nullptr;
    SbVst::IComponent* mComponent = nullptr;
    SbVst::IEditController* mController = nullptr;
    SbVst::IUnitInfo* mUnitInfo = nullptr;
    SbVst::IMidiMapping* mMidiMapping = nullptr;
    bool mComponentInitialized = false;
    bool mControllerInitialized = false;
    bool mConnected = false;
    bool mProcessingOn = false;
    bool mSetUp = false;  // the guest took the processing set-up
    double mSetUpRate = 0.0;
    SbVst::ProcessContext mProcessContext{};
    Vst3::ParameterChanges mInputChanges;
    Vst3::ParameterChanges mOutputChanges;
    // Slices of a long block: the block's events and points, moved into their slice.
    Vst3::ParameterChanges mSliceChanges;
    Vst3::EventList mSliceEvents;
    Vst3::ParameterChangeTransfer mToProcessorHost;
    Vst3::ParameterChangeTransfer mToProcessorEditor;
    Vst3::ParameterChangeTransfer mToProcessorMidi;
    Vst3::ParameterChangeTransfer mFromProcessor;
    Vst3::WinPlatformTimer mTimer;
    Handover<BlockRecords> mRecords;
    Handover<MidiTables> mTables;
    std::vector<SbVst::ParamID> mParameterIds;                          // by position
    std::vector<std::pair<SbVst::ParamID, std::int32_t>> mPositionsById;  // sorted by id
    // The host's channel arrays of the block.
    float* const* mInputs = nullptr;
    float* const* mOutputs = nullptr;
    int mInputCount = 0;
    int mOutputCount = 0;
    std::atomic<std::int64_t> mLostChanges{0};
};

// The frame given to an open editor view: passes its resize requests to the AAX view and
// tells the view the size it got.
class CPlugFrame final : public Sb::IPlugFrame
{
public:
    explicit CPlugFrame(Aax::AAX_IViewContainer* container) : mViewContainer(container) {}

    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override;
    Sb::uint32 PLUGIN_API addRef() override;
    Sb::uint32 PLUGIN_API release() override;
    Sb::tresult PLUGIN_API resizeView(Sb::IPlugView* view, Sb::ViewRect* newSize) override;

private:
    virtual ~CPlugFrame() = default;
    std::atomic<Sb::uint32> mRefCount{1};
    Aax::AAX_IViewContainer* mViewContainer;
    bool mResizing = false;  // inside the view's onSize
};

} // namespace Morvane::Quillax
