/*
 * Stands in for a plug-in module inside a test: the code under test talks to these objects through
 * the VST3 interfaces, and the test reads afterwards what was done to them. A script is filled in
 * first and passed with a journal to the factory, which makes the processor and controller
 * objects; the controller face makes the view. All of them hold references to the same script and
 * journal, so both must outlive them. Reference counts are kept for inspection but never delete
 * anything: the factory owns its objects and an object owns its view through unique pointers.
 */
#pragma once

// A scripted VST3 guest on the kit's interfaces, for the loader's and fake host's tests: a
// factory (with or without IPluginFactory2, its classes in a chosen order), a processor that
// is also the component (and, scripted so, the edit controller), a separate controller with
// optional MIDI mapping and unit info, and an editor view. What the host does to them goes
// into the guest's journal.

#include "platform/vst3host/Vst3Kit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Quillax::Testing {

namespace Sb = Vst3::Sb;
namespace SbVst = Vst3::SbVst;

// Compares all 16 bytes of the two ids; TUID is an array type, so a plain == on these parameters
// would compare addresses.
inline bool SameIid(const Sb::TUID a, const Sb::TUID b)
{
    return Sb::FUnknownPrivate::iidEqual(a, b);
}

// Widens byte by byte with no UTF-8 decoding, so the text should be ASCII. The size counts
// characters including the terminator and must be at least 1: "Gain" into a size of 4 gives "Gai"
// and a zero.
inline void Utf16(const std::string& text, Sb::char16* out, std::size_t size)
{
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < size; ++i)
        out[i] = static_cast<Sb::char16>(text[i]);
    out[i] = 0;
}

// Fields not set here stay zero, so short title and units are empty. A step count of 0 means a
// continuous parameter in VST3.
inline SbVst::ParameterInfo Parameter(SbVst::ParamID id, const std::string& title, double defaultValue,
                                      Sb::int32 flags = SbVst::ParameterInfo::kCanAutomate, Sb::int32 steps = 0)
{
    SbVst::ParameterInfo info{};
    info.id = id;
    Utf16(title, info.title, std::size(info.title));
    info.defaultNormalizedValue = defaultValue;
    info.flags = flags;
    info.stepCount = steps;
    return info;
}

// Builds an audio bus with an empty name. With the default flags of 0 the bus is not marked as
// active by default.
inline SbVst::BusInfo Bus(SbVst::BusType type, Sb::int32 channels, Sb::uint32 flags = 0)
{
    SbVst::BusInfo info{};
    info.mediaType = SbVst::kAudio;
    info.busType = type;
    info.channelCount = channels;
    info.flags = flags;
    return info;
}

// The guest objects read this by reference at the time of a call, so a test can change most
// settings between calls. The exception is resizeInAttached, which is copied into the view when
// the view is made.
struct GuestScript
{
    // Copied into the factory's fixed texts as they are: 64 bytes or more leave no terminator.
    std::string vendor = "Morvane";
    std::string className = "Fake";
    // Swaps the two indices of the factory: true puts the controller class at 0 and the processor
    // class at 1.
    bool controllerClassFirst = false;
    // When false, the factory refuses IPluginFactory2 in queryInterface, and a host has to get by
    // with getClassInfo.
    bool factory2 = true;
    // When false, the processor class is listed under the category "Other Class" instead of "Audio
    // Module Class"; its id stays the same and createInstance still makes it.
    bool audioClass = true;
    // The processor object then also answers for IEditController, and getControllerClassId reports
    // failure. The factory goes on listing two classes.
    bool singleComponent = false;
    // This and unitInfo matter just for an object that shows the controller face; a separate
    // processor refuses both interfaces whatever is set here.
    bool midiMapping = true;
    bool unitInfo = true;
    bool view = true;
    // The view asks its frame for 320 x 240 while it is being attached.
    bool resizeInAttached = false;
    // "component" or "controller": that object's initialize fails.
    std::string failInitialize;
    bool refuseSetup = false;  // setupProcessing answers false
    std::vector<SbVst::BusInfo> inputs;
    // By default the guest is shaped like an instrument: no audio input and one stereo main
    // output.
    std::vector<SbVst::BusInfo> outputs{Bus(SbVst::kMain, 2, SbVst::BusInfo::kDefaultActive)};
    // Feeds getBusCount for event inputs; getBusInfo describes audio buses and answers false for
    // these.
    int eventInputs = 1;
    // The default values here reach the host through getParameterInfo. They do not seed
    // getParamNormalized, which reads 0.0 for an id until setParamNormalized has stored a value.
    std::vector<SbVst::ParameterInfo> parameters{Parameter(0, "Gain", 0.5), Parameter(1, "Tone", 0.25)};
    std::map<int, SbVst::ParamID> controllers;  // channel 0: controller number -> parameter id
    // Bytes handed out by getState. When empty, getState writes nothing and still succeeds.
    std::vector<std::uint8_t> componentState;
    std::vector<std::uint8_t> controllerState;
    // Output changes the processor writes in each call: (id, offset, value).
    struct OutputChange
    {
        SbVst::ParamID id;
        Sb::int32 offset;
        double value;
    };
    // Written again in each recorded process call, not once: two entries here and three calls make
    // six points.
    std::vector<OutputChange> outputChanges;
};

// One process call as the guest saw it. The channel pointers are the host's own buffers, kept for
// comparing addresses; their contents may have changed or gone once the call has returned, which
// is why the first samples are copied separately.
struct ProcessedSlice
{
    Sb::int32 numSamples = 0;
    // Copied by value, so data that an event merely points to is not kept with it.
    std::vector<SbVst::Event> events;
    struct Point
    {
        SbVst::ParamID id;
        Sb::int32 offset;
        double value;
    };
    // All queues flattened in the order the host gave them: two points for id 0 and one for id 1
    // make three entries, with the id repeated.
    std::vector<Point> points;
    // Tells a null event list from an empty one; in both cases the events above are empty.
    bool hasInputEvents = false;
    std::vector<std::uint64_t> inputSilence;
    std::vector<float*> inputChannels;   // first channel of each input bus
    std::vector<float> inputFirstSamples;  // the first sample of those channels (0 without one)
    std::vector<float*> outputChannels;  // first channel of each output bus
    // Stays zeroed when the host passes no context, so zeros alone do not prove that one was
    // given.
    SbVst::ProcessContext context{};
};

// Shared by both guest objects and the view, so the order of calls between them can be checked in
// one list. Nothing here is locked, so calls that write to it must not overlap.
struct GuestJournal
{
    // Exact texts in call order, such as "component initialize", "setActive true" or "onSize
    // 320x240". Tests match these strings, so changing a wording at its push_back breaks them.
    std::vector<std::string> calls;
    std::vector<ProcessedSlice> slices;
    // Grows with each set, in order; repeated values for the same id are kept.
    std::vector<std::pair<SbVst::ParamID, double>> controllerValues;  // setParamNormalized
    // Holds the last state read by setState; a later restore replaces it.
    std::vector<std::uint8_t> restoredComponent;
    std::vector<std::uint8_t> restoredController;
    std::vector<std::uint8_t> controllerComponentState;
    SbVst::ProcessSetup setup{};
    // Holds audio buses the host has switched on or off. A bus it never touched has no entry,
    // which differs from an entry of false.
    std::map<std::pair<int, int>, bool> activeBuses;  // (direction, index)
    std::string attachedType;
    // Carries one reference, taken and given back in setFrame.
    Sb::IPlugFrame* frame = nullptr;
    // The last handler passed in, stored without taking a reference; it is usable just as long as
    // the host keeps it alive.
    SbVst::IComponentHandler* handler = nullptr;
    // Counts entries equal to the whole text: "setFrame" does not count "setFrame null", and
    // "initialize" alone matches nothing because those entries carry the object's name.
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
};

// Reads from the stream's current position until a read fails or yields nothing. A state of 150
// bytes arrives as 64, 64 and 22, and a further read of 0 ends the loop. A short read is not taken
// as the end.
inline std::vector<std::uint8_t> ReadAll(Sb::IBStream* stream)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64];
    Sb::int32 read = 0;
    while (stream->read(buffer, sizeof buffer, &read) == Sb::kResultOk && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    return bytes;
}

// The view lives in the guest object that made it. A release down to 0 does not delete it, so a
// test can still read the count afterwards, but the pointer dies with its owner or with the next
// createView.
class FakeView final : public Sb::IPlugView
{
public:
    FakeView(GuestJournal& journal, bool resizeInAttached) : mJournal(journal), mResizeInAttached(resizeInAttached) {}
    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override
    {
        if (SameIid(queried, Sb::IPlugView::iid) || SameIid(queried, Sb::FUnknown::iid))
        {
            // IPlugView derives from FUnknown in a single line, so one pointer serves both ids.
            // The caller receives a reference of its own to give back.
            addRef();
            *object = this;
            return Sb::kResultOk;
        }
        *object = nullptr;
        return Sb::kNoInterface;
    }
    Sb::uint32 PLUGIN_API addRef() override { return ++mRefs; }
    Sb::uint32 PLUGIN_API release() override { return --mRefs; }
    Sb::tresult PLUGIN_API isPlatformTypeSupported(Sb::FIDString) override { return Sb::kResultOk; }
    // Expects setFrame to have come first if the resize is scripted: without a frame the request
    // is left out and attaching still succeeds.
    Sb::tresult PLUGIN_API attached(void*, Sb::FIDString type) override
    {
        // A null type is recorded as text, since building a std::string from a null pointer is
        // undefined.
        mJournal.attachedType = type != nullptr ? type : "(null)";
        mJournal.calls.push_back("attached");
        Sb::ViewRect size(0, 0, 320, 240);
        // The frame is called from inside attached, so the host may call back into this view, for
        // instance with onSize, before attached returns. "attached" is already in the journal by
        // then and comes before such entries.
        if (mResizeInAttached && mJournal.frame != nullptr)
            mJournal.frame->resizeView(this, &size);
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API removed() override
    {
        mJournal.calls.push_back("removed");
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API onWheel(float) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API onKeyDown(Sb::char16, Sb::int16, Sb::int16) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API onKeyUp(Sb::char16, Sb::int16, Sb::int16) override { return Sb::kResultFalse; }
    // A fixed size, unaffected by onSize or by the 320 x 240 asked for in attached. A result of
    // 640 x 480 therefore shows that the host took it from here.
    Sb::tresult PLUGIN_API getSize(Sb::ViewRect* size) override
    {
        *size = Sb::ViewRect(0, 0, 640, 480);
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API onSize(Sb::ViewRect* size) override
    {
        // Records width and height, not the position: a rectangle from (10, 10) to (330, 250)
        // gives "onSize 320x240".
        mJournal.calls.push_back("onSize " + std::to_string(size->getWidth()) + "x" + std::to_string(size->getHeight()));
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API onFocus(Sb::TBool) override { return Sb::kResultOk; }
    // Keeps exactly one reference on the current frame. A host that detaches with a null frame
    // gets its reference back here; nothing else in the view releases it.
    Sb::tresult PLUGIN_API setFrame(Sb::IPlugFrame* frame) override
    {
        // The new frame is retained before the old one is released. When the same frame is set
        // twice, the other order could drop its last reference and destroy it in between.
        if (frame != nullptr)
            frame->addRef();
        if (mJournal.frame != nullptr)
            mJournal.frame->release();
        mJournal.frame = frame;
        mJournal.calls.push_back(frame != nullptr ? "setFrame" : "setFrame null");
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API canResize() override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API checkSizeConstraint(Sb::ViewRect*) override { return Sb::kResultOk; }
    // Starts at 1, the reference that the caller of createView receives. Balanced use by the host
    // brings it to 0.
    std::atomic<Sb::uint32> mRefs{1};

private:
    GuestJournal& mJournal;
    bool mResizeInAttached;
};

// The processor, component, controller (as scripted) in one class: `role` says which faces it shows.
class FakeGuestObject final : public SbVst::IComponent,
                        public SbVst::IAudioProcessor,
                        public SbVst::IEditController,
                        public SbVst::IConnectionPoint,
                        public SbVst::IMidiMapping,
                        public SbVst::IUnitInfo
{
public:
    // Fixed when the object is made. It is the class the host asked for, while singleComponent can
    // add the controller face to a Processor.
    enum class Role
    {
        Processor,
        Controller
    };
    FakeGuestObject(Role role, const GuestScript& script, GuestJournal& journal)
        : mRole(role), mScript(script), mJournal(journal)
    {
    }

    // Gates the three controller interfaces in queryInterface. The methods themselves do not check
    // it.
    bool IsController() const { return mRole == Role::Controller || mScript.singleComponent; }

    // Offers a face just when role and script allow it, although the class implements all of them.
    // IConnectionPoint is given for both roles. A refusal leaves a null object and the count
    // unchanged.
    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override
    {
        *object = nullptr;
        // Several bases each bring their own FUnknown, so a direct cast would be ambiguous. Going
        // through IComponent for both roles keeps the FUnknown pointer the same on each query,
        // which COM-style identity checks rely on.
        if (SameIid(queried, Sb::FUnknown::iid))
            *object = static_cast<SbVst::IComponent*>(this);
        else if (mRole == Role::Processor && SameIid(queried, SbVst::IComponent::iid))
            *object = static_cast<SbVst::IComponent*>(this);
        else if (mRole == Role::Processor && SameIid(queried, SbVst::IAudioProcessor::iid))
            *object = static_cast<SbVst::IAudioProcessor*>(this);
        else if (IsController() && SameIid(queried, SbVst::IEditController::iid))
            *object = static_cast<SbVst::IEditController*>(this);
        else if (IsController() && mScript.midiMapping && SameIid(queried, SbVst::IMidiMapping::iid))
            *object = static_cast<SbVst::IMidiMapping*>(this);
        else if (IsController() && mScript.unitInfo && SameIid(queried, SbVst::IUnitInfo::iid))
            *object = static_cast<SbVst::IUnitInfo*>(this);
        else if (SameIid(queried, SbVst::IConnectionPoint::iid))
            *object = static_cast<SbVst::IConnectionPoint*>(this);
        if (*object == nullptr)
            return Sb::kNoInterface;
        addRef();
        return Sb::kResultOk;
    }
    Sb::uint32 PLUGIN_API addRef() override { return ++mRefs; }
    // Counts without deleting; the factory's unique pointer ends the object's life.
    Sb::uint32 PLUGIN_API release() override { return --mRefs; }

    // IPluginBase (both faces)
    Sb::tresult PLUGIN_API initialize(Sb::FUnknown* context) override
    {
        // Recorded before the result is decided, so an attempt scripted to fail is in the journal
        // too.
        mJournal.calls.push_back(Name() + " initialize");
        mHostContext = context;
        // Compared by role name: "component" also covers a single component, whose processor
        // object is the one initialized, while "controller" affects just the separate controller.
        return Name() == mScript.failInitialize ? Sb::kResultFalse : Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API terminate() override
    {
        mJournal.calls.push_back(Name() + " terminate");
        return Sb::kResultOk;
    }

    // IComponent
    Sb::tresult PLUGIN_API getControllerClassId(Sb::TUID classId) override
    {
        // The id is written even when the answer is false, so a host must go by the result and not
        // by the bytes.
        std::memcpy(classId, ControllerClass(), sizeof(Sb::TUID));
        return mScript.singleComponent ? Sb::kResultFalse : Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setIoMode(SbVst::IoMode) override { return Sb::kResultOk; }
    Sb::int32 PLUGIN_API getBusCount(SbVst::MediaType type, SbVst::BusDirection direction) override
    {
        // Event buses come as a bare count, and there is never an event output.
        if (type == SbVst::kEvent)
            return direction == SbVst::kInput ? mScript.eventInputs : 0;
        return static_cast<Sb::int32>(Buses(direction).size());
    }
    Sb::tresult PLUGIN_API getBusInfo(SbVst::MediaType type, SbVst::BusDirection direction, Sb::int32 index,
                                      SbVst::BusInfo& bus) override
    {
        if (type != SbVst::kAudio || index < 0 || index >= static_cast<Sb::int32>(Buses(direction).size()))
            return Sb::kResultFalse;
        bus = Buses(direction)[static_cast<std::size_t>(index)];
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API getRoutingInfo(SbVst::RoutingInfo&, SbVst::RoutingInfo&) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API activateBus(SbVst::MediaType type, SbVst::BusDirection direction, Sb::int32 index,
                                       Sb::TBool state) override
    {
        // Event buses are accepted too but leave no trace in the journal.
        if (type == SbVst::kAudio)
            mJournal.activeBuses[{direction, index}] = state != 0;
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setActive(Sb::TBool state) override
    {
        mJournal.calls.push_back(state ? "setActive true" : "setActive false");
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setState(Sb::IBStream* state) override
    {
        if (mRole == Role::Processor && !(mScript.singleComponent && mInControllerState))
            mJournal.restoredComponent = ReadAll(state);
        return Sb::kResultOk;
    }
    // IComponent and IEditController declare getState with the same signature, so this one
    // override answers for both faces. The role decides the bytes; a single component writes
    // componentState whichever face is asked.
    Sb::tresult PLUGIN_API getState(Sb::IBStream* state) override
    {
        const auto& bytes = mRole == Role::Processor ? mScript.componentState : mScript.controllerState;
        Sb::int32 written = 0;
        // Skips the write for an empty state, where data() may be null. The cast is needed because
        // write takes a non-const pointer; the bytes are meant as input.
        if (!bytes.empty())
            state->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<Sb::int32>(bytes.size()), &written);
        return Sb::kResultOk;
    }

    // IAudioProcessor
    Sb::tresult PLUGIN_API setBusArrangements(SbVst::SpeakerArrangement*, Sb::int32, SbVst::SpeakerArrangement*,
                                              Sb::int32) override
    {
        // Refuses any proposed layout, so the host has to work with the buses as scripted.
        return Sb::kResultFalse;
    }
    Sb::tresult PLUGIN_API getBusArrangement(SbVst::BusDirection, Sb::int32, SbVst::SpeakerArrangement&) override
    {
        return Sb::kResultFalse;
    }
    Sb::tresult PLUGIN_API canProcessSampleSize(Sb::int32 size) override
    {
        // process reads channelBuffers32 without checking the sample size, so accepting 64-bit
        // here would need changes there as well.
        return size == SbVst::kSample32 ? Sb::kResultOk : Sb::kResultFalse;
    }
    Sb::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Sb::tresult PLUGIN_API setupProcessing(SbVst::ProcessSetup& setup) override
    {
        // The setup is stored before the answer, so a refused one can be inspected as well.
        mJournal.setup = setup;
        mJournal.calls.push_back("setupProcessing");
        return mScript.refuseSetup ? Sb::kResultFalse : Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setProcessing(Sb::TBool state) override
    {
        mJournal.calls.push_back(state ? "setProcessing true" : "setProcessing false");
        return Sb::kResultOk;
    }
    // Copies the host's input into a new slice, then writes the scripted output changes. It leaves
    // the audio output buffers untouched, so whatever they hold after the call was put there by
    // the host.
    Sb::tresult PLUGIN_API process(SbVst::ProcessData& data) override
    {
        // With recording off the call ends here: no slice is added and no output changes are
        // written.
        if (!mRecording)
            return Sb::kResultOk;
        // The reference stays valid because nothing else is appended to the slices during this
        // call; another emplace_back could move them.
        ProcessedSlice& slice = mJournal.slices.emplace_back();
        slice.numSamples = data.numSamples;
        slice.hasInputEvents = data.inputEvents != nullptr;
        if (data.inputEvents != nullptr)
            for (Sb::int32 i = 0; i < data.inputEvents->getEventCount(); ++i)
            {
                SbVst::Event event{};
                data.inputEvents->getEvent(i, event);
                slice.events.push_back(event);
            }
        if (data.inputParameterChanges != nullptr)
            for (Sb::int32 q = 0; q < data.inputParameterChanges->getParameterCount(); ++q)
            {
                SbVst::IParamValueQueue* queue = data.inputParameterChanges->getParameterData(q);
                for (Sb::int32 p = 0; p < queue->getPointCount(); ++p)
                {
                    Sb::int32 offset = 0;
                    double value = 0.0;
                    queue->getPoint(p, offset, value);
                    slice.points.push_back({queue->getParameterId(), offset, value});
                }
            }
        for (Sb::int32 i = 0; i < data.numInputs; ++i)
        {
            slice.inputSilence.push_back(data.inputs[i].silenceFlags);
            // A bus without channels gets a null entry instead of being skipped, so index i here
            // stays the host's bus index i.
            slice.inputChannels.push_back(data.inputs[i].numChannels > 0 ? data.inputs[i].channelBuffers32[0] : nullptr);
            // The back() is the pointer pushed just above. A call with zero samples, which hosts
            // use to pass parameters alone, must not read the buffer and records 0.
            slice.inputFirstSamples.push_back(slice.inputChannels.back() != nullptr && data.numSamples > 0
                                                  ? slice.inputChannels.back()[0]
                                                  : 0.0f);
        }
        for (Sb::int32 i = 0; i < data.numOutputs; ++i)
            slice.outputChannels.push_back(data.outputs[i].numChannels > 0 ? data.outputs[i].channelBuffers32[0]
                                                                            : nullptr);
        if (data.processContext != nullptr)
            slice.context = *data.processContext;
        if (data.outputParameterChanges != nullptr)
            for (const GuestScript::OutputChange& change : mScript.outputChanges)
            {
                Sb::int32 index = 0;
                // The host may return null when it has no queue to give; that change is then
                // dropped. On success index holds the queue's position and is reused to receive
                // the point's index.
                if (SbVst::IParamValueQueue* queue = data.outputParameterChanges->addParameterData(change.id, index))
                    queue->addPoint(change.offset, change.value, index);
            }
        return Sb::kResultOk;
    }
    Sb::uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IEditController
    Sb::tresult PLUGIN_API setComponentState(Sb::IBStream* state) override
    {
        // Kept apart from restoredComponent, so a test can compare what the host gave the
        // controller with what it gave the component.
        mJournal.controllerComponentState = ReadAll(state);
        return Sb::kResultOk;
    }
    Sb::int32 PLUGIN_API getParameterCount() override { return static_cast<Sb::int32>(mScript.parameters.size()); }
    Sb::tresult PLUGIN_API getParameterInfo(Sb::int32 index, SbVst::ParameterInfo& info) override
    {
        // The index is a position in the script's list, not a parameter id; the two differ as soon
        // as the ids are not 0, 1, 2 and so on.
        if (index < 0 || index >= getParameterCount())
            return Sb::kResultFalse;
        info = mScript.parameters[static_cast<std::size_t>(index)];
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API getParamStringByValue(SbVst::ParamID, SbVst::ParamValue, SbVst::String128) override
    {
        return Sb::kResultFalse;
    }
    Sb::tresult PLUGIN_API getParamValueByString(SbVst::ParamID, SbVst::TChar*, SbVst::ParamValue&) override
    {
        return Sb::kResultFalse;
    }
    // Plain and normalized values are the same in this guest, so a host that converts gets 0.25
    // back for 0.25 either way.
    SbVst::ParamValue PLUGIN_API normalizedParamToPlain(SbVst::ParamID, SbVst::ParamValue value) override { return value; }
    SbVst::ParamValue PLUGIN_API plainParamToNormalized(SbVst::ParamID, SbVst::ParamValue value) override { return value; }
    SbVst::ParamValue PLUGIN_API getParamNormalized(SbVst::ParamID id) override
    {
        const auto found = mValues.find(id);
        return found != mValues.end() ? found->second : 0.0;
    }
    Sb::tresult PLUGIN_API setParamNormalized(SbVst::ParamID id, SbVst::ParamValue value) override
    {
        // Any id is accepted, including one the script does not list, and the value is stored
        // without clamping. Values belong to this object: a processor and a separate controller do
        // not share them.
        mValues[id] = value;
        mJournal.controllerValues.emplace_back(id, value);
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setComponentHandler(SbVst::IComponentHandler* handler) override
    {
        mJournal.handler = handler;
        return Sb::kResultOk;
    }
    Sb::IPlugView* PLUGIN_API createView(Sb::FIDString) override
    {
        if (!mScript.view)
            return nullptr;
        // A second call destroys the earlier view, so pointers to it must be gone by then. The new
        // view starts with a count of 1, which passes to the caller though ownership stays here.
        mView = std::make_unique<FakeView>(mJournal, mScript.resizeInAttached);
        return mView.get();
    }

    // IConnectionPoint
    Sb::tresult PLUGIN_API connect(SbVst::IConnectionPoint*) override
    {
        mJournal.calls.push_back(Name() + " connect");
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API disconnect(SbVst::IConnectionPoint*) override
    {
        mJournal.calls.push_back(Name() + " disconnect");
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API notify(SbVst::IMessage*) override { return Sb::kResultOk; }

    // IMidiMapping
    Sb::tresult PLUGIN_API getMidiControllerAssignment(Sb::int32 bus, Sb::int16 channel, SbVst::CtrlNumber number,
                                                       SbVst::ParamID& id) override
    {
        // With controllers {1: 7}, number 1 on bus 0 and channel 0 gives id 7; the same number on
        // channel 1, or an unlisted number, answers false and leaves id alone.
        const auto found = mScript.controllers.find(number);
        if (bus != 0 || channel != 0 || found == mScript.controllers.end())
            return Sb::kResultFalse;
        id = found->second;
        return Sb::kResultOk;
    }

    // IUnitInfo: the root unit with a program list on event bus 0.
    Sb::int32 PLUGIN_API getUnitCount() override { return 1; }
    Sb::tresult PLUGIN_API getUnitInfo(Sb::int32 index, SbVst::UnitInfo& info) override
    {
        if (index != 0)
            return Sb::kResultFalse;
        info = SbVst::UnitInfo{};
        info.id = SbVst::kRootUnitId;
        // Names the list that getProgramListCount counts as one; queries for its details and
        // program names are refused.
        info.programListId = 1;
        return Sb::kResultOk;
    }
    Sb::int32 PLUGIN_API getProgramListCount() override { return 1; }
    Sb::tresult PLUGIN_API getProgramListInfo(Sb::int32, SbVst::ProgramListInfo&) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API getProgramName(SbVst::ProgramListID, Sb::int32, SbVst::String128) override
    {
        return Sb::kResultFalse;
    }
    Sb::tresult PLUGIN_API getProgramInfo(SbVst::ProgramListID, Sb::int32, SbVst::CString, SbVst::String128) override
    {
        return Sb::kResultFalse;
    }
    Sb::tresult PLUGIN_API hasProgramPitchNames(SbVst::ProgramListID, Sb::int32) override { return Sb::kResultFalse; }
    Sb::tresult PLUGIN_API getProgramPitchName(SbVst::ProgramListID, Sb::int32, Sb::int16, SbVst::String128) override
    {
        return Sb::kResultFalse;
    }
    SbVst::UnitID PLUGIN_API getSelectedUnit() override { return SbVst::kRootUnitId; }
    Sb::tresult PLUGIN_API selectUnit(SbVst::UnitID) override { return Sb::kResultOk; }
    Sb::tresult PLUGIN_API getUnitByBus(SbVst::MediaType, SbVst::BusDirection, Sb::int32, Sb::int32,
                                        SbVst::UnitID& unit) override
    {
        // All arguments are ignored: whichever bus and channel is asked about belongs to the root
        // unit.
        unit = SbVst::kRootUnitId;
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API setUnitProgramData(Sb::int32, Sb::int32, Sb::IBStream*) override { return Sb::kResultFalse; }

    // Returns a reference to a static because TUID is an array and cannot be returned by value.
    // The factory lists this id and createInstance matches it byte for byte.
    static const Sb::TUID& ProcessorClass()
    {
        static const Sb::TUID id = {'p', 'r', 'o', 'c', 'e', 's', 's', 'o', 'r', 0, 0, 0, 0, 0, 0, 1};
        return id;
    }
    static const Sb::TUID& ControllerClass()
    {
        static const Sb::TUID id = {'c', 'o', 'n', 't', 'r', 'o', 'l', 'l', 'e', 'r', 0, 0, 0, 0, 0, 2};
        return id;
    }

    // Affects process alone; the other calls are still journaled.
    void SetRecording(bool recording) { mRecording = recording; }
    // Starts at 1 for the factory's ownership. A createInstance that finds the wanted interface
    // makes it 2, so a host that gives back all its references ends at 1, not 0.
    std::atomic<int> mRefs{1};
    // Null until createView has made a view; the object keeps ownership.
    FakeView* View() const { return mView.get(); }

private:
    // Follows the role, so a single component is "component" in journal entries even when called
    // through its controller face.
    std::string Name() const { return mRole == Role::Processor ? "component" : "controller"; }
    const std::vector<SbVst::BusInfo>& Buses(SbVst::BusDirection direction) const
    {
        return direction == SbVst::kInput ? mScript.inputs : mScript.outputs;
    }

    Role mRole;
    const GuestScript& mScript;
    GuestJournal& mJournal;
    Sb::FUnknown* mHostContext = nullptr;
    std::map<SbVst::ParamID, double> mValues;
    std::unique_ptr<FakeView> mView;
    bool mRecording = true;
    bool mInControllerState = false;
};

// Keeps the latest object of each class in a public pointer, so a test can look at its counts and
// view. Destroying the factory destroys both objects, whatever references the host still holds.
class FakeFactory final : public Sb::IPluginFactory2
{
public:
    FakeFactory(const GuestScript& script, GuestJournal& journal) : mScript(script), mJournal(journal) {}

    Sb::tresult PLUGIN_API queryInterface(const Sb::TUID queried, void** object) override
    {
        *object = nullptr;
        // IPluginFactory2 extends IPluginFactory, so the one pointer is valid for all three ids.
        if (SameIid(queried, Sb::FUnknown::iid) || SameIid(queried, Sb::IPluginFactory::iid) ||
            (mScript.factory2 && SameIid(queried, Sb::IPluginFactory2::iid)))
        {
            addRef();
            *object = static_cast<Sb::IPluginFactory2*>(this);
            return Sb::kResultOk;
        }
        return Sb::kNoInterface;
    }
    Sb::uint32 PLUGIN_API addRef() override { return ++mRefs; }
    Sb::uint32 PLUGIN_API release() override { return --mRefs; }
    Sb::tresult PLUGIN_API getFactoryInfo(Sb::PFactoryInfo* info) override
    {
        *info = Sb::PFactoryInfo("", "", "", 0);
        // The vendor field is zero beforehand, so a shorter text ends in zeros. The min keeps a
        // longer one within the field.
        std::memcpy(info->vendor, mScript.vendor.data(), std::min(mScript.vendor.size(), sizeof info->vendor));
        return Sb::kResultOk;
    }
    Sb::int32 PLUGIN_API countClasses() override { return 2; }
    Sb::tresult PLUGIN_API getClassInfo(Sb::int32 index, Sb::PClassInfo* info) override
    {
        Sb::PClassInfo2 info2{};
        // Built on getClassInfo2, so both calls agree on order, ids and names. This is a direct
        // call, which works even when the script hides IPluginFactory2 from the host.
        if (getClassInfo2(index, &info2) != Sb::kResultOk)
            return Sb::kResultFalse;
        *info = Sb::PClassInfo(info2.cid, info2.cardinality, info2.category, info2.name);
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API getClassInfo2(Sb::int32 index, Sb::PClassInfo2* info) override
    {
        if (index < 0 || index > 1)
            return Sb::kResultFalse;
        // Index 0 is the controller class when controllerClassFirst is set, index 1 when it is
        // not. With the flag false, index 1 gives (false == false), so it is the controller.
        const bool controllerClass = (index == 0) == mScript.controllerClassFirst;
        if (controllerClass)
            *info = Sb::PClassInfo2(FakeGuestObject::ControllerClass(), Sb::PClassInfo::kManyInstances,
                                    "Component Controller Class", "Fake", 0, "", "Morvane", "2.5.0", "VST 3");
        else
            *info = Sb::PClassInfo2(FakeGuestObject::ProcessorClass(), Sb::PClassInfo::kManyInstances,
                                    mScript.audioClass ? "Audio Module Class" : "Other Class", "Fake", 0, "Instrument",
                                    "Morvane", "1.2.3", "VST 3");
        std::memcpy(info->name, mScript.className.data(), std::min(mScript.className.size(), sizeof info->name));
        return Sb::kResultOk;
    }
    Sb::tresult PLUGIN_API createInstance(Sb::FIDString cid, Sb::FIDString wantedIid, void** object) override
    {
        *object = nullptr;
        const auto* wanted = reinterpret_cast<const char*>(cid);
        // The id is 16 raw bytes, not text, despite the string type of the parameter. It contains
        // zeros, so a string comparison would stop early and ignore the last byte.
        if (std::memcmp(wanted, FakeGuestObject::ProcessorClass(), sizeof(Sb::TUID)) == 0)
        {
            // Making a second instance destroys the first, so a host must have finished with the
            // earlier one. The counter below keeps the total, which the single pointer cannot
            // show.
            processor = std::make_unique<FakeGuestObject>(FakeGuestObject::Role::Processor, mScript, mJournal);
            processor->queryInterface(reinterpret_cast<const char*>(wantedIid), object);
            ++processorsMade;
            return Sb::kResultOk;
        }
        if (std::memcmp(wanted, FakeGuestObject::ControllerClass(), sizeof(Sb::TUID)) == 0)
        {
            controller = std::make_unique<FakeGuestObject>(FakeGuestObject::Role::Controller, mScript, mJournal);
            controller->queryInterface(reinterpret_cast<const char*>(wantedIid), object);
            ++controllersMade;
            return Sb::kResultOk;
        }
        return Sb::kResultFalse;
    }

    std::unique_ptr<FakeGuestObject> processor;
    std::unique_ptr<FakeGuestObject> controller;
    // Counts objects made, not objects alive; it never goes down.
    int processorsMade = 0;
    int controllersMade = 0;
    std::atomic<int> mRefs{1};

private:
    const GuestScript& mScript;
    GuestJournal& mJournal;
};

} // namespace Morvane::Quillax::Testing
