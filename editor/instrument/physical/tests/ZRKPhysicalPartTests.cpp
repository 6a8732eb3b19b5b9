/*
 * Drives the panel against a fake GUI, a real preset and a scripted folder dialog, and checks what
 * it shows, stores and posts. A test puts counts into the fake and values into the preset, calls
 * SetPreset or Refresh to bring them to the sliders, then acts through slider notifications, mouse
 * moves or button clicks. The results are read from the sliders, the preset's attributes, the
 * fake's parameter writes and the list of recorded messages.
 */
#include "editor/instrument/physical/ZRKPhysicalPart.h"

#include "editor/testing/FakeGuiInterface.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace Morvane::Kelto {
namespace ZRKPhysicalPartTests {

// Not 0, so that code which forgets to add the instrument to a parameter id reads or writes the
// wrong place and is noticed.
constexpr int kInstrument = 3;

class MessageRecordingGui : public ::Morvane::Testing::FakeGuiInterface
{
public:
    struct Sent
    {
        int kind;
        bool now;
        std::vector<std::int32_t> ints;
        juce::File file;
    };

    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool now) override
    {
        // The message is destroyed when this call ends, so its numbers and file are copied out.
        // One that carries no file gives a null cast and is recorded with an empty File.
        auto* withFile = dynamic_cast<TQGuiMessageWithFile*>(message.get());
        sent.push_back({kind, now, message->m_ints, withFile != nullptr ? withFile->m_file : juce::File()});
    }

    std::vector<Sent> sent;
};

class PhysicalPanelTest : public ::testing::Test
{
protected:
    PhysicalPanelTest()
    {
        // Makes the kit the current preset, where the panel keeps the values, but does not pass it
        // to SetPreset. Tests that need it do so themselves, which leaves the state without a
        // preset open to testing.
        m_filters.SetCurrentPresetPtr(&m_kit);
        m_part.SetInstrument(kInstrument);
        // Setting the bounds runs resized, which places the controls for the drag and layout
        // tests.
        m_part.setBounds(0, 0, 400, 135);
        m_part.setVisible(true);
    }

    void SetCounts(int first, int second)
    {
        // The sliders do not follow this by themselves; the new counts appear at the next Refresh.
        m_gui.SetStored(ParamId::FirstParamValueCount1 + kInstrument, static_cast<float>(first));
        m_gui.SetStored(ParamId::SecondParamValueCount1 + kInstrument, static_cast<float>(second));
    }
    juce::String Attribute(const char* key, int k) const
    {
        return m_kit.GetInstrumentAttribute(kInstrument, juce::String(key) + "_" + juce::String(k));
    }
    void SetAttribute(const char* key, int k, const juce::String& value)
    {
        m_kit.SetInstrumentAttribute(kInstrument, juce::String(key) + "_" + juce::String(k), value, false);
    }

    MessageRecordingGui m_gui;
    ZRKPresetFilterManager m_filters;
    ZRKPreset m_kit{nullptr, juce::File(), "ZRKProject"};
    ::Morvane::Testing::ScriptedModalRunner m_runner;
    // Holds a reference to the GUI and a pointer to the filter manager, so it is declared after
    // them: built last, destroyed first.
    ZRKPhysicalPart m_part{m_gui, &m_filters};
};

TEST_F(PhysicalPanelTest, StoredValuesShowPlusOneWithinTheSlidersRange)
{
    SetCounts(6, 1);
    // Each number is held to 0-127 and then shown plus one: "200" becomes 127 and shows 128, "-5"
    // and "abc" become 0 and show 1, and " 64 " is trimmed first.
    const std::pair<const char*, int> cases[] = {{"0", 1}, {"126", 127}, {"127", 128}, {"200", 128},
                                                 {"-5", 1}, {"abc", 1}, {" 64 ", 65}};
    for (const auto& [text, shown] : cases)
    {
        SetAttribute(ZRKPhysicalPart::kFirstKey, 0, text);
        // SetPreset ends in Refresh, which brings the new attribute to the slider.
        m_part.SetPreset(&m_kit);
        EXPECT_EQ(m_part.GetValueSlider(0, 0).getValue(), shown) << text;
    }
    // A value below the count that was never stored is written "0" and shows 1.
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kSecondKey, 0), "0");
    EXPECT_EQ(m_part.GetValueSlider(1, 0).getValue(), 1.0);
    EXPECT_EQ(m_part.GetCountSlider(0).getValue(), 6.0);
    EXPECT_EQ(m_part.GetCountSlider(1).getValue(), 1.0);
    for (int k = 0; k < ZRKPhysicalPart::kValues; ++k)
    {
        EXPECT_TRUE(m_part.GetValueSlider(0, k).isVisible()) << k;
        EXPECT_EQ(m_part.GetValueSlider(1, k).isVisible(), k == 0) << k;
    }
    // Slot 1 is at the count, not below it, so Refresh hides it without writing a "0".
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kSecondKey, 1), "");

    // Counts outside 0-6, or no number, are held to it.
    for (const auto& [stored, count] : {std::pair{9.0f, 6}, {-1.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}})
    {
        m_gui.SetStored(ParamId::FirstParamValueCount1 + kInstrument, stored);
        m_part.Refresh();
        EXPECT_EQ(m_part.GetCountSlider(0).getValue(), count) << stored;
    }
}

TEST_F(PhysicalPanelTest, LoweringACountHidesAndForgetsTheValuesAboveIt)
{
    SetCounts(6, 3);
    for (int k = 0; k < ZRKPhysicalPart::kValues; ++k)
    {
        SetAttribute(ZRKPhysicalPart::kFirstKey, k, juce::String(10 * k));
        // The second parameter gets six values although its count is 3: Refresh hides those above
        // a count but does not remove them, as the check in the loop below confirms.
        SetAttribute(ZRKPhysicalPart::kSecondKey, k, juce::String(k));
    }
    m_part.SetPreset(&m_kit);
    m_gui.ClearWrites();
    // The synchronous notification runs sliderValueChanged before this line returns, so the checks
    // can follow directly.
    m_part.GetCountSlider(0).setValue(2.0, juce::sendNotificationSync);

    const auto* write = m_gui.LastWrite(ParamId::FirstParamValueCount1 + kInstrument);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->value, 2.0f);
    EXPECT_EQ(write->flags, 15);
    for (int k = 0; k < ZRKPhysicalPart::kValues; ++k)
    {
        EXPECT_EQ(m_part.GetValueSlider(0, k).isVisible(), k < 2) << k;
        // Slots 0 and 1 keep "0" and "10", while "20" to "50" are removed.
        EXPECT_EQ(Attribute(ZRKPhysicalPart::kFirstKey, k), k < 2 ? juce::String(10 * k) : juce::String()) << k;
        EXPECT_EQ(Attribute(ZRKPhysicalPart::kSecondKey, k), juce::String(k)) << "the other parameter keeps " << k;
    }

    // Raising it again shows the slots as "0" (written) rather than the forgotten values.
    m_part.GetCountSlider(0).setValue(4.0, juce::sendNotificationSync);
    // This slot held "30" before the count fell to 2.
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kFirstKey, 3), "0");
    EXPECT_EQ(m_part.GetValueSlider(0, 3).getValue(), 1.0);
    EXPECT_TRUE(m_part.GetValueSlider(0, 3).isVisible());
}

TEST_F(PhysicalPanelTest, ADragEndStoresTheValueAndPostsIt)
{
    SetCounts(2, 2);
    SetAttribute(ZRKPhysicalPart::kSecondKey, 1, "127");
    m_part.SetPreset(&m_kit);

    // A drag up the buttons of the first parameter's value 1 goes to the slider's top.
    juce::Slider& slider = m_part.GetValueSlider(0, 1);
    ::Morvane::Testing::MouseDriver mouse(m_part);
    // The slider's bounds are relative to the panel, the component given to the mouse driver, so
    // the point needs no conversion.
    const juce::Point<int> start = slider.getBounds().getCentre();
    mouse.Down(start);
    mouse.DragTo(start.translated(0, -40));
    // Far more travel than the range needs: the slider stops at its maximum, so the result does
    // not hang on how many pixels make one step.
    mouse.DragTo(start.translated(0, -4000));
    mouse.Up(start.translated(0, -4000));
    EXPECT_EQ(slider.getValue(), 128.0);
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kFirstKey, 1), "127");
    // One message for the whole drag, because the value is posted at its end and not at each
    // change.
    ASSERT_EQ(m_gui.sent.size(), 1u);
    EXPECT_EQ(m_gui.sent[0].kind, ToInt(Morvane::GuiMessageKind::PhysicalValue));
    EXPECT_FALSE(m_gui.sent[0].now);
    EXPECT_EQ(m_gui.sent[0].ints, (std::vector<std::int32_t>{kInstrument, 0, 1, 127}));

    // A stored 127 that the user only touches stays 127.
    m_part.sliderDragEnded(&m_part.GetValueSlider(1, 1));
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kSecondKey, 1), "127");
    ASSERT_EQ(m_gui.sent.size(), 2u);
    EXPECT_EQ(m_gui.sent[1].ints, (std::vector<std::int32_t>{kInstrument, 1, 1, 127}));

    // The count sliders' drags post nothing.
    m_part.sliderDragEnded(&m_part.GetCountSlider(0));
    EXPECT_EQ(m_gui.sent.size(), 2u);
}

TEST_F(PhysicalPanelTest, TheRootFolderIsChosenOrLeftAlone)
{
    m_kit.SetInstrumentAttribute(kInstrument, ZRKPhysicalPart::kRootKey, "/samples/old", false);
    m_part.SetPreset(&m_kit);
    EXPECT_EQ(m_part.GetRootButton().getTooltip(), "/samples/old");

    // An empty File plays the part of a cancelled dialog.
    m_runner.AnswerFile(juce::File());
    m_part.GetRootButton().triggerClick();
    // triggerClick posts the click instead of running it, so the message loop has to turn before
    // the effect can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_TRUE(m_gui.sent.empty());
    EXPECT_EQ(m_part.GetRootButton().getTooltip(), "/samples/old");

    const juce::File folder("/samples/new");
    m_runner.AnswerFile(folder);
    m_part.GetRootButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // The cancelled dialog was recorded too, so the second choice is at index 1.
    ASSERT_EQ(m_runner.FileChoices().size(), 2u);
    const auto& choice = m_runner.FileChoices()[1];
    EXPECT_EQ(choice.kind, JuceMorvaneLib::FileChoice::Kind::kFolder);
    EXPECT_EQ(choice.title, "Please select a folder");
    // The panel fills in only the kind and the title, so the start folder and the patterns keep
    // their empty defaults.
    EXPECT_EQ(choice.start, juce::File());
    EXPECT_TRUE(choice.patterns.isEmpty());
    ASSERT_EQ(m_gui.sent.size(), 1u);
    EXPECT_EQ(m_gui.sent[0].kind, ToInt(Morvane::GuiMessageKind::SamplePackFolder));
    EXPECT_FALSE(m_gui.sent[0].now);
    EXPECT_EQ(m_gui.sent[0].ints, std::vector<std::int32_t>{kInstrument});
    EXPECT_EQ(m_gui.sent[0].file, folder);
    EXPECT_EQ(m_part.GetRootButton().getTooltip(), folder.getFullPathName());
}

TEST_F(PhysicalPanelTest, WithoutPresetOrInstrumentNothingIsReadOrWritten)
{
    SetCounts(2, 2);
    // 50 is a marker: a Refresh that went on without a preset would replace it with 1.
    m_part.GetValueSlider(0, 0).setValue(50.0, juce::dontSendNotification);
    m_part.Refresh();
    EXPECT_EQ(m_part.GetValueSlider(0, 0).getValue(), 50.0) << "no preset: values untouched";
    EXPECT_EQ(m_part.GetCountSlider(0).getValue(), 2.0);
    // The filter manager does have a current preset here; it is the absence of a SetPreset call
    // that keeps "0" from being written.
    EXPECT_EQ(Attribute(ZRKPhysicalPart::kFirstKey, 0), "");

    // An instrument outside 0-15 reads, writes and posts nothing.
    m_part.SetPreset(&m_kit);
    for (int instrument : {-1, 16})
    {
        m_part.SetInstrument(instrument);
        m_gui.ClearWrites();
        m_part.Refresh();
        m_part.GetCountSlider(1).setValue(5.0, juce::sendNotificationSync);
        m_part.sliderDragEnded(&m_part.GetValueSlider(0, 0));
        // A real folder is ready as the answer, so it is the instrument check that keeps a message
        // from going out.
        m_runner.AnswerFile(juce::File("/samples"));
        m_part.GetRootButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        EXPECT_TRUE(m_gui.Writes().empty()) << instrument;
        EXPECT_TRUE(m_gui.sent.empty()) << instrument;
    }
}

TEST_F(PhysicalPanelTest, TheLayoutPlacesEveryControl)
{
    EXPECT_EQ(m_part.GetRootButton().getBounds(), juce::Rectangle<int>(2, 0, 60, 20));
    EXPECT_EQ(m_part.GetCountSlider(0).getBounds(), juce::Rectangle<int>(70, 0, 50, 20));
    EXPECT_EQ(m_part.GetCountSlider(1).getBounds(), juce::Rectangle<int>(120, 0, 50, 20));
    // The six values of a parameter lie in two rows of three, 61 apart for a width of 60 and 13
    // apart for a height of 13. Parameter 1 with k 4 is at x 61, y 89.
    const int xs[] = {0, 61, 122, 0, 61, 122};
    const int ys[2][6] = {{40, 40, 40, 53, 53, 53}, {76, 76, 76, 89, 89, 89}};
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < ZRKPhysicalPart::kValues; ++k)
            EXPECT_EQ(m_part.GetValueSlider(p, k).getBounds(), juce::Rectangle<int>(xs[k], ys[p][k], 60, 13)) << p << k;
    // The component name counts from 0, while the place name that resized looks up for the same
    // slider counts from 1.
    EXPECT_EQ(m_part.GetValueSlider(1, 4).getName(), "select_second_param_val4");
    EXPECT_EQ(m_part.GetCountSlider(0).getName(), "Nb Samples");
    EXPECT_EQ(m_part.GetCountSlider(0).getMaximum(), 6.0);
    EXPECT_EQ(m_part.GetValueSlider(0, 0).getRange(), juce::Range<double>(1.0, 128.0));
}

} // namespace ZRKPhysicalPartTests
} // namespace Morvane::Kelto
