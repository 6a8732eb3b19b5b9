#pragma once

// The preset manager's way onto the message thread: notice codes posted as JUCE messages.

#include "ui/preset/IPresetManager.h"

#include <juce_events/juce_events.h>

namespace Morvane::JuceMorvaneLib {

class IPresetManagerMessageListener : public juce::MessageListener
{
public:
    // One notice code (IPresetManager::NoticeCode).
    class Message : public juce::Message
    {
    public:
        explicit Message(int code) : mCode(code) {}
        const int mCode;
    };

    explicit IPresetManagerMessageListener(IPresetManager& manager);

    // Messages of other kinds are ignored.
    void handleMessage(const juce::Message& message) override;

private:
    IPresetManager& m_manager;
};

} // namespace Morvane::JuceMorvaneLib
