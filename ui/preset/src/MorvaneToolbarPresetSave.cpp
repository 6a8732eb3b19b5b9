// The preset toolbar's saving: Save, Save As and New, the choice between writing in place and
// the save-as dialog, the dialog itself and its refusals.

#include "ui/preset/MorvaneToolbarPreset.h"

#include "ui/preset/ErrorMessageDialog.h"
#include "ui/preset/PresetList.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/OkCancelDialog.h"

#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kSaveLog = "preset";
constexpr const char* kSoundDesign = "Mode Sound Design active : special authorization to save in place";
constexpr int kDefaultRowHeight = 30;
constexpr int kDefaultEditLength = 32;

// Ignores the dialog and answers true every time, so a button or text field using it holds nothing
// back. The entered name is checked only after the dialog has closed, in RunSaveAsDialog.
bool Accept(MorvaneDialog*)
{
    return true;
}

} // namespace

void MorvaneToolbarPreset::SaveCurrentPreset(bool forceDialog)
{
    // The helpers below use mPresetManager without testing it, so both entry points, this one and
    // NewPreset, have to stop here when there is none.
    if (mPresetManager == nullptr)
        return;
    const PresetData cur = Current();
    PresetData preset = GetPresetToSave(cur.mId, forceDialog);
    // The returned preset comes from the cache, so its children are replaced with those of the
    // current preset, which are the ones being saved.
    preset.mChildren = cur.mChildren;
    // A cancelled or refused dialog comes back as a default PresetData. An empty name or bank
    // therefore ends the save before anything is stored.
    if (preset.mId.mName.empty() || preset.mId.mBank.empty())
        return;
    if (ISaveCustomComponent* panel = mSaveCustomComponent.getComponent())
    {
        // The children go first, because the multi refers to them by id. With factory rights the
        // modified groups are written here one by one; otherwise the panel stores them, and its
        // failure stops the multi as well.
        if (mPresetManager->CanSaveFactoryPresets())
        {
            for (std::size_t i = 0; i < preset.mChildren.size(); ++i)
            {
                if (!mPresetManager->IsGroupModified(static_cast<int>(i)))
                    continue;
                PresetData group = mPresetManager->GetGroupPreset(preset.mChildren[i], static_cast<unsigned>(i));
                // Group i belongs to child i. Giving the group that child's id stores it under the
                // very name the multi refers to.
                group.mId = preset.mChildren[i];
                if (!mPresetManager->StorePreset(group))
                    MORVANE_LOG(kSaveLog, kLogError, "could not save preset ... ", group.mId.ToString());
            }
        }
        else if (!panel->Save(preset))
        {
            // The multi would name children that were not stored.
            MORVANE_LOG(kSaveLog, kLogError, "could not save the groups of preset ", preset.mId.ToString(),
                        ": the multi is not saved");
            mPresetManager->RefreshPresets();
            return;
        }
    }
    if (!mPresetManager->SavePreset(preset))
        MORVANE_LOG(kSaveLog, kLogError, "could not save preset ... ", preset.mId.ToString());
    mPresetManager->RefreshPresets();
}

// Decides between saving in place and asking. A factory preset without the right to overwrite it,
// an id lacking name, bank or type, or a multi with a modified group leads to the dialog;
// otherwise the cached entry is returned unchanged. Backing out of the dialog yields a default
// PresetData, which SaveCurrentPreset takes as nothing to save.
PresetData MorvaneToolbarPreset::GetPresetToSave(const PresetDataId& id, bool forceDialog)
{
    if (id.mIsFactory)
    {
        if (mPresetManager->CanSaveFactoryPresets())
            MORVANE_LOG(kSaveLog, kLogNotice, kSoundDesign);
        else
        {
            MORVANE_LOG(kSaveLog, kLogNotice, "can t save factory preset, use save as instead");
            forceDialog = true;
        }
    }
    if (id.mName.empty() || id.mBank.empty() || id.mType.empty())
    {
        MORVANE_LOG(kSaveLog, kLogNotice, "can t save preset with no name or bank or type, use save as instead p b t ",
                    id.ToString());
        forceDialog = true;
    }
    PresetData preset;
    // The lookup goes by bank and name; the type plays no part in it.
    if (!FindPresetInCache(mPresetManager->mPresetCache, id.mBank, id.mName, preset))
        MORVANE_LOG(kSaveLog, kLogNotice, "Preset not found ", id.ToString());
    bool groupModified = false;
    if (preset.mKind == PresetData::kMulti)
        for (std::size_t i = 0; i < mPresetManager->mGroupStates.size(); ++i)
        {
            // With factory rights the loop ends before any group is tested, so a modified group
            // does not force the dialog. Without them the first modified group decides: if only
            // the second of three is modified, index 0 passes, index 1 sets the flag and index 2
            // is not looked at.
            if (mPresetManager->CanSaveFactoryPresets())
            {
                MORVANE_LOG(kSaveLog, kLogNotice, kSoundDesign);
                break;
            }
            if (mPresetManager->IsGroupModified(static_cast<int>(i)))
            {
                MORVANE_LOG(kSaveLog, kLogNotice,
                            "one of the children is modified in a MultiLinked preset, can t save the multi that way ",
                            id.ToString());
                groupModified = true;
                break;
            }
        }
    if (!forceDialog && !groupModified)
        return preset;
    if (RunSaveAsDialog(preset, false))
        return preset;
    return PresetData();
}

// Fills, runs and reads the dialog, then checks the chosen name. True means the preset carries an
// id the user has settled on. After a false the preset may already hold the rejected fields, so
// callers must discard it, as GetPresetToSave and NewPreset do.
bool MorvaneToolbarPreset::RunSaveAsDialog(PresetData& preset, bool isNew)
{
    const PresetDataId before = Current().mId;
    OkCancelDialog dialog(isNew ? "New Preset..." : "Save Preset As...", "", &Accept);
    if (mSaveDialogTemplate != nullptr)
    {
        dialog.setSize(mSaveDialogTemplate->getWidth(), mSaveDialogTemplate->getHeight());
        dialog.SetEditorInset(mSaveDialogTemplate->GetEditorInset());
        dialog.SetText("Please choose a bank, a type and a name for the preset", 30);
        dialog.ResizeChildren();
    }
    else
    {
        dialog.setSize(500, 200);
        dialog.SetText("", 0);
    }
    // The fill step may also attach the save panel to this dialog, which is why the panel is
    // detached again right after the run.
    mFillSaveAsDialog(dialog, isNew, preset);
    const int result = ModalRunner::Get().RunDialog(dialog);
    // The panel outlives the dialog it was shown in.
    if (ISaveCustomComponent* panel = mSaveCustomComponent.getComponent(); panel != nullptr && panel->mDialog == &dialog)
    {
        // The dialog is a local, so the panel must let go of it before it is destroyed. This comes
        // before the result is tested, so that cancelling detaches the panel too.
        dialog.SetContent(nullptr, {});
        panel->mDialog = nullptr;
    }
    if (result == 0)
        return false;
    mReadSaveAsDialog(dialog, preset);

    // Only the name is passed, so choosing another bank does not make a factory name acceptable.
    // The test comes before the overwrite question, and factory rights do not lift it.
    if (PresetListContainsFactoryName(mPresetManager->mPresetCache, preset.mId.mName))
    {
        ErrorMessageDialog error("Error", 360, 150, nullptr);
        error.AddButton("Ok", &Accept);
        error.setSize(400, 90);
        error.SetText("The preset you chose is already a factory preset.\nYou cannot use this bank/name.", 50);
        ModalRunner::Get().RunDialog(error);
        return false;
    }
    if (mPresetManager->IsPresetNameUsed(preset))
    {
        OkCancelDialog overwrite("Overwrite existing file ?", "", &Accept);
        overwrite.setSize(400, 90);
        overwrite.SetText(
            "The preset you chose already exists.\nAre you sure you want to overwrite it ?\nThis operation can not be "
            "reverted.",
            60);
        // Only the OK index counts as consent; any other way out of the question keeps the
        // existing preset.
        if (ModalRunner::Get().RunDialog(overwrite) == OkCancelDialog::kOkIndex)
            return true;
        MORVANE_LOG(kSaveLog, kLogInfo, "save action canceled by the user to not overwrite another preset ",
                    before.ToString());
        return false;
    }
    return true;
}

// Each function given replaces the current one instead of running after it. An empty one is
// ignored, so one side can be changed while the other stays. The two must agree on the attribute
// names they use.
void MorvaneToolbarPreset::AddSaveDialogFields(std::function<void(OkCancelDialog&, bool, const PresetData&)> fill,
                                               std::function<void(OkCancelDialog&, PresetData&)> read)
{
    if (fill)
        mFillSaveAsDialog = std::move(fill);
    if (read)
        mReadSaveAsDialog = std::move(read);
}

// Adds the rows under the keys "bank", "type" and "preset", the same ones ReadSaveAsDialog asks
// for, so a key has to be changed in both.
void MorvaneToolbarPreset::FillSaveAsDialog(OkCancelDialog& dialog, bool isNew, const PresetData& preset)
{
    const std::vector<PresetDataId> ids = GetPresetIds(mPresetManager->mPresetCache);
    const std::set<std::string> banks = GetBankNames(ids, true);
    const std::set<std::string> types = GetTypeNames(ids, true);
    const std::string name =
        MakeUniquePresetName(mPresetManager->mPresetCache, isNew ? std::string("New Preset") : preset.mId.mName);
    // A factory preset's own bank is not proposed; "Default" takes its place.
    const std::string bank = preset.mId.mIsFactory ? std::string("Default") : preset.mId.mBank;
    int height = kDefaultRowHeight;
    int length = kDefaultEditLength;
    if (mSaveDialogTemplate != nullptr)
    {
        // A template without "comp-h" keeps the default rows.
        if (mSaveDialogTemplate->GetComponentHeight() >= 1.0f)
            height = static_cast<int>(mSaveDialogTemplate->GetComponentHeight());
        length = mSaveDialogTemplate->GetEditLength();
    }
    dialog.AddComboBox("bank", "Bank:", banks, bank, height, length);
    dialog.AddComboBox("type", "Type:", types, preset.mId.mType, height, length);
    dialog.AddTextEditor("preset", "Name:", name, height, length, &Accept);
    if (preset.mKind == PresetData::kMulti)
        if (ISaveCustomComponent* panel = mSaveCustomComponent.getComponent())
        {
            // RunSaveAsDialog compares mDialog with its own dialog to know whether it must detach
            // the panel, so it has to be set whenever the panel becomes the content.
            panel->mDialog = &dialog;
            panel->Prepare();
            dialog.SetContent(panel, [] {});
        }
}

// Only the three id fields are replaced; the kind and the children stay as the caller passed them.
void MorvaneToolbarPreset::ReadSaveAsDialog(OkCancelDialog& dialog, PresetData& preset)
{
    preset.mId.mName = dialog.GetAttribute("preset");
    preset.mId.mBank = dialog.GetAttribute("bank");
    preset.mId.mType = dialog.GetAttribute("type");
    MORVANE_LOG(kSaveLog, kLogNotice, "set in combobox of save as dialog p b t ", preset.mId.mName, preset.mId.mBank,
                preset.mId.mType);
}

void MorvaneToolbarPreset::NewPreset()
{
    if (mPresetManager == nullptr)
        return;
    // Starts from a copy of the current preset, so the new one keeps its kind and children. The
    // manager hears of it only once the dialog has been accepted.
    PresetData preset = Current();
    preset.mId.mName = "New Preset";
    if (RunSaveAsDialog(preset, true))
        mPresetManager->OnNewPreset(preset);
}

} // namespace Morvane::JuceMorvaneLib
