#pragma once

// The fake host of a VST3 guest: loads the bundle's module, picks its audio class, makes the
// guest instance through CVST3Loader and turns every IFakeHost operation into the guest's
// calls; carries the values MIDI set back to the guest's edit controller on the GUI timer.
// The adapter's parameter numbers are positions; where the guest's ids differ, the loader's
// tables translate.

#include "quillax/guest/IFakeHost.h"
#include "quillax/vst2/GuestLibrary.h"
#include "quillax/vst3/CVST3Loader.h"
#include "quillax/vst3/ControllerUpdateRing.h"

#include <memory>
#include <string>

namespace Morvane::Quillax {

// The size the AAX layer is given beyond the state block.
inline constexpr std::int32_t kStateMargin = 60;

class CFakeHostVST3 : public IFakeHost
{
public:
    // `path`: the bundle (or the library itself). A module that does not load, whose
    // ModuleEntry fails or that has no factory gives a host without a factory (logged), whose
    // operations answer neutrally.
    CFakeHostVST3(Aax::AAX_CEffectParameters* owner, const std::string& path);
    // With a factory already at hand (tests): no module is loaded.
    CFakeHostVST3(Aax::AAX_CEffectParameters* owner, Sb::IPluginFactory* factory);
    ~CFakeHostVST3() override;

    void CreateEffect() override;
    void Start() override;
    void Quit() override;
    std::string GetVendorString() override;
    std::string GetVersionString() override;
    std::int32_t GetUniqueID() override { return 0; }
    std::int32_t GetParameterCount() override;
    bool GetParameterInfo(std::int32_t index, std::string& name, float& value) override;
    void Process(const Quillax_AlgorithmContext* context) override;
    void AddInputChangeForProcessing(std::int32_t index, double normalizedValue) override;
    void SetEditorParameter(std::int32_t index, double normalizedValue) override;
    void CloseGUI() override;
    void CreateGUI(Aax::AAX_IViewContainer* container) override;
    void GetViewSize(float& width, float& height) override;
    std::int32_t TimerWakeup() override;
    // The state block: C (LE 32), the component's state, K (LE 32), the controller's state;
    // returns its length and sets size to it + 52 (C + K + 60); writes it only when the size
    // fits `capacity`.
    std::int32_t GetChunk(std::int32_t& size, void* destination, std::int32_t capacity) override;
    // Restores a block of size - 52 bytes; lengths that run past it restore nothing (logged).
    void SetChunk(std::int32_t size, const void* data) override;
    double GetParameterValue(std::int32_t index) override;

    CVST3Loader* Loader() const { return mVst3Loader.get(); }
    bool HasFactory() const { return mFactory != nullptr; }
    // The controller update ring (the MIDI conversion writes it).
    ControllerUpdateRing& ControllerUpdates() { return mControllerUpdates; }

private:
    void ChooseClass();

    std::unique_ptr<GuestLibrary> mLibrary;
    bool mModuleEntered = false;  // the module's ModuleEntry succeeded (or it has none)
    Sb::IPluginFactory* mFactory = nullptr;
    std::unique_ptr<CVST3Loader> mVst3Loader;
    Sb::PClassInfo mClassInfo{};
    Sb::PClassInfo2 mClassInfo2{};
    bool mHasAudioClass = false;
    Sb::IPlugFrame* mPlugFrame = nullptr;  // one reference while the editor is open
    Sb::IPlugView* mView = nullptr;
    ControllerUpdateRing mControllerUpdates;
};

} // namespace Morvane::Quillax
