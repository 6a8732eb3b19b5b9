#pragma once

// What the library's browsers and their panel use of the UI event manager, beyond what the
// sample preview uses: the library tab written to the kernel, selections and loads, the
// delayed instrument preview and its undoing, a sample tried in the pad and the controller's
// display. The product's form is over ZRKUIEventManager; tests give a fake. Message thread
// only.

#include "editor/views/previews/SamplePreviewServices.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

class LibraryServices : public SamplePreviewServices
{
public:
    // A value the controller and the editor hear (the library tab the selector writes).
    virtual void SetControlParameter(int id, float value) = 0;
    // type 0 project, 1 kit, 2 instrument; load: the entry is loaded, else only selected.
    virtual void OnBrowserPresetSelected(int type, int index, bool load) = 0;
    virtual void OnBrowserSampleSelected(const juce::File& file, bool load) = 0;
    // The listed instrument tried in the selected pad.
    virtual bool PreviewInstrument(int index) = 0;
    // Starts putting back the pad's own instrument; `done` runs on the message thread once it
    // is back or the wait timed out (at once when there is nothing to put back). The message
    // thread is never held meanwhile.
    virtual void StartRestoreCurrentInstrument(std::function<void()> done) = 0;
    // The file tried in the selected pad's current slot.
    virtual void PreviewSampleInSlot(const juce::File& file) = 0;
    virtual void SendTextToKernel(const juce::String& text, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                  std::uint8_t d) = 0;
};

std::unique_ptr<LibraryServices> MakeLibraryServices(ZRKUIEventManager& manager);

} // namespace Morvane::Kelto
