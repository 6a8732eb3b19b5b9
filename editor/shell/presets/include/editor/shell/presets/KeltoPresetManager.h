#pragma once

// The editor's preset manager: the preset library's manager (IPresetManager) over the
// product's kit presets. Every kit of the catalogue is presented as sixteen instrument
// entries (kind single, attribute "idx" 0-15) followed by one project entry (kind whole)
// whose children are those sixteen; the library's widgets load, save, import and export
// through the product's own operations: loads as jobs of the UI event manager, a tick after
// the widget's gesture ended, saves through the preset filter manager and its saver, import
// and export of the product's preset files. The editor owns one; message thread only.

#include "base/presets/MorvanePresetFilterManager.h"
#include "ui/preset/IPresetManager.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class UIEventManagerInterface;
class ZRKPreset;
class ZRKPresetFilterManager;
class ZRKPresetManager;

// What the manager starts on the UI event manager. The editor's is the UI event manager of
// its GUI interface; tests record the requests.
class PresetManagerJobs
{
public:
    virtual ~PresetManagerJobs() = default;
    // The whole kit; false when another job runs.
    virtual bool LoadKit(MorvanePreset* preset, ZRKPresetFilterManager* filterManager) = 0;
    // Instrument `source` of the preset into slot `target`; false when another job runs.
    virtual bool LoadInstrument(MorvanePreset* preset, int source, int target) = 0;
    // Ends an instrument preview, so the current kit is what gets saved or exported.
    virtual void RestoreCurrentInstrument() = 0;
    // The saver's owner (the filter manager's sample-copy question and save job).
    virtual UIEventManagerInterface* GetSaver() = 0;
};

class KeltoPresetManager : public JuceMorvaneLib::IPresetManager,
                           public MorvanePresetFilterManagerListener,
                           private juce::MultiTimer
{
public:
    using PresetData = JuceMorvaneLib::PresetData;
    using PresetDataId = JuceMorvaneLib::PresetDataId;

    static constexpr int kKitLoadTimer = 0;
    static constexpr int kInstrumentLoadTimer = 1;
    static constexpr int kKitLoadDelayMs = 50;
    static constexpr int kInstrumentLoadDelayMs = 500;
    static constexpr int kInstrumentSlots = 16;

    static constexpr int kSampleInstrumentKind = 4;

    // Menu items of the export.
    static constexpr int kExportForKelto = 1;
    static constexpr int kExportForVestro = 2;

    // Entries' attributes.
    static constexpr const char* kUidAttribute = "UID";
    static constexpr const char* kIndexAttribute = "idx";
    static constexpr const char* kAuthorAttribute = "PresetAuthor";   // the image: ZRKPreset::kAuthorImage
    static constexpr const char* kStyleAttribute = "Style";

    // Listens to the GUI interface's preset filter manager and fills the cache. Jobs null:
    // the GUI interface's UI event manager.
    explicit KeltoPresetManager(TQGuiInterface* gui, PresetManagerJobs* jobs = nullptr);
    ~KeltoPresetManager() override;

    // --- IPresetManager ---
    // Sound-designer mode: factory kits may be saved in place.
    bool CanSaveFactoryPresets() override;
    void RefreshPresets() override;
    // The entry is loaded at the next tick of the kit timer; a later request replaces it.
    bool Load(const PresetData& preset) override;
    bool SavePreset(const PresetData& preset) override;
    // The current kit saved as a new kit under the entry's name, bank, style and author.
    void OnNewPreset(PresetData& preset) override;
    // True when a kit the filter manager lists has exactly the entry's name.
    bool IsPresetNameUsed(const PresetData& preset) override;
    // The cached instrument entry of the id into the slot, at the next tick of the
    // instrument timer; false (nothing armed) for an id not cached or a slot outside 0-15.
    bool LoadPresetInGroup(const PresetDataId& id, unsigned group) override;
    // The preset toolbar's deletions, within the user library only (a factory kit is never
    // touched): the user kits whose project entry has that bank and name (the current entry's:
    // the current project's kit); that bank and type
    // ("" any); that bank ("" every user bank). Each kit's preset file goes, the lists are read
    // again; a file that stays is logged and shown.
    void DeletePreset(const std::string& bank, const std::string& name) override;
    void DeletePresets(const std::string& bank, const std::string& type) override;
    void DeleteBankFolder(const std::string& bank) override;
    // Asks for one product preset file (an empty path) and imports it; always the empty list.
    std::vector<PresetData> ImportPreset(const std::string& path) override;
    // Exports the current kit for this product or the mobile edition, asking for both; the
    // library's arguments are not used. False when nothing was written.
    bool ExportPreset(const std::string& path, const std::vector<PresetData>& presets) override;

    // --- MorvanePresetFilterManagerListener ---
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;

    // The seventeen entries of a kit: its sixteen instruments, then the project.
    static std::vector<PresetData> MakeEntries(const ZRKPreset& preset);

    // The timers' work, for tests that do not wait.
    void timerCallback(int timerId) override;
    bool IsLoadPending(int timerId) const { return isTimerRunning(timerId); }

private:
    bool DialogsAllowed();
    void ShowAlert(const juce::String& title, const juce::String& message);
    ZRKPreset* FindKit(const juce::String& uid);
    bool WriteExport(const juce::File& target, const juce::String& uid);
    // With a new name, a new kit of that name is saved instead of the named one.
    bool SaveInto(ZRKPreset* kit, const PresetData& preset);
    // The listed user kits of the library whose project entry matches; the number deleted.
    int DeleteUserKits(const std::function<bool(const PresetData&)>& matches, const char* what);

    TQGuiInterface* m_gui;
    ZRKPresetFilterManager* m_filterManager = nullptr;
    std::unique_ptr<PresetManagerJobs> m_ownJobs;
    PresetManagerJobs* m_jobs;
    // One entry per timer: a kit load and an instrument load asked together each load their own.
    PresetData m_pendingKit;
    PresetData m_pendingInstrument;
    int m_targetSlot = -1;
};

} // namespace Morvane::Kelto
