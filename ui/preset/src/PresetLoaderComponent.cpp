/*
 * Shows one preset's name and lets the user replace it from a popup menu. A click first announces
 * the popup, then opens the menu, stores the choice in mPresetId and at last signals the change.
 * Code that sets a preset directly goes through SetPreset, SetPresetList or Clear, which send no
 * signal.
 */
#include "ui/preset/PresetLoaderComponent.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetList.h"

#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib {

PresetLoaderComponent::PresetLoaderComponent(const std::string& name, IPresetManager* manager, int kind)
    : SmartComponent(name), mPresetManager(manager), mKindFilter(kind)
{
    RegisterSignal<void(const std::string&)>(kOpenPopupSignal, DeclarativeUI::kSignalString, &m_openPopupSignal);
    SetClickOnMouseDown(true);
    if (mPresetManager == nullptr)
        return;
    // The menu offers just the presets of this loader's kind, but the current preset is shown
    // whatever its kind.
    mPresetsPopupMenu.SetPresets(GetPresetIdsOfKind(mPresetManager->mPresetCache, mKindFilter),
                                 mPresetManager->mCurrentState.mPreset.mId);
    SetPreset(mPresetManager->mCurrentState.mPreset.mId);
}

PresetLoaderComponent::~PresetLoaderComponent() = default;

int PresetLoaderComponent::KindOfMode(const std::string& mode)
{
    if (mode == "single")
        return PresetData::kSingle;
    if (mode == "multi-linked")
        return PresetData::kMulti;
    if (mode == "multi-embedded")
        return PresetData::kWhole;
    // A missing or unknown mode puts no limit on the kind.
    return PresetData::kAnyKind;
}

std::unique_ptr<PresetLoaderComponent> PresetLoaderComponent::Create(DeclarativeUI::XmlNode* node,
                                                                     const std::string& name, IPresetManager* manager)
{
    const DeclarativeUI::XmlAttribute* mode = node != nullptr ? node->first_attribute("mode") : nullptr;
    return std::make_unique<PresetLoaderComponent>(
        name, manager, KindOfMode(mode != nullptr ? std::string(mode->value(), mode->value_size()) : std::string()));
}

void PresetLoaderComponent::SetPreset(const PresetDataId& id)
{
    mPresetId = id;
    mPresetsPopupMenu.SetCurrentPreset(id);
    RefreshLabel();
}

void PresetLoaderComponent::SetPresetList(const std::vector<PresetDataId>& ids, const PresetDataId& id)
{
    mPresetsPopupMenu.SetPresets(ids, id);
    SetPreset(id);
}

void PresetLoaderComponent::RefreshLabel()
{
    // The marker depends on the manager's state, so the label is built anew here and not stored.
    const std::string marker = mPresetManager != nullptr ? mPresetManager->GetModifiedMarkerFor(mPresetId) : "";
    SetText(mPresetId.mName + marker);
    repaint();
}

void PresetLoaderComponent::Clear()
{
    mPresetId = PresetDataId();
    mPresetsPopupMenu.SetCurrentPreset(mPresetId);
    SetText({});
    repaint();
}

void PresetLoaderComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    // A handler of the signals may delete this component, so the pointer is tested again before
    // members are used.
    const juce::Component::SafePointer<PresetLoaderComponent> alive(this);
    // Sent before the menu opens, so that a live map can light this slot first.
    RunGuarded("mouseDown", [&] { m_openPopupSignal(GetNameUtf8()); });
    if (alive == nullptr)
        return;
    SmartComponent::mouseDown(event);
    if (alive == nullptr || !isEnabled())
        return;
    RunGuarded("mouseDown", [&] {
        // Without a choice the present preset stays and no change is signalled.
        if (mPresetsPopupMenu.ShowBankMenu() <= 0)
            return;
        // Stays empty when the cache lacks the chosen preset, which then empties the loader.
        PresetDataId id;
        if (mPresetManager != nullptr)
            FindPresetId(mPresetManager->mPresetCache, mPresetsPopupMenu.GetSelectedBank(),
                         mPresetsPopupMenu.GetSelectedName(), id);
        // The id must be set before the signal, because the live map's handler reads mPresetId.
        SetPreset(id);
        m_componentChanged(GetNameUtf8());
    });
}

void PresetLoaderComponent::enablementChanged()
{
    SetForegroundColour(isEnabled() ? juce::Colour(kNoColour) : GetDisabledColour());
    repaint();
}

} // namespace Morvane::JuceMorvaneLib
