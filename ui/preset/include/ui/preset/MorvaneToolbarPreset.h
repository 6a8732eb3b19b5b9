#pragma once

// The preset bar of the editor ("toolbar_preset"): its bank, type and preset buttons show the
// manager's current preset and open the menus of its preset menu; a pick, or a pause after
// Previous and Next steps, loads the chosen preset a moment later from its timer (which runs
// only then). It deletes banks, types and presets after a confirmation, imports and exports
// preset files, saves, saves as and creates presets (src/MorvaneToolbarPresetSave.cpp), and
// tells the skin through named signals that a preset was loaded or that the shown name
// changed. A multi-preset loader calls GetPresetToSave and may install its save panel in
// mSaveCustomComponent. Manager failures from clicks, slots and ticks are caught and logged.
// Menus, dialogs and choosers go through the modal runner. Message thread only.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/ISaveCustomComponent.h"
#include "ui/preset/PresetPopupMenu.h"
#include "ui/skin/SmartComponent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;
class MorvaneDialog;
class OkCancelDialog;

class MorvaneToolbarPreset : public DeclarativeUI::SmartComponent,
                             public DeclarativeUI::ISmartComponentListener,
                             public IPresetManager::IListener,
                             public juce::Timer
{
public:
    static constexpr const char* kBankChild = "Toolbar_Preset_Bank";
    static constexpr const char* kTypeChild = "Toolbar_Preset_Type";
    static constexpr const char* kPresetChild = "Toolbar_Preset_Preset";
    static constexpr const char* kNewChild = "Toolbar_Preset_New";
    static constexpr const char* kSaveChild = "Toolbar_Preset_Save";
    static constexpr const char* kSaveAsChild = "Toolbar_Preset_SaveAs";
    static constexpr const char* kImportChild = "Toolbar_Preset_Import";
    static constexpr const char* kExportChild = "Toolbar_Preset_Export";
    static constexpr const char* kPreviousChild = "Toolbar_Preset_Previous";
    static constexpr const char* kNextChild = "Toolbar_Preset_Next";
    static constexpr const char* kSaveDialogChild = "Toolbar_Save_Dialog";

    static constexpr int kPickDelayMs = 0;
    static constexpr int kLoadDelayMs = 10;
    static constexpr int kStepPauseMs = 150;

    // The Export menu's items.
    enum ExportItem
    {
        kExportCurrentBank = 1,
        kExportCurrentPreset = 2,
    };

    MorvaneToolbarPreset(const std::string& name, IPresetManager* manager, const std::string& extension,
                         const std::vector<std::string>& importExtensions, bool allBanksTypes, bool enableDelete,
                         bool exportBank);
    ~MorvaneToolbarPreset() override;

    // The "toolbar_preset" node: "extension", "extension-import" (comma-separated; default the
    // extension), "all-banks-types" (0), "enable-delete" (1), "export-bank" (1).
    static std::unique_ptr<MorvaneToolbarPreset> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                        IPresetManager* manager);

    // True when the nine required buttons are there; else logs the "null ptr error " line.
    bool IsMandatoryButtonsDefined() const;

    // --- Widget ---
    void enablementChanged() override;
    // Finds the children, joins a parameter-bound Next and Previous to the step slots (a
    // failed join throws CException) and listens to the buttons.
    void UpdateAfterChildrenLoading() override;
    void InitAfterAllGUILoaded() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    // --- Manager notices ---
    void OnPresetListChanged() override;
    void OnCurrentPresetChanged() override;
    void OnPresetStateChanged(const PresetDataId& id) override;

    // First tick: the selection becomes the pending preset (none when no longer cached);
    // second tick: it is loaded.
    void timerCallback() override;

    // --- Stepping ---
    void GetNext(double value);
    void GetPrevious(double value);
    void PreviousNextReloadTimer();
    void EmitCurrentPresetName();

    // --- Deleting, importing, exporting ---
    // A menu's answer: a pick starts the load, a delete command asks first.
    void HandleMenuResult(int result);
    bool DeleteAction(int code);
    void Import();
    void Export();
    void ExportCurrentBank(const juce::String& pattern);
    void ExportCurrentPreset(const juce::String& pattern);
    // "*.<ext>;" for each import extension ("*" for none); "*.<ext>" or "*" for export.
    juce::String GetImportPattern() const;
    juce::String GetExportPattern() const;

    // --- Saving ---
    // Save (not forced) and Save As (forced to the dialog).
    void SaveCurrentPreset(bool forceDialog);
    void NewPreset();
    // The preset to store for the id: the cached one when it may be written in place, else
    // what the save-as dialog names; the empty record when nothing is to be saved.
    PresetData GetPresetToSave(const PresetDataId& id, bool forceDialog);
    bool RunSaveAsDialog(PresetData& preset, bool isNew);
    // The owner's fields of the save-as dialog and their reader, in place of the bank, type
    // and name rows (an empty function keeps the toolbar's own).
    void AddSaveDialogFields(std::function<void(OkCancelDialog&, bool, const PresetData&)> fill,
                             std::function<void(OkCancelDialog&, PresetData&)> read);
    // A value the owner keeps with the toolbar (3 unless set); the toolbar does not read it.
    void SetOptionValue(int value) { mOptionValue = value; }
    int GetOptionValue() const { return mOptionValue; }
    void FillSaveAsDialog(OkCancelDialog& dialog, bool isNew, const PresetData& preset);
    void ReadSaveAsDialog(OkCancelDialog& dialog, PresetData& preset);

    // --- Parts, for owners and tests ---
    PresetPopupMenu& GetPopupMenu() { return *mPresetsPopupMenu; }
    const PresetData& GetPendingPreset() const { return mPendingPreset; }
    Button* GetBankButton() const { return mBankButton; }
    Button* GetTypeButton() const { return mTypeButton; }
    Button* GetPresetButton() const { return mPresetButton; }
    Button* GetNewButton() const { return mNewButton; }
    Button* GetSaveButton() const { return mSaveButton; }
    Button* GetSaveAsButton() const { return mSaveAsButton; }
    Button* GetImportButton() const { return mImportButton; }
    Button* GetExportButton() const { return mExportButton; }
    Button* GetNextButton() const { return mNextButton; }
    Button* GetPreviousButton() const { return mPreviousButton; }
    MorvaneDialog* GetSaveDialogTemplate() const { return mSaveDialogTemplate; }

    // The save panel of a multi-preset loader, set by that loader; a deleted panel reads as
    // none.
    juce::Component::SafePointer<ISaveCustomComponent> mSaveCustomComponent;

    DeclarativeUI::Signal<void()> m_loadPreset;
    DeclarativeUI::Signal<void()> m_loadPresetMulti;
    DeclarativeUI::Signal<void(const std::string&)> m_changeCurrentPresetName;
    DeclarativeUI::Signal<void(const std::string&)> m_changeCurrentPresetMultiName;
    DeclarativeUI::Signal<void()> m_startLoadPresetMulti;
    DeclarativeUI::Signal<void()> m_stopLoadPresetMulti;

private:
    const PresetData& Current() const { return mPresetManager->mCurrentState.mPreset; }
    std::vector<Button*> ListenedButtons() const;
    void EmitLoaded();
    // One step of the menu's selection; a pause after the last one loads it.
    void Step(double value, bool next);
    // The delete question; OK runs the command.
    void ConfirmDelete(int code);
    // Runs a manager call of a click, slot or tick; an exception is logged and the toolbar
    // goes on.
    bool Guard(const char* what, const std::function<void()>& body);

    IPresetManager* mPresetManager;
    Button* mBankButton = nullptr;
    Button* mTypeButton = nullptr;
    Button* mPresetButton = nullptr;
    Button* mNewButton = nullptr;
    Button* mSaveButton = nullptr;
    Button* mSaveAsButton = nullptr;
    Button* mImportButton = nullptr;
    Button* mExportButton = nullptr;
    Button* mNextButton = nullptr;
    Button* mPreviousButton = nullptr;
    std::string mExtension;
    std::vector<std::string> mImportExtensions;
    std::unique_ptr<PresetPopupMenu> mPresetsPopupMenu;
    bool mExportBank;
    int mKindFilter = PresetData::kAnyKind;
    std::function<void(OkCancelDialog&, bool, const PresetData&)> mFillSaveAsDialog;
    std::function<void(OkCancelDialog&, PresetData&)> mReadSaveAsDialog;
    MorvaneDialog* mSaveDialogTemplate = nullptr;
    PresetData mPendingPreset;
    int mOptionValue = 3;
};

} // namespace Morvane::JuceMorvaneLib
