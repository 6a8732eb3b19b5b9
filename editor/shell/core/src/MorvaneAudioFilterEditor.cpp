/*
 * Gives the editor's widgets one object to talk to. Parameter values and texts are read from the
 * processor, while listeners, posted values and messages go through m_messenger, and preferences
 * come from a store that may be absent. It also owns four pop-up bubbles that the widgets share.
 * The two MIDI bubbles have priority: while either is visible, requests to show the value or
 * parameter bubble are ignored.
 */
#include "editor/shell/core/MorvaneAudioFilterEditor.h"

#include "editor/shell/core/EditorProcessorInterface.h"

namespace Morvane {

// The bubbles are added with addChildComponent, which leaves them hidden until one of the Show
// methods is called.
MorvaneAudioFilterEditor::MorvaneAudioFilterEditor(Kelto::EditorProcessorInterface& editorProcessor,
                                                   MorvaneMidiManagerInterface* midiManager)
    : juce::AudioProcessorEditor(editorProcessor.GetAudioProcessor()), m_processor(editorProcessor),
      m_midiManager(midiManager)
{
    m_parameterBubble = std::make_unique<TQBubbleParamComponent>(*this);
    m_midiCcBubble = std::make_unique<TQBubbleMidiSettings>(*this, TQBubbleMidiSettings::kModeController);
    m_midiNoteBubble = std::make_unique<TQBubbleMidiSettings>(*this, TQBubbleMidiSettings::kModeNote);
    m_valueBubble = std::make_unique<TQBubbleStringComponent>();
    for (juce::Component* bubble : std::initializer_list<juce::Component*>{
             m_parameterBubble.get(), m_midiCcBubble.get(), m_midiNoteBubble.get(), m_valueBubble.get() })
        addChildComponent(bubble);
}

// Takes the bubbles out of the child list while all four still exist; the members free them after
// this body.
MorvaneAudioFilterEditor::~MorvaneAudioFilterEditor()
{
    for (juce::Component* bubble : std::initializer_list<juce::Component*>{
             m_parameterBubble.get(), m_midiCcBubble.get(), m_midiNoteBubble.get(), m_valueBubble.get() })
        removeChildComponent(bubble);
}

void MorvaneAudioFilterEditor::paint(juce::Graphics& g)
{
    // Without a valid image nothing is drawn; otherwise the whole image is stretched to the
    // component's current size.
    if (m_background.isValid())
        g.drawImage(m_background, 0, 0, getWidth(), getHeight(), 0, 0, m_background.getWidth(),
                    m_background.getHeight());
}

// Rewrites the text of the parameter bubble for the parameter it already holds, name on the first
// line and value on the second. It does not show the bubble, and a negative id or a tracked
// parameter leaves the text alone.
void MorvaneAudioFilterEditor::ShowParameterValue(float value, int /*unitKind*/)
{
    const Kelto::ParamId id = m_parameterBubble->GetParameter();
    if (id < 0 || IsParameterTracked(id))
        return;
    m_parameterBubble->SetText(GetParameterName(id) + " \n" + GetParameterValueText(id, value));
}

// ---- listeners and messages ----

void MorvaneAudioFilterEditor::AddParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    m_messenger.AddParameterListener(id, listener);
}

void MorvaneAudioFilterEditor::RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    m_messenger.RemoveParameterListener(id, listener);
}

void MorvaneAudioFilterEditor::AddKernelListener(int kind, TQKernelListener* listener)
{
    m_messenger.AddObjectListener(kind, listener);
}

void MorvaneAudioFilterEditor::RemoveKernelListener(int kind, TQKernelListener* listener)
{
    m_messenger.RemoveObjectListener(kind, listener);
}

void MorvaneAudioFilterEditor::DispatchKernelMessage(int kind, const TQGuiMessage& record)
{
    // Reaches the listeners registered through AddKernelListener, not those of
    // AddGuiMessageListener, which are kept through separate messenger calls.
    m_messenger.NotifyObjectListeners(kind, record);
}

void MorvaneAudioFilterEditor::AddGuiMessageListener(int kind, TQGuiMessageListener* listener)
{
    m_messenger.AddDataListener(kind, listener);
}

void MorvaneAudioFilterEditor::RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener)
{
    m_messenger.RemoveDataListener(kind, listener);
}

void MorvaneAudioFilterEditor::SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now)
{
    // Ownership of the message passes to the messenger, so the caller's pointer is empty
    // afterwards.
    m_messenger.PostData(kind, std::move(message), now);
}

// ---- parameters ----

float MorvaneAudioFilterEditor::GetParameterValue(Kelto::ParamId id)
{
    // Reads come straight from the processor, whereas PostParameterValue hands writes to the
    // messenger.
    return m_processor.GetParameterValue(id);
}

void MorvaneAudioFilterEditor::PostParameterValue(Kelto::ParamId id, float value, bool now)
{
    m_messenger.PostParameterValue(id, value, now);
}

void MorvaneAudioFilterEditor::PostShiftedParameterValue(Kelto::ParamId id, float value, bool now)
{
    m_messenger.PostSecondaryValue(id, value, now);
}

juce::String MorvaneAudioFilterEditor::GetParameterName(Kelto::ParamId id)
{
    return m_processor.GetParameterName(id);
}

juce::String MorvaneAudioFilterEditor::GetParameterValueText(Kelto::ParamId id, float value)
{
    return m_processor.GetParameterValueText(id, value);
}

juce::String MorvaneAudioFilterEditor::GetParameterText(Kelto::ParamId id)
{
    return m_processor.GetParameterText(id);
}

bool MorvaneAudioFilterEditor::IsParameterTracked(Kelto::ParamId id)
{
    return m_processor.IsParameterTracked(id);
}

// ---- bubbles ----

bool MorvaneAudioFilterEditor::IsMidiBubbleShown() const
{
    return m_midiCcBubble->isVisible() || m_midiNoteBubble->isVisible();
}

void MorvaneAudioFilterEditor::ShowValueBubble(const juce::String& text, juce::Component* near)
{
    // A learn pop-up stays in front until it is closed.
    if (IsMidiBubbleShown())
        return;
    m_midiCcBubble->setVisible(false);
    m_midiNoteBubble->setVisible(false);
    m_valueBubble->SetText(text);
    // A null component keeps the bubble where it was last placed.
    if (near != nullptr)
        m_valueBubble->setPosition(near);
    // The false argument raises the bubble without taking keyboard focus from the widget in use.
    m_valueBubble->toFront(false);
    m_valueBubble->setVisible(true);
}

void MorvaneAudioFilterEditor::SetValueBubbleText(const juce::String& text)
{
    m_valueBubble->SetText(text);
}

// Clears the text as well, so old text is not left in the bubble for the next time it appears.
void MorvaneAudioFilterEditor::HideValueBubble()
{
    m_valueBubble->SetText({});
    m_valueBubble->setVisible(false);
}

void MorvaneAudioFilterEditor::ShowParameterBubble(Kelto::ParamId id, juce::Component* near)
{
    if (IsMidiBubbleShown())
        return;
    m_midiCcBubble->setVisible(false);
    m_midiNoteBubble->setVisible(false);
    // Set before the visibility is decided, and also the id that ShowParameterValue later reads
    // back from the bubble.
    m_parameterBubble->SetParameter(id);
    if (near != nullptr)
        m_parameterBubble->setPosition(near);
    m_parameterBubble->toFront(false);
    // Both name and value text must be non-empty; if either is missing, a bubble that was already
    // visible is hidden.
    m_parameterBubble->setVisible(GetParameterName(id).isNotEmpty() && GetParameterText(id).isNotEmpty());
}

void MorvaneAudioFilterEditor::HideParameterBubble()
{
    // The parameter is reset along with the visibility because ShowParameterValue takes its target
    // from the bubble.
    m_parameterBubble->SetParameter(Kelto::ParamId{});
    m_parameterBubble->setVisible(false);
}

// Common part of the note and controller pop-ups: the caller passes the one to open first and the
// one to close second, so the two are not open together.
void MorvaneAudioFilterEditor::ShowMidiBubble(TQBubbleMidiSettings& shown, TQBubbleMidiSettings& other, Kelto::ParamId id,
                                              juce::Component* near)
{
    // A parameter that cannot be assigned changes nothing, so bubbles already open stay as they
    // are.
    if (!m_processor.IsParameterMidiAssignable(id))
        return;
    m_parameterBubble->setVisible(false);
    other.setVisible(false);
    // By now the parameter bubble and the other pop-up are closed; a negative id stops here and
    // opens nothing.
    if (id < 0)
        return;
    if (near != nullptr)
        shown.SetPosition(*near);
    // The settings get their parameter before the pop-up becomes visible, so it does not appear
    // with the previous one.
    shown.GetSettings().SetParameter(id);
    shown.toFront(false);
    shown.setVisible(true);
}

void MorvaneAudioFilterEditor::ShowMidiNoteBubble(Kelto::ParamId id, juce::Component* near)
{
    ShowMidiBubble(*m_midiNoteBubble, *m_midiCcBubble, id, near);
}

void MorvaneAudioFilterEditor::HideMidiNoteBubble()
{
    m_midiNoteBubble->setVisible(false);
}

void MorvaneAudioFilterEditor::ShowMidiCcBubble(Kelto::ParamId id, juce::Component* near)
{
    ShowMidiBubble(*m_midiCcBubble, *m_midiNoteBubble, id, near);
}

void MorvaneAudioFilterEditor::HideMidiCcBubble()
{
    m_midiCcBubble->setVisible(false);
}

// ---- preferences ----

juce::String MorvaneAudioFilterEditor::GetPreference(const juce::String& key, const juce::String& fallback)
{
    // Without a store every read gives the caller's fallback.
    return m_preferences != nullptr ? m_preferences->getValue(key, fallback) : fallback;
}

int MorvaneAudioFilterEditor::GetPreferenceInt(const juce::String& key, int fallback)
{
    return m_preferences != nullptr ? m_preferences->getIntValue(key, fallback) : fallback;
}

void MorvaneAudioFilterEditor::SetPreferenceInt(const juce::String& key, int value)
{
    // Without a store the value is dropped silently, and a later read still gives the fallback.
    if (m_preferences != nullptr)
        m_preferences->setValue(key, value);
}

void MorvaneAudioFilterEditor::SetPreference(const juce::String& key, const juce::String& value)
{
    if (m_preferences != nullptr)
        m_preferences->setValue(key, value);
}

} // namespace Morvane
