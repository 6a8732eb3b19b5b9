// The VST3 loader. Process, BeginBlock and SetBusBuffers run on the host's audio thread:
// they use only storage sized in Init and by restartComponent's rebuilds, taken between
// blocks through Handover.

#include "quillax/vst3/CVST3Loader.h"

#include "platform/aax/AAX_CEffectParameters.h"

#include "QuillaxLog.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace Morvane::Quillax {

namespace {

constexpr const char* kFakeHost = "fakehost";
constexpr const char* kGui = "gui";

// As parameters the two ids are plain pointers, so == would compare addresses and not the 16
// bytes.
bool Same(const Sb::TUID a, const Sb::TUID b)
{
    return Sb::FUnknownPrivate::iidEqual(a, b);
}

// Asks `object` for an interface; null when it has none.
template <class Interface>
Interface* Ask(Sb::FUnknown* object)
{
    if (object == nullptr)
        return nullptr;
    // A successful answer carries a reference that the caller now owns and must give back through
    // Release.
    void* answer = nullptr;
    if (object->queryInterface(Interface::iid, &answer) != Sb::kResultOk)
        return nullptr;
    return static_cast<Interface*>(answer);
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing.
// TearDown relies on this when it runs a second time.
template <class Interface>
void Release(Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace

CVST3Loader::CVST3Loader(Sb::IPluginFactory* factory, const Sb::TUID classId, Aax::AAX_CEffectParameters* parameters)
    : mParameters(parameters)
{
    if (factory != nullptr)
    {
        void* made = nullptr;
        if (factory->createInstance(classId, SbVst::IAudioProcessor::iid, &made) == Sb::kResultOk)
            mProcessor = static_cast<SbVst::IAudioProcessor*>(made);
    }
    if (mProcessor != nullptr)
    {
        // A guest made as one object answers for its edit controller directly. Otherwise the
        // component names the class of a separate controller, which the same factory then creates.
        // A guest with neither runs without a controller.
        mController = Ask<SbVst::IEditController>(mProcessor);
        if (mController == nullptr)
        {
            SbVst::IComponent* component = Ask<SbVst::IComponent>(mProcessor);
            Sb::TUID controllerClass{};
            if (component != nullptr && component->getControllerClassId(controllerClass) == Sb::kResultOk)
            {
                void* made = nullptr;
                if (factory->createInstance(controllerClass, SbVst::IEditController::iid, &made) == Sb::kResultOk)
                    mController = static_cast<SbVst::IEditController*>(made);
            }
            Release(component);
        }
    }
    std::memset(&mProcessContext, 0, sizeof mProcessContext);
    // The destructor does not run for an object whose constructor throws, and a failed Init does
    // not throw: it returns false, and the members are emptied here so that later calls find null
    // pointers.
    if (!Init())
    {
        // A guest that fails half way is never set up, activated or processed: what was
        // initialised is terminated and every object given back, so it answers as no guest.
        Log(kFakeHost, kLogError, "CVST3Loader: the guest could not be initialised: it is taken down");
        TearDown();
    }
    // The fake host took one reference of the factory for the loader.
    if (factory != nullptr)
        factory->release();
}

// Brings the guest up in a fixed order: component, then controller, then the link between them,
// then the component's state for the controller, and last the loader's own tables and buffers. It
// returns at the first refusal, and the flags set on the way tell TearDown what has to be undone.
bool CVST3Loader::Init()
{
    std::cout << "Init" << std::endl;
    mComponent = Ask<SbVst::IComponent>(mProcessor);
    if (mComponent == nullptr)
    {
        Log(kFakeHost, kLogError, "CVST3Loader::Init the guest gives no processor or component: it stays silent");
        return false;
    }
    if (mController != nullptr)
    {
        mUnitInfo = Ask<SbVst::IUnitInfo>(mController);
        mMidiMapping = Ask<SbVst::IMidiMapping>(mController);
    }
    // Set before the call, so a component that fails inside initialize is still terminated by
    // TearDown.
    mComponentInitialized = true;
    if (mComponent->initialize(static_cast<SbVst::IHostApplication*>(this)) != Sb::kResultOk)
        return false;
    if (mController != nullptr)
    {
        // When component and controller are one object, both queries give the same pointer. Such a
        // guest must not be initialised twice or connected to itself. The comparison has to
        // precede Release, which nulls the pointer.
        SbVst::IEditController* own = Ask<SbVst::IEditController>(mComponent);
        const bool single = own == mController;
        Release(own);
        if (!single)
        {
            mControllerInitialized = true;
            if (mController->initialize(static_cast<SbVst::IHostApplication*>(this)) != Sb::kResultOk)
                return false;
        }
        // From here on the guest can report edits and restart requests to the loader. TearDown
        // takes the handler back before it terminates the controller.
        mController->setComponentHandler(this);
        SbVst::IConnectionPoint* componentPoint = Ask<SbVst::IConnectionPoint>(mComponent);
        SbVst::IConnectionPoint* controllerPoint = Ask<SbVst::IConnectionPoint>(mController);
        // The link is made only when both sides offer a connection point and are separate objects.
        // mConnected records it, so TearDown disconnects exactly what was joined.
        if (componentPoint != nullptr && controllerPoint != nullptr && !single)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
            mConnected = true;
        }
        // A separate controller starts with its own defaults. Handing it the component's state
        // makes it show the values the processor really has.
        auto* stream = new Sb::MemoryStream();
        if (mComponent->getState(stream) == Sb::kResultOk)
        {
            // getState leaves the position behind the last byte written, and the controller would
            // read nothing from there.
            stream->seek(0, Sb::IBStream::kIBSeekSet, nullptr);
            mController->setComponentState(stream);
        }
        stream->release();
        Release(componentPoint);
        Release(controllerPoint);
    }
    // Prepares the change lists and the id tables before the buses and the timer. The two
    // SetCurrent calls below install their records directly, without the exchange, as no audio
    // block uses the loader yet.
    PrepareParameters();
    mRecords.SetCurrent(PrepareBuses());
    if (!mTimer.running())
        mTimer.start(this, kTimerMilliseconds);
    mTables.SetCurrent(BuildMidiTables());
    return true;
}

// Goes back in the opposite order of starting: processing off, then inactive, then the rest in
// TearDown. After a failed Init the pointers are already null, so both calls to the guest are
// skipped.
CVST3Loader::~CVST3Loader()
{
    if (mProcessor != nullptr && mProcessingOn)
        mProcessor->setProcessing(false);
    if (mComponent != nullptr)
        mComponent->setActive(false);
    std::cout << "Delete" << std::endl;
    TearDown();
}

// Undoes Init as far as it got. Flags and null pointers guard the steps, so it serves a
// half-initialised guest and also runs harmlessly again from the destructor.
void CVST3Loader::TearDown()
{
    // Stopped first, because onTimer calls the controller that is released below.
    mTimer.stop();
    if (mConnected)
    {
        SbVst::IConnectionPoint* componentPoint = Ask<SbVst::IConnectionPoint>(mComponent);
        SbVst::IConnectionPoint* controllerPoint = Ask<SbVst::IConnectionPoint>(mController);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        Release(componentPoint);
        Release(controllerPoint);
        mConnected = false;
    }
    if (mController != nullptr)
    {
        // The guest loses its way back into the loader before it is terminated, so a late edit or
        // restart request cannot arrive while members are being released.
        mController->setComponentHandler(nullptr);
        // True only for a separate controller. One that shares its object with the component is
        // terminated once, through the component.
        if (mControllerInitialized)
            mController->terminate();
        mControllerInitialized = false;
    }
    if (mComponent != nullptr && mComponentInitialized)
        mComponent->terminate();
    mComponentInitialized = false;
    // The interface pointers go after both terminate calls, each of which still needs a living
    // object.
    Release(mUnitInfo);
    Release(mMidiMapping);
    Release(mController);
    Release(mComponent);
    Release(mProcessor);
}

void CVST3Loader::PrepareParameters()
{
    // A guest that reports a negative count is treated as having no parameters, since the count
    // sizes vectors and change lists below.
    Sb::int32 count = mController != nullptr ? std::max<Sb::int32>(mController->getParameterCount(), 0) : 0;
    if (count > kMaxGuestParameters)
    {
        Log(kFakeHost, kLogError, "CVST3Loader: the guest names ", count, " parameters; the first ", kMaxGuestParameters,
            " are used");
        count = kMaxGuestParameters;
    }
    // Two changes for each parameter and at least one place: 300 parameters give 600, none gives
    // 1. The storage is sized here because the audio thread must not allocate.
    const int room = 2 * count > 0 ? 2 * count : 1;
    mToProcessorHost.SetMaxChanges(room);
    mToProcessorEditor.SetMaxChanges(room);
    mToProcessorMidi.SetMaxChanges(room);
    mFromProcessor.SetMaxChanges(room);
    mInputChanges.Prepare(count);
    mOutputChanges.Prepare(count);
    mSliceChanges.Prepare(count);
    mParameterIds.assign(static_cast<std::size_t>(count), 0);
    mPositionsById.clear();
    for (Sb::int32 i = 0; i < count; ++i)
    {
        SbVst::ParameterInfo info{};
        // A parameter without info keeps its position as id.
        mParameterIds[static_cast<std::size_t>(i)] =
            mController->getParameterInfo(i, info) == Sb::kResultOk ? info.id : static_cast<SbVst::ParamID>(i);
        // Pairs of id and position, sorted below for the binary search in PositionOfId. Ids 40, 7
        // and 12 at positions 0, 1 and 2 become (7,1), (12,2), (40,0).
        mPositionsById.emplace_back(mParameterIds[static_cast<std::size_t>(i)], i);
    }
    std::sort(mPositionsById.begin(), mPositionsById.end());
}

// The host counts parameters by position while the guest names them by id. A position outside the
// list gives no id, and callers must test for that because 0 is a valid id.
std::optional<SbVst::ParamID> CVST3Loader::IdOfPosition(std::int32_t position) const
{
    if (position < 0 || position >= static_cast<std::int32_t>(mParameterIds.size()))
        return std::nullopt;
    return mParameterIds[static_cast<std::size_t>(position)];
}

std::optional<std::int32_t> CVST3Loader::PositionOfId(SbVst::ParamID id) const
{
    // The lowest possible position makes the search stop at the first pair with this id. If a
    // guest lists an id twice, the lower position is the answer.
    const auto found = std::lower_bound(mPositionsById.begin(), mPositionsById.end(),
                                        std::make_pair(id, std::int32_t{INT32_MIN}));
    if (found == mPositionsById.end() || found->first != id)
        return std::nullopt;
    return found->second;
}

// Builds a complete record for the audio thread and runs off it, as it allocates and queries the
// guest. Init installs the result directly; Restart publishes it for the next block.
std::unique_ptr<CVST3Loader::BlockRecords> CVST3Loader::PrepareBuses()
{
    auto records = std::make_unique<BlockRecords>();
    if (mComponent == nullptr)
        return records;
    records->data.Prepare(*mComponent, kMaxBlockSize, SbVst::kSample32);
    // The record keeps the address of the loader's one time context. The fake host fills that
    // context in place before each block, so no copy is needed and every record sees the current
    // times.
    records->data.SetContext(&mProcessContext);
    records->inputBusMask = ActivateMainBuses(SbVst::kInput);
    records->outputBusMask = ActivateMainBuses(SbVst::kOutput);
    // The lists exist only for guests with event buses. A null input list is how the MIDI
    // conversion learns that notes have nowhere to go.
    if (mComponent->getBusCount(SbVst::kEvent, SbVst::kInput) > 0)
        records->inputEvents = std::make_unique<Vst3::EventList>();
    if (mComponent->getBusCount(SbVst::kEvent, SbVst::kOutput) > 0)
        records->outputEvents = std::make_unique<Vst3::EventList>();
    return records;
}

// Returns one bit for each main bus of the direction. Buses main, auxiliary, main give binary 101,
// which is 5. ProcessSlice passes the mask along with the host's channels, so these are the buses
// that receive audio.
std::uint64_t CVST3Loader::ActivateMainBuses(SbVst::BusDirection direction)
{
    std::uint64_t mask = 0;
    const Sb::int32 count = mComponent->getBusCount(SbVst::kAudio, direction);
    for (Sb::int32 i = 0; i < count; ++i)
    {
        SbVst::BusInfo info{};
        if (mComponent->getBusInfo(SbVst::kAudio, direction, i, info) != Sb::kResultOk)
            continue;
        if (info.busType == SbVst::kMain)
        {
            // The remainder keeps the shift below 64, as shifting a 64-bit value by its full width
            // or more is undefined.
            mask |= std::uint64_t{1} << (i % 64);
            mComponent->activateBus(SbVst::kAudio, direction, i, true);
        }
        else if ((info.flags & SbVst::BusInfo::kDefaultActive) != 0)
            mComponent->activateBus(SbVst::kAudio, direction, i, false);
    }
    return mask;
}

// Asks the guest for its whole MIDI assignment in advance, so the audio thread only reads arrays.
// Entries that the guest does not assign keep kNoParameter, and any missing interface simply
// leaves its part of the table in that state.
std::unique_ptr<MidiTables> CVST3Loader::BuildMidiTables()
{
    auto tables = std::make_unique<MidiTables>();
    if (mMidiMapping != nullptr)
    {
        tables->hasControllerMap = true;
        // Every channel and entry is asked for on event bus 0, 16 x 130 = 2080 queries in all. The
        // result says whether the id is meaningful, since 0 may be a real parameter.
        for (int channel = 0; channel < kMidiChannels; ++channel)
            for (int entry = 0; entry < kControllerEntries; ++entry)
            {
                SbVst::ParamID id = 0;
                tables->controllers[static_cast<std::size_t>(channel)][static_cast<std::size_t>(entry)] =
                    mMidiMapping->getMidiControllerAssignment(0, static_cast<Sb::int16>(channel),
                                                              static_cast<SbVst::CtrlNumber>(entry), id) == Sb::kResultOk
                        ? static_cast<std::int32_t>(id)
                        : kNoParameter;
            }
    }
    if (mController == nullptr)
        return tables;
    // Program-change parameters in position order, with their units and step counts.
    struct ProgramParameter
    {
        SbVst::ParamID id;
        SbVst::UnitID unit;
        Sb::int32 steps;
    };
    // Collected once, so the search for each channel below does not query every parameter again.
    // Position order matters: the first match for a unit is taken.
    std::vector<ProgramParameter> programs;
    const Sb::int32 count = std::min<Sb::int32>(mController->getParameterCount(), kMaxGuestParameters);
    for (Sb::int32 i = 0; i < count; ++i)
    {
        SbVst::ParameterInfo info{};
        if (mController->getParameterInfo(i, info) == Sb::kResultOk &&
            (info.flags & SbVst::ParameterInfo::kIsProgramChange) != 0)
            programs.push_back({info.id, info.unitId, info.stepCount});
    }
    // Without unit information a channel cannot be tied to a program parameter, so the program
    // tables stay unassigned while the controller table above is kept.
    if (mUnitInfo == nullptr)
        return tables;
    for (int channel = 0; channel < kMidiChannels; ++channel)
    {
        SbVst::UnitID unit = 0;
        // The path runs from channel to unit, from unit to its program list, and from there to the
        // program-change parameter that belongs to the same unit.
        if (mUnitInfo->getUnitByBus(SbVst::kEvent, SbVst::kInput, 0, channel, unit) != Sb::kResultOk)
            continue;
        const Sb::int32 units = std::min<Sb::int32>(mUnitInfo->getUnitCount(), kMaxGuestParameters);
        for (Sb::int32 u = 0; u < units; ++u)
        {
            SbVst::UnitInfo info{};
            if (mUnitInfo->getUnitInfo(u, info) != Sb::kResultOk || info.id != unit)
                continue;
            if (info.programListId != SbVst::kNoProgramListId)
                for (const ProgramParameter& program : programs)
                    if (program.unit == unit)
                    {
                        tables->programChangeParameter[static_cast<std::size_t>(channel)] =
                            static_cast<std::int32_t>(program.id);
                        tables->programChangeSteps[static_cast<std::size_t>(channel)] = program.steps;
                        break;
                    }
            // The channel's unit has been found, so the search ends here even if that unit has no
            // program list or no matching parameter.
            break;
        }
    }
    return tables;
}

bool CVST3Loader::setupProcessing()
{
    if (mProcessor == nullptr)
        return false;
    // The fallback holds when there is no owner, no AAX controller, or no rate from it.
    // FollowSampleRate corrects the rate later, when a block arrives with a different one.
    double rate = 44100.0;
    Aax::AAX_CSampleRate aaxRate = 0.0f;
    if (mParameters != nullptr && mParameters->Controller() != nullptr && mParameters->GetSampleRate(&aaxRate))
        rate = static_cast<double>(aaxRate);
    else
        QUILLAX_TRACE("warning", kLogNotice, "CVST3Loader::setupProcessing", " Setup hard-coded to 44100");
    if (!SetUp(rate))
        Log(kFakeHost, kLogError, "CVST3Loader: the guest refuses to process at ", rate, " Hz: it stays silent");
    return mSetUp;
}

bool CVST3Loader::SetUp(double rate)
{
    // Stored before the guest answers. A refused rate therefore equals the incoming rate at the
    // next block, and FollowSampleRate returns without asking again.
    mSetUpRate = rate;
    // The block size promised here is the limit that Process keeps by cutting longer host blocks
    // into slices.
    SbVst::ProcessSetup setup{SbVst::kRealtime, SbVst::kSample32, kMaxBlockSize, rate};
    mSetUp = mProcessor->setupProcessing(setup) == Sb::kResultOk;
    return mSetUp;
}

// Compares the block's rate with the one last asked for and, when it differs, takes the guest
// through a complete new set-up. The condition !(rate > 0.0) also catches a NaN, which a plain
// rate <= 0.0 would let through.
void CVST3Loader::FollowSampleRate(double rate)
{
    // Only a guest set up once (Start) follows; a rate it refused is not asked again.
    if (mProcessor == nullptr || mComponent == nullptr || mSetUpRate <= 0.0 || !(rate > 0.0) || !std::isfinite(rate) ||
        rate == mSetUpRate)
        return;
    // VST3 allows a new set-up only while the guest is inactive, so processing goes off first and
    // then activity. Clearing mProcessingOn makes the next Process switch processing on again.
    if (mProcessingOn)
    {
        mProcessingOn = false;
        mProcessor->setProcessing(false);
    }
    // A guest that refused its last set-up was never activated, so there is nothing to switch off.
    if (mSetUp)
        mComponent->setActive(false);
    // A guest that refuses the new rate stays inactive, and Process returns early for as long as
    // mSetUp is false.
    if (SetUp(rate))
        mComponent->setActive(true);
}

// Call it once at the start of a block, before Tables or InputEvents. With nothing published, the
// records in use simply stay.
void CVST3Loader::BeginBlock()
{
    mRecords.Take();
    mTables.Take();
}

// The pointer belongs to the record in use and holds until the next BeginBlock. Null means no
// record or no event input.
SbVst::IEventList* CVST3Loader::InputEvents() const
{
    BlockRecords* records = mRecords.Current();
    return records != nullptr ? records->inputEvents.get() : nullptr;
}

// Stores the host's pointers without copying any samples, so it must be called again for each
// block before Process. A null array counts as zero channels, and ProcessSlice then never indexes
// it.
void CVST3Loader::SetBusBuffers(float* const* inputs, int inputCount, float* const* outputs, int outputCount)
{
    mInputs = inputs;
    mInputCount = inputs != nullptr ? inputCount : 0;
    mOutputs = outputs;
    mOutputCount = outputs != nullptr ? outputCount : 0;
}

// Each kind of writer has a ring to itself, so host, guest editor and MIDI conversion never write
// into the same one. Process empties all three at the start of a block.
bool CVST3Loader::AddParameterChange(SbVst::ParamID id, double value, Sb::int32 sampleOffset, ChangeWriter writer)
{
    Vst3::ParameterChangeTransfer& ring = writer == ChangeWriter::HostParameters ? mToProcessorHost
                                          : writer == ChangeWriter::GuestEditor  ? mToProcessorEditor
                                                                                 : mToProcessorMidi;
    if (ring.AddChange(id, value, sampleOffset))
        return true;
    // A full ring drops the change and counts it instead of waiting. The counter needs no
    // ordering, as no other data depends on it.
    mLostChanges.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Runs one host block. Queued changes join those the MIDI conversion already put into
// mInputChanges, the guest is called once or slice by slice, and the block's lists are emptied at
// the end so that nothing is played twice.
void CVST3Loader::Process(Sb::int32 numSamples)
{
    BlockRecords* records = mRecords.Current();
    if (mProcessor == nullptr || records == nullptr || numSamples < 0 || !mSetUp)
    {
        // What MIDI queued for the block goes with it.
        mInputChanges.Clear();
        if (records != nullptr && records->inputEvents != nullptr)
            records->inputEvents->Clear();
        return;
    }
    // Switched on at the first block really processed, both after Start and after FollowSampleRate
    // has turned it off.
    if (!mProcessingOn)
    {
        mProcessingOn = true;
        mProcessor->setProcessing(true);
    }
    // The overflow count runs on over the list's lifetime, so the loss during this block is the
    // difference from this value.
    const std::int64_t replacedBefore = mInputChanges.Overflows();
    mToProcessorHost.TransferChangesTo(mInputChanges);
    mToProcessorEditor.TransferChangesTo(mInputChanges);
    mToProcessorMidi.TransferChangesTo(mInputChanges);
    // A block without samples still reaches the guest, so parameter changes take effect while no
    // audio runs. ProcessSlice then hands the lists over uncut.
    if (numSamples == 0)
        ProcessSlice(*records, 0, 0, 0);
    else if (numSamples <= kMaxBlockSize)
        ProcessSlice(*records, 0, numSamples, numSamples);
    else
    {
        // Each slice is told where it starts on the timeline; the block's own place is put
        // back for whoever reads the context next.
        const Sb::int64 samples = mProcessContext.projectTimeSamples;
        const double music = mProcessContext.projectTimeMusic;
        // At 120 beats per minute and 48000 Hz this is 120 / (60 x 48000), or 1/24000 of a quarter
        // note for each sample. A missing sample rate gives 0 and avoids a division by zero.
        const double quartersPerSample = mProcessContext.sampleRate > 0.0
                                             ? mProcessContext.tempo / (60.0 * mProcessContext.sampleRate)
                                             : 0.0;
        // With a limit of 1024, a block of 2500 samples would run as 1024, 1024 and 452 samples at
        // the offsets 0, 1024 and 2048.
        for (Sb::int32 offset = 0; offset < numSamples; offset += kMaxBlockSize)
        {
            mProcessContext.projectTimeSamples = samples + offset;
            mProcessContext.projectTimeMusic = music + offset * quartersPerSample;
            ProcessSlice(*records, offset, std::min(kMaxBlockSize, numSamples - offset), numSamples);
        }
        mProcessContext.projectTimeSamples = samples;
        mProcessContext.projectTimeMusic = music;
    }
    mLostChanges.fetch_add(mInputChanges.Overflows() - replacedBefore, std::memory_order_relaxed);
    // Emptied only after the last slice, because each slice picks its own points and events from
    // the lists of the whole block.
    mInputChanges.Clear();
    if (records->inputEvents != nullptr)
        records->inputEvents->Clear();
}

void CVST3Loader::ProcessSlice(BlockRecords& records, Sb::int32 offset, Sb::int32 length, Sb::int32 total)
{
    SbVst::ProcessData& data = records.data.Data();
    // The host's arrays from the slice's first sample on.
    float* inputs[64];
    float* outputs[64];
    // Bounded by the two local arrays, which live on the stack so that no slice allocates.
    const int inputCount = std::min(mInputCount, 64);
    const int outputCount = std::min(mOutputCount, 64);
    for (int i = 0; i < inputCount; ++i)
        inputs[i] = mInputs[i] != nullptr ? mInputs[i] + offset : nullptr;
    for (int i = 0; i < outputCount; ++i)
        outputs[i] = mOutputs[i] != nullptr ? mOutputs[i] + offset : nullptr;
    records.data.SetBuses(SbVst::kInput, records.inputBusMask, inputs, inputCount);
    // The result is how many of the host's output channels were given to main buses. The channels
    // from that number on are silenced after the call.
    const int taken = records.data.SetBuses(SbVst::kOutput, records.outputBusMask, outputs, outputCount);
    data.numSamples = length;

    SbVst::IEventList* events = records.inputEvents.get();
    SbVst::IParameterChanges* changes = &mInputChanges;
    if (total > 0)
    {
        // Offsets before the block count in its first slice, past it in its last.
        const bool first = offset == 0;
        const bool last = offset + length >= total;
        // Take a block of 2500 samples whose last slice starts at 2048 with length 452. A point at
        // 2100 becomes 52, one at 3000 is clamped to 451, and one at -5 goes to the first slice at
        // 0. Each point thus lands in exactly one slice.
        const auto inSlice = [&](Sb::int32 at) {
            return (at >= offset && at < offset + length) || (first && at < 0) || (last && at >= offset + length);
        };
        mSliceChanges.Clear();
        for (Sb::int32 q = 0; q < mInputChanges.getParameterCount(); ++q)
        {
            SbVst::IParamValueQueue* queue = mInputChanges.getParameterData(q);
            for (Sb::int32 p = 0; p < queue->getPointCount(); ++p)
            {
                Sb::int32 at = 0;
                SbVst::ParamValue value = 0.0;
                if (queue->getPoint(p, at, value) != Sb::kResultOk || !inSlice(at))
                    continue;
                Sb::int32 index = 0;
                // The clamp brings late and early points into 0 to length - 1, counted from the
                // slice's start. index is used again here only to take addPoint's own output,
                // which nobody reads.
                if (SbVst::IParamValueQueue* target = mSliceChanges.addParameterData(queue->getParameterId(), index))
                    target->addPoint(std::clamp(at - offset, 0, length - 1), value, index);
            }
        }
        changes = &mSliceChanges;
        if (events != nullptr)
        {
            mSliceEvents.Clear();
            for (Sb::int32 e = 0; e < events->getEventCount(); ++e)
            {
                SbVst::Event event{};
                if (events->getEvent(e, event) != Sb::kResultOk || !inSlice(event.sampleOffset))
                    continue;
                // Worked on a copy, so the block's list keeps its original offsets for the slices
                // that follow.
                event.sampleOffset = std::clamp(event.sampleOffset - offset, 0, length - 1);
                mSliceEvents.addEvent(event);
            }
            events = &mSliceEvents;
        }
    }
    data.inputEvents = events;
    data.outputEvents = records.outputEvents.get();
    if (records.outputEvents != nullptr)
        records.outputEvents->Clear();
    // The guest appends to the output lists. Emptying them before every slice keeps the changes of
    // one slice from being forwarded again with the next.
    data.inputParameterChanges = changes;
    data.outputParameterChanges = &mOutputChanges;
    mOutputChanges.Clear();
    mProcessor->process(data);
    // The host's channels no main bus takes would keep whatever the host had in them; silenced
    // after the call, as the host may hand an input and an output in one buffer.
    for (int i = std::max(taken, 0); i < outputCount; ++i)
        if (outputs[i] != nullptr)
            std::fill_n(outputs[i], length, 0.0f);
    // Values the guest reports go into a ring that onTimer empties towards the edit controller.
    // Adding the slice's offset makes the position count from the block's start, and the inner
    // maximum keeps the clamp's range valid for a slice of length 0.
    for (Sb::int32 q = 0; q < mOutputChanges.getParameterCount(); ++q)
    {
        SbVst::IParamValueQueue* queue = mOutputChanges.getParameterData(q);
        for (Sb::int32 p = 0; p < queue->getPointCount(); ++p)
        {
            Sb::int32 at = 0;
            SbVst::ParamValue value = 0.0;
            // The guest's offset counts in its slice; one outside it counts at its nearer end.
            if (queue->getPoint(p, at, value) == Sb::kResultOk &&
                !mFromProcessor.AddChange(queue->getParameterId(), value, std::clamp(at, 0, std::max(length - 1, 0)) + offset))
                mLostChanges.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// The class has several interface bases, so each answer is cast to the base that was asked for; a
// plain this would give the guest the wrong table of functions. No reference is added, as the fake
// host's unique_ptr alone decides how long the loader lives.
Sb::tresult CVST3Loader::queryInterface(const Sb::TUID queried, void** object)
{
    if (object == nullptr)
        return Sb::kInvalidArgument;
    if (Same(queried, Sb::FUnknown::iid) || Same(queried, SbVst::IHostApplication::iid))
        *object = static_cast<SbVst::IHostApplication*>(this);
    else if (Same(queried, SbVst::IComponentHandler::iid))
        *object = static_cast<SbVst::IComponentHandler*>(this);
    else if (Same(queried, SbVst::IUnitHandler::iid))
        *object = static_cast<SbVst::IUnitHandler*>(this);
    else
    {
        *object = nullptr;
        return Sb::kNoInterface;
    }
    return Sb::kResultOk;
}

// Widens the name unit by unit and stops at 127, which leaves the last of the 128 places for the
// terminator.
Sb::tresult CVST3Loader::getName(SbVst::String128 name)
{
    std::size_t i = 0;
    for (; kHostApplicationName[i] != '\0' && i < 127; ++i)
        name[i] = static_cast<Sb::char16>(kHostApplicationName[i]);
    name[i] = 0;
    return Sb::kResultOk;
}

// Guests use this to obtain messages and attribute lists, the two kinds of object offered. Class
// id and interface id must both name the same one; anything else gives a null object and
// kResultFalse.
Sb::tresult CVST3Loader::createInstance(Sb::TUID cid, Sb::TUID iidWanted, void** object)
{
    if (object == nullptr)
        return Sb::kInvalidArgument;
    *object = nullptr;
    // The nothrow form turns a failed allocation into a null pointer, and so into kResultFalse, as
    // no exception may pass into the guest's code.
    if (Same(cid, SbVst::IMessage::iid) && Same(iidWanted, SbVst::IMessage::iid))
        *object = static_cast<SbVst::IMessage*>(new (std::nothrow) SbVst::HostMessage());
    else if (Same(cid, SbVst::IAttributeList::iid) && Same(iidWanted, SbVst::IAttributeList::iid))
        *object = static_cast<SbVst::IAttributeList*>(new (std::nothrow) SbVst::HostAttributeList());
    if (*object != nullptr)
        return Sb::kResultOk;
    *object = nullptr;
    return Sb::kResultFalse;
}

// The AAX parameter ids are the guest's positions written as decimal text: with id 40 at position
// 0 the answer is "0". Allocation inside can throw, and the handler turns that into no id, which
// the callers treat like an unknown parameter.
std::optional<std::string> CVST3Loader::AaxId(SbVst::ParamID id) const noexcept
try
{
    const std::optional<std::int32_t> position = PositionOfId(id);
    if (!position)
    {
        Log(kFakeHost, kLogWarning, "CVST3Loader: the guest edits parameter id ", id, ", which it never listed: ignored");
        return std::nullopt;
    }
    return std::to_string(*position);
}
catch (...)
{
    return std::nullopt;
}

// Tells AAX that the user has taken hold of the control. An unknown id still answers kResultOk, so
// the guest's editor carries on undisturbed.
Sb::tresult CVST3Loader::beginEdit(SbVst::ParamID id)
try
{
    if (const auto aaxId = AaxId(id); aaxId && mParameters != nullptr)
        mParameters->TouchParameter(aaxId->c_str());
    return Sb::kResultOk;
}
catch (...)
{
    return Sb::kInternalError;
}

// An edit in the guest's window takes two paths: to AAX as the new value of the parameter, and
// into the editor's ring, from which the processor gets it at sample 0 of its next block. An id
// the guest never listed takes neither.
Sb::tresult CVST3Loader::performEdit(SbVst::ParamID id, SbVst::ParamValue value)
try
{
    const auto aaxId = AaxId(id);
    if (!aaxId)
        return Sb::kResultOk;
    if (mParameters != nullptr)
        mParameters->SetParameterNormalizedValue(aaxId->c_str(), value);
    AddParameterChange(id, value, 0, ChangeWriter::GuestEditor);
    return Sb::kResultOk;
}
catch (...)
{
    return Sb::kInternalError;
}

// Closes what beginEdit opened: AAX is told that the control has been let go.
Sb::tresult CVST3Loader::endEdit(SbVst::ParamID id)
try
{
    if (const auto aaxId = AaxId(id); aaxId && mParameters != nullptr)
        mParameters->ReleaseParameter(aaxId->c_str());
    return Sb::kResultOk;
}
catch (...)
{
    return Sb::kInternalError;
}

Sb::tresult CVST3Loader::restartComponent(Sb::int32 flags)
{
    // Nothing may be thrown into the guest's code.
    try
    {
        return Restart(flags);
    }
    catch (...)
    {
        Log(kFakeHost, kLogError, "CVST3Loader::restartComponent could not rebuild (", flags, ")");
        return Sb::kInternalError;
    }
}

// Rebuilds what the flags call for and answers kResultFalse when no flag is one it handles.
// Several flags may come in one call, so each is tested on its own.
Sb::tresult CVST3Loader::Restart(Sb::int32 flags)
{
    Sb::tresult answer = Sb::kResultFalse;
    if ((flags & SbVst::kIoChanged) != 0)
    {
        // The audio thread keeps using its old record until its next BeginBlock takes this one. If
        // two requests come before that, the second record replaces the first, which is freed on
        // this side.
        mRecords.Publish(PrepareBuses());
        answer = Sb::kResultOk;
    }
    if ((flags & (SbVst::kParamValuesChanged | SbVst::kParamTitlesChanged)) != 0)
        answer = Sb::kResultOk;
    if ((flags & SbVst::kLatencyChanged) != 0 && mProcessor != nullptr)
        answer = Sb::kResultOk;
    if ((flags & SbVst::kMidiCCAssignmentChanged) != 0)
    {
        mTables.Publish(BuildMidiTables());
        answer = Sb::kResultOk;
    }
    return answer;
}

// Does the work the audio thread must leave to others: it frees the records that thread has
// retired and brings the guest's own parameter changes to its controller. The freeing comes first
// because it is needed even for a guest without a controller.
void CVST3Loader::onTimer(Vst3::WinPlatformTimer*)
{
    mRecords.FreeRetired();
    mTables.FreeRetired();
    if (mController == nullptr)
        return;
    // Changes are applied in the order they were written, so for a parameter that moved several
    // times the last value remains.
    Vst3::ParameterChangeTransfer::Change change;
    while (mFromProcessor.GetNextChange(change))
        mController->setParamNormalized(change.id, change.value);
}

// A reference is added with every answer, unlike in the loader, because this object lives by its
// count.
Sb::tresult CPlugFrame::queryInterface(const Sb::TUID queried, void** object)
{
    if (object == nullptr)
        return Sb::kInvalidArgument;
    if (Same(queried, Sb::FUnknown::iid) || Same(queried, Sb::IPlugFrame::iid))
    {
        addRef();
        *object = static_cast<Sb::IPlugFrame*>(this);
        return Sb::kResultOk;
    }
    *object = nullptr;
    return Sb::kNoInterface;
}

Sb::uint32 CPlugFrame::addRef()
{
    return mRefCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

Sb::uint32 CPlugFrame::release()
{
    // The count is kept in a local variable because the member no longer exists once delete has
    // run.
    const Sb::uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

// The container decides: if AAX refuses the new size or there is no container, the view is not
// told anything and gets kResultFalse.
Sb::tresult CPlugFrame::resizeView(Sb::IPlugView* view, Sb::ViewRect* newSize)
{
    if (newSize == nullptr)
        return Sb::kInvalidArgument;
    const int width = newSize->right - newSize->left;
    const int height = newSize->bottom - newSize->top;
    Log(kGui, kLogInfo, "Plugin ask to resize width=", width, " height=", height);
    // AAX_Point takes the vertical value first, so a request for 800 wide and 600 high is passed
    // as {600, 800}.
    if (mViewContainer == nullptr ||
        mViewContainer->SetViewSize(Aax::AAX_Point{static_cast<float>(height), static_cast<float>(width)}) !=
            Aax::AAX_SUCCESS)
        return Sb::kResultFalse;
    // The view lays itself out at the size it got; a view asking again from its onSize is
    // not told twice.
    if (view != nullptr && !mResizing)
    {
        // Set around the call because a view may ask for a resize again from inside onSize. That
        // inner request still sizes the container, but it does not call onSize and so cannot
        // recurse without end.
        mResizing = true;
        view->onSize(newSize);
        mResizing = false;
    }
    return Sb::kResultOk;
}

} // namespace Morvane::Quillax
