// The studio's kind area over a fake GUI interface and a model: which editor each kind shows,
// the layer buttons and the layer mode, the files handed to the layer editors and the alert of
// a missing one.

#include "editor/instrument/kinds/ZRKInstrumentPart.h"

#include "editor/instrument/layers/ZRKLayerPart.h"
#include "editor/instrument/physical/ZRKPhysicalPart.h"
#include "editor/instrument/rex/ZRKRexInstrumentPart.h"

#include "../../assign/tests/support/InstrumentViewsFixture.h"

#include "base/messages/TQMessage.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"

#include <cmath>
#include <cstring>

namespace Morvane::Kelto {
namespace {

// Copies the integers of each message it hears, so a test can read them after the message itself
// is gone.
struct ModeMessages : TQGuiMessageListener
{
    void OnGuiMessage(int, TQGuiMessage* message) override { sent.push_back(message->m_ints); }
    std::vector<std::vector<std::int32_t>> sent;
};

// Builds the part at a fixed size over the base fixture's GUI interface, preset and chunks, with
// alerts switched on and a listener for layer-mode messages. Tests write stored values or chunk
// bytes first and then call SetInstrument, since that is when the part reads them.
class InstrumentPartTest : public Testing::InstrumentViewsFixture
{
protected:
    InstrumentPartTest()
    {
        // Written before the part exists, because its constructor fetches the button images. File
        // names count from 1, the part's layers from 0.
        for (int j = 1; j <= 6; ++j)
            for (const char* state : { "On", "Off" })
                m_resources.WritePng("Resources/GUI/Images/studio/Sampler/" + std::to_string(j) + state + ".png", 18, 20,
                                     juce::Colours::grey);
        m_gui.SetStored(ParamId::AlertsEnabled, 1.0f);
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::PadRouting), &m_modes);
        m_area = std::make_unique<ZRKInstrumentPart>(&m_gui, &m_preset, m_chunks.get(), &m_filters, &m_builder);
        // The pixel positions expected in the tests hold for this size.
        m_area->setBounds(0, 0, 420, 405);
        m_area->setVisible(true);
    }
    ~InstrumentPartTest() override
    {
        // The part holds raw pointers to the builder and to the fixture's objects, so it goes
        // first.
        m_area.reset();
        m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::PadRouting), &m_modes);
    }

    // Start of the record that holds the layer mode at byte 12 and the layers' sample numbers from
    // byte 52; instrument 0 is program 1.
    std::uint8_t* LayerRecord(int instrument)
    {
        return reinterpret_cast<std::uint8_t*>(m_chunks->GetModuleData(instrument + 1, 1081, nullptr));
    }
    void SetLayerSlot(int instrument, int layer, std::int16_t slot)
    {
        // Each layer has a 16-bit sample number, so layer 3 is at byte 58. Copying the bytes
        // avoids writing an int16 through a byte pointer.
        std::memcpy(LayerRecord(instrument) + 52 + 2 * layer, &slot, 2);
    }
    // Here slot is an index into the path list, not a layer: the path of sample number n is at 57
    // + n, so sample 3 has its path at 60.
    void SetPath(int instrument, int slot, const juce::String& path)
    {
        ZRKProgramPreset& program = *m_chunks->GetProgramPreset(instrument + 1);
        program.GetSamplePathList(program.GetSamplePathSelector())[slot].path = path;
    }
    juce::File WriteFile(const std::string& name)
    {
        const juce::File file(juce::String((m_folder.Path() / name).string()));
        file.replaceWithText("not read");
        return file;
    }

    // What shows, as a word per kind of editor.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> shown;
        if (m_area->GetLayerMode().isVisible())
            shown.push_back("mode");
        for (int j = 0; j < 6; ++j)
            if (m_area->GetLayerButton(j).isVisible())
                shown.push_back("button" + std::to_string(j));
        for (int j = 0; j < 6; ++j)
            if (m_area->GetLayerEditor(j).isVisible())
                shown.push_back("layer" + std::to_string(j));
        if (m_area->GetPhysicalPart().isVisible())
            shown.push_back("physical");
        if (m_area->GetRexPart().isVisible())
            shown.push_back("rex");
        return shown;
    }

    JuceMorvaneLib::DeclarativeUI::SmartComponent m_root { "Root" };
    // Declared after the root it points to and before m_area, which is given the builder; members
    // are destroyed in the reverse order.
    KeltoUIBuilder m_builder { m_gui, &m_root };
    Morvane::Testing::ScriptedModalRunner m_runner;
    ModeMessages m_modes;
    std::unique_ptr<ZRKInstrumentPart> m_area;
};

TEST_F(InstrumentPartTest, EachKindShowsItsEditorAndNothingElse)
{
    using Words = std::vector<std::string>;
    const Words layered { "mode", "button0", "button1", "button2", "button3", "button4", "button5", "layer1" };
    // Layer 1 rather than the default 0, so the expected "layer1" shows that the stored selection
    // was read.
    m_gui.SetStored(ParamId::CurrentSampleSlot, 1.0f);
    struct Case
    {
        int kind;
        float soundDesigner;
        Words shown;
    };
    // The cases run in turn on one part, so each also checks that the previous editor was hidden
    // again. Kind 2 appears with the mode off and on, 0 and 7 are kinds with no editor, and kind 3
    // returns at the end to show that hiding can be undone.
    const Case cases[] = {
        { 3, 0.0f, layered },       { 1, 1.0f, {} },           { 2, 0.0f, {} }, { 2, 1.0f, { "physical" } },
        { 4, 0.0f, { "rex" } },     { 0, 1.0f, {} },           { 7, 1.0f, {} }, { 3, 1.0f, layered },
    };
    for (const Case& c : cases)
    {
        m_gui.SetStored(ParamId::AllSamples, c.soundDesigner);
        m_area->SetInstrument(kInstrument, c.kind);
        EXPECT_EQ(Shown(), c.shown) << "kind " << c.kind << " mode " << c.soundDesigner;
        EXPECT_EQ(m_area->GetKind(), c.kind);
    }
    // AllSamples is still on from the last case, though the panel would be given its instrument
    // either way.
    m_area->SetInstrument(4, 2);
    EXPECT_EQ(m_area->GetPhysicalPart().GetInstrument(), 4);
    m_area->SetInstrument(9, 4);
    EXPECT_EQ(m_area->GetRexPart().GetInstrument(), 9);
    // Indices of no instrument are refused.
    m_area->SetInstrument(16, 1);
    m_area->SetInstrument(-1, 1);
    // Kind 1 would have emptied the area, so the REX editor still showing proves that both calls
    // changed nothing.
    EXPECT_EQ(Shown(), Words { "rex" });
}

TEST_F(InstrumentPartTest, LayerButtonsSelectWriteAndShowTheLayerAndAStoredLayerIsClamped)
{
    m_area->SetInstrument(kInstrument, 3);
    Morvane::Testing::MouseDriver mouse(*m_area);
    // The first button starts at x 129 and each is 18 wide, so button 5 starts at 129 + 90 = 219
    // and the click lands 4 pixels inside it, at 223.
    mouse.Click({ 129 + 18 * 5 + 4, 5 });
    ASSERT_NE(LastWrite(ParamId::CurrentSampleSlot), nullptr);
    EXPECT_EQ(LastWrite(ParamId::CurrentSampleSlot)->value, 5.0f);
    EXPECT_EQ(LastWrite(ParamId::CurrentSampleSlot)->flags, 15);
    EXPECT_EQ(m_area->GetSelectedLayer(), 5);
    EXPECT_TRUE(m_area->GetLayerEditor(5).isVisible());
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(m_area->GetLayerButton(j).GetButtonState(), j == 5 ? 1 : 0) << j;
    EXPECT_EQ(m_area->GetLayerButton(5).getPosition(), juce::Point<int>(219, 1));

    // 9 and -3 are brought to the nearest layer, 5 and 0. NaN has no integer value, so it must be
    // turned into 0 before the clamp can work on it.
    for (const auto& [stored, shown] : { std::pair { 9.0f, 5 }, { -3.0f, 0 }, { std::nanf(""), 0 } })
    {
        m_gui.SetStored(ParamId::CurrentSampleSlot, stored);
        m_area->SetInstrument(kInstrument, 3);
        EXPECT_EQ(m_area->GetSelectedLayer(), shown) << stored;
        EXPECT_TRUE(m_area->GetLayerEditor(shown).isVisible());
    }
}

TEST_F(InstrumentPartTest, TheStoredLayerModeIsShownAndAChoiceIsSentAtOnce)
{
    // The stored byte is one less than the combo box id: 4 selects id 5, Threshold.
    LayerRecord(kInstrument)[12] = 4;
    m_area->SetInstrument(kInstrument, 3);
    EXPECT_EQ(m_area->GetLayerMode().getSelectedId(), ZRKInstrumentPart::kThresholdId);
    EXPECT_EQ(m_area->GetLayerMode().getText(), "Threshold");
    EXPECT_TRUE(m_modes.sent.empty()) << "showing the stored mode sends nothing";
    const juce::StringArray order { "Velocity", "Stacked", "Random", "Circular", "Threshold" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_area->GetLayerMode().getItemText(i), order[i]);

    // The synchronous notification runs comboBoxChanged before the call returns, so the message
    // can be checked on the next line.
    m_area->GetLayerMode().setSelectedId(ZRKInstrumentPart::kVelocityId, juce::sendNotificationSync);
    ASSERT_EQ(m_modes.sent.size(), 1u);
    // The message carries the instrument and the mode in its stored form, so Velocity's id 4
    // arrives as 3.
    EXPECT_EQ(m_modes.sent[0], (std::vector<std::int32_t> { kInstrument, 3 }));
}

TEST_F(InstrumentPartTest, LayerFilesReachTheirEditorsAndAMissingOneAlertsOncePerSwitch)
{
    const juce::File kept = WriteFile("kept.wav");
    const juce::File gone = WriteFile("gone.wav");
    gone.deleteFile();
    // Layer 0 uses sample 0, whose path is at 57, and layer 1 below uses sample 3, whose path is
    // at 60. The differing numbers show that a path is found through the layer's sample number and
    // not through the layer's index.
    SetLayerSlot(kInstrument, 0, 0);
    SetPath(kInstrument, 57, kept.getFullPathName());
    SetLayerSlot(kInstrument, 1, 3);
    SetPath(kInstrument, 60, gone.getFullPathName());
    SetLayerSlot(kInstrument, 2, -1);
    SetPath(kInstrument, 59, "/not/shown.wav"); // the layer is empty: its path is not read
    SetLayerSlot(kInstrument, 3, 2000);          // no such sample record
    // Sample 4 has its path at 61. It is relative, so the layer gets no file but is still
    // reported.
    SetLayerSlot(kInstrument, 4, 4);
    SetPath(kInstrument, 61, "relative/path.wav");

    for (int round = 0; round < 2; ++round)
    {
        m_area->SetInstrument(kInstrument, 3);
        // Two alerts a switch: the deleted file and the relative path. The empty layer and the one
        // with no sample record add none, and the second round shows that an alert is repeated on
        // a later switch.
        EXPECT_EQ(m_runner.Alerts().size(), 2u * static_cast<std::size_t>(round + 1));
    }
    ASSERT_EQ(m_runner.Alerts().size(), 4u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Error");
    EXPECT_EQ(m_runner.Alerts()[0].message, gone.getFullPathName() + "\nReason: file does not exists");
    EXPECT_EQ(m_runner.Alerts()[1].message, "relative/path.wav\nReason: file does not exists");
    EXPECT_EQ(m_area->GetLayerEditor(0).GetFile(), kept);
    // A missing file with a full path still reaches its editor; only the alert marks it as
    // missing.
    EXPECT_EQ(m_area->GetLayerEditor(1).GetFile(), gone);
    for (int layer : { 2, 3, 4, 5 })
        EXPECT_EQ(m_area->GetLayerEditor(layer).GetFile(), juce::File()) << layer;
    // The editors of hidden layers are given the instrument too, not just the selected one.
    for (int layer = 0; layer < 6; ++layer)
        EXPECT_EQ(m_area->GetLayerEditor(layer).GetInstrument(), kInstrument);

    // Alerts off: the same files, no alert.
    m_gui.SetStored(ParamId::AlertsEnabled, 0.0f);
    m_area->SetInstrument(kInstrument, 3);
    EXPECT_EQ(m_runner.Alerts().size(), 4u);
}

TEST_F(InstrumentPartTest, ARexInstrumentGetsTheSlicesOfItsFirstLayerAndItsLoop)
{
    const juce::File slices = WriteFile("slices.wav");
    // Sample 1 has its path at 58, the entry filled on the next line.
    SetLayerSlot(9, 0, 1);
    SetPath(9, 58, slices.getFullPathName());
    m_chunks->SetRexPath(9, "/loops/beat.rx2");
    m_area->SetInstrument(9, 4);
    EXPECT_EQ(m_area->GetRexPart().GetInstrument(), 9);
    EXPECT_TRUE(m_area->GetRexPart().isVisible());
    EXPECT_EQ(m_area->GetRexPart().getBounds(), m_area->getLocalBounds());
    // The physical part is hidden for this kind and has its place all the same, because
    // ResizeChildren lays out hidden children as well.
    EXPECT_EQ(m_area->GetPhysicalPart().getBounds(), juce::Rectangle<int>(10, 270, 420, 135));
}

} // namespace
} // namespace Morvane::Kelto
