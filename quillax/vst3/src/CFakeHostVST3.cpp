// The VST3 fake host. Process runs on the host's audio thread and uses only the loader's
// storage; the GUI-thread operations (editor, TimerWakeup) and the chunk operations run off it.

#include "quillax/vst3/CFakeHostVST3.h"

#include "platform/aax/AAX_CEffectParameters.h"
#include "quillax/vst3/CHandleMidi.h"

#include "QuillaxLog.h"

#include "platform/vst3host/Module.h"
#include "platform/System.h"

#include "public.sdk/source/common/memorystream.h"

#include <bit>
#include <cstring>
#include <map>

namespace Morvane::Quillax {

namespace {

constexpr const char* kBundle = "bundle";
constexpr const char* kFakeHost = "fakehost";
constexpr const char* kGui = "gui";
constexpr const char* kProcess = "process";

// The class and factory records hold fixed-size character arrays that a guest may fill to the last
// byte, so the length is bounded by the array as well as by the terminator.
std::string FixedText(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

// An assertion's lines as the log writes them; the caller goes on.
template <class... Details>
void ReportAssert(const char* condition, int line, const char* category, const char* message, const Details&... details)
{
    // The line comes in as an argument because __LINE__ written here would name this function and
    // not the place of the failed condition. Nothing is thrown or stopped.
    Log(category, kLogError, "assert fail  => ", condition, '\n', "at file : ", LogFileBaseName(__FILE__), " +", line,
        '\n', message, details...);
}

// UTF-16 title to 8-bit text: characters past 0xFF become '?'.
std::string Narrow(const Sb::char16* text, std::size_t size)
{
    // Each UTF-16 unit gives one byte: U+00E9 becomes the byte 0xE9, U+20AC becomes '?', and a
    // surrogate pair becomes two '?'. The size counts units, not bytes, which is why the caller
    // passes std::size of the title.
    std::string out;
    for (std::size_t i = 0; i < size && text[i] != 0; ++i)
        out.push_back(text[i] < 0x100 ? static_cast<char>(text[i]) : '?');
    return out;
}

std::uint32_t ReadLe32(const unsigned char* at)
{
    // Copied byte by byte because the controller's length sits right after the component's bytes
    // and can fall on an odd address. The bytes 2C 01 00 00 read as 300 on either byte order.
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    return value;
}

void WriteLe32(unsigned char* at, std::uint32_t value)
{
    // Mirror of ReadLe32: the swap happens before the copy, so a state saved on one byte order
    // restores on the other.
    if constexpr (std::endian::native == std::endian::big)
        value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
}

// A stream's bytes so far (the kit's memory stream).
struct StreamBytes
{
    // Points into the stream's own buffer, so it must be used before the stream is released or
    // written again.
    const char* data;
    std::uint32_t size;
};

StreamBytes Bytes(Sb::MemoryStream& stream)
{
    const Sb::TSize size = stream.getSize();
    // An empty stream gives size 0, and GetChunk then skips the copy and never touches the data
    // pointer.
    return {stream.getData(), size > 0 && size < 0x7FFFFFFF ? static_cast<std::uint32_t>(size) : 0u};
}

} // namespace

CFakeHostVST3::CFakeHostVST3(Aax::AAX_CEffectParameters* owner, const std::string& path) : IFakeHost(owner)
{
    QUILLAX_TRACE(kFakeHost, kLogInfo, "CFakeHostVST3::CFakeHostVST3");
    // The validator's result goes nowhere but into the log, so the bundle is examined only when
    // those lines would be written.
    if (CSingleton<CLog>::GetInstance()->IsLogged(kBundle, kLogDebug))
        for (const std::string& line : Vst3::Validator({"vstvalidator", path}))
            Log(kBundle, kLogDebug, line);
    Log(kBundle, kLogInfo, "Load Bundle ", path);
    // A bundle holds its library; a library path is taken as it is.
    const std::string library =
        !path.empty() && Platform::OpensForReading(Vst3::BundleLibraryPath(path)) ? Vst3::BundleLibraryPath(path) : path;
    mLibrary = std::make_unique<GuestLibrary>();
    // Only an absolute path is loaded. An empty or relative one takes the branch that logs the
    // library as not found.
    if (!library.empty() && library.front() == '/' && mLibrary->Load(library))
    {
        Log(kProcess, kLogNotice, "Loaded.");
        // The module's entry must run before the factory is asked for. Its success is remembered
        // because the destructor calls the module's exit only when this call went through.
        mModuleEntered = Vst3::CallModuleEntry(mLibrary->Lookup(Vst3::kModuleEntryName), mLibrary->Handle());
        if (!mModuleEntered)
        {
            // Not to be used: a host without a factory.
            Log(kBundle, kLogError, "ModuleEntry failed: ", path);
            QUILLAX_TRACE(kBundle, kLogError, "CFakeHostVST3::CFakeHostVST3", "Invalid Module ", path);
            return;
        }
    }
    else
        Log(kProcess, kLogNotice, "Library not found - Path = ", path);
    auto getFactory = reinterpret_cast<Vst3::GetFactoryProc>(mLibrary->Lookup(Vst3::kFactoryEntryName));
    if (getFactory != nullptr)
        mFactory = getFactory();
    // A null mFactory is what marks the host as having no guest: CreateEffect then makes no
    // loader, the vendor and version strings come back empty, and the methods that need a loader
    // return early.
    if (mFactory == nullptr)
    {
        QUILLAX_TRACE(kBundle, kLogError, "CFakeHostVST3::CFakeHostVST3", "Invalid Module ", path);
        return;
    }
    ChooseClass();
}

CFakeHostVST3::CFakeHostVST3(Aax::AAX_CEffectParameters* owner, Sb::IPluginFactory* factory) : IFakeHost(owner)
{
    QUILLAX_TRACE(kFakeHost, kLogInfo, "CFakeHostVST3::CFakeHostVST3");
    mFactory = factory;
    if (mFactory == nullptr)
    {
        QUILLAX_TRACE(kBundle, kLogError, "CFakeHostVST3::CFakeHostVST3", "Invalid Module ", "(none)");
        return;
    }
    // The caller keeps its own reference to this factory. The one added here is the one the
    // destructor releases, so both constructors leave the host owning exactly one.
    mFactory->addRef();
    ChooseClass();
}

void CFakeHostVST3::ChooseClass()
{
    const Sb::int32 count = mFactory->countClasses();
    for (Sb::int32 i = 0; i < count; ++i)
    {
        Sb::PClassInfo info{};
        if (mFactory->getClassInfo(i, &info) != Sb::kResultOk)
            continue;
        // The first class of the audio category wins. A module that lists, say, a controller class
        // at 0 and audio classes at 1 and 2 is used through class 1.
        if (FixedText(info.category, sizeof info.category) == Vst3::kAudioModuleClass)
        {
            mClassInfo = info;
            mHasAudioClass = true;
            break;
        }
    }
    // The second query looks for the same category through IPluginFactory2, whose records also
    // carry the version string. A factory without that interface still works, as CreateEffect
    // needs only the class id found above.
    void* answer = nullptr;
    if (mFactory->queryInterface(Sb::IPluginFactory2::iid, &answer) == Sb::kResultOk && answer != nullptr)
    {
        auto* factory2 = static_cast<Sb::IPluginFactory2*>(answer);
        for (Sb::int32 i = 0; i < count; ++i)
        {
            Sb::PClassInfo2 info{};
            if (factory2->getClassInfo2(i, &info) != Sb::kResultOk)
                continue;
            if (FixedText(info.category, sizeof info.category) == Vst3::kAudioModuleClass)
            {
                mClassInfo2 = info;
                break;
            }
        }
        // queryInterface handed out a reference of its own, separate from the one in mFactory, so
        // it is given back once the records are copied.
        factory2->release();
    }
    else
        Log(kFakeHost, kLogInfo, "VST3 cast to IPluginFactory2 failed...");
    if (!mHasAudioClass)
        Log(kBundle, kLogError, "CFakeHostVST3: the module has no \"", Vst3::kAudioModuleClass,
            "\": its guest stays silent");
}

CFakeHostVST3::~CFakeHostVST3()
{
    QUILLAX_TRACE(kFakeHost, kLogInfo, "CFakeHostVST3::~CFakeHostVST3");
    // The guest's objects must go before its code.
    CloseGUI();
    // The loader terminates and releases the guest's component and controller here, while the
    // factory and the library they came from are still held. The view is closed before that
    // because the controller made it.
    mVst3Loader.reset();
    if (mFactory != nullptr)
        mFactory->release();
    mFactory = nullptr;
    // ModuleExit pairs with a ModuleEntry that succeeded.
    if (mLibrary != nullptr && mLibrary->IsLoaded() && mModuleEntered)
        Vst3::CallModuleExit(mLibrary->Lookup(Vst3::kModuleExitName));
    // Unloading comes last: the release of the factory and the module's exit both run code that
    // lives in the library.
    mLibrary.reset();
}

void CFakeHostVST3::CreateEffect()
{
    if (mFactory == nullptr || !mHasAudioClass || mVst3Loader != nullptr)
    {
        ReportAssert("mVst3Loader!=0", __LINE__, kBundle, "no guest instance: the module has no audio class");
        return;
    }
    // The loader's constructor ends by releasing the factory it was given. This extra reference
    // pays for that, so the host's own reference survives until its destructor.
    mFactory->addRef();
    try
    {
        mVst3Loader = std::make_unique<CVST3Loader>(mFactory, mClassInfo.cid, mOwner);
    }
    catch (...)
    {
        // The loader had taken the factory's reference.
        Log(kBundle, kLogError, "CFakeHostVST3::CreateEffect the guest instance could not be made");
        mVst3Loader.reset();
    }
}

// Needs CreateEffect first and does nothing without a loader. Set-up comes before activation, as
// VST3 demands. Switching processing on is left to the loader, which does it at its first
// processed block.
void CFakeHostVST3::Start()
{
    if (mVst3Loader == nullptr)
        return;
    // A guest that refuses the set-up is not activated (the loader never processes it).
    if (mVst3Loader->setupProcessing() && mVst3Loader->Component() != nullptr)
        mVst3Loader->Component()->setActive(true);
}

// Takes the view down before the loader, as the destructor does. Factory and library stay, so a
// later CreateEffect can make a new instance.
void CFakeHostVST3::Quit()
{
    QUILLAX_TRACE(kFakeHost, kLogInfo, "CFakeHostVST3::Quit");
    CloseGUI();
    mVst3Loader.reset();
}

std::string CFakeHostVST3::GetVendorString()
{
    if (mFactory == nullptr)
        return std::string();
    Sb::PFactoryInfo info{};
    mFactory->getFactoryInfo(&info);
    return FixedText(info.vendor, sizeof info.vendor);
}

std::string CFakeHostVST3::GetVersionString()
{
    if (mFactory == nullptr)
        return std::string();
    // ChooseClass fills this record only from IPluginFactory2, since the plain class record has no
    // version field.
    return FixedText(mClassInfo2.version, sizeof mClassInfo2.version);
}

// Gives -1 without a guest or controller, which a caller can tell from a guest that has 0
// parameters.
std::int32_t CFakeHostVST3::GetParameterCount()
{
    if (mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
        return -1;
    return mVst3Loader->ParameterCount();
}

// False has two meanings. Without a controller or without info the outputs are left alone; for a
// read-only or hidden parameter the name and default value have already been filled in.
bool CFakeHostVST3::GetParameterInfo(std::int32_t index, std::string& name, float& value)
{
    if (mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
        return false;
    SbVst::ParameterInfo info{};
    if (mVst3Loader->Controller()->getParameterInfo(index, info) != Sb::kResultOk)
        return false;
    value = static_cast<float>(info.defaultNormalizedValue);
    name = Narrow(info.title, std::size(info.title));
    // Ids that differ from positions are translated by the loader's tables.
    if (mVst3Loader->IdOfPosition(index) != info.id)
        ReportAssert("inParamIndex == info.id", __LINE__, kFakeHost, "Bad access to parameters info", "\n[LOG] ## ",
                     "inParamIndex", " = ", index, "\n[LOG] ## ", "info.id", " = ", info.id, "\n[LOG] ## ", "outName",
                     " = ", name);
    return (info.flags & (SbVst::ParameterInfo::kIsReadOnly | SbVst::ParameterInfo::kIsHidden)) == 0;
}

void CFakeHostVST3::Process(const Quillax_AlgorithmContext* context)
{
    if (mVst3Loader == nullptr || context == nullptr)
        return;
    CVST3Loader& loader = *mVst3Loader;
    // A changed rate is followed before anything of the block is queued, because the guest may
    // have to be deactivated and set up again for it.
    if (context->mSampleRate != nullptr)
        loader.FollowSampleRate(static_cast<double>(*context->mSampleRate));
    // Must come before Tables and InputEvents below. It may swap in newly built records, and a
    // pointer fetched earlier would then refer to a retired record that the timer frees.
    loader.BeginBlock();
    SbVst::ProcessContext& time = loader.ProcessContext();
    // Assigned, not or-ed, so that kPlaying from the block before is dropped. It is set again
    // below only if the transport reports that it runs.
    time.state = SbVst::ProcessContext::kTempoValid | SbVst::ProcessContext::kTimeSigValid |
                 SbVst::ProcessContext::kProjectTimeMusicValid;
    time.sampleRate = loader.SampleRate();
    if (context->mTransport != nullptr)
    {
        if (const Aax::AAX_ITransport* transport = context->mTransport->GetTransport())
        {
            double tempo = 0.0;
            transport->GetCurrentTempo(&tempo);
            time.tempo = tempo;
            std::int32_t numerator = 0;
            std::int32_t denominator = 0;
            transport->GetCurrentMeter(&numerator, &denominator);
            time.timeSigNumerator = numerator;
            time.timeSigDenominator = denominator;
            std::int64_t ticks = 0;
            transport->GetCurrentTickPosition(&ticks);
            // AAX counts 960000 ticks to the quarter note and VST3 wants quarter notes: 1440000
            // ticks give 1.5.
            time.projectTimeMusic = static_cast<double>(ticks) / 960000.0;
            std::int64_t samples = 0;
            transport->GetCurrentNativeSampleLocation(&samples);
            time.projectTimeSamples = samples;
            bool playing = false;
            transport->IsTransportPlaying(&playing);
            if (playing)
                time.state |= SbVst::ProcessContext::kPlaying;
        }
    }
    // These targets are valid for this block alone. Events and parameter points land directly in
    // the lists the guest will read, program changes go through the loader's MIDI ring, and
    // controllerUpdates carries the same values to TimerWakeup for the edit controller.
    CHandleMidi::Targets targets;
    targets.tables = loader.Tables();
    targets.events = loader.InputEvents();
    targets.changes = &loader.InputChanges();
    targets.toProcessor = &loader.MidiChanges();
    targets.controllerUpdates = &mControllerUpdates;
    CHandleMidi::PushInputMidiEvents(context->mMidiInput, targets);
    loader.SetBusBuffers(context->mInputs, kInputChannels, context->mOutputs, kOutputChannels);
    // A missing length counts as 0. The loader then still calls the guest, with no samples, so
    // queued parameter changes reach it.
    const std::int32_t length = context->mBufferLength != nullptr ? *context->mBufferLength : 0;
    loader.Process(length);
}

// Translates the position to the guest's id and queues the change in the host's own ring. The
// processor sees it at sample 0 of the next block that is processed; the edit controller is not
// told here.
void CFakeHostVST3::AddInputChangeForProcessing(std::int32_t index, double normalizedValue)
{
    if (mVst3Loader == nullptr)
        return;
    // The optional is tested for presence, not for its value, as 0 is a valid parameter id.
    if (const auto id = mVst3Loader->IdOfPosition(index))
        mVst3Loader->AddParameterChange(*id, normalizedValue, 0, ChangeWriter::HostParameters);
    else
        Log(kFakeHost, kLogWarning, "CFakeHostVST3: no guest parameter at ", index, ": change ignored");
}

// Counterpart of AddInputChangeForProcessing: it moves the edit controller, and with it what the
// editor shows, without queuing anything for the processor.
void CFakeHostVST3::SetEditorParameter(std::int32_t index, double normalizedValue)
{
    if (mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
        return;
    if (const auto id = mVst3Loader->IdOfPosition(index))
        mVst3Loader->Controller()->setParamNormalized(*id, normalizedValue);
}

// Normalised values lie in 0 to 1, so -1 tells the caller that there is no such parameter or no
// controller.
double CFakeHostVST3::GetParameterValue(std::int32_t index)
{
    if (mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
        return -1.0;
    const auto id = mVst3Loader->IdOfPosition(index);
    return id ? mVst3Loader->Controller()->getParamNormalized(*id) : -1.0;
}

void CFakeHostVST3::CreateGUI(Aax::AAX_IViewContainer* container)
{
    if (container == nullptr || mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
    {
        Log(kGui, kLogError, "Standard View not created by Controller");
        return;
    }
    const char* type = nullptr;
    switch (container->GetType())
    {
        case Aax::AAX_eViewContainer_Type_HWND:
            type = "HWND";
            QUILLAX_TRACE(kGui, kLogDebug, "CFakeHostVST3::CreateGUI");
            break;
        case Aax::AAX_eViewContainer_Type_NSView:
            type = "NSView";
            QUILLAX_TRACE(kGui, kLogDebug, "CFakeHostVST3::CreateGUI");
            break;
        case Aax::AAX_eViewContainer_Type_HIView:
            type = "HIView";
            QUILLAX_TRACE(kGui, kLogDebug, "CFakeHostVST3::CreateGUI");
            QUILLAX_TRACE(kFakeHost, kLogError, "CFakeHostVST3::CreateGUI");
            break;
        case Aax::AAX_eViewContainer_Type_X11Window:
            type = "X11EmbedWindowID";
            QUILLAX_TRACE(kGui, kLogDebug, "CFakeHostVST3::CreateGUI");
            break;
        case Aax::AAX_eViewContainer_Type_NULL:
            QUILLAX_TRACE(kGui, kLogError, "CFakeHostVST3::CreateGUI");
            break;
        default:
            QUILLAX_TRACE(kFakeHost, kLogError, "CFakeHostVST3::CreateGUI");
            break;
    }
    // A view left from an earlier call is used again. That happens, for example, when the
    // container had no parent window yet and the call ended just below.
    if (mView == nullptr)
        mView = mVst3Loader->Controller()->createView("editor");
    if (mView == nullptr)
    {
        Log(kGui, kLogError, "Standard View not created by Controller");
        return;
    }
    void* parent = container->GetPtr();
    if (parent == nullptr)
    {
        Log(kGui, kLogError, "Standard View not created by Controller");
        return;
    }
    if (mPlugFrame != nullptr)
        mPlugFrame->release();
    mPlugFrame = new CPlugFrame(container);
    // The frame first: a view may ask for its size while it is being attached.
    mView->setFrame(mPlugFrame);
    mView->attached(parent, type);
}

// Can be called at any time and more than once: both pointers are null afterwards, and null ones
// are skipped. Quit and the destructor depend on this.
void CFakeHostVST3::CloseGUI()
{
    if (mView != nullptr)
    {
        // The frame is taken away before the view is detached, so the view has no frame to send a
        // resize request to while it goes. The host's frame reference is dropped only after the
        // view has been released.
        mView->setFrame(nullptr);
        mView->removed();
        // A remaining count means that somebody still holds the view. This is logged, and the host
        // drops its pointer all the same.
        const Sb::uint32 count = mView->release();
        if (count != 0)
            ReportAssert("ret == 0", __LINE__, kFakeHost, " mView not released");
    }
    mView = nullptr;
    if (mPlugFrame != nullptr)
        mPlugFrame->release();
    mPlugFrame = nullptr;
}

// Without a view, or when the view gives no size, width and height keep what the caller put in
// them.
void CFakeHostVST3::GetViewSize(float& width, float& height)
{
    if (mView == nullptr)
        return;
    Sb::ViewRect rect{};
    if (mView->getSize(&rect) != Sb::kResultOk)
        return;
    width = static_cast<float>(rect.right - rect.left);
    height = static_cast<float>(rect.bottom - rect.top);
}

std::int32_t CFakeHostVST3::TimerWakeup()
{
    // The loader's 50 ms timer fires on this thread when it pumps.
    Vst3::WinPlatformTimer::PumpThreadTimers();
    // Holds the last value for each id. Three updates of id 7 with 0.2, 0.5 and 0.9 end in a
    // single call with 0.9, so a fast controller sweep does not cost one editor update per MIDI
    // message.
    std::map<std::int32_t, double> latest;
    ControllerUpdateRing::Update update;
    // Emptied before the test for a controller, so the ring is drained even when nobody takes the
    // values.
    while (mControllerUpdates.Pop(update))
        latest[update.id] = update.value;
    if (mVst3Loader == nullptr || mVst3Loader->Controller() == nullptr)
        return 0;
    // Only the edit controller is told. The processor got its point in the audio block, when the
    // MIDI conversion pushed the same value to both sides.
    for (const auto& [id, value] : latest)
        mVst3Loader->Controller()->setParamNormalized(static_cast<SbVst::ParamID>(id), value);
    return 0;
}

// The block is the component's length, its bytes, the controller's length and its bytes, with
// lengths in little endian. The return value is the block's length, while size gets the larger
// figure that SetChunk expects back. A null destination makes the call a size query. Without a
// guest, size is the bare margin and the result is 0.
std::int32_t CFakeHostVST3::GetChunk(std::int32_t& size, void* destination, std::int32_t capacity)
{
    size = kStateMargin;
    SbVst::IComponent* component = mVst3Loader != nullptr ? mVst3Loader->Component() : nullptr;
    SbVst::IEditController* controller = mVst3Loader != nullptr ? mVst3Loader->Controller() : nullptr;
    if (component == nullptr || controller == nullptr)
    {
        Log(kFakeHost, kLogDebug, "GetState ", "\n[LOG] ## ", "controller_size", " = ", 0, "\n[LOG] ## ",
            "component_size", " = ", 0);
        return 0;
    }
    Log(kFakeHost, kLogDebug, "GetState ", "\n[LOG] ## ", "outpData", " = ", destination);
    auto* componentStream = new Sb::MemoryStream();
    auto* controllerStream = new Sb::MemoryStream();
    component->getState(componentStream);
    controller->getState(controllerStream);
    const StreamBytes componentBytes = Bytes(*componentStream);
    const StreamBytes controllerBytes = Bytes(*controllerStream);
    // Summed in 64 bits, since two streams near the 32-bit limit would overflow an int32. For 100
    // component bytes and 40 controller bytes the block is 148.
    const std::int64_t block = 8 + std::int64_t{componentBytes.size} + controllerBytes.size;
    std::int32_t length = 0;
    // Tests the figure reported in size, which is the larger of the two, so neither conversion to
    // int32 below can overflow. Past the limit size becomes -1 and the result stays 0.
    if (block + kStateMargin - 8 > 0x7FFFFFFF)
    {
        Log(kFakeHost, kLogError, "CFakeHostVST3::GetChunk the guest's state is too large: not saved");
        size = -1;
    }
    else
    {
        length = static_cast<std::int32_t>(block);
        size = length - 8 + kStateMargin;
        // The capacity is held against size, not against the shorter block. In the example of 100
        // and 40 bytes, the block is 148 but a buffer must offer 200 before anything is written.
        if (destination != nullptr && size <= capacity)
        {
            auto* out = static_cast<unsigned char*>(destination);
            WriteLe32(out, componentBytes.size);
            if (componentBytes.size > 0)
                std::memcpy(out + 4, componentBytes.data, componentBytes.size);
            WriteLe32(out + 4 + componentBytes.size, controllerBytes.size);
            if (controllerBytes.size > 0)
                std::memcpy(out + 8 + componentBytes.size, controllerBytes.data, controllerBytes.size);
        }
    }
    Log(kFakeHost, kLogDebug, "GetState ", "\n[LOG] ## ", "controller_size", " = ", controllerBytes.size, "\n[LOG] ## ",
        "component_size", " = ", componentBytes.size);
    componentStream->release();
    controllerStream->release();
    return length;
}

// Checks both lengths before the guest sees a single byte, so a damaged state leaves the guest as
// it was and is never half applied.
void CFakeHostVST3::SetChunk(std::int32_t size, const void* data)
{
    Log(kFakeHost, kLogDebug, "SetState ", "\n[LOG] ## ", "inSize", " = ", size, "\n[LOG] ## ", "inpData", " = ", data);
    SbVst::IComponent* component = mVst3Loader != nullptr ? mVst3Loader->Component() : nullptr;
    SbVst::IEditController* controller = mVst3Loader != nullptr ? mVst3Loader->Controller() : nullptr;
    if (component == nullptr || controller == nullptr)
        return;
    // The writer gives C + K + 60 for a block of C + K + 8 bytes: the block is what the size
    // leaves after the margin's other 52 bytes, and both lengths must fit it.
    const std::int64_t n = std::int64_t{size} - (kStateMargin - 8);
    // Eight bytes are the two length fields, the smallest block there is. A size of 200 gives n =
    // 148, which is the block GetChunk wrote for 100 and 40 bytes.
    if (n < 8 || data == nullptr)
    {
        Log(kFakeHost, kLogWarning, "CFakeHostVST3::SetChunk a state of ", size, " bytes holds no block: nothing restored");
        return;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    const std::uint32_t componentSize = ReadLe32(in);
    // Compared in 64 bits, so a length near 4 GiB cannot wrap round and pass. This test must come
    // before the next read, whose address depends on the component's length.
    if (componentSize > n - 8)
    {
        Log(kFakeHost, kLogWarning, "CFakeHostVST3::SetChunk the component's length ", componentSize,
            " runs past the block: nothing restored");
        return;
    }
    const std::uint32_t controllerSize = ReadLe32(in + 4 + componentSize);
    // What remains after both length fields and the component's bytes: 148 - 8 - 100 = 40, so a
    // controller length of 40 just fits.
    if (controllerSize > n - 8 - componentSize)
    {
        Log(kFakeHost, kLogWarning, "CFakeHostVST3::SetChunk the controller's length ", controllerSize,
            " runs past the block: nothing restored");
        return;
    }
    // The streams read the caller's bytes in place.
    auto* componentStream =
        new Sb::MemoryStream(const_cast<unsigned char*>(in + 4), static_cast<Sb::TSize>(componentSize));
    component->setState(componentStream);
    // The component has read the stream to some position, and the controller needs the same bytes
    // from the start.
    componentStream->seek(0, Sb::IBStream::kIBSeekSet, nullptr);
    controller->setComponentState(componentStream);
    componentStream->release();
    auto* controllerStream =
        new Sb::MemoryStream(const_cast<unsigned char*>(in + 8 + componentSize), static_cast<Sb::TSize>(controllerSize));
    // The controller's own state comes after the component's, so what it saved for itself is
    // applied on top of the values it took from the processor.
    controller->setState(controllerStream);
    controllerStream->release();
    Log(kFakeHost, kLogDebug, "SetState ", "\n[LOG] ## ", "component_size", " = ", componentSize, "\n[LOG] ## ",
        "controller_size", " = ", controllerSize);
}

} // namespace Morvane::Quillax
