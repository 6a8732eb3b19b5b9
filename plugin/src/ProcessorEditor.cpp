// The processor's side of the editor: creating it, hearing that it closed, and the
// operations of the processor it calls.

#include "plugin/ZRKAudioProcessor.h"

#include "base/messages/CmdSender.h"
#include "editor/instrument/main/InstrumentPanels.h"
#include "editor/sequencer/panels/SequencerPanels.h"
#include "editor/shell/builder/DummyMidiAssignmentManager.h"
#include "editor/shell/look/ZRKFonts.h"
#include "editor/shell/core/EditorMarker.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/look/ZRKLookAndFeel.h"
#include "editor/shell/panels/ShellPanels.h"
#include "editor/views/panels/ViewPanels.h"
#include "plugin/EditorDialogs.h"
#include "engine/product/ZRKSoftwareKernel.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "model/KeltoParameterLoader.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"
#include "ui/graphics/UIWidgetFactories.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/skin/UISingletons.h"

namespace Morvane::Kelto {

void SetUpEditorServices()
{
    // The product's images (pads, transport, modes, steps, dialogs), before the first look asks.
    JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
    CreateEditorMarker();
    CreateZRKLookAndFeel();
    CreateZRKDialogLookAndFeel();
    JuceLibraryFolderDialogs::Get().SetLookAndFeel(GetZRKDialogLookAndFeel());
    JuceMorvaneLib::EmbeddedResources::Create();
    JuceMorvaneLib::DeclarativeUI::RegisterUIWidgetFactories();
    RegisterShellPanels();
    RegisterSequencerPanels();
    RegisterViewPanels();
    RegisterInstrumentPanels();
}

void TearDownEditorServices()
{
    JuceLibraryFolderDialogs::Get().SetLookAndFeel(nullptr);
    DeleteZRKDialogLookAndFeel();
    JuceMorvaneLib::EmbeddedResources::Destroy();
    DeleteZRKLookAndFeel();
    // The looks and the views made the product fonts; they go before JUCE's typeface cache.
    ZRKFonts::DestroyInstance();
    // Every skin builder shares it; the library may be unloaded after this.
    DummyMidiAssignmentManager::DestroyInstance();
    // The skins' parameter controllers read the parameter descriptions; they go with the
    // last instance, before JUCE's leak check.
    KeltoParameterLoader::DestroyInstance();
    JuceMorvaneLib::ReleaseUISingletons();
    DestroyEditorMarker();
}

juce::AudioProcessorEditor* ZRKAudioProcessor::createEditor()
{
    auto* kernel = GetProductKernel();
    if (m_editor == nullptr)
    {
        m_editor = new ZRKEditorComponent(
            *this, &GetMidiManager(), kernel != nullptr ? &kernel->Proxy() : nullptr, m_uiEvents.get(), m_commands.get(),
            m_chunkManager.get(), m_usable ? ZRKPresetManager::GetInstance() : nullptr, m_filterManagers[0].get(),
            m_filterManagers[1].get(), m_kernelEvents.get(), m_displayState.get(), m_timer.get(), &m_undoManager,
            GetEditorStateWord(), kernel != nullptr ? &kernel->ProductGlobals() : nullptr);
    }
    if (kernel != nullptr)
        kernel->SetEditorOpen(true);
    return m_editor;
}

bool ZRKAudioProcessor::hasEditor() const
{
    return true;
}

void ZRKAudioProcessor::OnEditorClosed()
{
    MorvaneAudioFilter::OnEditorClosed();
    m_editor = nullptr;
}

juce::String ZRKAudioProcessor::GetParameterName(ParamId id)
{
    return m_displayState != nullptr ? m_displayState->GetParameterName(id) : juce::String();
}

juce::String ZRKAudioProcessor::GetParameterText(ParamId id)
{
    return m_displayState != nullptr ? m_displayState->GetParameterText(id) : juce::String();
}

} // namespace Morvane::Kelto
