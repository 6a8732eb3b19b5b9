#pragma once

// Listeners that record their calls, and a fixture with a messenger and a running message
// loop, shared by the messenger tests.

#include "events/TQParameterMessenger.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Testing {

// Shared record of every call, as text, with the thread it arrived on.
struct CallLog
{
    std::vector<std::string> calls;
    bool allOnMessageThread = true;

    void Add(const std::string& call)
    {
        calls.push_back(call);
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
};

class ParameterListener : public TQParameterListener
{
public:
    ParameterListener(std::string name, CallLog& log) : m_name(std::move(name)), m_log(log) {}
    void ParameterChanged(Morvane::Kelto::ParamId id, float value) override
    {
        m_log.Add(m_name + " value " + std::to_string(id) + " " + juce::String(value).toStdString());
    }
    void SecondaryParameterChanged(Morvane::Kelto::ParamId id, float value) override
    {
        m_log.Add(m_name + " secondary " + std::to_string(id) + " " + juce::String(value).toStdString());
    }

private:
    std::string m_name;
    CallLog& m_log;
};

class MessengerTest : public ::testing::Test
{
protected:
    // Runs the message loop until everything posted so far has been delivered (the queue
    // delivers in posting order, so a marker posted last arrives last).
    void DeliverPending()
    {
        auto delivered = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([delivered] { *delivered = true; });
        while (!*delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    juce::ScopedJuceInitialiser_GUI m_juce;
    std::unique_ptr<TQParameterMessenger> m_messenger = std::make_unique<TQParameterMessenger>();
    CallLog m_log;
};

} // namespace Morvane::Testing
