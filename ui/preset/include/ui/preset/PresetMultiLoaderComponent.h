#pragma once

// The multi-preset loader ("presetmultiloader"): one preset loader per group of the current
// multi preset. Children holding the same preset form a link group (mode 1), share one group
// (mode 0) or stand alone (mode 2); a pick on one loader loads the preset into every group of
// its link group and rewrites the multi's children. One link group is the edited one: its
// state is announced by signals and stepped by slots. Owns the multi's save panel, which it
// may hand to the preset toolbar. Manager failures from clicks and slots are caught and
// logged. Message thread only.

#include "ui/preset/IPresetGroupTable.h"
#include "ui/preset/IPresetManager.h"
#include "ui/skin/SmartComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;
class MorvaneToolbarPreset;
class PresetLoaderComponent;
class SaveMultiLoaderComponent;

class PresetMultiLoaderComponent : public DeclarativeUI::SmartComponent,
                                   public DeclarativeUI::ISmartComponentListener,
                                   public IPresetManager::IListener,
                                   public IPresetGroupTable
{
public:
    PresetMultiLoaderComponent(const std::string& name, IPresetManager* manager, int nbChild,
                               MorvaneToolbarPreset* toolbar);
    ~PresetMultiLoaderComponent() override;

    // The "presetmultiloader" node: "nb-child" (a required expression) and
    // "connect-on-toolbar-for-save"; the toolbar is the root's "ToolbarPreset", built before.
    static std::unique_ptr<PresetMultiLoaderComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                              IPresetManager* manager,
                                                              const DeclarativeUI::UIBuildContext& context);

    // Finds the numbered widgets once (CException for a missing loader or a failed connection).
    void UpdateAfterChildrenLoading() override;
    void InitAfterAllGUILoaded() override;

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    void OnPresetListChanged() override;
    void OnCurrentPresetChanged() override;
    void OnPresetStateChanged(const PresetDataId& id) override;

    std::vector<PresetMultiLoaderChild> GetGroupTable() const override;

    void SendSingleStateChanged();
    // > 0 steps to the next eligible link group, else to the previous one.
    void EditGroup(int direction);
    void OnLoaderPresetChanged(const std::string& loaderName);
    // The assign menu of the child's group label.
    void AssignGroup(std::size_t child);

    const std::vector<PresetMultiLoaderChild>& GetChildrenRecords() const { return mChildren; }
    int GetCurrentGroup() const { return mCurrentGroup; }
    int GetNbChild() const { return mNbChild; }
    SaveMultiLoaderComponent* GetSavePanel() const { return mSavePanel.get(); }
    MorvaneToolbarPreset* GetToolbar() const;

private:
    // The widgets of a child as watched pointers: the skin may drop them first.
    struct Watched
    {
        juce::Component::SafePointer<Button> next;
        juce::Component::SafePointer<Button> previous;
        juce::Component::SafePointer<Button> save;
        juce::Component::SafePointer<Button> single;
        juce::Component::SafePointer<PresetLoaderComponent> loader;
        juce::Component::SafePointer<DeclarativeUI::SmartComponent> label;
    };

    int Mode() const;
    void UpdateGroups();
    void WriteChildrenToCurrentPreset();
    void StepLoader(std::size_t child, bool next);
    void SaveChild(std::size_t child);

    IPresetManager* mPresetManager;
    juce::Component::SafePointer<DeclarativeUI::SmartComponent> mToolbar;
    std::vector<PresetMultiLoaderChild> mChildren;
    std::vector<Watched> mWatched;
    int mNbChild;
    int mCurrentGroup = -1;
    std::unique_ptr<SaveMultiLoaderComponent> mSavePanel;
    DeclarativeUI::Signal<void(int, int)> m_childrenStateChanged;
    DeclarativeUI::Signal<void(const std::string&)> m_groupPresetName;
    DeclarativeUI::Signal<void(const std::string&)> m_groupId;
};

} // namespace Morvane::JuceMorvaneLib
