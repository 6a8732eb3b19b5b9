// The VST2 fake host. Process and what it calls run on the host's audio thread: after the
// first block (which prepares the guest) nothing there allocates, locks or opens a file,
// and its log lines are debug lines that cost one look-up unless logged.

#include "quillax/vst2/CFakeHostVST2.h"

#include "platform/aax/AAX_CEffectParameters.h"

#include "QuillaxLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Morvane::Quillax {

using namespace Vst2;
using namespace Aax;

namespace {

// Log categories this code passes to Log; "process" also covers parameter changes, and "gui" the
// editor calls.
constexpr const char* kBundle = "bundle";
constexpr const char* kFakeHost = "fakehost";
constexpr const char* kGui = "gui";
constexpr const char* kProcess = "process";

// A comparison involving NaN counts as equal.
bool Differs(double a, double b)
{
    return a < b || a > b;
}

// An assertion's lines as the log writes them; the caller answers neutrally instead of
// throwing into the host.
template <class... Details>
void ReportAssert(const char* condition, int line, const char* category, const char* message, const Details&... details)
{
    // __FILE__ expands here, so the file named is this one; the line has to come from the caller's
    // __LINE__ to point at the check that failed.
    Log(category, kLogError, "assert fail  => ", condition, '\n', "at file : ", LogFileBaseName(__FILE__), " +", line,
        '\n', message, details...);
}

// A guest with more channels than the context's gets `list`: the context's `count` first,
// the rest on `spare`. Out of the block path's code (see Process).
[[gnu::cold]] float** MetChannels(std::vector<float*>& list, float* const* given, int count, float* spare)
{
    // With a list of 4 and a count of 2 the result is given[0], given[1], spare, spare. The extra
    // channels share one buffer, so what the guest writes to one of them lands on the others too.
    // A null `given` puts the whole list on the spare.
    for (std::size_t channel = 0; channel < list.size(); ++channel)
        list[channel] = channel < static_cast<std::size_t>(count) && given != nullptr ? given[channel] : spare;
    return list.data();
}

} // namespace

CFakeHostVST2::CFakeHostVST2(Aax::AAX_CEffectParameters* owner, const std::string& guestPath)
    : IFakeHost(owner), mPath(guestPath)
{
    Log(kBundle, kLogInfo, "HOST> Load library...");
    const VSTPluginMainProc entry = LoadGuestEntry(mLibrary, guestPath);
    if (entry == nullptr)
    {
        Log(kBundle, kLogError, "VST Plugin main entry not found (", guestPath, ")");
        // Returning early leaves mGuest and mEffect null, which is what the other methods test
        // before they reach for a guest.
        return;
    }
    Log(kBundle, kLogDebug, "HOST> Create effect in progress...");
    // The guest may call back while its entry runs, before any fake host is attached, so it is
    // given the static answers.
    GuestEffect::Created created = GuestEffect::Create(entry, &CFakeHostVST2::StaticAnswer);
    if (created.effect == nullptr)
    {
        Log(kBundle, kLogError, "Failed to create effect instance (", guestPath, ")");
        Log(kBundle, kLogInfo, "CFakeHostVST2 ", FailureText(created.failure));
        return;
    }
    mGuest = std::move(created.effect);
    Log(kBundle, kLogNotice, "Audio Effect ok");
}

CFakeHostVST2::~CFakeHostVST2()
{
    // A guest that was never quit (refused before it was opened) is closed before its code
    // goes: its objects and threads must not outlive the library.
    if (mGuest != nullptr)
    {
        // Quit also suspends the guest, which makes sense only after CreateEffect resumed it; an
        // unopened one is just closed.
        if (mOpened)
            Quit();
        else
            mGuest->Close();
    }
    Log(kBundle, kLogInfo, "HOST> Unload library...");
    // The effect's record and function pointers come from the library, so the effect is let go
    // before the module is freed.
    mGuest.reset();
    mLibrary.reset();
}

VstIntPtr CFakeHostVST2::StaticAnswer(VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
        case audioMasterVersion: return kHostVstVersion;
        case audioMasterIdle: return 1;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            // The text is cut to kVstMaxVendorStrLen bytes including its terminator. A null buffer
            // gets no text, but the answer is still 1.
            if (ptr != nullptr)
                std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", kHostVendorText);
            return 1;
        default: return 0;
    }
}

void CFakeHostVST2::CreateEffect()
{
    // A repeated call does nothing, and neither does one after Quit, since Quit drops mGuest: an
    // effect is opened at most once in this object's life.
    if (mGuest == nullptr || mOpened)
        return;
    Log(kBundle, kLogDebug, "HOST> Create effect done");
    // Attached before effOpen, so that what the guest asks while it opens is answered by
    // HostCallback.
    mGuest->Attach(this);
    AEffect& effect = mGuest->Effect();
    // Sized here so that a block need not allocate them. The entries stay null until MetChannels
    // fills them during Process.
    mInputs.assign(static_cast<std::size_t>(effect.numInputs), nullptr);
    mOutputs.assign(static_cast<std::size_t>(effect.numOutputs), nullptr);
    // The narrowing relies on counts of at most kMaxEffectChannels, which the header asserts to
    // fit 16 bits.
    mGuestInputs = static_cast<std::uint16_t>(effect.numInputs);
    mGuestOutputs = static_cast<std::uint16_t>(effect.numOutputs);
    mGuest->Dispatch(effOpen);
    // This first resume comes before any rate or block size is sent; those follow in Prepare, with
    // the first block that carries a usable rate.
    mGuest->Dispatch(effMainsChanged, 0, 1);
    if (CSingleton<CLog>::GetInstance()->IsLogged(kBundle, kLogDebug))
    {
        CheckPlatformSizes();
        InitCheckSequence(*mGuest);
        // The check leaves the guest suspended: it plays resumed, as without the check.
        mGuest->Dispatch(effMainsChanged, 0, 1);
    }
    // Comes after the check sequence on purpose: that may step through the programs to read their
    // names and leave the last one selected.
    mGuest->Dispatch(effSetProgram, 0, 0);
    // One event, allocated here and reused for each incoming packet, keeps PushInputEvents free of
    // allocation.
    mMidiEvent = std::make_unique<VstMidiEvent>();
    mEvents.numEvents = 1;
    mEvents.events[0] = reinterpret_cast<VstEvent*>(mMidiEvent.get());
    // Process tests this pointer, so it is set once the guest is open and the lists and the MIDI
    // event exist.
    mEffect = &effect;
    mOpened = true;
}

void CFakeHostVST2::Quit()
{
    // Covers a second Quit and a guest that never loaded.
    if (mGuest == nullptr)
        return;
    QUILLAX_TRACE(kFakeHost, kLogInfo, "CFakeHostVST2::Quit");
    // Detached first, so that calls the guest makes while it suspends and closes no longer reach
    // this object.
    mGuest->Attach(nullptr);
    if (mOpened)
        mGuest->Dispatch(effMainsChanged, 0, 0);
    // Points into the record mGuest owns, so it is cleared before that goes; from here Process
    // returns at once.
    mEffect = nullptr;
    mGuest->Close();
    mGuest.reset();
    // The list points at mMidiEvent, so the pointer is cleared before the event is freed.
    mEvents.events[0] = nullptr;
    mMidiEvent.reset();
    mOpened = false;
}

std::string CFakeHostVST2::GetVendorString()
{
    return mGuest != nullptr ? mGuest->Text(effGetVendorString) : std::string();
}

std::string CFakeHostVST2::GetVersionString()
{
    const VstIntPtr version = mGuest != nullptr ? mGuest->Dispatch(effGetVendorVersion) : 0;
    Log(kFakeHost, kLogDebug, "Vendor version = _", version, "_");
    // Only the low 32 bits are read, as up to four version numbers of one byte each.
    auto remaining = static_cast<std::uint32_t>(version);
    if (remaining == 0)
        return std::string();
    std::uint32_t bytes[4] = {};
    int count = 0;
    // The lowest byte comes out first and leading zero bytes are dropped: 0x010203 gives 3, 2, 1,
    // and the loop below writes them backwards as "V1.2.3". A plain 1000 is 0x3E8 and reads
    // "V3.232".
    while (remaining != 0 && count < 4)
    {
        bytes[count++] = remaining & 0xFFu;
        remaining >>= 8;
    }
    std::string text = "V";
    for (int i = count - 1; i >= 0; --i)
    {
        text += std::to_string(bytes[i]);
        if (i > 0)
            text += '.';
    }
    return text;
}

std::int32_t CFakeHostVST2::GetUniqueID()
{
    return mGuest != nullptr ? mGuest->Effect().uniqueID : -1;
}

std::int32_t CFakeHostVST2::GetParameterCount()
{
    return mGuest != nullptr ? mGuest->Effect().numParams : -1;
}

bool CFakeHostVST2::IndexInRange(std::int32_t index) const
{
    // False without a guest too, so a caller that gets true may use mGuest without testing it
    // again.
    return mGuest != nullptr && index >= 0 && index < mGuest->Effect().numParams;
}

void CFakeHostVST2::ReportBadIndex(std::int32_t index, int line)
{
    ReportAssert("0<=inID && inID<GetParameterCount()", line, kFakeHost, "Bad access to parameters info",
                 "\n[LOG] ## ", "inID", " = ", index, "\n[LOG] ## ", "GetParameterCount()", " = ", GetParameterCount());
}

void CFakeHostVST2::ReportNoRect(int line)
{
    ReportAssert("eRect != 0", line, kGui, "");
}

bool CFakeHostVST2::GetParameterInfo(std::int32_t index, std::string& name, float& value)
{
    if (!IndexInRange(index))
    {
        ReportBadIndex(index, __LINE__);
        name.clear();
        // A normalized value lies between 0 and 1, so -1 cannot be mistaken for a real one.
        value = -1.0f;
        return false;
    }
    name = mGuest->Text(effGetParamName, index);
    AEffect& effect = mGuest->Effect();
    value = effect.getParameter(&effect, index);
    return true;
}

double CFakeHostVST2::GetParameterValue(std::int32_t index)
{
    // Same -1 as GetParameterInfo gives, but without a log line.
    if (!IndexInRange(index))
        return -1.0;
    AEffect& effect = mGuest->Effect();
    return effect.getParameter(&effect, index);
}

void CFakeHostVST2::AddInputChangeForProcessing(std::int32_t index, double normalizedValue)
{
    Log(kProcess, kLogDebug, "VST2> AddInputChangeForProcessing... ", index, ' ', normalizedValue);
    if (!IndexInRange(index))
    {
        ReportBadIndex(index, __LINE__);
        return;
    }
    AEffect& effect = mGuest->Effect();
    // The guest gets the value at once, on the caller's thread; nothing is queued for the next
    // block.
    effect.setParameter(&effect, index, static_cast<float>(normalizedValue));
}

void CFakeHostVST2::Process(const Quillax_AlgorithmContext* context)
{
    if (mEffect == nullptr || context == nullptr)  // no guest, or not opened
        return;
    // Published before the guest runs, because PostOutputEvents takes the MIDI output from it when
    // the guest sends events during the block. The release pairs with the acquire there.
    mContext.store(context, std::memory_order_release);
    Log(kProcess, kLogDebug, "VST2> Process Replacing...");
    // A missing or negative length counts as 0. Such a block still updates the time, delivers MIDI
    // and calls the guest with 0 frames.
    const std::int32_t length = context->mBufferLength != nullptr ? std::max(*context->mBufferLength, 0) : 0;
    // Must precede the rest: it may suspend and resume the guest and resize mZeros and mScratch.
    // Events delivered earlier could be lost in the suspend, and buffer pointers taken earlier
    // could dangle.
    UpdateTimeInfo(*context, length);
    PushInputEvents(context->mMidiInput);

    AEffect& effect = *mEffect;
    const auto frames = static_cast<std::size_t>(length);
    float** inputs = nullptr;
    float** outputs = nullptr;
    // When the context's lists hold every channel the guest has, it reads its pointers from
    // them (a guest reads its lists, never writes them): no copy of lines the guest's own work
    // has pushed out of the cache. The guest's counts decide it, not our lists' sizes: the
    // lists' lines stay untouched then.
    if (mGuestInputs != 0)
    {
        if (context->mInputs != nullptr && mGuestInputs <= kInputChannels)
            inputs = const_cast<float**>(context->mInputs);
        else
        {
            inputs = MetChannels(mInputs, context->mInputs, kInputChannels, mZeros.data());
            if (mGuestInputs > kInputChannels)
                std::fill_n(mZeros.begin(), frames, 0.0f);  // in case the guest wrote into its inputs
        }
    }
    if (mGuestOutputs != 0)
    {
        if (context->mOutputs != nullptr && mGuestOutputs <= kOutputChannels)
            outputs = const_cast<float**>(context->mOutputs);
        else
            outputs = MetChannels(mOutputs, context->mOutputs, kOutputChannels, mScratch.data());
    }
    // The context's channels the guest has none for are silent.
    if (context->mOutputs != nullptr)
        for (int channel = mGuestOutputs; channel < kOutputChannels; ++channel)
            if (float* out = context->mOutputs[channel])
                std::fill_n(out, frames, 0.0f);
    effect.processReplacing(&effect, inputs, outputs, length);
}

void CFakeHostVST2::Prepare(double sampleRate, std::int32_t length)
{
    // The announced size never shrinks. A first block of 256 announces 1024; if a block of 2048
    // came later, a rate change at length 512 announces 2048.
    const std::int32_t block = std::max({length, kMinAnnouncedBlockSize, mPreparedBlock});
    // VST2 guests expect the rate and the block size to change only while they are suspended,
    // hence the calls between this suspend and the resume at the end.
    mGuest->Dispatch(effMainsChanged, 0, 0);
    if (sampleRate > 0.0)
        mGuest->Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    mGuest->Dispatch(effSetBlockSize, 0, block);
    // Grown here, where the guest allocates too: never during a block of a size it knows.
    if (mInputs.size() > static_cast<std::size_t>(kInputChannels))
        mZeros.resize(static_cast<std::size_t>(block), 0.0f);
    if (mOutputs.size() > static_cast<std::size_t>(kOutputChannels))
        mScratch.resize(static_cast<std::size_t>(block), 0.0f);
    // Later lengths are compared with this, so it has to match the size the buffers were just
    // given.
    mPreparedBlock = block;
    mGuest->Dispatch(effMainsChanged, 0, 1);
}

void CFakeHostVST2::GrowBuffers(std::int32_t length)
{
    // The caller comes here only for a length above mPreparedBlock, so the resize never shrinks.
    // Without it a guest with extra channels would read and write past the end of the shared
    // buffers. Guests that fit the context's channels use neither buffer.
    if (mInputs.size() > static_cast<std::size_t>(kInputChannels))
        mZeros.resize(static_cast<std::size_t>(length), 0.0f);
    if (mOutputs.size() > static_cast<std::size_t>(kOutputChannels))
        mScratch.resize(static_cast<std::size_t>(length), 0.0f);
    mPreparedBlock = length;
}

void CFakeHostVST2::UpdateTimeInfo(const Quillax_AlgorithmContext& context, std::int32_t length)
{
    // Assigned afresh each block, which also clears the playing bit until the transport confirms
    // it below.
    mTimeInfo.flags = kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    const double rate = context.mSampleRate != nullptr ? static_cast<double>(*context.mSampleRate) : 0.0;
    // mTimeInfo starts with a rate of 0, so the first usable rate always differs and prepares the
    // guest: 0 to 48000 calls Prepare, while the next block at 48000 goes on to the length test.
    // Zero, negative, infinite and NaN rates are ignored and the last good one stays.
    if (rate > 0.0 && std::isfinite(rate) && Differs(rate, mTimeInfo.sampleRate))
    {
        // Both copies of the rate are stored before Prepare, so a guest that asks for it while
        // being resumed gets the new one.
        mTimeInfo.sampleRate = rate;
        mSampleRate.store(rate, std::memory_order_relaxed);
        Prepare(rate, length);
    }
    else if (length > mPreparedBlock)
        GrowBuffers(length);

    AAX_ITransport* transport = context.mTransport != nullptr ? context.mTransport->GetTransport() : nullptr;
    // Position, tempo and meter then keep what the last block with a transport gave them.
    if (transport == nullptr)
        return;
    // Each query writes into a zeroed local, so one that gives nothing leaves 0 and not the
    // previous block's value.
    std::int64_t location = 0;
    transport->GetCurrentNativeSampleLocation(&location);
    mTimeInfo.samplePos = static_cast<double>(location);
    double tempo = 0.0;
    transport->GetCurrentTempo(&tempo);
    mTimeInfo.tempo = tempo;
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    transport->GetCurrentMeter(&numerator, &denominator);
    mTimeInfo.timeSigNumerator = numerator;
    mTimeInfo.timeSigDenominator = denominator;
    std::int64_t ticks = 0;
    transport->GetCurrentTickPosition(&ticks);
    // Ticks become quarter notes: 1440000 ticks give 1.5.
    mTimeInfo.ppqPos = static_cast<double>(ticks) * (1.0 / kTicksPerQuarterNote);
    bool playing = false;
    transport->IsTransportPlaying(&playing);
    if (playing)
        mTimeInfo.flags |= kVstTransportPlaying;
}

void CFakeHostVST2::PushInputEvents(AAX_IMIDINode* node)
{
    if (node == nullptr || mMidiEvent == nullptr)
        return;
    const AAX_CMidiStream* stream = node->GetNodeBuffer();
    if (stream == nullptr || stream->mBuffer == nullptr)
        return;
    // Each packet goes out in a dispatch of its own, in stream order. The same event is
    // overwritten for the next packet, so its contents hold only during the call.
    for (std::uint32_t i = 0; i < stream->mBufferSize; ++i)
    {
        const AAX_CMidiPacket& packet = stream->mBuffer[i];
        Log("midi", kLogDebug, "VST2 > Push Input Event... NdNode = ", stream->mBufferSize);
        VstMidiEvent& event = *mMidiEvent;
        // Cleared whole, or the release velocity of an earlier note would stay on a following
        // controller message.
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.flags = packet.mIsImmediate != 0 ? kVstMidiEventIsRealtime : 0;
        event.byteSize = static_cast<VstInt32>(std::min<std::uint32_t>(packet.mLength, 4));
        std::memcpy(event.midiData, packet.mData, sizeof event.midiData);
        // Capped before the cast, since a larger unsigned timestamp would turn into a negative
        // frame offset.
        event.deltaFrames = static_cast<VstInt32>(std::min<std::uint32_t>(packet.mTimestamp, INT32_MAX));
        // Note messages carry their velocity byte as the release velocity too.
        const std::uint8_t kind = packet.mData[0] & 0xF0;
        // The mask drops the channel: 0x93 0x3C 0x40 gives kind 0x90 and a release velocity of 64.
        if (kind == 0x80 || kind == 0x90)
            event.noteOffVelocity = static_cast<char>(packet.mData[2]);
        // Set again for each packet because the guest receives the list by a writable pointer.
        mEvents.numEvents = 1;
        mEvents.events[0] = reinterpret_cast<VstEvent*>(mMidiEvent.get());
        mGuest->Dispatch(effProcessEvents, 0, 0, &mEvents);
    }
}

void CFakeHostVST2::PostOutputEvents(const VstEvents* events)
{
    // Null until the first block, so events a guest sends while it is being opened are dropped.
    const Quillax_AlgorithmContext* context = mContext.load(std::memory_order_acquire);
    if (context == nullptr || context->mMidiOutput == nullptr || events == nullptr || events->numEvents < 1)
        return;
    const VstInt32 count = std::min(events->numEvents, kMaxGuestOutputEvents);
    // A VST2 event list is declared with a short array but holds numEvents entries, so it is
    // walked through a pointer.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < count; ++i)
    {
        const VstEvent* event = list[i];
        // Other event types, system exclusive among them, are passed over without ending the loop.
        if (event == nullptr || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(midi->midiData);
        const int size = ShortMessageSize(bytes[0]);
        if (size == 0)
            continue;
        AAX_CMidiPacket packet;
        // A negative offset becomes the block's first frame; cast directly, -1 would be
        // 4294967295.
        packet.mTimestamp = static_cast<std::uint32_t>(std::max(midi->deltaFrames, 0));
        packet.mLength = static_cast<std::uint32_t>(size);
        std::memcpy(packet.mData, bytes, static_cast<std::size_t>(size));
        context->mMidiOutput->PostMIDIPacket(&packet);
    }
}

VstIntPtr CFakeHostVST2::HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // The guest asks every block: answered before the switch and its table.
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(&mTimeInfo);
    switch (opcode)
    {
        case audioMasterVersion:
        case audioMasterIdle:
        case audioMasterGetVendorString:
        case audioMasterGetProductString: return StaticAnswer(opcode, index, value, ptr, opt);

        case audioMasterAutomate:
        {
            Log(kFakeHost, kLogDebug, "Plugin asked us to automate parameter ", index, ' ', opt);
            if (mOwner == nullptr || !IndexInRange(index))
                return 0;
            // The owner's parameter id is the index in decimal, so 7 becomes "7". The longest
            // 32-bit value takes 11 characters and a terminator, which fits.
            char id[16];
            std::snprintf(id, sizeof id, "%d", index);
            mOwner->SetParameterNormalizedValue(id, static_cast<double>(opt));
            return 0;
        }
        case audioMasterProcessEvents: PostOutputEvents(static_cast<const VstEvents*>(ptr)); return 0;
        case audioMasterSizeWindow:
        {
            Log(kFakeHost, kLogInfo, "VST2 - staticHostCallback - audioMasterSizeWindow ", "\n[LOG] ## ", "index", " = ",
                index, "\n[LOG] ## ", "value", " = ", value);
            AAX_IViewContainer* container = mViewContainer.load(std::memory_order_acquire);
            // Here `index` is the width and `value` the height: 640 and 480 set horz 640 and vert
            // 480. A request without an open view, or with a side of 0 or less, changes nothing.
            if (container != nullptr && index > 0 && value > 0)
            {
                AAX_Point size;
                size.vert = static_cast<float>(value);
                size.horz = static_cast<float>(index);
                container->SetViewSize(size);
            }
            return 1;
        }
        case audioMasterGetSampleRate:
            Log(kFakeHost, kLogWarning, "VST2 - audioMasterGetSampleRate ");
            // The fraction is cut off, and the answer is 0 until a block has brought a usable
            // rate.
            return static_cast<VstIntPtr>(mSampleRate.load(std::memory_order_relaxed));
        // 0 is the VST2 answer for a request the host does not support.
        default: Log(kFakeHost, kLogDebug, "VST2 - staticHostCallback - .. opcode = ", opcode); return 0;
    }
}

void CFakeHostVST2::CreateGUI(AAX_IViewContainer* container)
{
    // Makes the first TimerWakeup that can read the editor's rectangle fit the container to it.
    mResizePending.store(true);
    // Stored before effEditOpen, so that a guest asking for a window size while it opens finds the
    // container.
    mViewContainer.store(container, std::memory_order_release);
    if (mGuest == nullptr || container == nullptr)
        return;
    // Neither this answer nor the next is used here; TimerWakeup asks for the rectangle again and
    // applies it.
    mGuest->EditorRect();
    mGuest->Dispatch(effCanDo, 0, 0, const_cast<char*>("hasCockosViewAsConfig"));
    mGuest->Dispatch(effEditOpen, 0, 0, container->GetPtr());
}

void CFakeHostVST2::CloseGUI()
{
    if (mGuest != nullptr)
    {
        Log(kGui, kLogInfo, LogFileBaseName(__FILE__), ':', __LINE__, ' ', "HOST> Close editor...");
        mGuest->Dispatch(effEditClose);
    }
    // Forgotten after the guest has closed its editor; later size requests and timer calls then
    // leave the container alone.
    mViewContainer.store(nullptr, std::memory_order_release);
    mResizePending.store(false);
}

void CFakeHostVST2::GetViewSize(float& width, float& height)
{
    if (mGuest == nullptr)
        return;
    Log(kGui, kLogInfo, LogFileBaseName(__FILE__), ':', __LINE__, ' ', "Ask Get View Size...");
    const std::optional<ERect> rect = mGuest->EditorRect();
    if (!rect)
    {
        ReportNoRect(__LINE__);
        // The caller's width and height stay as they were, as they do without a guest.
        return;
    }
    width = static_cast<float>(rect->right - rect->left);
    height = static_cast<float>(rect->bottom - rect->top);
    Log(kGui, kLogInfo, "VST2 Get View Size Width = ", width, " - Height = ", height);
    Log(kGui, kLogDebug, "\n[LOG] ## ", "eRect->bottom", " = ", rect->bottom, "\n[LOG] ## ", "eRect->top", " = ",
        rect->top, "\n[LOG] ## ", "eRect->right", " = ", rect->right, "\n[LOG] ## ", "eRect->left", " = ", rect->left);
}

std::int32_t CFakeHostVST2::TimerWakeup()
{
    if (mGuest == nullptr)
        return 0;
    // Sent at each wake-up; the rest of the method acts once per opened editor.
    mGuest->Dispatch(effEditIdle);
    AAX_IViewContainer* container = mViewContainer.load(std::memory_order_acquire);
    if (!mResizePending.load() || container == nullptr)
        return 0;
    const std::optional<ERect> rect = mGuest->EditorRect();
    if (!rect)
    {
        ReportNoRect(__LINE__);
        // The resize stays pending, so the next wake-up tries again.
        return 0;
    }
    const int height = rect->bottom - rect->top;
    const int width = rect->right - rect->left;
    Log(kGui, kLogInfo, "VST2 - TimerWakeup set view size to ", height, 'x', width);
    AAX_Point size;
    size.vert = static_cast<float>(height);
    size.horz = static_cast<float>(width);
    container->SetViewSize(size);
    // Cleared after the container has its size; from then on only the guest's own requests resize
    // it.
    mResizePending.store(false);
    return 0;
}

std::int32_t CFakeHostVST2::GetChunk(std::int32_t& size, void* destination, std::int32_t capacity)
{
    if (mGuest == nullptr)
        return 0;
    constexpr std::int32_t kHeader = 60;
    // The limit leaves room for the 60 added below, so that sum cannot overflow 32 bits.
    const GuestEffect::ChunkView chunk = mGuest->Chunk(false, INT32_MAX - kHeader);
    if (!chunk.valid)
    {
        Log(kFakeHost, kLogError, "CFakeHostVST2::GetChunk the guest's chunk is unusable (a negative or huge length, "
                                  "or no bytes): not saved");
        // Tells an unusable chunk from an empty one: both return 0, but an empty one sets the size
        // to 60.
        size = -1;
        return 0;
    }
    const auto length = static_cast<std::int32_t>(chunk.size);
    // A chunk of 1000 bytes sets `size` to 1060 and returns 1000.
    size = length + kHeader;
    // The capacity is held against the larger figure, so 1000 bytes are copied only when 1060 fit.
    // With a null or smaller destination nothing is written, but both lengths are still reported,
    // so a caller can ask for the size first.
    if (destination != nullptr && length > 0 && size <= capacity)
        std::memcpy(destination, chunk.data, static_cast<std::size_t>(length));
    return length;
}

void CFakeHostVST2::SetChunk(std::int32_t size, const void* data)
{
    constexpr std::int32_t kHeader = 60;
    // `size` counts the same 60 extra bytes GetChunk reports. Below 60 the guest would get a
    // negative length; exactly 60 is an empty chunk and may come with null data.
    if (mGuest == nullptr || size < kHeader || (size > kHeader && data == nullptr))
        return;
    // The guest's bytes start at the front of `data`, where GetChunk put them; the 60 shortens the
    // length and does not move the pointer. For 1060 the guest is told 1000.
    mGuest->Dispatch(effSetChunk, 0, size - kHeader, const_cast<void*>(data));
}

} // namespace Morvane::Quillax
