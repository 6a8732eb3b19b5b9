// The VST2 effect around one juce::AudioProcessor.
//
// The client speaks the processor's index-based parameter and channel calls, which every
// processor answers whether it declares parameter objects or overrides those calls, so
// JUCE's deprecation marks on them are silenced here.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "platform/vst2/Conversion.h"
#include "platform/vst2/EventList.h"
#include "platform/vst2/PluginClient.h"
#include "platform/vst2/VendorHooks.h"

#include "Runtime.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace Morvane::Vst2 {

namespace {

// The byte count includes the terminating zero, and longer texts are cut to fit. An empty string
// still writes the terminator, which is how the callers answer an index that is out of range.
void CopyText(void* destination, const juce::String& text, int bytes)
{
    if (destination != nullptr && bytes > 0)
        text.copyToUTF8(static_cast<char*>(destination), static_cast<size_t>(bytes));
}

bool TextIs(const void* text, const char* expected)
{
    return text != nullptr && std::strcmp(static_cast<const char*>(text), expected) == 0;
}

// One instance stands behind each effect record. The host holds a pointer to the effect member,
// whose object field leads back here, and the instance lives from CreateEffect until effClose.
// Set-up calls take setupMutex first and the processor's callback lock second; the audio entries
// only try the callback lock. The resumed flag decides who may use the audio buffers: while it is
// false the audio entries leave them alone, so Resume can size them without holding the callback
// lock.
class EffectClient final : private juce::AudioProcessorListener,
                           private juce::AudioPlayHead,
                           private juce::ComponentListener,
                           private IHostAccess
{
public:
    // Takes ownership of a processor that must not be null. The channel, parameter and program
    // counts are read once here and serve as the range limits for later calls, so they do not
    // follow a processor that changes them afterwards.
    EffectClient(audioMasterCallback hostCallback, std::unique_ptr<juce::AudioProcessor> newProcessor)
        : host(hostCallback), processor(std::move(newProcessor))
    {
        const PluginIdentity& identity = GetPluginIdentity();
        effect.magic = kEffectMagic;
        effect.dispatcher = &DispatcherCallback;
        effect.process = &ProcessAccumulatingCallback;
        effect.setParameter = &SetParameterCallback;
        effect.getParameter = &GetParameterCallback;
        effect.processReplacing = &ProcessReplacingCallback;
        // Left null because only 32-bit processing is offered, in line with the answer to
        // effSetProcessPrecision.
        effect.processDoubleReplacing = nullptr;
        effect.numPrograms = processor->getNumPrograms();
        effect.numParams = processor->getNumParameters();
        effect.numInputs = processor->getTotalNumInputChannels();
        effect.numOutputs = processor->getTotalNumOutputChannels();
        effect.flags = effFlagsCanReplacing | effFlagsProgramChunks;
        if (processor->hasEditor())
            effect.flags |= effFlagsHasEditor;
        if (identity.isSynth)
            effect.flags |= effFlagsIsSynth;
        // Only the starting value; audioProcessorChanged refreshes it when the processor reports a
        // new latency.
        effect.initialDelay = processor->getLatencySamples();
        effect.ioRatio = 1.0f;
        effect.object = this;
        effect.uniqueID = identity.uniqueId;
        effect.version = identity.version;

        processor->setPlayHead(this);
        processor->addListener(this);
        // The handler is another view of the processor object, not a separate one, so it is not
        // owned and must not be used after the processor is gone. Attaching comes last, when the
        // effect record is filled in and GetEffect can be used.
        vendorHandler = dynamic_cast<IVendorSpecificHandler*>(processor.get());
        if (vendorHandler != nullptr)
            vendorHandler->AttachHost(this);
    }

    // Cuts the processor's ways back into this object first (vendor connection, listener, play
    // head), then tears down on the message thread. There the editor goes before the processor,
    // because it refers to the processor.
    ~EffectClient() override
    {
        if (vendorHandler != nullptr)
            vendorHandler->AttachHost(nullptr);
        processor->removeListener(this);
        processor->setPlayHead(nullptr);
        // An exception that left a destructor would end the host's process.
        try
        {
            RunOnMessageThread([this] {
                CloseEditor();
                // Only a prepared processor is released; after a Suspend the flag is already false
                // and the call is skipped.
                if (resumed.exchange(false))
                    processor->releaseResources();
                processor.reset();
            });
        }
        catch (...)
        {
            // A processor that throws from its destructor has left nothing to rescue.
        }
    }

    // The record is a member, so this pointer is valid exactly as long as the client itself.
    AEffect* GetEffect() override { return &effect; }

    // The processor of an effect this client made; null for any other record.
    static juce::AudioProcessor* ProcessorOf(AEffect* effect)
    {
        // The dispatcher address identifies records made here. The object field is cast only after
        // it matches, since in a foreign record it could point to anything.
        if (effect == nullptr || effect->dispatcher != &DispatcherCallback)
            return nullptr;
        EffectClient* client = From(effect);
        return client != nullptr ? client->processor.get() : nullptr;
    }

private:
    static EffectClient* From(AEffect* effect)
    {
        // The constructor stored this as an EffectClient pointer, and the cast must go back to
        // that same type: with several base classes, a pointer to one of them can have a different
        // address.
        return effect != nullptr ? static_cast<EffectClient*>(effect->object) : nullptr;
    }

    //------------------------------------------------------------------------------------
    // The C entry points of the effect record.

    static VstIntPtr DispatcherCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                        void* ptr, float opt)
    {
        EffectClient* client = From(effect);
        if (client == nullptr)
            return 0;
        // Handled ahead of Dispatch because it deletes the client. The effect record is part of
        // the client, so neither may be touched after this block.
        if (opcode == effClose)
        {
            // The host gives the client back: it was ours since VSTPluginMain handed it out.
            std::unique_ptr<EffectClient> closed(client);
            return 1;
        }
        try
        {
            return client->Dispatch(opcode, index, value, ptr, opt);
        }
        catch (...)
        {
            // Nothing may unwind into the host.
            return 0;
        }
    }

    static void ProcessReplacingCallback(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
    {
        if (EffectClient* client = From(effect))
            client->Process(inputs, outputs, sampleFrames, false);
    }

    // Adds to what the output buffers already hold, where processReplacing overwrites them; both
    // share Process.
    static void ProcessAccumulatingCallback(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
    {
        if (EffectClient* client = From(effect))
            client->Process(inputs, outputs, sampleFrames, true);
    }

    static void SetParameterCallback(AEffect* effect, VstInt32 index, float value)
    {
        EffectClient* client = From(effect);
        // An index out of range is ignored. No lock is taken here, so the call can overlap a
        // running block or a set-up change.
        if (client != nullptr && client->IsParameter(index))
            client->processor->setParameter(index, value);
    }

    static float GetParameterCallback(AEffect* effect, VstInt32 index)
    {
        EffectClient* client = From(effect);
        if (client != nullptr && client->IsParameter(index))
            return client->processor->getParameter(index);
        return 0.0f;
    }

    bool IsParameter(VstInt32 index) const { return index >= 0 && index < effect.numParams; }
    bool IsProgram(VstInt32 index) const { return index >= 0 && index < effect.numPrograms; }

    //------------------------------------------------------------------------------------
    // Dispatcher

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        // An opcode without a case, or one whose arguments are refused, generally answers 0.
        switch (opcode)
        {
            // Nothing is left to open: the constructor has already set up the processor, and
            // effMainsChanged prepares it for audio.
            case effOpen: return 0;

            case effSetProgram:
                if (IsProgram(static_cast<VstInt32>(value)))
                    processor->setCurrentProgram(static_cast<int>(value));
                return 0;
            case effGetProgram: return processor->getCurrentProgram();
            case effSetProgramName:
                if (ptr != nullptr && effect.numPrograms > 0)
                    processor->changeProgramName(processor->getCurrentProgram(),
                                                 juce::String::fromUTF8(static_cast<const char*>(ptr)));
                return 0;
            case effGetProgramName:
                CopyText(ptr, effect.numPrograms > 0 ? processor->getProgramName(processor->getCurrentProgram())
                                                     : juce::String(),
                         kProgramNameBytes);
                return 0;
            case effGetProgramNameIndexed:
                // Unlike effGetProgramName, this one tells the host whether a name was written: 0
                // leaves the buffer untouched, 1 means it holds a text.
                if (!IsProgram(index) || ptr == nullptr)
                    return 0;
                CopyText(ptr, processor->getProgramName(index), kProgramNameBytes);
                return 1;

            case effGetParamLabel:
                // An invalid index writes an empty text, so the host does not read stale bytes
                // from its buffer.
                CopyText(ptr, IsParameter(index) ? processor->getParameterLabel(index) : juce::String(),
                         kParameterTextBytes);
                return 0;
            case effGetParamDisplay:
                CopyText(ptr, IsParameter(index) ? processor->getParameterText(index) : juce::String(),
                         kParameterTextBytes);
                return 0;
            case effGetParamName:
                CopyText(ptr, IsParameter(index) ? processor->getParameterName(index) : juce::String(),
                         kParameterTextBytes);
                return 0;
            case effCanBeAutomated: return IsParameter(index) && processor->isParameterAutomatable(index) ? 1 : 0;

            case effSetSampleRate:
                // The comparison rejects zero, negative values and NaN, and isfinite rejects
                // infinity; a refused rate leaves the set-up as it was.
                if (opt > 0.0f && std::isfinite(opt))
                {
                    const std::scoped_lock setup(setupMutex);
                    ChangeSetup(static_cast<double>(opt), blockSize);
                }
                return 0;
            case effSetBlockSize:
                if (value > 0)
                {
                    const std::scoped_lock setup(setupMutex);
                    // The limit is applied before the value is narrowed to int: 2000000 becomes
                    // 1048576. Process slices any longer block, so the limit affects only the
                    // buffer size and not how much a host may send.
                    ChangeSetup(sampleRate, static_cast<int>(std::min<VstIntPtr>(value, 1 << 20)));
                }
                return 0;
            case effMainsChanged:
            {
                const std::scoped_lock setup(setupMutex);
                // Switching on while already running prepares the processor again, without
                // releaseResources in between.
                if (value != 0)
                    Resume();
                else
                    Suspend();
                return 0;
            }

            case effEditGetRect: return EditorRect(ptr);
            case effEditOpen: return OpenEditor(ptr);
            case effEditClose:
                // RunOnMessageThread has to return only after the body has run: the editor calls
                // below read local variables that their bodies fill in.
                RunOnMessageThread([this] { CloseEditor(); });
                return 1;
            case effEditIdle: return 0;

            // A nonzero index asks for the current program only, zero for the whole state;
            // effSetChunk follows the same rule.
            case effGetChunk: return GetChunk(index != 0, ptr);
            case effSetChunk: return SetChunk(index != 0, value, ptr);

            case effProcessEvents:
                if (ptr != nullptr)
                    QueueHostEvents(*static_cast<const VstEvents*>(ptr));
                // The answer is 1 even when the events were dropped, so a host cannot learn of a
                // loss from it.
                return 1;

            case effGetInputProperties: return PinProperties(true, index, ptr);
            case effGetOutputProperties: return PinProperties(false, index, ptr);
            case effGetPlugCategory: return GetPluginIdentity().isSynth ? kPlugCategSynth : kPlugCategEffect;

            case effGetEffectName: CopyText(ptr, processor->getName(), kVstMaxEffectNameLen); return 1;
            case effGetVendorString:
                CopyText(ptr, juce::String::fromUTF8(GetPluginIdentity().vendor), kVstMaxVendorStrLen);
                return 1;
            case effGetProductString:
                CopyText(ptr, juce::String::fromUTF8(GetPluginIdentity().product), kVstMaxProductStrLen);
                return 1;
            case effGetVendorVersion: return GetPluginIdentity().version;
            case effGetVstVersion: return kVstVersion;

            case effCanDo: return CanDo(static_cast<const char*>(ptr));
            case effVendorSpecific:
                return vendorHandler != nullptr ? vendorHandler->HandleVendorSpecific(index, value, ptr, opt) : 0;

            case effGetTailSize:
                return static_cast<VstIntPtr>(std::lround(processor->getTailLengthSeconds() * sampleRate));
            case effSetProcessPrecision: return value == 0 ? 1 : 0;  // 32-bit floats only
            case effGetNumMidiInputChannels: return processor->acceptsMidi() ? 16 : 0;
            case effGetNumMidiOutputChannels: return processor->producesMidi() ? 16 : 0;

            default: return 0;
        }
    }

    // Names the client knows are settled here and do not reach the handler: sendVstEvents on a
    // processor without MIDI output gives -1 whatever the handler would say. Other names get the
    // handler's answer, or 0 without one.
    VstIntPtr CanDo(const char* capability)
    {
        if (capability == nullptr)
            return 0;
        if (TextIs(capability, "receiveVstEvents") || TextIs(capability, "receiveVstMidiEvent"))
            return processor->acceptsMidi() ? 1 : -1;
        if (TextIs(capability, "sendVstEvents") || TextIs(capability, "sendVstMidiEvent"))
            return processor->producesMidi() ? 1 : -1;
        if (TextIs(capability, "receiveVstTimeInfo"))
            return 1;
        return vendorHandler != nullptr ? vendorHandler->HandleCanDo(capability) : 0;
    }

    VstIntPtr PinProperties(bool input, VstInt32 index, void* ptr)
    {
        const int count = input ? effect.numInputs : effect.numOutputs;
        if (ptr == nullptr || index < 0 || index >= count)
            return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        // Clears the whole record first, so fields not set below reach the host as zero.
        std::memset(pin, 0, sizeof(VstPinProperties));
        const juce::String name = input ? processor->getInputChannelName(index) : processor->getOutputChannelName(index);
        CopyText(pin->label, name, kVstMaxLabelLen);
        CopyText(pin->shortLabel, name, kVstMaxShortLabelLen);
        pin->flags = kVstPinIsActive;
        // With two channels, index 0 gets the mark and index 1 does not. With three, index 2 has
        // no partner (3 < 3 fails) and stays mono.
        const bool pair = input ? processor->isInputChannelStereoPair(index) : processor->isOutputChannelStereoPair(index);
        // The stereo mark goes on the first channel of each pair.
        if (pair && index % 2 == 0 && index + 1 < count)
            pin->flags |= kVstPinIsStereo;
        return 1;
    }

    //------------------------------------------------------------------------------------
    // Processing set-up (each call under setupMutex)

    void ChangeSetup(double newRate, int newBlockSize)
    {
        // A block in flight slices by the block size and reads the rate: the new values wait
        // for it, and no block starts before the processor is prepared for them.
        bool running = false;
        {
            const juce::ScopedLock lock(processor->getCallbackLock());
            // From this point Process gives silence and QueueHostEvents drops events until Resume
            // raises the flag again. The old value is kept because a stopped effect only stores
            // the new numbers, which the next Resume picks up.
            running = resumed.exchange(false);
            sampleRate = newRate;
            blockSize = newBlockSize;
        }
        // A host that changes the set-up while running gets it at once.
        if (running)
            Resume();
    }

    // Hosts are not to process while they switch the effect on or off; the callback lock
    // still lets a block in flight finish before anything changes. It is not held while the
    // processor prepares, which may wait for the message thread.
    void Resume()
    {
        {
            const juce::ScopedLock lock(processor->getCallbackLock());
            // With the flag down and the lock released, an audio call that arrives now takes its
            // silent path and does not touch the buffers resized below.
            resumed.store(false);
        }
        // The processor works in place, so the buffer needs the larger of the two counts: 0 inputs
        // and 2 outputs give 2, and 0 and 0 still give 1.
        const int numChannels = std::max({effect.numInputs, effect.numOutputs, 1});
        // Allocates the full announced block size here so that RenderSlice can shrink and regrow
        // the buffer without allocating.
        scratch.setSize(numChannels, blockSize, false, true, false);
        incomingMidi.clear();
        // The same figure is passed as the capacity in QueueHostEvents; if the two drift apart,
        // events could allocate on the audio thread.
        incomingMidi.ensureSize(static_cast<size_t>(kMidiBufferBytes));
        blockMidi.clear();
        // The processor adds its own output to the block's buffer.
        blockMidi.ensureSize(static_cast<size_t>(2 * kMidiBufferBytes));
        outgoing.Reserve(kMaxEventsPerBlock);
        // Comes before prepareToPlay so that a processor that calls getSampleRate or getBlockSize
        // while preparing sees the new values.
        processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
        // Asked here rather than per block: a host switches to an offline render between
        // runs, and the audio thread makes no calls it need not make.
        processor->setNonRealtime(host(&effect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) ==
                                  kVstProcessLevelOffline);
        processor->prepareToPlay(sampleRate, blockSize);
        // Must stay last: it opens the audio path, which relies on the buffers and the processor
        // being ready. If prepareToPlay throws, this line is not reached and the effect stays
        // silent.
        resumed.store(true);
    }

    void Suspend()
    {
        // Waits for a block in flight, then releases the processor with the lock held. A second
        // switch-off finds the flag false and does not release again.
        const juce::ScopedLock lock(processor->getCallbackLock());
        if (resumed.exchange(false))
            processor->releaseResources();
        incomingMidi.clear();
    }

    //------------------------------------------------------------------------------------
    // Audio thread

    void Process(float** inputs, float** outputs, VstInt32 sampleFrames, bool accumulate)
    {
        // A negative frame count is treated as an empty block.
        const int numSamples = std::max(sampleFrames, 0);
        // The audio thread must not wait: when a set-up change or the processor itself holds the
        // lock, this block is given up. The flag is read after the lock attempt, so with the lock
        // held it cannot be lowered during the block.
        const juce::ScopedTryLock lock(processor->getCallbackLock());
        if (!resumed.load() || !lock.isLocked() || processor->isSuspended())
        {
            // In accumulating mode the outputs stay as they are, which equals adding silence.
            if (!accumulate && outputs != nullptr)
                for (int channel = 0; channel < effect.numOutputs; ++channel)
                    if (outputs[channel] != nullptr)
                        juce::FloatVectorOperations::clear(outputs[channel], numSamples);
            // The events are the block's, dropped with it, but only while this thread owns
            // their buffer: without the lock, or switched off, a switch may be emptying and
            // sizing it (and takes no events meanwhile).
            if (lock.isLocked() && resumed.load())
                incomingMidi.clear();
            return;
        }

        // Blocks longer than the host announced are rendered in slices of the announced size.
        int start = 0;
        // With a block size of 512, 1200 frames become slices of 512, 512 and 176. An empty block
        // still runs the body once with length 0, so queued events reach the processor. The loop
        // advances because blockSize is at least 1.
        do
        {
            const int length = std::min(blockSize, numSamples - start);
            // Only the third slice of that example qualifies: 1024 + 176 reaches 1200.
            const bool lastSlice = start + length >= numSamples;
            RenderSlice(inputs, outputs, start, length, lastSlice, accumulate);
            start += length;
        } while (start < numSamples);
        // Cleared only after the loop, because each slice searches the complete queue for its own
        // events.
        incomingMidi.clear();
    }

    // Only while running, as a block: Resume empties the buffer and reserves its room with
    // the lock released, and before the first resume there is no room, so an event then would
    // allocate here. Events of a suspended effect are dropped (Process would drop them).
    void QueueHostEvents(const VstEvents& events)
    {
        // Events from several calls collect here until the next block. The call does not wait
        // either, so events that meet a held lock are lost.
        const juce::ScopedTryLock lock(processor->getCallbackLock());
        if (lock.isLocked() && resumed.load())
            AppendHostEvents(events, incomingMidi, kMidiBufferBytes);
    }

    // Renders the frames from start up to start + length; the caller holds the callback lock. All
    // input channels are copied to scratch before any output is written, so a host may pass the
    // same buffers as inputs and outputs.
    void RenderSlice(float** inputs, float** outputs, int start, int length, bool lastSlice, bool accumulate)
    {
        const int numChannels = scratch.getNumChannels();
        // The last argument keeps the existing allocation. A slice is no longer than blockSize,
        // the size Resume allocated, so nothing is allocated here.
        scratch.setSize(numChannels, length, false, false, true);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // Channels beyond the inputs, or with a null pointer, start silent: an effect with 0
            // inputs and 2 outputs gets two cleared channels.
            const float* source = channel < effect.numInputs && inputs != nullptr ? inputs[channel] : nullptr;
            if (source != nullptr)
                scratch.copyFrom(channel, 0, source + start, length);
            else
                scratch.clear(channel, 0, length);
        }

        // Events past the end of the host block are played on its last sample.
        blockMidi.clear();
        for (const auto metadata : incomingMidi)
        {
            // Queue positions count from the start of the host block. With 512-frame slices, an
            // event at 600 is skipped in the first slice and lands at 88 in the second.
            const int position = metadata.samplePosition - start;
            if (position < 0 || (position >= length && !lastSlice))
                continue;
            // In a last slice of 176 frames, an offset of 276 becomes 175. The inner max keeps the
            // position at 0 when the slice is empty.
            blockMidi.addEvent(metadata.data, metadata.numBytes, std::min(position, std::max(length - 1, 0)));
        }

        // Works in place: scratch carries the input in and the output back, and blockMidi then
        // holds whatever the processor left or added.
        processor->processBlock(scratch, blockMidi);

        if (outputs != nullptr)
            for (int channel = 0; channel < effect.numOutputs; ++channel)
            {
                float* destination = outputs[channel];
                if (destination == nullptr)
                    continue;
                if (accumulate)
                    juce::FloatVectorOperations::add(destination + start, scratch.getReadPointer(channel), length);
                else
                    juce::FloatVectorOperations::copy(destination + start, scratch.getReadPointer(channel), length);
            }

        // Input events the processor leaves in the buffer go to the host as well. An empty slice
        // passes a length of 1 because its events sit at position 0, which a range of 0 samples
        // would not contain.
        if (processor->producesMidi() && !blockMidi.isEmpty())
            SendMidiInBatches(blockMidi, 0, length == 0 ? 1 : length, start, outgoing, [this](VstEvents* events) {
                // This calls into the host while the callback lock is still held.
                host(&effect, audioMasterProcessEvents, 0, 0, events, 0.0f);
            });
    }

    // juce::AudioPlayHead
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The record belongs to the host, so it is converted to a value at once and the pointer is
        // not kept.
        auto* info = reinterpret_cast<const VstTimeInfo*>(
            host(const_cast<AEffect*>(&effect), audioMasterGetTime, 0, kRequestedTimeFlags, nullptr, 0.0f));
        if (info == nullptr)
            return {};
        // The client's own sample rate fills in when the host's record has no positive one.
        return PositionFromTimeInfo(*info, sampleRate);
    }

    //------------------------------------------------------------------------------------
    // State

    VstIntPtr GetChunk(bool programOnly, void* ptr)
    {
        if (ptr == nullptr)
            return 0;
        // Starts from an empty block so that a processor that appends does not add to the previous
        // answer. It also ends the validity of the pointer handed out last time.
        chunk.reset();
        if (programOnly)
            processor->getCurrentProgramStateInformation(chunk);
        else
            processor->getStateInformation(chunk);
        *static_cast<void**>(ptr) = chunk.getSize() > 0 ? chunk.getData() : nullptr;
        // An empty state is reported as a null pointer together with size 0.
        return static_cast<VstIntPtr>(chunk.getSize());
    }

    VstIntPtr SetChunk(bool programOnly, VstIntPtr size, void* ptr)
    {
        // JUCE takes the size as an int, so a larger chunk is refused rather than cut. A null
        // pointer is accepted only with size 0.
        if (size < 0 || size > std::numeric_limits<int>::max() || (ptr == nullptr && size > 0))
            return 0;
        // Gives the processor a non-null address even for an empty chunk.
        static const char empty = 0;
        const void* data = ptr != nullptr ? ptr : &empty;
        if (programOnly)
            processor->setCurrentProgramStateInformation(data, static_cast<int>(size));
        else
            processor->setStateInformation(data, static_cast<int>(size));
        return 1;
    }

    //------------------------------------------------------------------------------------
    // Editor (every component call on the message thread)

    bool EnsureEditor()
    {
        // Does nothing when an editor already exists, so a size query followed by an open uses the
        // same one. Without a display no editor is created and the callers report failure.
        if (editor == nullptr && processor->hasEditor() && HasDisplay())
        {
            editor.reset(processor->createEditorIfNeeded());
            if (editor != nullptr)
                editor->addComponentListener(this);
        }
        return editor != nullptr;
    }

    VstIntPtr EditorRect(void* ptr)
    {
        if (ptr == nullptr)
            return 0;
        bool available = false;
        // The size is known only once an editor exists, so a query before opening creates one,
        // which then stays until CloseEditor.
        RunOnMessageThread([&] {
            available = EnsureEditor();
            if (available)
                StoreEditorRect(editor->getWidth(), editor->getHeight());
        });
        *static_cast<ERect**>(ptr) = available ? &editorRect : nullptr;
        return available ? 1 : 0;
    }

    VstIntPtr OpenEditor(void* parent)
    {
        if (parent == nullptr)
            return 0;
        bool opened = false;
        RunOnMessageThread([&] {
            if (!EnsureEditor())
                return;
            editor->setVisible(true);
            // The host's window becomes the parent, so the editor appears inside it and not as a
            // window of its own.
            editor->addToDesktop(0, parent);
            StoreEditorRect(editor->getWidth(), editor->getHeight());
            opened = editor->isOnDesktop();
            // An editor that could not be attached is deleted, so a later attempt starts afresh.
            if (!opened)
                CloseEditor();
        });
        return opened ? 1 : 0;
    }

    // Safe to repeat, since it returns at once without an editor; effEditClose, a failed open and
    // the destructor all end here.
    void CloseEditor()
    {
        if (editor == nullptr)
            return;
        // Removed first so that no size change during the teardown is reported to the host.
        editor->removeComponentListener(this);
        if (editor->isOnDesktop())
            editor->removeFromDesktop();
        // Makes the processor forget its active editor. Otherwise createEditorIfNeeded could later
        // hand back the deleted one.
        processor->editorBeingDeleted(editor.get());
        editor.reset();
    }

    void StoreEditorRect(int width, int height)
    {
        editorRect.top = 0;
        editorRect.left = 0;
        // The fields are 16 bits wide: a height of 40000 is stored as 32767 and does not wrap to a
        // negative number.
        editorRect.bottom = static_cast<VstInt16>(std::clamp(height, 0, 32767));
        editorRect.right = static_cast<VstInt16>(std::clamp(width, 0, 32767));
    }

    // juce::ComponentListener: the editor asks for another size.
    void componentMovedOrResized(juce::Component& component, bool, bool wasResized) override
    {
        // Plain moves do not concern the host, which places the parent window itself.
        if (!wasResized || &component != editor.get())
            return;
        StoreEditorRect(component.getWidth(), component.getHeight());
        // Before the editor is attached there is no host window to resize; OpenEditor stores the
        // size itself once it is.
        if (component.isOnDesktop())
            host(&effect, audioMasterSizeWindow, component.getWidth(), component.getHeight(), nullptr, 0.0f);
    }

    //------------------------------------------------------------------------------------
    // juce::AudioProcessorListener: changes the processor reports go to the host.

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) override
    {
        // Runs on the thread that changed the parameter, which may be the audio thread.
        host(&effect, audioMasterAutomate, index, 0, nullptr, newValue);
    }

    // Begin and end enclose the changes of one user gesture, so the host can record them as a
    // single edit.
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        host(&effect, audioMasterBeginEdit, index, 0, nullptr, 0.0f);
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        host(&effect, audioMasterEndEdit, index, 0, nullptr, 0.0f);
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            // The record is updated before the notice, because the host reads the new delay from
            // it in response.
            effect.initialDelay = processor->getLatencySamples();
            host(&effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        }
        if (details.parameterInfoChanged || details.programChanged)
            host(&effect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    }

    //------------------------------------------------------------------------------------
    // IHostAccess

    VstIntPtr HostCanDo(const char* capability) override
    {
        // The callback takes a non-const pointer for every opcode, hence the cast.
        return host(&effect, audioMasterCanDo, 0, 0, const_cast<char*>(capability), 0.0f);
    }

    VstIntPtr CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        return host(&effect, opcode, index, value, ptr, opt);
    }

    //------------------------------------------------------------------------------------

    RuntimeReference runtime;  // first: JUCE outlives everything below
    // Value-initialised, so fields the constructor does not set are zero.
    AEffect effect{};
    audioMasterCallback host;
    // The destructor resets this on the message thread, so the member's own destruction finds it
    // empty.
    std::unique_ptr<juce::AudioProcessor> processor;
    IVendorSpecificHandler* vendorHandler = nullptr;

    // Hosts make set-up calls from more than one thread (an engine thread sizes the blocks
    // while the interface thread switches the effect on): one at a time, or two would size
    // and fill the buffers below at once. Never taken by the audio entries.
    std::mutex setupMutex;
    // Both values are written only with setupMutex and the callback lock held, so holding either
    // one is enough to read them.
    double sampleRate = kDefaultSampleRate;
    int blockSize = kDefaultBlockSize;
    // Raised only at the end of Resume. Exchanging it to false also tells the caller whether the
    // processor was prepared, so that it is released once.
    std::atomic<bool> resumed{false};

    // Allocated in Resume for a whole block; each slice sets its length anew.
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer incomingMidi;  // from effProcessEvents until the next block
    juce::MidiBuffer blockMidi;     // what one slice hands to processBlock and gets back
    VstEventList outgoing;

    juce::MemoryBlock chunk;        // the last effGetChunk answer, owned until the next call
    // The host receives a pointer to this member, so later resizes show through it and it must
    // live as long as the client.
    ERect editorRect{};
    // Owned here but also known to the processor, so it must be deleted through CloseEditor.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace

juce::AudioProcessor* GetProcessor(AEffect* effect)
{
    return EffectClient::ProcessorOf(effect);
}

AEffect* CreateEffect(audioMasterCallback host)
{
    // Asks for the host's interface version before anything is created, with a null effect because
    // none exists yet. A null callback or an answer of 0 means no plug-in is made.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try
    {
        // JUCE must be running before the processor exists, and the client's reference
        // keeps it running; this one covers the creation.
        RuntimeReference runtime;
        std::unique_ptr<juce::AudioProcessor> processor;
        RunOnMessageThread([&] {
            juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST;
            // The AudioProcessor constructor reads this type, so it must be set before
            // createPluginFilter and is put back to undefined afterwards.
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
            processor.reset(createPluginFilter());
            juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        });
        if (processor == nullptr)
            return nullptr;
        auto client = std::make_unique<EffectClient>(host, std::move(processor));
        // After the release nothing here owns the client; only effClose deletes it, so a host that
        // never sends it keeps the instance and its processor alive.
        return client.release()->GetEffect();
    }
    catch (...)
    {
        return nullptr;
    }
}

} // namespace Morvane::Vst2
