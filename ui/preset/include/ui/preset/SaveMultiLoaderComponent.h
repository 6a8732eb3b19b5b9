#pragma once

// The save panel of a multi preset: one rename row per group whose sound changed since its
// single was loaded. A row either saves the group under a new free name or, switched off after
// a warning naming the presets that use it, over the single it came from. OK stays enabled
// only while every row passes; Save checks every row again, stores each changed group as a
// single in the multi's bank and renames the multi's children only after their single was
// stored. Message thread only.

#include "ui/preset/IPresetGroupTable.h"
#include "ui/preset/ISaveCustomComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class ChangeNameComponent;
class IPresetManager;

class SaveMultiLoaderComponent : public ISaveCustomComponent
{
public:
    static constexpr int kRowHeight = 30;

    SaveMultiLoaderComponent(const std::string& name, IPresetGroupTable* table, IPresetManager* manager);
    ~SaveMultiLoaderComponent() override;

    void Prepare() override;
    bool Save(PresetData& multi) override;
    void ResizeChildren() override;

    // Re-checks the row of that component name and sets OK from every row's state.
    void OnChangeNameStateChanged(const std::string& rowName);

    struct Row
    {
        std::unique_ptr<ChangeNameComponent> rename;
        PresetDataId groupPreset;
        // The row's last check passed (a confirmed overwrite passes).
        bool valid = true;
        // Switched off and the warning accepted: saves over the group's old single.
        bool overwrite = false;
    };
    const std::vector<Row>& GetRows() const { return m_rows; }

private:
    int NameLimit() const;
    // The check of a row in rename mode; the message is left as it was when it passes.
    bool CheckRename(ChangeNameComponent& rename, std::string& message) const;
    void CheckRow(Row& row);
    void UpdateOk();

    IPresetGroupTable* m_table;
    IPresetManager* m_manager;
    std::vector<Row> m_rows;
    // The editor's text change of a switch-off arrives later, possibly during the warning's
    // own modal loop: one warning at a time.
    bool m_warningOpen = false;
};

} // namespace Morvane::JuceMorvaneLib
