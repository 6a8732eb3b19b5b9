// The vocal-filter pad as a user drives it: drags on the pad and its vowel markers, what they
// write and tell the effect panel, the kernel's position records, and what is painted.

#include "editor/shell/widgets/FxPanelInterface.h"
#include "editor/shell/widgets/VocalFilterComponentXY.h"

#include "editor/testing/FakeGuiInterface.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include "model/FxSlotCatalogue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace VocalFilterComponentXYTests {

using Morvane::TQGuiInterface;
using Morvane::TQGuiMessage;
using Morvane::Kelto::FxPanelInterface;
using Morvane::Kelto::VocalFilterComponentXY;
using Morvane::Testing::FakeGuiInterface;

// An effect panel that counts the modified notices it gets.
class CountingFxPanel : public juce::Component, public FxPanelInterface
{
public:
    void SetPresetModified() override { ++modified; }
    int modified = 0;
};

class VocalFilterPadTest : public ::testing::Test
{
protected:
    VocalFilterPadTest()
    {
        panel.setBounds(0, 0, 300, 200);
        panel.setVisible(true);
        pad = std::make_unique<VocalFilterComponentXY>("Pad", &gui);
        panel.addAndMakeVisible(pad.get());
    }

    ~VocalFilterPadTest() override { pad.reset(); }

    // The writes of one id, in order.
    std::vector<FakeGuiInterface::Write> WritesOf(int id) const
    {
        std::vector<FakeGuiInterface::Write> found;
        for (const auto& write : gui.Writes())
            if (write.id == id)
                found.push_back(write);
        return found;
    }

    Morvane::Testing::ScopedResourcesFolder resources;
    Morvane::Testing::ScopedSkinSingletons singletons;
    FakeGuiInterface gui;
    CountingFxPanel panel;
    std::unique_ptr<VocalFilterComponentXY> pad;
};

TEST_F(VocalFilterPadTest, DragsToTheCornersWriteTheEndsOfTheRangeAndTellThePanelOncePerEvent)
{
    pad->SetEffectSlot(2, 1);
    const int base = Morvane::Kelto::GetFxParameterBaseIndex(2, 1, true);
    ASSERT_GT(base, 0);
    EXPECT_EQ(pad->getWidth(), 135);
    EXPECT_EQ(pad->getHeight(), 99);

    Morvane::Testing::MouseDriver mouse(panel);
    ASSERT_EQ(mouse.Down({ 70, 50 }), pad.get());
    EXPECT_TRUE(gui.Writes().empty()) << "a press alone writes nothing";
    mouse.DragTo({ 0, 0 });
    mouse.DragTo({ 134, 98 });
    mouse.Up({ 134, 98 });

    const auto xs = WritesOf(base + 3);
    const auto ys = WritesOf(base + 4);
    ASSERT_EQ(xs.size(), 2u);
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_FLOAT_EQ(xs[0].value, 0.0f);
    EXPECT_FLOAT_EQ(ys[0].value, 18.0f / 115.0f);
    EXPECT_FLOAT_EQ(xs[1].value, 1.0f);
    EXPECT_FLOAT_EQ(ys[1].value, 97.0f / 115.0f);
    for (const auto& write : gui.Writes())
        EXPECT_EQ(write.flags, TQGuiInterface::kUserEdit);
    EXPECT_EQ(panel.modified, 2);
    EXPECT_FALSE(pad->IsDragging());

    // A drag after the release (no press) is not the pad's.
    gui.ClearWrites();
    pad->mouseDrag(mouse.MakeEvent(*pad, { 50, 50 }, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_TRUE(gui.Writes().empty());
}

TEST_F(VocalFilterPadTest, APadWithoutAnEffectSlotOrOutsideAPanelWritesNothingAndStillMoves)
{
    pad->SetEffectSlot(19, 0);
    pad->SetEffectSlot(3, 2);
    EXPECT_EQ(pad->GetTrack(), -1) << "pairs without an effect block are ignored";
    Morvane::Testing::MouseDriver mouse(panel);
    mouse.Down({ 70, 50 });
    mouse.DragTo({ 10, 40 });
    mouse.Up({ 10, 40 });
    EXPECT_TRUE(gui.Writes().empty());
    EXPECT_EQ(panel.modified, 0);
    EXPECT_FLOAT_EQ(pad->GetX(), 0.0f);

    // Without an enclosing panel the drag still writes.
    panel.removeChildComponent(pad.get());
    pad->setTopLeftPosition(0, 0);
    pad->setVisible(true);
    pad->SetEffectSlot(0, 0);
    Morvane::Testing::MouseDriver alone(*pad);
    alone.Down({ 70, 50 });
    alone.DragTo({ 67, 41 });
    EXPECT_EQ(gui.Writes().size(), 2u);
}

// The kernel's record: word 0, the packed word (byte 0 track + 1 or 0 for the shared tracks,
// byte 1 the slot), X and Y as float bits.
TQGuiMessage Record(int trackByte, int slotByte, float x, float y, int words = 4)
{
    std::vector<std::int32_t> ints { 0, trackByte | (slotByte << 8), std::bit_cast<std::int32_t>(x),
                                     std::bit_cast<std::int32_t>(y) };
    ints.resize(static_cast<std::size_t>(words));
    return TQGuiMessage({}, ints);
}

TEST_F(VocalFilterPadTest, KernelPositionRecordsMoveThePadOfTheirTrackAndSlotOnly)
{
    // Shared tracks: byte 0 is 0; track 16's slots are numbered from 2, track 18's from 0.
    VocalFilterComponentXY returnPad("Return", &gui);
    returnPad.SetEffectSlot(16, 1);
    VocalFilterComponentXY masterPad("Master", &gui);
    masterPad.SetEffectSlot(18, 1);
    VocalFilterComponentXY instrumentPad("Instrument", &gui);
    instrumentPad.SetEffectSlot(4, 1);

    struct Case
    {
        const char* what;
        TQGuiMessage record;
        bool returnMoves, masterMoves, instrumentMoves;
    };
    const float nan = std::nanf("");
    Case cases[] = {
        { "shared byte 1 = 3", Record(0, 3, 0.25f, 0.75f), true, false, false },
        { "shared byte 1 = 1", Record(0, 1, 0.25f, 0.75f), false, true, false },
        { "instrument 5, slot 1", Record(5, 1, 0.25f, 0.75f), false, false, true },
        { "track 17 is no pad's own number", Record(17, 1, 0.25f, 0.75f), true, false, false },
        { "other slot", Record(5, 0, 0.25f, 0.75f), false, false, false },
        { "negative X", Record(0, 3, -0.25f, 0.75f), false, false, false },
        { "negative Y", Record(0, 1, 0.25f, -0.75f), false, false, false },
        { "not a number", Record(5, 1, nan, 0.75f), false, false, false },
        { "three words", Record(0, 3, 0.25f, 0.75f, 3), false, false, false },
        { "no words", Record(0, 3, 0.25f, 0.75f, 0), false, false, false },
    };
    for (Case& test : cases)
    {
        for (auto* each : { &returnPad, &masterPad, &instrumentPad })
        {
            each->SetEffectSlot(each->GetTrack(), each->GetSlot());
            ASSERT_FLOAT_EQ(each->GetX(), 0.0f);
        }
        gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::XyPosition), test.record);
        EXPECT_EQ(returnPad.GetX() == 0.25f && returnPad.GetY() == 0.75f, test.returnMoves) << test.what;
        EXPECT_EQ(masterPad.GetX() == 0.25f, test.masterMoves) << test.what;
        EXPECT_EQ(instrumentPad.GetX() == 0.25f, test.instrumentMoves) << test.what;
    }
    // Another kind is not the pad's.
    gui.DispatchKernelMessage(24, Record(0, 3, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(returnPad.GetX(), 0.0f);
}

TEST_F(VocalFilterPadTest, PaintsTheDotAndTheRingThroughItAroundTheCentre)
{
    pad->SetEffectSlot(0, 0);
    const int base = Morvane::Kelto::GetFxParameterBaseIndex(0, 0, true);
    // Every vowel out of the way, at the bottom-right corner.
    const int own = Morvane::Kelto::GetFxParameterBaseIndex(0, 0, false);
    for (int i = 0; i < 10; ++i)
        gui.SetStored(Morvane::Kelto::ParamId{own + i}, 1.0f);
    gui.SetStored(Morvane::Kelto::ParamId{base + 3}, 1.0f);
    gui.SetStored(Morvane::Kelto::ParamId{base + 4}, 0.5f);
    pad->SetEffectSlot(0, 0);

    const juce::Image image = Morvane::Testing::PaintComponent(*pad);
    const juce::Point<float> dot = VocalFilterComponentXY::DotCentre(1.0f, 0.5f);
    EXPECT_EQ(dot, juce::Point<float>(124.0f, 49.0f));
    EXPECT_EQ(VocalFilterComponentXY::RingCentre(), juce::Point<float>(67.0f, 49.0f));
    EXPECT_TRUE(Morvane::Testing::IsNear(image.getPixelAt(124, 49), juce::Colours::red, 8));
    // The ring passes 57 pixels left of the centre, half-transparent white; the centre is empty.
    const juce::Colour ring = image.getPixelAt(10, 49);
    EXPECT_GT(ring.getAlpha(), 40);
    EXPECT_GT(ring.getRed(), 200);
    EXPECT_EQ(image.getPixelAt(67, 49).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(67, 30).getAlpha(), 0) << "inside the ring";
}

TEST_F(VocalFilterPadTest, VowelMarkersSitAtTheirParametersFollowEchoesAndWriteWhenDragged)
{
    const int own = Morvane::Kelto::GetFxParameterBaseIndex(3, 0, false);
    gui.SetStored(Morvane::Kelto::ParamId{own + 2}, 0.5f); // E's X
    gui.SetStored(Morvane::Kelto::ParamId{own + 3}, 1.0f); // E's Y
    pad->SetEffectSlot(3, 0);
    auto& e = pad->GetVowel(1);
    EXPECT_EQ(e.GetVowel(), 'E');
    EXPECT_EQ(e.getName(), "VocalFilterVowelComponentE");
    EXPECT_EQ(e.getPosition(), juce::Point<int>(57, 79));
    EXPECT_EQ(e.GetXParameterId(), own + 2);

    // A value arriving for its parameters moves it; other ids do not.
    gui.PostParameterValue(Morvane::Kelto::ParamId{own + 3}, 0.0f, true);
    EXPECT_EQ(e.getPosition(), juce::Point<int>(57, 0));
    gui.PostParameterValue(Morvane::Kelto::ParamId{own + 4}, 1.0f, true);
    EXPECT_EQ(e.getPosition(), juce::Point<int>(57, 0));

    // Dragged past the top-left corner it stops there; its centre follows the mouse.
    Morvane::Testing::MouseDriver mouse(panel);
    ASSERT_EQ(mouse.Down({ 67, 10 }), &e);
    mouse.DragTo({ 40, 30 });
    EXPECT_EQ(e.getPosition(), juce::Point<int>(30, 20));
    mouse.DragTo({ -50, -50 });
    mouse.Up({ -50, -50 });
    EXPECT_EQ(e.getPosition(), juce::Point<int>(0, 0));
    ASSERT_EQ(gui.Writes().size(), 4u);
    EXPECT_EQ(gui.Writes()[0].id, own + 2);
    EXPECT_FLOAT_EQ(gui.Writes()[0].value, 30.0f / 115.0f);
    EXPECT_EQ(gui.Writes()[1].id, own + 3);
    EXPECT_FLOAT_EQ(gui.Writes()[1].value, 20.0f / 79.0f);
    EXPECT_EQ(gui.Writes()[1].flags, TQGuiInterface::kUserEdit);
    EXPECT_FLOAT_EQ(gui.Writes()[3].value, 0.0f);
    EXPECT_EQ(panel.modified, 2);

    // Moved to another slot, it leaves the parameters of the first.
    pad->SetEffectSlot(3, 1);
    const juce::Point<int> there = e.getPosition();
    gui.PostParameterValue(Morvane::Kelto::ParamId{own + 2}, 1.0f, true);
    EXPECT_EQ(e.getPosition(), there);
}

} // namespace VocalFilterComponentXYTests
