#include "editor/shell/core/ZRKEditorComponent.h"

#include "editor/shell/core/EditorProcessorInterface.h"
#include "editor/shell/core/EditorWriteFlags.h"
#include "editor/shell/core/KitChecks.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/files/XmlPropertiesFile.h"
#include "base/presets/MorvanePreset.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "events/ZRKUIEventManager.h"
#include "events/display/ValueDisplayState.h"
#include "interface/ParameterIds.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "model/preset/ZRKPresetManager.h"

#include <array>
#include <bit>

namespace Morvane::Kelto {

namespace {

constexpr int kPadParameterCount = 16;
constexpr int kPadControlTypes = 38;
constexpr int kLevelChannels = 36;
constexpr int kMasterLevelWord = 41;

constexpr int kReloadTracksKind = 0;
constexpr int kAllTracks = 16;
constexpr int kFilterManagerRefresh = 13;

constexpr std::array kGuiKindsFirst { 42, 43, 33, 31, 30, 2, 4, 5, 12, 11, 32, 6, 21, 23, 7, 8, 9, 15, 16, 17, 29, 35 };
constexpr std::array kGuiKindsLater { 26, 10, 34, 40 };
constexpr std::array kParametersFirst { ParamId::ControllerModel, ParamId::CopyMode, ParamId::PlayState, ParamId::Pattern };
constexpr std::array kParametersLater { ParamId::PadDrumMap, ParamId::ExportProgress, ParamId::ProgressBarValue, ParamId::ControllerGui };

const char* const kPresetEditKey = "preset edit";
const char* const kSoundDesignerWord = "quib";
const char* const kWhiteSkinWord = "tralvize";
const char* const kHiddenActionWord = "moltefrin";
constexpr int kWhiteSkin = 4;

bool IsPresetEditOn(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    const XmlPropertiesFile prefs(file);
    return prefs.GetValue(kPresetEditKey) == "1";
}

} // namespace

// Passes the window's key presses on to the editor's key-in.
class ZRKEditorComponent::CallbackHelper : public juce::KeyListener
{
public:
    explicit CallbackHelper(ZRKEditorComponent& owner) : m_owner(owner) {}
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return m_owner.HandleKeyIn(key); }

private:
    ZRKEditorComponent& m_owner;
};

ZRKEditorComponent::ZRKEditorComponent(EditorProcessorInterface& processor, MorvaneMidiManagerInterface* midiManager,
                                       AudioKernelProxy* kernelProxy, ZRKUIEventManager* uiEvents,
                                       UIToUICmdSender* commands, ZRKPresetChunkManager* chunks,
                                       ZRKPresetManager* presets, ZRKPresetFilterManager* filterManager,
                                       ZRKPresetFilterManager* libraryFilterManager,
                                       ZRKKernelEventDispatcher* dispatcher, ValueDisplayState* displayState,
                                       ZRKTimer* timer, juce::UndoManager* undo, std::uint64_t editorStateWord,
                                       KernelGlobals* kernelGlobals)
    : MorvaneAudioFilterEditor(processor, midiManager), m_uiEvents(uiEvents), m_commands(commands), m_chunks(chunks),
      m_presets(presets), m_filterManager(filterManager), m_libraryFilterManager(libraryFilterManager),
      m_dispatcher(dispatcher), m_displayState(displayState), m_timer(timer), m_undo(undo),
      m_kernelProxy(kernelProxy), m_stateWord(editorStateWord), m_kernelGlobals(kernelGlobals)
{
    if (!processor.IsUsable())
    {
        setSize(kUnusableWidth, kUnusableHeight);
        return;
    }
    m_hooked = true;
    m_keyListener = std::make_unique<CallbackHelper>(*this);
    ReadSoundDesignerMode();
    if (m_dispatcher != nullptr)
        m_dispatcher->SetEditor(midiManager, &GetMessenger());
    if (m_filterManager != nullptr)
        m_filterManager->SetEditor(this);
    if (m_uiEvents != nullptr)
        m_uiEvents->SetEditorComponent(this);
    if (m_filterManager != nullptr)
        SetCurrentPreset(m_filterManager->GetCurrentPreset());
    RegisterListeners(true);

    if (auto* look = GetZRKLookAndFeel())
        juce::LookAndFeel::setDefaultLookAndFeel(look);
    m_tooltips = std::make_unique<juce::TooltipWindow>(nullptr, 700);
    m_content = std::make_unique<ZRKContentComponent>(*this, m_commands);
    addAndMakeVisible(*m_content);
    if (m_currentPreset != nullptr)
        m_content->RefreshPreset(m_currentPreset);
    setSize(kWidth, kHeight);
    setVisible(true);
}

ZRKEditorComponent::~ZRKEditorComponent()
{
    stopTimer(kTypedKeysTimer);
    stopTimer(kMainPanelTimer);
    if (!m_hooked)
        return;
    SetParameterValue(ParamId::EditorToggle, 0.0f, 0);
    GetProcessor().EditorClosed();
    ClearListenerTables();
    if (m_filterManager != nullptr)
        m_filterManager->SetEditor(nullptr);
    if (m_uiEvents != nullptr)
        m_uiEvents->SetEditorComponent(nullptr);
    RegisterListeners(false);
    if (auto* midi = GetMidiManager())
    {
        // A learn target left set would take the next controller or note of its kind from
        // every mapping, with no pop-up left to show it.
        midi->ClearControllerLearnTarget();
        midi->ClearNoteLearnTarget();
    }
    if (m_dispatcher != nullptr)
        m_dispatcher->SetEditor(nullptr, nullptr);
    if (m_keyWindow != nullptr)
        m_keyWindow->removeKeyListener(m_keyListener.get());
    if (m_content != nullptr)
        removeChildComponent(m_content.get());
    m_content.reset();
    m_tooltips.reset();
}

void ZRKEditorComponent::RegisterListeners(bool add)
{
    auto kinds = [&](const auto& list) {
        for (int kind : list)
            add ? AddGuiMessageListener(kind, this) : RemoveGuiMessageListener(kind, this);
    };
    auto parameters = [&](int id) { add ? AddParameterListener(id, this) : RemoveParameterListener(id, this); };
    if (m_presets != nullptr)
        add ? m_presets->AddListener(this) : m_presets->RemoveListener(this);
    if (m_filterManager != nullptr)
        add ? m_filterManager->AddListener(this) : m_filterManager->RemoveListener(this);
    if (auto* midi = GetMidiManager())
    {
        if (add)
        {
            midi->AddControllerMappingListener(this);
            midi->AddNoteMappingListener(this);
            midi->AddParameterListener(this);
        }
        else
        {
            midi->RemoveControllerMappingListener(this);
            midi->RemoveNoteMappingListener(this);
            midi->RemoveParameterListener(this);
        }
    }
    add ? AddKernelListener(kLevelReportKind, this) : RemoveKernelListener(kLevelReportKind, this);
    // The motion switches (1751-2374), 3155 and 3141 change nothing here and are not heard.
    kinds(kGuiKindsFirst);
    for (int id : kParametersFirst)
        if (id == ParamId::ControllerModel || id == ParamId::CopyMode)
            parameters(id);
    for (int p = 0; p < kPadParameterCount; ++p)
    {
        parameters(ParamId::PadType1 + p);
        parameters(ParamId::PadColour1 + p);
    }
    kinds(kGuiKindsLater);
    for (int id : kParametersLater)
        parameters(id);
}

// ---- component ----

void ZRKEditorComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    if (!GetProcessor().IsUsable())
    {
        g.setColour(juce::Colours::red);
        g.drawFittedText("Too many instance of Kelto", juce::Rectangle<int>(50, 0, getWidth() - 100, getHeight()),
                         juce::Justification::centred, 1);
    }
}

void ZRKEditorComponent::resized()
{
    if (!m_hooked)
        return;
    if (m_content != nullptr)
        m_content->setBounds(getLocalBounds());
    GetProcessor().SetEditorSize({ getWidth(), getHeight() });
}

void ZRKEditorComponent::parentHierarchyChanged()
{
    if (m_keyListener == nullptr)
        return;
    juce::Component* top = getTopLevelComponent();
    if (top == m_keyWindow.getComponent())
        return;
    if (m_keyWindow != nullptr)
        m_keyWindow->removeKeyListener(m_keyListener.get());
    m_keyWindow = top;
    if (top != nullptr)
        top->addKeyListener(m_keyListener.get());
}

// ---- GUI interface ----

void ZRKEditorComponent::SetParameterValue(int id, float value, int flags)
{
    if (m_uiEvents != nullptr)
    {
        m_uiEvents->SetParameterValue(id, value, EditorWriteFlags(flags));
    }
    else
    {
        GetProcessor().StoreParameterValue(id, value);
    }
    if ((flags & kEchoToViews) != 0)
        PostParameterValue(id, value, (flags & kEchoAtOnce) != 0);
}

float ZRKEditorComponent::GetParameterValue(int id)
{
    return m_uiEvents != nullptr ? m_uiEvents->GetParameterValue(id) : MorvaneAudioFilterEditor::GetParameterValue(id);
}

void ZRKEditorComponent::SetHostParameter(int id, float value, bool store, bool toEngine, bool option0, bool option1,
                                          bool now)
{
    const int flags = (store ? kEchoToViews : 0) | (toEngine ? kSendToEngine : 0) | (option0 ? kEngineOption0 : 0) |
                      (option1 ? kEngineOption1 : 0) | (now ? kEchoAtOnce : 0);
    SetParameterValue(id, value, flags);
}

int ZRKEditorComponent::GetSkinIndex()
{
    return static_cast<int>(GetParameterValue(ParamId::SkinIndex));
}

int ZRKEditorComponent::GetControllerGuiKind()
{
    return static_cast<int>(GetParameterValue(ParamId::ControllerGui));
}

int ZRKEditorComponent::GetControllerLedMode()
{
    return GetProcessor().GetControllerLedMode();
}

SampleEditorListener* ZRKEditorComponent::GetSampleEditorListener()
{
    return m_uiEvents;
}

ZRKPresetChunkInterface* ZRKEditorComponent::GetPresetChunkInterface()
{
    return m_chunks;
}

bool ZRKEditorComponent::HasNoPhysicalModelInstrument(const juce::String& presetId)
{
    if (m_filterManager == nullptr)
        return true;
    return Kelto::HasNoPhysicalModelInstrument(m_filterManager->FindPresetById(presetId));
}

void ZRKEditorComponent::OpenParameterContextMenu(int id, juce::Component* widget)
{
    ShowMidiCcBubble(id, widget);
}

bool ZRKEditorComponent::IsControlOn(int id)
{
    return GetProcessor().IsControlOn(id);
}

// ---- presets ----

void ZRKEditorComponent::SetCurrentPreset(MorvanePreset* preset)
{
    GetProcessor().GetAudioProcessor().updateHostDisplay();
    m_currentPreset = preset;
    if (preset != nullptr && preset->GetAttribute("Style").isEmpty())
        preset->SetAttribute("Style", "Default", true);
    auto reapply = [this](int id, int flags) { SetParameterValue(id, GetParameterValue(id), flags); };
    for (int id = ParamId::PartOutput1; id <= ParamId::PartOutput16; ++id)
        reapply(id, kUserEdit);
    reapply(ParamId::ReturnOutput1, kUserEdit);
    reapply(ParamId::ReturnOutput2, kUserEdit);
    if (m_content != nullptr)
    {
        m_content->RefreshPreset(preset);
        for (int b = 0; b < kPadParameterCount; ++b)
            for (int first : { ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack1Solo, ParamId::MixerInstTrack1Volume1,
                               ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Send1Amount1,
                               ParamId::MixerInstTrack1Send2Amount1 })
                reapply(first + b, kRefresh);
        for (int id : { ParamId::MixerReturn1Volume, ParamId::MixerReturn2Volume, ParamId::MasterTempo, ParamId::MasterVolume })
            reapply(id, kRefresh);
    }
}

void ZRKEditorComponent::RefreshCurrentPreset()
{
    if (m_filterManager != nullptr)
        SetCurrentPreset(m_filterManager->GetCurrentPreset());
}

void ZRKEditorComponent::RefreshPadControls(int pad)
{
    if (pad < 0 || pad >= kPadParameterCount)
        return;
    for (int type = 0; type < kPadControlTypes; ++type)
        GetProcessor().RefreshControlParameter(pad, type);
}

// ---- key-in ----

bool ZRKEditorComponent::HandleKeyIn(const juce::KeyPress& key)
{
    const juce::juce_wchar character = key.getTextCharacter();
    if (character != 0)
        m_typedKeys += juce::String::charToString(character);
    if (static_cast<int>(GetParameterValue(ParamId::HostKind)) == 1)
    {
        if (key == juce::KeyPress::spaceKey)
        {
            const float play = static_cast<int>(GetParameterValue(ParamId::SequencerPlay)) == 1 ? 2.0f : 1.0f;
            SetParameterValue(ParamId::SequencerPlay, play, kUserEdit);
            SetParameterValue(ParamId::SequencerStop, 0.0f, kEchoToViews);
            return true;
        }
        if (key.getKeyCode() == juce::KeyPress::backspaceKey)
        {
            SetParameterValue(ParamId::SequencerStop, 1.0f, kUserEdit);
            SetParameterValue(ParamId::SequencerPlay, 0.0f, kEchoToViews);
            return true;
        }
    }
    if (m_typedKeys == kSoundDesignerWord)
    {
        ToggleSoundDesignerMode();
        return true;
    }
    if (m_typedKeys == kWhiteSkinWord)
    {
        const float skin = static_cast<int>(GetParameterValue(ParamId::SkinIndex)) == kWhiteSkin ? 0.0f : kWhiteSkin;
        SetParameterValue(ParamId::SkinIndex, skin, kUserEdit);
        repaint();
    }
    else if (m_typedKeys == kHiddenActionWord)
    {
        if (m_content != nullptr)
            m_content->RunHiddenAction();
    }
    else
    {
        startTimer(kTypedKeysTimer, kTypedKeysPauseMs);
    }
    return false;
}

void ZRKEditorComponent::ReadSoundDesignerMode()
{
    const juce::File file = MorvaneFindFolder::GetInstance()->GetPresetEditPrefsFile();
    float mode = 0.0f;
    if (file.existsAsFile())
        mode = static_cast<float>(XmlPropertiesFile(file).GetValue(kPresetEditKey, "0").getIntValue());
    SetParameterValue(ParamId::AllSamples, mode, kEchoToViews);
}

void ZRKEditorComponent::ToggleSoundDesignerMode()
{
    const juce::File file = MorvaneFindFolder::GetInstance()->GetPresetEditPrefsFile();
    if (IsPresetEditOn(file))
    {
        if (file.deleteFile())
            ShowInfo("You have disabled sound designer mode.\nYou need to restart Kelto before using it.");
        return;
    }
    XmlPropertiesFile prefs(file);
    prefs.SetValue(kPresetEditKey, "1");
    if (prefs.Save())
        ShowInfo("You have enabled sound designer mode.\nYou need to restart Kelto before using it.");
}

void ZRKEditorComponent::ShowInfo(const juce::String& message)
{
    ShowAlertMessage(juce::MessageBoxIconType::InfoIcon, "Info", message,
                     static_cast<int>(GetParameterValue(ParamId::AlertsEnabled)) != 0);
}

void ZRKEditorComponent::timerCallback(int timerId)
{
    if (timerId == kTypedKeysTimer)
    {
        m_typedKeys.clear();
        stopTimer(kTypedKeysTimer);
    }
    else if (timerId == kMainPanelTimer)
    {
        stopTimer(kMainPanelTimer);
        if (m_content != nullptr)
            m_content->RebuildMainPanel();
    }
}

// ---- listeners ----

void ZRKEditorComponent::OnGuiMessage(int /*kind*/, TQGuiMessage* /*message*/) {}

void ZRKEditorComponent::ParameterChanged(int id, float value)
{
    if (id == ParamId::CopyMode)
    {
        SendGuiMessage(kReloadTracksKind, std::make_unique<TQGuiMessage>(std::vector<float> {}, std::vector<std::int32_t> { kAllTracks }), false);
    }
    else if (id == ParamId::ControllerGui)
    {
        startTimer(kMainPanelTimer, kMainPanelDelayMs);
    }
    else if (id >= ParamId::PadColour1 && id < ParamId::PadColour1 + kPadParameterCount)
    {
        GetProcessor().RefreshControllerOutputs();
    }
    else if (id >= ParamId::PadType1 && id < ParamId::PadType1 + kPadParameterCount)
    {
        if (m_uiEvents != nullptr)
            m_uiEvents->SetupPadParameterAssignments(id - ParamId::PadType1, static_cast<int>(value));
        if (m_content != nullptr)
            m_content->RefreshPreset(m_currentPreset);
    }
}

void ZRKEditorComponent::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode != kLevelReportKind || words == nullptr || wordCount < kLevelReportWords)
        return;
    auto write = [this](int id, std::int32_t word) {
        const float value = std::bit_cast<float>(word);
        if (value != GetParameterValue(id))
            SetParameterValue(id, value, kRefresh);
    };
    for (int i = 0; i < kLevelChannels; ++i)
        write(ParamId::VuMeterLeft1 + i, words[1 + i]);
    write(ParamId::VuMeterLeftMaster, words[kMasterLevelWord]);
    write(ParamId::VuMeterRightMaster, words[kMasterLevelWord + 1]);
}

void ZRKEditorComponent::OnPresetManagerNotification(int type, int /*id*/, int /*value*/, void* data)
{
    auto* preset = static_cast<MorvanePreset*>(data);
    const bool current = m_filterManager != nullptr && preset == m_filterManager->GetCurrentPreset();
    if (!current && (type == 4 || type == 7 || type == 9))
        SetCurrentPreset(preset);
}

void ZRKEditorComponent::OnFilterManagerNotification(int type, int /*id*/, int /*value*/, void* /*data*/)
{
    if (type == kFilterManagerRefresh && m_content != nullptr)
        m_content->RefreshPreset(m_currentPreset);
}

void ZRKEditorComponent::OnControllerMappingChanged(int parameterId, int /*controller*/)
{
    OnPadNoteLearnt(parameterId);
}

void ZRKEditorComponent::OnNoteMappingChanged(int parameterId, int /*note*/)
{
    OnPadNoteLearnt(parameterId);
}

void ZRKEditorComponent::OnPadNoteLearnt(int parameterId)
{
    // A pad note assigned by hand no longer follows the chosen drum map.
    if (parameterId >= ParamId::PadTrigger1 && parameterId <= ParamId::PadTrigger16)
        SetParameterValue(ParamId::PadDrumMap, 0.0f, kUserEdit);
}

void ZRKEditorComponent::OnParameterValue(int parameterId, float value)
{
    PostParameterValue(parameterId, value, parameterId == ParamId::Step);
}

} // namespace Morvane::Kelto
