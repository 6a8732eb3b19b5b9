// The VST2 fake host from three threads at once, as hosts and guests call it: blocks with
// MIDI in and out on the audio thread, parameter changes for processing and a guest that
// resizes its window on another, the editor's timer on a third.

#include "Vst2TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace Morvane::Quillax::Testing {
namespace {

using namespace Vst2;

TEST(Vst2GuestStress, BlocksParametersAndTheEditorRunSideBySide)
{
    RecordingLibrary guest;
    RecordingGuest::Script& script = guest.Script();
    script.midiOutCount = 1;
    script.midiOutNumEvents = 1;
    script.midiOut[0].type = kVstMidiType;
    script.midiOut[0].midiData[0] = static_cast<char>(0x90);
    script.midiOut[0].midiData[1] = 0x3C;
    script.midiOut[0].midiData[2] = 0x64;
    GuestInstance rig(guest.Path(), 44100.0f, 256);
    ASSERT_NE(rig.fakeHost, nullptr);
    CFakeHostVST2& host = *rig.fakeHost;

    // A view container of our own: the sizes it is given are only counted.
    struct View
    {
        std::atomic<int> sizes{0};
    } view;
    static const AAX_IViewContainerCalls kCalls = {
        [](void*) -> std::int32_t { return AAX_eViewContainer_Type_X11Window; },
        [](void*) -> void* { return reinterpret_cast<void*>(0x2a00017); },
        [](void* self, const AAX_Point*) -> AAX_Result {
            static_cast<View*>(self)->sizes.fetch_add(1);
            return AAX_SUCCESS;
        },
    };
    AAX_IViewContainer container{&kCalls, &view};

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load())
        {
            rig.instance->QueueMidi(AAX_CMidiPacket{3, 3, {0x90, 0x24, 0x7F, 0}, 0});
            QuillaxHost::ProcessBlock({rig.instance.get()}, 64);
            rig.instance->TakeMidiOutput();
            blocks.fetch_add(1);
        }
    });
    std::thread gui([&] {
        for (int i = 0; i < 200; ++i)
        {
            host.CreateGUI(&container);
            host.TimerWakeup();
            host.TimerWakeup();
            host.CloseGUI();
        }
    });
    for (int i = 0; i < 400; ++i)
    {
        host.AddInputChangeForProcessing(i % 12, (i % 10) / 10.0);
        guest.CallHost(audioMasterSizeWindow, 400, 300);
        guest.CallHost(audioMasterGetSampleRate);
    }
    gui.join();
    while (blocks.load() < 10)
        std::this_thread::yield();
    done.store(true);
    audio.join();

    EXPECT_GE(view.sizes.load(), 200) << "each opening sized the view on its first tick";
    EXPECT_GE(blocks.load(), 10);
}

} // namespace
} // namespace Morvane::Quillax::Testing
