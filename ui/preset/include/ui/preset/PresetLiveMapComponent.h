#pragma once

// The live map ("presetlivemap"): preset slots filled in advance and recalled one after the
// other. Each slot is an item of one of its lists with a preset loader; one slot is active,
// chosen by a click on its item, the previous and next buttons or the bound parameter (its
// value picks the slot). With "load-on-active" the active slot's preset, or one picked in a
// slot's loader, is loaded. The map (every slot's bank and name and the active slot) is read
// from its file once the children exist and written, atomically, when the widget goes.
// Message thread only.

#include "ui/preset/IPresetManager.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;
class PresetLoaderComponent;
class SCList;

// One slot; the widgets are not owned.
struct PresetLiveMapSlot
{
    std::int32_t index = 0;
    SCList* list = nullptr;
    std::int32_t row = 0;
    // The item itself when it is a button: on marks the active slot.
    Button* itemButton = nullptr;
    PresetLoaderComponent* loader = nullptr;
    DeclarativeUI::SmartComponent* modeLabel = nullptr;
    DeclarativeUI::SmartComponent* idLabel = nullptr;
};

class PresetLiveMapComponent : public DeclarativeUI::SmartComponent,
                               public DeclarativeUI::IViewControlled,
                               public IPresetManager::IListener
{
public:
    static constexpr const char* kFileName = "plugin.preflivemap.xml";

    PresetLiveMapComponent(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                           ParamId parameterId, IPresetManager* manager, int nbComp, int nbItems, bool loadOnActive);
    // Writes the map's file first.
    ~PresetLiveMapComponent() override;

    // The "presetlivemap" node: "nb-items" (a required expression), "nb-comp" (1),
    // "load-on-active" (0) and the parameter binding.
    static std::unique_ptr<PresetLiveMapComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                          IPresetManager* manager,
                                                          const DeclarativeUI::UIBuildContext& context);

    // Builds the slots from the lists (CException for a missing list or loader, a failed
    // connection or a count other than "nb-items"), then reads the map's file.
    void UpdateAfterChildrenLoading() override;
    // The value picks the slot among the parameter's texts.
    void UpdateFromParameter(ParamId parameterId) override;

    void OnPresetListChanged() override;
    void OnCurrentPresetChanged() override {}
    void OnPresetStateChanged(const PresetDataId&) override {}

    // The map's file: read through the safe XML reader, whole before any slot changes (false,
    // logged, nothing changed, for a missing or bad file; a slot named more than once takes
    // its last item) and written through the atomic writer.
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path);
    // The same map from bytes, as the file holds them.
    bool LoadFromBytes(std::string_view bytes, const std::string& path);
    // "tmp/plugin.preflivemap.xml" beside the resources folder, or below the preferences'
    // folder when that one cannot be written.
    std::string GetLiveMapPath() const;

    void SetActiveRow(const std::string& listName, int row);
    void SelectLoader(const std::string& loaderName);
    void OnLoaderPresetChanged(const std::string& loaderName);
    void UpdateModeLabel(int index);
    void CleanItem(const std::string& listName, int row);
    void PreviousItem();
    void NextItem();
    void ReloadAllPopups();

    const std::vector<PresetLiveMapSlot>& GetSlots() const { return mSlots; }
    int GetActiveIndex() const { return mActiveIndex; }
    bool IsLoadOnActive() const { return mLoadOnActive; }
    Button* GetPreviousButton() const { return mPreviousButton; }
    Button* GetNextButton() const { return mNextButton; }

private:
    const PresetLiveMapSlot* FindSlot(const std::string& listName, int row) const;
    void ActivateSlot(std::size_t index);

    IPresetManager* mPresetManager;
    bool mLoadOnActive;
    int mNbComp;
    int mNbItems;
    std::vector<PresetLiveMapSlot> mSlots;
    int mActiveIndex = 0;
    bool mLoadingSlot = false; // a slot's preset is being loaded
    Button* mPreviousButton = nullptr;
    Button* mNextButton = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
