#pragma once

// The plug-in's editor: the editor base with the product's parameter write and slots, the
// root content view, and the listener of what concerns the editor as a whole (level reports,
// drum-map and pad-kind changes, MIDI-learn of the pad notes, the key-in words). Everything
// it is given belongs to the processor; it hooks itself into the managers when built (among
// them the UI event manager's link and file chooser, and both filter managers) and unhooks
// before anything else when it goes, so a job still running never reaches a closed editor.
// Message thread only.

#include "editor/shell/core/MorvaneAudioFilterEditor.h"
#include "editor/shell/services/EditorServices.h"

#include "base/midi/MorvaneMidiManager.h"
#include "base/presets/MorvanePresetFilterManager.h"
#include "base/presets/MorvanePresetManager.h"

#include <cstdint>
#include <memory>

namespace Morvane::Kelto {

class AudioKernelProxy;
class AudioRendererPopUp;
class ControllerConnection;
class EditorFileChooser;
class EditorLink;
class EditorMessageDispatch;
class KeltoPresetManager;
class KeltoUIBuilder;
class KernelGlobals;
class UIToUICmdSender;
class ZRKContentComponent;
class ZRKKernelEventDispatcher;
class ZRKPresetChunkManager;
class ZRKPresetManager;
class ZRKTimer;

class ZRKEditorComponent : public MorvaneAudioFilterEditor,
                           public EditorServices,
                           public MorvaneMidiManagerListener,
                           public MorvanePresetManagerListener,
                           public MorvanePresetFilterManagerListener,
                           public TQGuiMessageListener,
                           public TQParameterListener,
                           public TQKernelListener,
                           public juce::MultiTimer
{
public:
    static constexpr int kWidth = 880;
    static constexpr int kHeight = 710;
    static constexpr int kUnusableWidth = 300;
    static constexpr int kUnusableHeight = 200;
    // The level report: 36 channel levels from word 1, the master pair at words 41 and 42.
    static constexpr int kLevelReportWords = 43;
    static constexpr int kTypedKeysTimer = 0;
    static constexpr int kMainPanelTimer = 2;
    static constexpr int kTypedKeysPauseMs = 500;
    static constexpr int kMainPanelDelayMs = 100;

    // Every pointer may be null (a test gives only what it looks at). The kernel proxy, the
    // state word and the kernel globals are carried for the views; the editor uses none.
    ZRKEditorComponent(EditorProcessorInterface& editedProcessor, MorvaneMidiManagerInterface* midiManager,
                       AudioKernelProxy* kernelProxy, ZRKUIEventManager* uiEvents, UIToUICmdSender* commands,
                       ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                       ZRKPresetFilterManager* filterManager, ZRKPresetFilterManager* libraryFilterManager,
                       ZRKKernelEventDispatcher* dispatcher, ValueDisplayState* displayState, ZRKTimer* timer,
                       juce::UndoManager* undo, std::uint64_t editorStateWord, KernelGlobals* kernelGlobals);
    ~ZRKEditorComponent() override;

    // --- juce::Component ---
    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // --- the product's GUI-interface slots ---
    void SetParameterValue(ParamId id, float value, int how) override;
    float GetParameterValue(ParamId id) override;
    juce::UndoManager* GetUndoManager() override { return m_undo; }
    int GetSkinIndex() override;
    int GetControllerGuiKind() override;
    int GetControllerLedMode() override;
    // The filter manager's current preset, read again at each call (a load makes a new one);
    // the cache follows it.
    MorvanePreset* GetCurrentPreset() override;
    void OpenParameterContextMenu(ParamId id, juce::Component* widget) override;
    bool IsControlOn(ParamId id) override;

    // --- the editor's objects, for its views ---
    SampleItemEdits* GetSampleEditorListener() override;
    ZRKPresetChunkInterface* GetPresetChunkInterface() override;
    ZRKUIEventManager* GetUIEventManager() override { return m_uiEvents; }
    ZRKPresetFilterManager* GetPresetFilterManager() override { return m_filterManager; }
    ValueDisplayState* GetValueDisplayState() override { return m_displayState; }
    JuceMorvaneLib::IPresetManager* GetPresetManager() override;
    KeltoUIBuilder* GetUIBuilder() override { return m_uiBuilder.get(); }
    Song* GetSong() override;
    bool HasNoPhysicalModelInstrument(const juce::String& presetId) override;

    // A host parameter's value written as a view writes one (`how` names the parties, by
    // default stored, sent to the engine and shown). The processor does not take this road
    // for host automation: it stores, applies and shows the host's values itself.
    void SetHostParameter(ParamId id, float value, ParameterFlags how = ParameterFlags(kEchoToViews | kSendToEngine));

    void SetCurrentPreset(MorvanePreset* preset);
    // SetCurrentPreset with the filter manager's current preset: after every load, new
    // project, pad operation and undo of a load (the UI event manager's link, the filter
    // manager's "current changed").
    void RefreshCurrentPreset();
    // What the editor attached to the UI event manager while it is open (null: none).
    EditorLink* GetEditorLink() const;
    EditorFileChooser* GetFileChooser() const;
    // The pad's 38 control parameters announced again.
    void RefreshPadControls(int pad);
    // A key press of the editor's window; true when consumed.
    bool HandleKeyIn(const juce::KeyPress& key);
    // The controller connection: connect or disconnect, the firmware check of a connected
    // controller, and the warning about the host's MIDI connections.
    void ToggleControllerConnection();
    void CheckControllerFirmware(int state);
    void ShowMidiConnectionsWarning();

    ZRKContentComponent* GetContentComponent() const { return m_content.get(); }
    UIToUICmdSender* GetCmdSender() const { return m_commands; }
    ZRKTimer* GetTimer() const { return m_timer; }
    std::uint64_t GetEditorStateWord() const { return m_stateWord; }
    AudioKernelProxy* GetKernelProxy() const { return m_kernelProxy; }
    KernelGlobals* GetKernelGlobals() const { return m_kernelGlobals; }
    ZRKPresetChunkManager* GetChunkManager() const { return m_chunks; }
    ZRKPresetFilterManager* GetLibraryFilterManager() const { return m_libraryFilterManager; }
    const juce::String& GetTypedKeys() const { return m_typedKeys; }
    ControllerConnection* GetControllerConnection() const { return m_connection.get(); }
    AudioRendererPopUp* GetRendererPopUp() const { return m_renderer.get(); }
    EditorMessageDispatch* GetMessageDispatch() const { return m_dispatch.get(); }

    // --- listeners ---
    void OnGuiMessage(int kind, TQGuiMessage* message) override;
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int subCode, const std::int32_t* words, int wordCount) override;
    void OnPresetManagerNotification(int type, int id, int value, void* data) override;
    void OnFilterManagerNotification(int type, int id, int value, void* data) override;
    void OnControllerMappingChanged(int parameterId, int controller) override;
    void OnNoteMappingChanged(int parameterId, int note) override;
    void OnParameterValue(int parameterId, float value) override;
    void timerCallback(int timerId) override;

    static constexpr const char* kMidiWarningToggle = "Don't show this message again";

private:
    class CallbackHelper;
    class Actions;
    class Link;

    void ReadSoundDesignerMode();
    void ToggleSoundDesignerMode();
    void ShowInfo(const juce::String& message);
    // The kernel's stop, as the event dispatcher words it, in the view's error window.
    void ShowEngineStopped();
    void OnPadNoteLearnt(int parameterId);
    void RegisterListeners(bool add);
    // The editor's seams in the managers, attached when it opens and taken back when it goes.
    void AttachToManagers(bool attach);

    ZRKUIEventManager* m_uiEvents;
    UIToUICmdSender* m_commands;
    ZRKPresetChunkManager* m_chunks;
    ZRKPresetManager* m_presets;
    ZRKPresetFilterManager* m_filterManager;
    ZRKPresetFilterManager* m_libraryFilterManager;
    ZRKKernelEventDispatcher* m_dispatcher;
    ValueDisplayState* m_displayState;
    ZRKTimer* m_timer;
    juce::UndoManager* m_undo;
    // Carried for the views.
    AudioKernelProxy* m_kernelProxy;
    std::uint64_t m_stateWord;
    KernelGlobals* m_kernelGlobals;

    MorvanePreset* m_currentPreset = nullptr;
    juce::String m_typedKeys;
    std::unique_ptr<CallbackHelper> m_keyListener;
    juce::Component::SafePointer<juce::Component> m_keyWindow;
    std::unique_ptr<juce::TooltipWindow> m_tooltips;
    std::unique_ptr<KeltoPresetManager> m_presetManager;
    std::unique_ptr<KeltoUIBuilder> m_uiBuilder;
    std::unique_ptr<Actions> m_actions;
    std::unique_ptr<Link> m_link;
    std::unique_ptr<EditorMessageDispatch> m_dispatch;
    std::unique_ptr<ZRKContentComponent> m_content;
    std::unique_ptr<ControllerConnection> m_connection;
    std::unique_ptr<AudioRendererPopUp> m_renderer;
    bool m_hooked = false;
};

} // namespace Morvane::Kelto
