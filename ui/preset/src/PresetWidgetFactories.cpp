// The skin element names of the preset widgets, filled into the skin builder's table.

#include "ui/preset/PresetWidgetFactories.h"

#include "ui/skin/UIBuilder.h"
#include "ui/preset/IPresetManager.h"
#include "ui/preset/ModulationsCache.h"
#include "ui/preset/ModulationsDestPanel.h"
#include "ui/preset/MorvaneToolbarMidiConfig.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetLiveMapComponent.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/ParamMidiAssignDialog.h"
#include "ui/preset/PresetMultiLoaderComponent.h"
#include "ui/skin/ViewLinked.h"

#include <utility>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

std::unique_ptr<SmartComponent> MakeToolbarMidiConfig(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneToolbarMidiConfig::Create(node, title, builder);
}

// The preset toolbar and the preset loader, over the builder's preset manager.
std::unique_ptr<SmartComponent> MakeToolbarPreset(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneToolbarPreset::Create(node, title, builder.GetPresetManager());
}

std::unique_ptr<SmartComponent> MakePresetLoader(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetLoaderComponent::Create(node, title, builder.GetPresetManager());
}

std::unique_ptr<SmartComponent> MakePresetLiveMap(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetLiveMapComponent::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

// The multi-preset loader, over the builder's preset manager; it finds the toolbar built before.
std::unique_ptr<SmartComponent> MakePresetMultiLoader(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return PresetMultiLoaderComponent::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

// Modulation routing: the destination panel.
std::unique_ptr<SmartComponent> MakeModulationsDestPanel(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ModulationsDestPanel::Create(node, title, builder);
}

constexpr std::pair<const char*, ComponentFactoryRow::Factory> kRows[] = {
    { "toolbar_preset", &MakeToolbarPreset },
    { "toolbar_midiconfig", &MakeToolbarMidiConfig },
    { "presetloader", &MakePresetLoader },
    { "presetmultiloader", &MakePresetMultiLoader },
    { "presetlivemap", &MakePresetLiveMap },
    { "modulations-dest-panel", &MakeModulationsDestPanel },
};

// Links over the preset manager, which holds them back while it applies a preset.
std::unique_ptr<ISmartComponentListener> MakeViewLinked(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return ViewLinked::Create(node, title, builder.GetPresetManager(), builder.GetContext());
}

// The shared MIDI assign dialog, over the builder's MIDI assignment manager.
std::unique_ptr<SmartComponent> MakeMidiAssignDialog(UIBuilder& builder, const XmlNode* node)
{
    return ParamMidiAssignDialog::Create(node, ParamMidiAssignDialog::kComponentName,
                                         builder.GetMidiAssignmentManager(), builder);
}

// Modulation routing: the group of modulation slot caches.
std::unique_ptr<SharedSkinObject> MakeMultiModulations(UIBuilder& builder, XmlNode* node)
{
    return MultiModulationsCache::Create(node, "MultiModulations", builder.GetPresetManager(), builder.GetContext());
}

} // namespace

void RegisterPresetWidgetFactories()
{
    for (const auto& [name, factory] : kRows)
        UIBuilder::SetComponentFactory(name, factory);
    UIBuilder::SetActionFactory("view_linked", &MakeViewLinked);
    UIBuilder::SetMidiAssignDialogFactory(&MakeMidiAssignDialog);
    UIBuilder::SetMultiModulationsFactory(&MakeMultiModulations);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
