/*
 * Checks how the command sender picks and orders its listeners. Three recording listeners append
 * to one shared log, so a test registers them, sends a command and reads from the log who was
 * called, in what order and with which values.
 */
#include "base/messages/CmdSender.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

struct Call
{
    std::string who;
    UICommand record;
};

class RecordingListener : public CmdListener
{
public:
    RecordingListener(std::string name, std::vector<Call>& log) : m_name(std::move(name)), m_log(log) {}
    void OnCommand(std::uint16_t command, std::uint16_t first, std::uint16_t second, float value) override
    {
        m_log.push_back({ m_name, { command, first, second, value } });
    }

private:
    std::string m_name;
    // A reference to the fixture's log, shared by the listeners so that the order of calls between
    // them shows.
    std::vector<Call>& m_log;
};

std::vector<std::string> Callers(const std::vector<Call>& log)
{
    std::vector<std::string> names;
    for (const Call& call : log)
        names.push_back(call.who);
    return names;
}

class CmdSenderTest : public ::testing::Test
{
protected:
    // Declared before the listeners that refer to it, so it outlives them; the bus comes last and
    // is destroyed first, while its listeners still exist.
    std::vector<Call> m_log;
    RecordingListener m_a { "a", m_log };
    RecordingListener m_b { "b", m_log };
    RecordingListener m_c { "c", m_log };
    std::unique_ptr<CmdSender> m_bus = std::make_unique<UIToUICmdSender>();
};

TEST_F(CmdSenderTest, CallsListenersOfTheNumberInRegistrationOrder)
{
    // b goes in before a, so the expected order cannot come from names or declaration order. c
    // sits under another number and must stay silent.
    m_bus->AddListener(5, &m_b);
    m_bus->AddListener(6, &m_c);
    m_bus->AddListener(5, &m_a);
    m_bus->Send({ 5, 1, 2, 0.5f });
    EXPECT_EQ(Callers(m_log), (std::vector<std::string> { "b", "a" }));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[0].record.firstArgument, 1);
    EXPECT_EQ(m_log[0].record.secondArgument, 2);
    EXPECT_EQ(m_log[0].record.value, 0.5f);
}

TEST_F(CmdSenderTest, SelectsByLowByteAndPassesTheFullNumber)
{
    m_bus->AddListener(5, &m_a);
    m_bus->AddListener(6, &m_b);
    // 261 is 0x105, whose low byte is 5: a is chosen, b is not.
    m_bus->Send({ 261, 0, 0, 0.0f });
    ASSERT_EQ(Callers(m_log), (std::vector<std::string> { "a" }));
    EXPECT_EQ(m_log[0].record.command, 261);
}

TEST_F(CmdSenderTest, RemovingRemovesOnePairOnly)
{
    m_bus->AddListener(5, &m_a);
    m_bus->AddListener(5, &m_b);
    m_bus->AddListener(5, &m_a);
    // From a, b, a the earliest a is taken, which leaves b, a.
    m_bus->RemoveListener(5, &m_a);
    m_bus->RemoveListener(5, &m_c); // never added: nothing
    m_bus->RemoveListener(9, &m_a); // unused number: nothing
    m_bus->Send({ 5, 0, 0, 0.0f });
    EXPECT_EQ(Callers(m_log), (std::vector<std::string> { "b", "a" }));

    m_log.clear();
    // Takes the remaining a, so b alone answers.
    m_bus->RemoveListener(5, &m_a);
    m_bus->Send({ 5, 0, 0, 0.0f });
    EXPECT_EQ(Callers(m_log), (std::vector<std::string> { "b" }));
}

} // namespace
} // namespace Morvane::Kelto
