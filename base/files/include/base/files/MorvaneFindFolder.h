#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace Morvane {

// The two dialogs the folder finder needs when the library folder is missing. The editor's
// side supplies them: this library shows no windows.
class LibraryFolderDialogs
{
public:
    virtual ~LibraryFolderDialogs() = default;
    // The modal "library folder not found" alert: true for "Locate", false for "Cancel"
    // (closing the window counts as Cancel).
    virtual bool AskToLocateLibrary(const juce::String& title, const juce::String& message) = 0;
    // A modal folder chooser; an empty File when the user dismissed it.
    virtual juce::File ChooseFolder(const juce::String& title, const juce::File& startFolder) = 0;
};

// Where the plug-in keeps its own files: the per-product data folder with its preference
// files and resources, the temporary folder and the user's library folder. One
// process-wide object, created with the first plug-in instance and destroyed with the last.
// Every accessor returns a copy; none checks that the file exists.
class MorvaneFindFolder
{
public:
    static constexpr const char* kProductName = "Kelto";
    static constexpr const char* kLibraryName = "Kelto Library";
    static constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto";
    static constexpr const char* kRegistryValue = "LIB_PATH";

    // An empty base path means <application data>/Morvane/Kelto.
    explicit MorvaneFindFolder(const juce::String& basePath);
    virtual ~MorvaneFindFolder();

    MorvaneFindFolder(const MorvaneFindFolder&) = delete;
    MorvaneFindFolder& operator=(const MorvaneFindFolder&) = delete;

    // The library folder, resolved on first use from the LIB_PATH setting (asking the
    // user when it is missing) and cached until SetSavePresetFolder.
    virtual juce::File GetSavePresetFolder();
    virtual void SetSavePresetFolder(const juce::String& path);
    virtual juce::File GetStandalonePrefsFile();
    virtual juce::File GetLastPresetPrefsFile();
    virtual juce::File GetLastControllerPrefsFile();
    virtual juce::File GetSampleBrowserPrefsFile();
    virtual juce::File GetPluginPrefsFile();
    virtual juce::File GetMidiPrefsFile();
    virtual juce::File GetPresetEditPrefsFile();
    virtual juce::File GetBaseFolder();
    virtual juce::File GetResourcesFolder();
    virtual juce::File GetTempFolder();
    // The cached library folder + "Recordings", without resolving it first (an empty
    // File while the library folder is not resolved yet).
    virtual juce::File GetRecordingsFolder();
    virtual juce::File GetFactoryFxPresetsFile();
    virtual juce::File GetUserFxPresetsFile();
    virtual juce::File GetRoutingPresetsFile();

    // Not owned; it must outlive this object. Without dialogs a missing library folder is
    // answered as if the user cancelled the alert.
    void SetDialogs(LibraryFolderDialogs* dialogs);
    LibraryFolderDialogs* GetDialogs() const;

    // The process-wide object: GetInstance creates one with the default base folder when
    // none exists; CreateInstance does nothing when one exists.
    static MorvaneFindFolder* GetInstance();
    static void CreateInstance(const juce::String& basePath);
    static void DestroyInstance();

protected:
    enum AlertResult
    {
        kAlertCancel = 0,
        kAlertLocate = 1,
    };

    // The "library folder not found" alert through the dialogs; returns kAlertLocate or
    // kAlertCancel.
    virtual int ShowLibraryNotFoundAlert(const juce::String& title, const juce::String& message);
    // The folder chooser through the dialogs; an empty File when dismissed.
    virtual juce::File ChooseLibraryFolder(const juce::String& title, const juce::File& startFolder);

private:
    void PrepareTempFolder();

    juce::File m_libraryFolder;
    bool m_libraryFolderResolved = false;   // also after a cancel, which may leave it empty
    juce::File m_standalonePrefsFile;
    juce::File m_lastPresetPrefsFile;
    juce::File m_lastControllerPrefsFile;
    juce::File m_sampleBrowserPrefsFile;
    juce::File m_pluginPrefsFile;
    juce::File m_presetEditPrefsFile;
    juce::File m_midiPrefsFile;
    juce::File m_factoryFxPresetsFile;
    juce::File m_userFxPresetsFile;
    juce::File m_routingPresetsFile;
    juce::File m_baseFolder;
    juce::File m_tempFolder;
    juce::File m_resourcesFolder;
    std::atomic<LibraryFolderDialogs*> m_dialogs { nullptr };
    bool m_ownsTempFolder = false;   // only a folder this object made is ever deleted

    static std::atomic<MorvaneFindFolder*> s_instance;
};

} // namespace Morvane
