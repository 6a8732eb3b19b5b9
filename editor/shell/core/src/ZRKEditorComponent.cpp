/*
 * Runs the plug-in's editor: it builds the views, hooks itself into the managers it is given, and
 * carries parameter values, kit changes, key presses and kernel reports between them. Requests go
 * out through the private Actions class to the UI event manager, the processor and the views. News
 * comes back through the listener callbacks and Link, and a changed preset reaches the views
 * through SetCurrentPreset. Parameter writes made here pass through SetParameterValue. When the
 * processor is not usable the constructor stops early and hooks nothing, so methods test members
 * for null, and the destructor detaches from the managers before freeing what they point to.
 */
#include "editor/shell/core/ZRKEditorComponent.h"

#include "editor/shell/core/EditorIndices.h"
#include "editor/shell/core/EditorMessageDispatch.h"
#include "interface/RecordSlots.h"
#include "editor/shell/core/EditorModalFileChooser.h"
#include "editor/shell/core/EditorProcessorInterface.h"
#include "editor/shell/core/EditorWriteFlags.h"
#include "editor/shell/core/KitChecks.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/panels/ZRKContentPanel.h"
#include "editor/shell/popups/AudioRendererPopUp.h"
#include "editor/shell/popups/ControllerConnection.h"
#include "editor/shell/presets/KeltoPresetManager.h"
#include "editor/shell/presets/PatternMidiFileHelper.h"
#include "editor/shell/look/Alerts.h"
#include "editor/shell/look/ZRKLookAndFeel.h"

#include "base/messages/EditorMessages.h"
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
#include "model/undo/ZRKSampleLoadAction.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/ModalRunner.h"
#include "ui/widgets/ErrorMessageManager.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// Doubles as the number of pads: pad indices run 0 to 15, and the same count steps through the
// per-pad type, colour and mixer parameters.
constexpr int kPadParameterCount = 16;
constexpr int kEditorPadControlTypes = 38;
// The channel levels fill words 1 to 36 of a meter report, one float each. OnKernelMessage reads
// them and then the two master words.
constexpr int kLevelChannels = 36;
// The left master level is in this word and the right one in the next, so words 41 and 42 are
// read.
constexpr int kMasterLevelWord = 41;
constexpr int kFilterManagerRefresh = ZRKPresetFilterManager::kMessagePadsChanged;
constexpr int kFilterManagerCurrentChanged = MorvanePresetFilterManager::kMessageCurrentChanged;

constexpr std::array kParametersFirst { ParamId::ControllerModel, ParamId::CopyMode, ParamId::PlayState, ParamId::Pattern };
constexpr std::array kParametersLater { ParamId::PadDrumMap, ParamId::ExportProgress, ParamId::ProgressBarValue, ParamId::ControllerGui };

const char* const kPresetEditKey = "preset edit";
const char* const kSoundDesignerWord = "quib";
const char* const kWhiteSkinWord = "tralvize";
const char* const kHiddenActionWord = "moltefrin";
constexpr int kWhiteSkin = 4;

// Counts the mode as on only for the exact text "1", whereas ReadSoundDesignerMode takes whatever
// integer the entry holds. An entry of "2" would therefore start the editor with mode 2, yet
// ToggleSoundDesignerMode would treat it as off and write "1".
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
    // The result is HandleKeyIn's: true means the key is used up, false lets it travel on to other
    // handlers.
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return m_owner.HandleKeyIn(key); }

private:
    ZRKEditorComponent& m_owner;
};

// The UI event manager's way back to the open editor: once a load, a new project, a pad
// operation or an undo of a load is through, the views re-read the current preset.
class ZRKEditorComponent::Link final : public EditorLink
{
public:
    explicit Link(ZRKEditorComponent& owner) : m_owner(owner) {}
    // Every view takes the whole kit again, whichever pad changed.
    void RefreshCurrentPreset(int /*pad*/) override { m_owner.RefreshCurrentPreset(); }

private:
    ZRKEditorComponent& m_owner;
};

// What the dispatch and the controller connection ask of the rest of the plug-in: the UI event
// manager, the processor, the chunk manager and the content view.
class ZRKEditorComponent::Actions : public DispatchActions, public ControllerConnection::Actions
{
public:
    explicit Actions(ZRKEditorComponent& owner) : m_owner(owner) {}

    // The request must carry a file; a message of another type fails the cast and is dropped. The
    // load is wrapped in an action and handed to the processor's undo path rather than performed
    // here, and a null action from Create means nothing happens.
    void PerformSampleLoad(const TQGuiMessage& request) override
    {
        auto* file = dynamic_cast<const TQGuiMessageWithFile*>(&request);
        if (file == nullptr || Events() == nullptr)
            return;
        if (auto action = ZRKSampleLoadAction::Create(Events(), *file))
            m_owner.GetProcessor().PerformUndoableAction(std::move(action));
    }
    void SetControlState(ParamId parameterId, bool on) override { m_owner.GetProcessor().SetControlState(parameterId, on); }
    void RefreshControlParameter(int pad, int type) override
    {
        m_owner.GetProcessor().RefreshControlParameter(pad, type);
    }
    void TriggerPad(int pad, int velocity) override
    {
        if (Events() != nullptr)
            Events()->TriggerPad(pad, velocity);
    }
    void ReleasePad(int pad) override
    {
        if (Events() != nullptr)
            Events()->ReleasePad(pad, 0);
    }
    void SendPadPressure(int pad, int pressure) override
    {
        if (Events() != nullptr)
            Events()->SendPadPressure(pad, pressure);
    }
    // Program 0 becomes -1 and program 1 becomes pad 0. The two parameter writers below pass their
    // program number on without this shift.
    void ChangeEffectSlot(int program, int slot, int effectKind) override
    {
        // The manager numbers the project -1 and the pads 0-15.
        if (Events() != nullptr)
            Events()->ChangeEffectSlot(program - 1, slot, true, effectKind);
    }
    void WriteEffectParameter(int program, int slot, int parameter, std::int16_t value) override
    {
        if (Events() != nullptr)
            Events()->WriteEffectParameter(program, slot, parameter, value);
    }
    void WriteModuleParameter(int program, int position, int parameter, std::int16_t value) override
    {
        if (Events() != nullptr)
            Events()->WriteModuleParameter(program, position, parameter, value, true);
    }
    void LoadInstrumentFromSource(int source, int slot, int pad) override
    {
        if (Events() != nullptr)
            Events()->LoadInstrument(source, slot, pad);
    }
    void SendTextCommand(const juce::String& text) override
    {
        if (Events() != nullptr)
            Events()->SendTextCommand(text, 0, 0, 0, 0);
    }
    void StartAudioExport(const juce::File& file, int bank, int pattern) override
    {
        if (Events() != nullptr)
            Events()->StartAudioExporter(file, bank, pattern);
    }
    void StopAudioExport() override
    {
        if (Events() != nullptr)
            Events()->StopAudioExporter();
    }
    // Returns 0 to 255, or -1 when there is no chunk manager, no record, or a record too short to
    // hold the byte. The result is an int so that -1 cannot be mistaken for a byte value.
    int GetPadRoutingByte(int pad) override
    {
        if (m_owner.m_chunks == nullptr)
            return -1;
        int words = 0;
        // The chunk manager is asked for pad + 1, so pad 0 reads entry 1.
        const std::int16_t* record = m_owner.m_chunks->GetModuleData(pad + 1, kFirstSampleZoneSlot, &words);
        // The length comes back in 16-bit words, hence the doubling. Six words are 12 bytes,
        // offsets 0 to 11, so byte 12 needs at least seven words.
        if (record == nullptr || words * 2 <= kPadRoutingByte)
            return -1;
        std::uint8_t byte = 0;
        std::memcpy(&byte, reinterpret_cast<const std::uint8_t*>(record) + kPadRoutingByte, 1);
        return byte;
    }
    void AddPadRoutingConnection(int pad) override
    {
        if (Events() != nullptr)
            Events()->AddKeyboardEnvelopeLink(pad);
    }
    void RemovePadRoutingConnection(int pad) override
    {
        if (Events() != nullptr)
            Events()->RemoveKeyboardEnvelopeLink(pad);
    }
    // Reports the routing in the form the sample editor uses for its own changes, addressed to the
    // pad's first sample zone slot.
    void NotifyPadRouting(int pad, int mode) override
    {
        SampleEditorListener* listener = Events();
        if (listener == nullptr)
            return;
        SampleInstrumentItem item;
        item.instrument = pad;
        item.sampleSlot = kFirstSampleZoneSlot;
        ModuleFieldValue value;
        value.kind = ModuleFieldValue::kInt;
        // Both integers are copied as raw bytes into the value, so its buffer must hold at least
        // eight bytes. The mode is the second of the pair; the first is fixed at 1.
        const std::int32_t pair[2] = { 1, mode };
        std::memcpy(value.value, pair, sizeof(pair));
        listener->SetSampleInstrumentItemValue(kPadRoutingChange, item, kRoutedValue, value);
    }
    void RefreshLongestSample(int pad) override
    {
        if (Events() != nullptr)
            Events()->RefreshLongestSample(pad);
    }
    // Operation 1 moves, 2 copies and 3 swaps; other numbers do nothing.
    void MoveCopySwapInstruments(int operation, int source, int destination) override
    {
        if (Events() == nullptr)
            return;
        if (operation == 1)
            Events()->MoveInstrument(source, destination);
        else if (operation == 2)
            Events()->CopyInstrument(source, destination);
        else if (operation == 3)
            Events()->SwapInstruments(source, destination);
    }
    void LoadSampleKit(const juce::StringArray& files) override
    {
        if (Events() != nullptr)
            Events()->LoadSampleFilesIntoPads(files);
    }
    // Returns the sample's length in milliseconds, or -1 when there is no event manager or the
    // slot assignment fails. The file is probed only after the assignment has succeeded.
    int LoadPackSample(int pad, int layer, const juce::File& file) override
    {
        if (Events() == nullptr || !Events()->AssignSampleSlot(pad, layer, ZRKSampleLoadAction::kSampleKind,
                                                               file.getFullPathName(), false, true))
            return -1;
        return ZRKUIEventManager::ProbeSampleLengthMs(file);
    }
    void SetPadSampleLength(int pad, int milliseconds) override
    {
        if (Events() != nullptr)
            Events()->ApplySampleLengthToEnvelope(pad, milliseconds, -1);
    }
    void RefreshContent() override
    {
        if (m_owner.m_content != nullptr)
            m_owner.m_content->RefreshPreset(m_owner.GetCurrentPreset());
    }

    // --- the controller connection ---
    void RequestControllerConnection() override
    {
        if (Events() != nullptr)
            Events()->RequestControllerConnection();
    }
    void StartControllerFirmwareUpdate() override { m_owner.GetProcessor().StartControllerFirmwareUpdate(); }
    // Blocks in a modal loop until the dialog is closed, then returns whether the toggle was
    // ticked. Every object involved lives on this stack frame, so nothing may keep a pointer to it
    // afterwards.
    bool RunMidiConnectionsWarning(const juce::String& message) override
    {
        JuceMorvaneLib::MorvaneDialog dialog("Warning", 420, 150, &m_owner);
        if (auto* look = GetZRKLookAndFeel())
            dialog.setLookAndFeel(look);
        dialog.SetText(message, 70);
        juce::ToggleButton toggle(kMidiWarningToggle);
        toggle.setSize(200, 20);
        dialog.SetContent(&toggle, [] {});
        dialog.AddButton("Ok", [](JuceMorvaneLib::MorvaneDialog*) { return true; });
        JuceMorvaneLib::ModalRunner::Get().RunDialog(dialog);
        // The toggle is declared after the dialog and so is destroyed before it. The dialog has to
        // let go of it here or it would be left holding a dead component.
        dialog.SetContent(nullptr, {});
        dialog.setLookAndFeel(nullptr);
        return toggle.getToggleState();
    }

private:
    // The pad's routing module, the byte of its record that says it is routed, and the sample
    // editor's change of it.
    static constexpr int kPadRoutingByte = 12;
    static constexpr int kRoutedValue = 4;
    static constexpr int kPadRoutingChange = 3;

    // Read from the owner at each call; it may be null when the editor was opened without an event
    // manager, which is why the callers test it.
    ZRKUIEventManager* Events() const { return m_owner.m_uiEvents; }

    ZRKEditorComponent& m_owner;
};

// The order matters. The actions and the link must exist before anything is given a reference to
// them, and the views come after the current preset is known. The manager pointers are kept as
// given and not owned.
ZRKEditorComponent::ZRKEditorComponent(EditorProcessorInterface& editedProcessor, MorvaneMidiManagerInterface* midiManager,
                                       AudioKernelProxy* kernelProxy, ZRKUIEventManager* uiEvents,
                                       UIToUICmdSender* commands, ZRKPresetChunkManager* chunks,
                                       ZRKPresetManager* presets, ZRKPresetFilterManager* filterManager,
                                       ZRKPresetFilterManager* libraryFilterManager,
                                       ZRKKernelEventDispatcher* dispatcher, ValueDisplayState* displayState,
                                       ZRKTimer* timer, juce::UndoManager* undo, std::uint64_t editorStateWord,
                                       KernelGlobals* kernelGlobals)
    : MorvaneAudioFilterEditor(editedProcessor, midiManager), m_uiEvents(uiEvents), m_commands(commands), m_chunks(chunks),
      m_presets(presets), m_filterManager(filterManager), m_libraryFilterManager(libraryFilterManager),
      m_dispatcher(dispatcher), m_displayState(displayState), m_timer(timer), m_undo(undo),
      m_kernelProxy(kernelProxy), m_stateWord(editorStateWord), m_kernelGlobals(kernelGlobals)
{
    m_presetManager = std::make_unique<KeltoPresetManager>(this);
    m_uiBuilder = std::make_unique<KeltoUIBuilder>(*this, nullptr);
    // The unusable path leaves m_hooked false and creates no views. The resize triggered here then
    // returns at once, paint shows the message, and the destructor skips the unhooking.
    if (!editedProcessor.IsUsable())
    {
        setSize(kUnusableWidth, kUnusableHeight);
        return;
    }
    // Must be set before AttachToManagers, because GetFileChooser returns null until it is and the
    // event manager would then be given no chooser.
    m_hooked = true;
    m_actions = std::make_unique<Actions>(*this);
    m_link = std::make_unique<Link>(*this);
    // Holds a reference to the actions, so they are created before it and freed after it. Without
    // a chunk manager it gets a null pattern reader.
    m_dispatch = std::make_unique<EditorMessageDispatch>(*this, *m_actions,
                                                         m_chunks != nullptr ? &m_chunks->GetPatternInfoReader() : nullptr);
    // Created before the editor has a window; parentHierarchyChanged puts it on the top-level
    // component once there is one.
    m_keyListener = std::make_unique<CallbackHelper>(*this);
    ReadSoundDesignerMode();
    if (m_dispatcher != nullptr)
        m_dispatcher->SetEditor(midiManager, &GetMessenger());
    AttachToManagers(true);
    // The content view does not exist yet, so this call only sets the cached preset, fills in a
    // missing style and reapplies the outputs. The views get the preset further down, when they
    // have been built.
    if (m_filterManager != nullptr)
        SetCurrentPreset(m_filterManager->GetCurrentPreset());
    RegisterListeners(true);

    if (auto* look = GetZRKLookAndFeel())
        juce::LookAndFeel::setDefaultLookAndFeel(look);
    m_tooltips = std::make_unique<juce::TooltipWindow>(nullptr, 700);
    ContentPanelContext context { *this };
    context.uiEvents = m_uiEvents;
    context.chunks = m_chunks;
    context.presets = m_presets;
    context.filterManager = m_filterManager;
    context.libraryFilterManager = m_libraryFilterManager;
    context.timer = m_timer;
    context.uiBuilder = m_uiBuilder.get();
    context.clockSelector = GetProcessor().GetMidiClockSelector();
    m_content = std::make_unique<ZRKContentComponent>(context, m_commands, [this] { ToggleControllerConnection(); });
    addAndMakeVisible(*m_content);
    if (m_currentPreset != nullptr)
        m_content->RefreshPreset(m_currentPreset);
    m_connection = std::make_unique<ControllerConnection>(*this, *m_actions);
    addChildComponent(m_connection->GetPopUp());
    m_renderer = std::make_unique<AudioRendererPopUp>();
    addChildComponent(*m_renderer);
    // Comes after the content, the connection pop-up and the renderer have been created, since the
    // size change calls resized, which lays out all three and reports the size to the processor.
    setSize(kWidth, kHeight);
    setVisible(true);
    // The controller connection opens by itself only when the start screen is enabled, this is the
    // only live instance and the controller model is 0.
    if (GetParameterValue(ParamId::ShowStartScreen) != 0.0f && editedProcessor.GetLiveInstanceCount() == 1 &&
        GetParameterValue(ParamId::ControllerModel) == 0.0f)
        ToggleControllerConnection();
    // A kernel that stopped before the editor opened is silent still.
    ShowEngineStopped();
}

// Undoes the constructor in three stages: cut the managers' pointers to this editor, drop the
// listeners, then free the objects. An editor that was never hooked has only its timers to stop,
// and its remaining members free themselves.
ZRKEditorComponent::~ZRKEditorComponent()
{
    stopTimer(kTypedKeysTimer);
    stopTimer(kMainPanelTimer);
    if (!m_hooked)
        return;
    // First: a job or a chooser still running calls back into the managers only.
    AttachToManagers(false);
    SetParameterValue(ParamId::EditorToggle, 0.0f, 0);
    GetProcessor().EditorClosed();
    ClearListenerTables();
    RegisterListeners(false);
    if (auto* midi = GetMidiManager())
    {
        // A learn target left set would take the next controller or note of its kind from
        // every mapping, with no pop-up left to show it.
        midi->ClearControllerLearnTarget();
        midi->ClearNoteLearnTarget();
    }
    // The dispatcher was given the address of this editor's messenger, so it must be cleared
    // before the editor goes.
    if (m_dispatcher != nullptr)
        m_dispatcher->SetEditor(nullptr, nullptr);
    // The window can outlive the editor, and a listener left on it would be called after it had
    // been freed.
    if (m_keyWindow != nullptr)
        m_keyWindow->removeKeyListener(m_keyListener.get());
    if (m_content != nullptr)
        removeChildComponent(m_content.get());
    // Users go before what they use: the content view was given the UI builder, and the connection
    // and the dispatch hold references to the actions.
    m_content.reset();
    m_connection.reset();
    m_renderer.reset();
    m_dispatch.reset();
    m_actions.reset();
    m_link.reset();
    m_tooltips.reset();
    m_uiBuilder.reset();
    m_presetManager.reset();
}

// Attaching hands over this editor, its link and the file chooser; detaching replaces each with
// null. The link must exist when attaching and must still be alive when detaching.
void ZRKEditorComponent::AttachToManagers(bool attach)
{
    TQGuiInterface* editor = attach ? this : nullptr;
    for (ZRKPresetFilterManager* manager : { m_filterManager, m_libraryFilterManager })
        if (manager != nullptr)
            manager->SetEditor(editor);
    if (m_uiEvents != nullptr)
    {
        m_uiEvents->SetEditorComponent(editor);
        m_uiEvents->SetEditorLink(attach ? m_link.get() : nullptr);
        m_uiEvents->SetFileChooser(attach ? GetFileChooser() : nullptr);
    }
}

EditorLink* ZRKEditorComponent::GetEditorLink() const
{
    return m_link.get();
}

EditorFileChooser* ZRKEditorComponent::GetFileChooser() const
{
    // Stateless and one for the process: a chooser still open when its editor closes returns
    // into an object that is still there.
    static EditorModalFileChooser chooser;
    return m_hooked ? &chooser : nullptr;
}

// One routine both adds and removes, so that the two lists cannot drift apart. A listener added
// here is also removed by the destructor; one added elsewhere would need its own removal.
void ZRKEditorComponent::RegisterListeners(bool add)
{
    for (const GuiMessageKind kind : EditorMessageDispatch::kRegisteredKinds)
        add ? AddGuiMessageListener(ToInt(kind), this) : RemoveGuiMessageListener(ToInt(kind), this);
    auto parameters = [&](ParamId id) { add ? AddParameterListener(id, this) : RemoveParameterListener(id, this); };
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
    add ? AddKernelListener(ToInt(KernelShortEvent::Meters), this) : RemoveKernelListener(ToInt(KernelShortEvent::Meters), this);
    add ? AddKernelListener(ToInt(KernelShortEvent::EngineStopped), this) : RemoveKernelListener(ToInt(KernelShortEvent::EngineStopped), this);
    // The motion switches (ParamId::MotionOn1 to MotionOn624), ParamId::PlayState and
    // ParamId::Pattern change nothing here and are not heard.
    for (ParamId id : kParametersFirst)
        if (id == ParamId::ControllerModel || id == ParamId::CopyMode)
            parameters(id);
    // Relies on the pad types and pad colours each having 16 consecutive ids, as ParameterChanged
    // does when it turns an id back into a pad.
    for (int p = 0; p < kPadParameterCount; ++p)
    {
        parameters(ParamId::PadType1 + p);
        parameters(ParamId::PadColour1 + p);
    }
    for (ParamId id : kParametersLater)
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
    if (m_connection != nullptr)
        m_connection->GetPopUp().setBounds(getLocalBounds());
    if (m_renderer != nullptr)
        m_renderer->setBounds(getLocalBounds().withSizeKeepingCentre(AudioRendererPopUp::kWidth, AudioRendererPopUp::kHeight));
    // Reported only by a usable editor, so the small size of the refusal message is never passed
    // to the processor from here.
    GetProcessor().SetEditorSize({ getWidth(), getHeight() });
}

// Keeps the key listener on whichever component is currently at the top. A component without a
// parent is its own top level, so the listener sits on the editor itself while it is detached.
void ZRKEditorComponent::parentHierarchyChanged()
{
    if (m_keyListener == nullptr)
        return;
    juce::Component* top = getTopLevelComponent();
    // Without this test, a change in the middle of the hierarchy would remove and re-add the
    // listener on the same window.
    if (top == m_keyWindow.getComponent())
        return;
    if (m_keyWindow != nullptr)
        m_keyWindow->removeKeyListener(m_keyListener.get());
    m_keyWindow = top;
    if (top != nullptr)
        top->addKeyListener(m_keyListener.get());
}

// ---- GUI interface ----

void ZRKEditorComponent::SetParameterValue(ParamId id, float value, int how)
{
    if (m_uiEvents != nullptr)
    {
        m_uiEvents->SetParameterValue(id, value, EditorWriteFlags(how));
    }
    else
    {
        GetProcessor().StoreParameterValue(id, value);
    }
    if ((how & kEchoToViews) != 0)
        PostParameterValue(id, value, (how & kEchoAtOnce) != 0);
}

float ZRKEditorComponent::GetParameterValue(ParamId id)
{
    // Mirrors SetParameterValue: the event manager is asked when there is one, otherwise the base
    // class answers.
    return m_uiEvents != nullptr ? m_uiEvents->GetParameterValue(id) : MorvaneAudioFilterEditor::GetParameterValue(id);
}

void ZRKEditorComponent::SetHostParameter(ParamId id, float value, ParameterFlags how)
{
    SetParameterValue(id, value, how);
}

int ZRKEditorComponent::GetSkinIndex()
{
    return EditorIntFromValue(GetParameterValue(ParamId::SkinIndex));
}

int ZRKEditorComponent::GetControllerGuiKind()
{
    return EditorIntFromValue(GetParameterValue(ParamId::ControllerGui));
}

int ZRKEditorComponent::GetControllerLedMode()
{
    return GetProcessor().GetControllerLedMode();
}

SampleItemEdits* ZRKEditorComponent::GetSampleEditorListener()
{
    return m_uiEvents;
}

JuceMorvaneLib::IPresetManager* ZRKEditorComponent::GetPresetManager()
{
    return m_presetManager.get();
}

Song* ZRKEditorComponent::GetSong()
{
    return m_chunks != nullptr ? &m_chunks->GetPatternInfoReader().GetSongForEdit() : nullptr;
}

ZRKPresetChunkInterface* ZRKEditorComponent::GetPresetChunkInterface()
{
    return m_chunks;
}

bool ZRKEditorComponent::HasNoPhysicalModelInstrument(const juce::String& presetId)
{
    // Without a filter manager the preset cannot be looked up, and the answer is true.
    if (m_filterManager == nullptr)
        return true;
    // The namespace is spelled out because the member of the same name hides the free function.
    return Kelto::HasNoPhysicalModelInstrument(m_filterManager->FindPresetById(presetId));
}

void ZRKEditorComponent::OpenParameterContextMenu(ParamId id, juce::Component* widget)
{
    ShowMidiCcBubble(id, widget);
}

bool ZRKEditorComponent::IsControlOn(ParamId id)
{
    return GetProcessor().IsControlOn(id);
}

// ---- presets ----

MorvanePreset* ZRKEditorComponent::GetCurrentPreset()
{
    // A load replaces the filter manager's preset: a cached one would take edits the next
    // save never sees.
    if (m_filterManager != nullptr)
        m_currentPreset = m_filterManager->GetCurrentPreset();
    return m_currentPreset;
}

// Takes null, which clears the cache and is passed to the content view as it is. Output parameters
// are reapplied on every call, the mixer values only once the content view exists.
void ZRKEditorComponent::SetCurrentPreset(MorvanePreset* preset)
{
    GetProcessor().GetAudioProcessor().updateHostDisplay();
    m_currentPreset = preset;
    // Fills in the style only where the preset has none, so an existing one is kept.
    if (preset != nullptr && preset->GetAttribute("Style").isEmpty())
        preset->SetAttribute("Style", "Default", true);
    // Writes a parameter's present value back to itself; the value does not change, but the write
    // runs through SetParameterValue again with the given flags.
    auto reapply = [this](ParamId id, int how) { SetParameterValue(id, GetParameterValue(id), how); };
    // The end is inclusive: the last id less the first is 15 when the ids are consecutive, which
    // gives 16 outputs.
    for (int output = 0; output <= ParamId::PartOutput16 - ParamId::PartOutput1; ++output)
        reapply(ParamId::PartOutput1 + output, kUserEdit);
    reapply(ParamId::ReturnOutput1, kUserEdit);
    reapply(ParamId::ReturnOutput2, kUserEdit);
    if (m_content != nullptr)
    {
        m_content->RefreshPreset(preset);
        // Each listed id is the first of a run with one id per pad. For b = 3, the offset from the
        // first mute id reaches the mute of the fourth pad.
        for (int b = 0; b < kPadParameterCount; ++b)
            for (ParamId first : { ParamId::MixerInstTrack1Mute, ParamId::MixerInstTrack1Solo, ParamId::MixerInstTrack1Volume1,
                               ParamId::MixerInstTrack1Pan1, ParamId::MixerInstTrack1Send1Amount1,
                               ParamId::MixerInstTrack1Send2Amount1 })
                reapply(first + b, kRefresh);
        for (ParamId id : { ParamId::MixerReturn1Volume, ParamId::MixerReturn2Volume, ParamId::MasterTempo, ParamId::MasterVolume })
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
    for (int type = 0; type < kEditorPadControlTypes; ++type)
        GetProcessor().RefreshControlParameter(pad, type);
}

// ---- key-in ----

bool ZRKEditorComponent::HandleKeyIn(const juce::KeyPress& key)
{
    const juce::juce_wchar character = key.getTextCharacter();
    // Keys without text, such as the arrows, add nothing to the run, though they can still restart
    // the pause timer below.
    if (character != 0)
        m_typedKeys += juce::String::charToString(character);
    // Space and backspace drive the sequencer only when the host kind is 1; otherwise they are
    // handled like other keys.
    if (static_cast<int>(GetParameterValue(ParamId::HostKind)) == 1)
    {
        // Comparing a key press with a bare key code matches only when no modifier is held. The
        // backspace test below looks at the key code alone and so accepts modifiers too.
        if (key == juce::KeyPress::spaceKey)
        {
            // Play alternates between 1 and 2: a present value of 1 writes 2, and anything else,
            // such as 0 or 2, writes 1.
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
        // Switches between skin 4 and skin 0; coming from another skin, say 2, it goes to 4.
        const float skin = EditorIntFromValue(GetParameterValue(ParamId::SkinIndex)) == kWhiteSkin ? 0.0f : kWhiteSkin;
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
        // Restarted with each key that completes no word, so the run is cleared only after a pause
        // in typing. A completed word is cleared by the timer its earlier letters started.
        startTimer(kTypedKeysTimer, kTypedKeysPauseMs);
    }
    return false;
}

// Runs once, while the editor is being built. A missing file or entry gives 0.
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
        // Switching off removes the whole preferences file, not just this entry. The message
        // appears only if the deletion worked, and likewise below only if the save did.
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
        // These timers repeat until stopped, so each branch stops its own to act just once.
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

void ZRKEditorComponent::OnGuiMessage(int kind, TQGuiMessage* message)
{
    if (m_dispatch != nullptr)
        m_dispatch->OnGuiMessage(kind, message);
}

void ZRKEditorComponent::ToggleControllerConnection()
{
    if (m_connection != nullptr)
        m_connection->ToggleControllerConnection();
}

void ZRKEditorComponent::CheckControllerFirmware(int state)
{
    if (m_connection != nullptr)
        m_connection->CheckControllerFirmware(state);
}

void ZRKEditorComponent::ShowMidiConnectionsWarning()
{
    if (m_connection != nullptr)
        m_connection->ShowMidiConnectionsWarning();
}

void ZRKEditorComponent::ParameterChanged(ParamId id, float value)
{
    // Changes arrive here for the ids registered in RegisterListeners; a new branch has no effect
    // until its id is registered there as well.
    if (id == ParamId::CopyMode)
    {
        SendEditorMessage(*this, ReloadTracksMessage { ReloadTracksMessage::kAllTracks }, false);
    }
    else if (id == ParamId::ControllerGui)
    {
        // Restarting the timer folds several quick changes into a single rebuild of the main
        // panel, which timerCallback carries out.
        startTimer(kMainPanelTimer, kMainPanelDelayMs);
    }
    else if (id == ParamId::PadDrumMap)
    {
        const float choice = GetParameterValue(ParamId::PadDrumMap);
        // Converting NaN or infinity to an integer is undefined, so such values count as 0.
        const int map = std::isfinite(choice) ? static_cast<int>(choice) : 0;
        // The choice is one-based: 3 applies map 2. A choice of 0 applies none, so the reset in
        // OnPadNoteLearnt leaves the pads' notes as they are.
        if (map != 0)
            PatternMidiFileHelper(this, nullptr).ApplyPadDrumMap(map - 1, GetCurrentPreset());
    }
    else if (id == ParamId::ExportProgress)
    {
        if (m_renderer != nullptr)
            m_renderer->Show("RENDERING AUDIO", "Hold until rendering is completed.", value);
    }
    else if (id == ParamId::ProgressBarValue)
    {
        if (m_renderer != nullptr)
            m_renderer->Show("LOADING", "Please wait until loading is completed.", value);
    }
    else if (id >= ParamId::PadColour1 && id < ParamId::PadColour1 + kPadParameterCount)
    {
        GetProcessor().RefreshControllerOutputs();
    }
    else if (id >= ParamId::PadType1 && id < ParamId::PadType1 + kPadParameterCount)
    {
        // The distance from the first type id is the pad, so PadType1 + 5 sets up pad 5. The
        // assignments are set before the views are refreshed.
        if (m_uiEvents != nullptr)
            m_uiEvents->SetupPadParameterAssignments(id - ParamId::PadType1, static_cast<int>(value));
        if (m_content != nullptr)
            m_content->RefreshPreset(GetCurrentPreset());
    }
}

void ZRKEditorComponent::ShowEngineStopped()
{
    // The dispatcher keeps the text, which lets the constructor show a stop that happened earlier.
    // The error window belongs to the content view, so nothing can be shown before that is built.
    if (m_dispatcher == nullptr || m_dispatcher->GetEngineStoppedText().isEmpty() || m_content == nullptr)
        return;
    using JuceMorvaneLib::ErrorMessageManager;
    if (auto* errors = dynamic_cast<ErrorMessageManager*>(m_content->FindBuilt(ErrorMessageManager::kName)))
        errors->ShowErrorWindow(m_dispatcher->GetEngineStoppedText().toStdString());
}

// Takes raw words from the kernel, and drops a meter report that is null or too short before
// indexing into it. kLevelReportWords has to be at least 43, since word 42 is the last one read.
void ZRKEditorComponent::OnKernelMessage(int subCode, const std::int32_t* words, int wordCount)
{
    if (subCode == ToInt(KernelShortEvent::EngineStopped))
        return ShowEngineStopped();
    if (subCode != ToInt(KernelShortEvent::Meters) || words == nullptr || wordCount < kLevelReportWords)
        return;
    auto write = [this](ParamId id, std::int32_t word) {
        // The words carry the bit patterns of floats, so they are reinterpreted, not converted:
        // the word 0x3F800000 becomes 1.0.
        const float value = std::bit_cast<float>(word);
        // Unchanged levels are skipped, which spares a parameter write per channel while a meter
        // stands still.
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
    // The pointer is only compared here. It is used as a preset just for types 4, 7 and 9, and not
    // when it is already the filter manager's current one, so those types must carry a preset or
    // null.
    const bool current = m_filterManager != nullptr && preset == m_filterManager->GetCurrentPreset();
    if (!current && (type == 4 || type == 7 || type == 9))
        SetCurrentPreset(preset);
}

void ZRKEditorComponent::OnFilterManagerNotification(int type, int /*id*/, int /*value*/, void* /*data*/)
{
    // A new current preset goes the full way through SetCurrentPreset, with outputs and mixer
    // reapplied; a change to the pads only refreshes the content view.
    if (type == kFilterManagerCurrentChanged)
        RefreshCurrentPreset();
    else if (type == kFilterManagerRefresh && m_content != nullptr)
        m_content->RefreshPreset(GetCurrentPreset());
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
    // Forwards the value to the views without storing it. The last argument asks for delivery at
    // once, as in SetParameterValue, and is set only for Step.
    PostParameterValue(ParamId{parameterId}, value, parameterId == ParamId::Step);
}

} // namespace Morvane::Kelto
