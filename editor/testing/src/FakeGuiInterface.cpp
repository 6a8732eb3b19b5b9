/*
 * Serves views from maps and hands listener and message traffic to one real messenger. A parameter
 * write is recorded, then stored, then posted to the listeners if its flags ask for it. Posting a
 * value directly skips the first two steps, so a test can drive a view without adding to the
 * recorded writes.
 */
#include "editor/testing/FakeGuiInterface.h"

namespace Morvane::Testing {

void FakeGuiInterface::AddParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    m_messenger.AddParameterListener(id, listener);
}

void FakeGuiInterface::RemoveParameterListener(Kelto::ParamId id, TQParameterListener* listener)
{
    m_messenger.RemoveParameterListener(id, listener);
}

void FakeGuiInterface::AddKernelListener(int kind, TQKernelListener* listener)
{
    // Kernel kinds use the messenger's object listeners and GUI-message kinds its data listeners;
    // adding, removing and notifying have to stay within the same family.
    m_messenger.AddObjectListener(kind, listener);
}

void FakeGuiInterface::RemoveKernelListener(int kind, TQKernelListener* listener)
{
    m_messenger.RemoveObjectListener(kind, listener);
}

void FakeGuiInterface::DispatchKernelMessage(int kind, const TQGuiMessage& record)
{
    // The record stays the caller's, whereas SendGuiMessage gives its message away to the
    // messenger.
    m_messenger.NotifyObjectListeners(kind, record);
}

void FakeGuiInterface::AddGuiMessageListener(int kind, TQGuiMessageListener* listener)
{
    m_messenger.AddDataListener(kind, listener);
}

void FakeGuiInterface::RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener)
{
    m_messenger.RemoveDataListener(kind, listener);
}

void FakeGuiInterface::SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now)
{
    m_messenger.PostData(kind, std::move(message), now);
}

void FakeGuiInterface::SetParameterValue(Kelto::ParamId id, float value, int flags)
{
    m_writes.push_back({ id, value, flags });
    // Stored before the echo, so a listener that reads the value back during an immediate echo
    // gets the new one.
    m_values[id] = value;
    // kEchoAtOnce counts only together with kEchoToViews; alone it posts nothing.
    if ((flags & kEchoToViews) != 0)
        PostParameterValue(id, value, (flags & kEchoAtOnce) != 0);
}

float FakeGuiInterface::GetParameterValue(Kelto::ParamId id)
{
    // An id never stored reads 0, which is also what GetSkinIndex and GetControllerGuiKind convert
    // until a test stores their parameters.
    const auto found = m_values.find(id);
    return found != m_values.end() ? found->second : 0.0f;
}

void FakeGuiInterface::PostParameterValue(Kelto::ParamId id, float value, bool now)
{
    // Leaves the store as it is: listeners are told this value while GetParameterValue keeps
    // answering the stored one.
    m_messenger.PostParameterValue(id, value, now);
}

void FakeGuiInterface::PostShiftedParameterValue(Kelto::ParamId id, float value, bool now)
{
    m_messenger.PostSecondaryValue(id, value, now);
}

juce::String FakeGuiInterface::GetParameterName(Kelto::ParamId id)
{
    const auto found = m_names.find(id);
    return found != m_names.end() ? found->second : juce::String();
}

juce::String FakeGuiInterface::GetParameterText(Kelto::ParamId id)
{
    const auto found = m_texts.find(id);
    return found != m_texts.end() ? found->second : juce::String();
}

void FakeGuiInterface::SetControlOn(Kelto::ParamId id, bool on)
{
    if (on)
        m_controlsOn.insert(id);
    else
        m_controlsOn.erase(id);
}

juce::String FakeGuiInterface::GetPreference(const juce::String& key, const juce::String& fallback)
{
    // An answer set by the test wins even when it is empty; the fallback is for keys without one.
    const auto found = m_preferences.find(key);
    return found != m_preferences.end() ? found->second : fallback;
}

int FakeGuiInterface::GetPreferenceInt(const juce::String& key, int fallback)
{
    const auto found = m_preferences.find(key);
    // The text is parsed, so "12" gives 12, but an answer that is not a number gives 0 and not the
    // fallback.
    return found != m_preferences.end() ? found->second.getIntValue() : fallback;
}

} // namespace Morvane::Testing
