/*
 * Lets the user decide, while saving a multi, what happens to each modified group preset: store it
 * under a new name or overwrite the old one. Prepare builds one row per group record and connects
 * the rename components to a slot, through which every change reaches CheckRow. The validity kept
 * in each row decides whether the dialog's OK is enabled. Save checks the rows again, stores the
 * singles and points the children of the given multi at them.
 */
#include "ui/preset/SaveMultiLoaderComponent.h"

#include "ui/preset/IPresetManager.h"
#include "ui/preset/PresetList.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/skin/SignalConnector.h"
#include "ui/widgets/ChangeNameComponent.h"

#include "base/core/Log.h"

#include <algorithm>
#include <exception>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kNameExists = "This file already exist, provide another name !";
// Names both the slot registered in the constructor and the row signal that Prepare connects to
// it, so the two uses must stay the same.
constexpr const char* kStateChanged = "ChangeName_StateChanged";

} // namespace

SaveMultiLoaderComponent::SaveMultiLoaderComponent(const std::string& name, IPresetGroupTable* table,
                                                   IPresetManager* manager)
    : ISaveCustomComponent(name), m_table(table), m_manager(manager)
{
    RegisterSlot<void(const std::string&)>(kStateChanged, DeclarativeUI::kSignalString,
                                           [this](const std::string& rowName) {
                                               RunGuarded(kStateChanged, [&] { OnChangeNameStateChanged(rowName); });
                                           });
}

SaveMultiLoaderComponent::~SaveMultiLoaderComponent()
{
    // The rows go first, while this component, to which they were added and connected, still has
    // its members and base.
    m_rows.clear();
}

int SaveMultiLoaderComponent::NameLimit() const
{
    return mDialog != nullptr ? mDialog->GetEditLength() : MorvaneDialog::kDefaultEditLength;
}

void SaveMultiLoaderComponent::Prepare()
{
    m_rows.clear();
    const std::vector<PresetMultiLoaderChild> table = m_table->GetGroupTable();
    for (const PresetMultiLoaderChild& record : table)
    {
        Row row;
        row.groupPreset = record.presetId;
        // The range checks come before the access, so a negative or too large index does not reach
        // mGroupStates. A record that fails them still gets a row, but without a rename component.
        const bool changed = record.group != -1 && record.index >= 0 &&
                             static_cast<std::size_t>(record.index) < m_manager->mGroupStates.size() &&
                             m_manager->mGroupStates[static_cast<std::size_t>(record.index)].mModified;
        if (changed)
        {
            const std::string& oldName = record.presetId.mName;
            // The component name identifies the row when it reports back, and the text counts
            // groups from 1: preset Pad on group 2 gives Save_2 and "Save Preset Pad on group 3
            // as...".
            row.rename = std::make_unique<ChangeNameComponent>(
                "Save_" + std::to_string(record.group), oldName, MakeUniquePresetName(m_manager->mPresetCache, oldName),
                "Save Preset " + oldName + " on group " + std::to_string(record.group + 1) + " as...", NameLimit());
            DeclarativeUI::SignalConnector(row.rename.get(), this).Connect(kStateChanged, kStateChanged);
            addAndMakeVisible(*row.rename);
            // The proposed name is free in the cache; the check still guards an old name too
            // long or of characters the rule refuses.
            std::string message;
            row.valid = CheckRename(*row.rename, message);
            if (!row.valid)
                row.rename->SetComment(message);
        }
        m_rows.push_back(std::move(row));
    }
    UpdateOk();
    ResizeChildren();
}

void SaveMultiLoaderComponent::ResizeChildren()
{
    // Stacks the rename components without gaps: with row counts 2 and 3, the second starts at 2 *
    // kRowHeight and the total is 5 * kRowHeight. The dialog is laid out last because it depends
    // on the size set here.
    int y = 0;
    for (const Row& row : m_rows)
    {
        if (row.rename == nullptr)
            continue;
        const int height = row.rename->GetRowCount() * kRowHeight;
        row.rename->setBounds(0, y, getWidth(), height);
        y += height;
    }
    setSize(getWidth(), y);
    if (mDialog != nullptr)
        mDialog->ResizeChildren();
}

bool SaveMultiLoaderComponent::CheckRename(ChangeNameComponent& rename, std::string& message) const
{
    const std::string text = rename.GetEditor().getText().toStdString();
    // The name rule is tested before the cache, so message gives the first reason that applies.
    if (!CheckName(text, NameLimit(), message))
        return false;
    if (PresetListContainsName(m_manager->mPresetCache, text))
    {
        message = kNameExists;
        return false;
    }
    return true;
}

void SaveMultiLoaderComponent::OnChangeNameStateChanged(const std::string& rowName)
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& row) {
        return row.rename != nullptr && row.rename->GetNameUtf8() == rowName;
    });
    if (found != m_rows.end())
        CheckRow(*found);
    UpdateOk();
    ResizeChildren();
}

void SaveMultiLoaderComponent::CheckRow(Row& row)
{
    // Button on means save under a new name, off means overwrite the old preset after a warning.
    // The caller passes only rows that have a rename component.
    ChangeNameComponent& rename = *row.rename;
    const bool on = rename.IsButtonOn();
    MORVANE_LOG("gui", kLogNotice, "Change on component ", rename.GetNameUtf8(), " , State : ", on ? 1 : 0);
    if (on)
    {
        // Going back to a new name withdraws an earlier consent, so switching the button off later
        // asks again.
        row.overwrite = false;
        std::string message;
        row.valid = CheckRename(rename, message);
        rename.SetComment(row.valid ? std::string() : message);
        return;
    }
    // No second question once the user has agreed, nor while the warning is open, since signals
    // can still arrive during the modal dialog.
    if (row.overwrite || m_warningOpen)
        return;

    const std::string& oldName = rename.GetDefaultName();
    std::string users;
    FindMultisUsingPreset(m_manager->mPresetCache, row.groupPreset.mName, users);
    const std::string text = "By unselecting this,\nYou will overwrite the preset " + oldName +
                             " which is used in the following presets : \n" + users +
                             "\nThis operation can not be reverted.";
    OkCancelDialog warning("Overwriting on other presets", juce::String::fromUTF8(text.c_str()),
                           [](MorvaneDialog*) { return true; });
    m_warningOpen = true;
    const int answer = ModalRunner::Get().RunDialog(warning);
    m_warningOpen = false;
    if (answer == OkCancelDialog::kOkIndex)
    {
        row.overwrite = true;
        row.valid = true;
        rename.SetComment("WARNING : Save will overwrite preset " + oldName);
        return;
    }
    MORVANE_LOG("preset", kLogInfo, "save action canceled by the user to not overwrite another preset ", oldName);
    rename.SetComment(std::string());
    // Reports the row again, now as a rename of the old name.
    rename.ActivateButton();
}

void SaveMultiLoaderComponent::UpdateOk()
{
    if (mDialog == nullptr)
        return;
    // With no rows all_of is true, so OK is enabled when there is nothing to rename.
    mDialog->SetOkEnabled(std::all_of(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.valid; }));
}

bool SaveMultiLoaderComponent::Save(PresetData& multi)
{
    // The dialog's own name field re-enables OK, so every row is checked again here.
    bool allPass = true;
    // Goes on after a failure so that each refused row is marked; nothing is stored until the
    // whole pass succeeds.
    for (Row& row : m_rows)
    {
        if (row.rename == nullptr)
            continue;
        std::string message;
        // With the button off, a row passes only on the consent given in CheckRow. Otherwise
        // message stays empty and the row's present comment is kept.
        const bool pass = row.rename->IsButtonOn() ? CheckRename(*row.rename, message) : row.overwrite;
        if (!pass)
        {
            MORVANE_LOG("gui", kLogError, "Save refused: ", row.rename->GetNameUtf8(), " ", message);
            if (!message.empty())
                row.rename->SetComment(message);
            row.valid = false;
            allPass = false;
        }
    }
    if (!allPass)
    {
        UpdateOk();
        ResizeChildren();
        return false;
    }

    bool saved = true;
    // A failed row does not stop the later ones: their singles are still stored and their children
    // renamed, although the result is false.
    for (Row& row : m_rows)
    {
        if (row.rename == nullptr)
            continue;
        const std::string oldName = row.rename->GetDefaultName();
        const std::string newName = row.rename->GetEditor().getText().toStdString();
        std::vector<std::size_t> children;
        // Children Pad, Bass, Pad with the old name Pad give 0 and 2: group 0 is captured once and
        // both children take the new name. If that name differs, a later row for Pad finds no
        // child and is skipped.
        for (std::size_t i = 0; i < multi.mChildren.size(); ++i)
            if (multi.mChildren[i].mName == oldName)
                children.push_back(i);
        if (children.empty())
            continue;

        bool stored = false;
        try
        {
            PresetData single = m_manager->GetGroupPreset(m_manager->mCurrentState.mPreset.mId,
                                                          static_cast<unsigned>(children.front()));
            // The single is filed in the multi's bank, the same bank its children are given below.
            single.mId.mBank = multi.mId.mBank;
            single.mId.mName = newName;
            stored = m_manager->StorePreset(single);
        }
        catch (const std::exception& error)
        {
            MORVANE_LOG("preset", kLogError, "could not capture group ", children.front(), " as ", newName, ": ",
                        error.what());
        }
        if (!stored)
        {
            MORVANE_LOG("preset", kLogError, "group preset ", oldName, " not stored as ", newName,
                        "; its children keep their names");
            saved = false;
            continue;
        }
        // Children are changed only after the store succeeded, so a failure does not leave multi
        // naming a preset that was not stored.
        for (const std::size_t i : children)
        {
            multi.mChildren[i].mBank = multi.mId.mBank;
            multi.mChildren[i].mName = newName;
        }
    }
    return saved;
}

} // namespace Morvane::JuceMorvaneLib
