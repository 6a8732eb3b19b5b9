#pragma once

// The VST2 plug-in client: it turns a juce::AudioProcessor into a VST2 effect.
//
// What a plug-in shared library provides to it (both in the global link of the library):
//
//   juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();          // one new processor
//   const Morvane::Vst2::PluginIdentity& Morvane::Vst2::GetPluginIdentity();
//
// and what it gets: `extern "C" AEffect* VSTPluginMain(audioMasterCallback)`, the only
// symbol the library exports. The entry lives in the object library `kelto_vst2_entry`,
// which must be linked straight into the shared library (`kelto_add_vst2_plugin` in
// platform/vst2/CMakeLists.txt does this together with the link options): a symbol taken
// from a static archive is hidden by --exclude-libs,ALL.
//
// Threads: the client starts JUCE (once per process while any effect lives) and runs
// JUCE's message loop on a thread of its own. Processors and editors are created and
// deleted on that thread; audio, parameter and chunk calls run on whichever host thread
// makes them.

#include "platform/vst2/AEffect.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace Morvane::Vst2 {

// The identity a plug-in library reports to hosts. Channel counts, parameters, programs,
// the editor and MIDI come from the processor itself.
struct PluginIdentity
{
    VstInt32 uniqueId = 0;          // four-character code, see FourCharCode
    VstInt32 version = 0;           // effGetVendorVersion and AEffect::version
    const char* vendor = "";        // effGetVendorString
    const char* product = "";       // effGetProductString
    bool isSynth = false;           // effFlagsIsSynth and the synth category
};

// Defined by the plug-in library.
const PluginIdentity& GetPluginIdentity();

// Sizes of the texts the client writes into host buffers, terminating zero included.
// Hosts reserve far more than the nominal eight bytes for parameter texts nowadays; these
// are the common practice of hosts and plug-ins.
inline constexpr int kParameterTextBytes = 64;
inline constexpr int kProgramNameBytes = kVstMaxProgNameLen;

// Default processing set-up until the host says otherwise.
inline constexpr double kDefaultSampleRate = 44100.0;
inline constexpr int kDefaultBlockSize = 1024;

// Room reserved at resume for MIDI on the audio path; events beyond it are dropped rather
// than allocating on the audio thread.
inline constexpr int kMaxEventsPerBlock = 2048;
inline constexpr int kMidiBufferBytes = 64 * 1024;

// The entry the client exports (also callable by tests that link the client statically).
AEffect* CreateEffect(audioMasterCallback host);
// The processor behind an effect CreateEffect made (null for any other record), for tests
// that link the client statically and look inside the instance a host made.
juce::AudioProcessor* GetProcessor(AEffect* effect);

} // namespace Morvane::Vst2
