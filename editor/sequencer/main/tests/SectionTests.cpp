// What every section shares: the status-text messages, the LED word and the index reads (the
// kernel registrations' narrowing is the shell's, tested there).

#include "editor/sequencer/main/ZRKSection.h"

#include "MainFixture.h"

namespace Morvane::Kelto {
namespace {

// Adds nothing to the shared fixture but a name for these tests, which check the common helpers
// directly without building a section.
class SectionTest : public Morvane::Testing::MainFixture
{
};

TEST_F(SectionTest, TheStatusTextResetIsQueuedWithTwoMinusOnesAndNoStrings)
{
    Morvane::Testing::RecordedGuiMessages messages(m_gui, { ToInt(Morvane::GuiMessageKind::StatusText) });
    // Both messages are posted rather than sent, so the recorder stays empty until Deliver and
    // then holds them in the order of the calls.
    PostStringListReset(m_gui);
    PostStringListMessage(m_gui, 3, 12);
    EXPECT_TRUE(messages.All().empty()); // queued
    Deliver();
    ASSERT_EQ(messages.All().size(), 2u);
    EXPECT_EQ(messages.All()[0].ints, (std::vector<std::int32_t> { -1, -1 }));
    EXPECT_EQ(messages.All()[0].strings, 0);
    EXPECT_EQ(messages.All()[1].ints, (std::vector<std::int32_t> { 3, 12 }));
}

TEST_F(SectionTest, TheLedWordAndTheSelectedInstrumentAreReadSafely)
{
    // The element number sits in bits 16 to 23 and the lit flag above it: 0x01350000 gives element
    // 0x35, lit.
    const std::int32_t lit = static_cast<std::int32_t>(0x01350000u);
    const auto led = MainWindow::ReadLedWord(&lit, 1);
    ASSERT_TRUE(led);
    EXPECT_EQ(led->element, 0x35);
    EXPECT_TRUE(led->lit);
    // The element is a signed byte, so 0xFF reads as -1 and not as 255.
    const std::int32_t negative = static_cast<std::int32_t>(0x00FF0000u);
    EXPECT_EQ(MainWindow::ReadLedWord(&negative, 1)->element, -1);
    EXPECT_FALSE(MainWindow::ReadLedWord(nullptr, 0));
    // A count of 0 is refused even with a valid pointer.
    EXPECT_FALSE(MainWindow::ReadLedWord(&lit, 0));

    struct Case
    {
        float value;
        std::optional<int> instrument;
    };
    // The value times 15 is the instrument, so 12/15 gives 12. Values outside 0 to 1 and NaN give
    // none.
    for (const Case c : { Case { 0.0f, 0 }, Case { 12.0f / 15.0f, 12 }, Case { 1.0f, 15 }, Case { 1.5f, std::nullopt },
                          Case { -0.1f, std::nullopt }, Case { std::numeric_limits<float>::quiet_NaN(), std::nullopt } })
        EXPECT_EQ(MainWindow::InstrumentFromValue(c.value), c.instrument) << c.value;
    // Fractions are cut off towards zero. 1.0e10 does not fit an int and gives no value.
    EXPECT_EQ(MainWindow::IntegerValue(3.9f), 3);
    EXPECT_EQ(MainWindow::IntegerValue(-3.9f), -3);
    EXPECT_FALSE(MainWindow::IntegerValue(1.0e10f));
}

} // namespace
} // namespace Morvane::Kelto
