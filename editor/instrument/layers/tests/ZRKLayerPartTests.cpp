// A sample layer's editor on the product's "sample_viewer.xml" over a fake GUI interface: what
// a file picked in the navigator, the reverse toggle, the delete button and the gain knob send
// or write, and what a stored sample record shows.

#include "editor/instrument/layers/ZRKLayerPart.h"

#include "../../assign/tests/support/InstrumentViewsFixture.h"

#include "base/messages/TQMessage.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "interface/SampleInstrumentItems.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Slider.h"
#include "ui/widgets/WaveformViewer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::FileNavigator;

// A file that cannot be opened gives an empty string, not an error at this point.
std::string SourceSkin(const char* name)
{
    std::ifstream in(std::string(KELTO_SOURCE_DIR) + "/resources/GUI/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One load request as heard: instrument, layer and two flags in ints, then the file's full path.
struct LoadMessage
{
    std::vector<std::int32_t> ints;
    juce::String path;
};

// The text "<no file>" tells a message of another type from a load with an empty file, whose path
// is "" and which means unload.
struct LoadRecorder : TQGuiMessageListener
{
    void OnGuiMessage(int, TQGuiMessage* message) override
    {
        auto* withFile = dynamic_cast<TQGuiMessageWithFile*>(message);
        loads.push_back({ message->m_ints, withFile != nullptr ? withFile->m_file.getFullPathName() : "<no file>" });
    }
    std::vector<LoadMessage> loads;
};

// Only records the edits. The stored sample records stay as they were, so a test that wants
// another direction stored has to write it itself.
struct SampleEdits : SampleItemEdits
{
    struct Edit
    {
        int type;
        SampleInstrumentItem item;
        int index;
        std::int64_t value;
    };
    void SetSampleItemInteger(int type, const SampleInstrumentItem& item, int index, std::int64_t value) override
    {
        edits.push_back({ type, item, index, value });
    }
    std::vector<Edit> edits;
};

class LayerPartTest : public Testing::InstrumentViewsFixture
{
protected:
    static constexpr int kLayer = 2;

    LayerPartTest()
    {
        // Skin and pictures must be in place before the part is made, because its constructor
        // already builds the view.
        m_resources.Write("Resources/GUI/sample_viewer.xml", SourceSkin("sample_viewer.xml"));
        for (const char* image : { "studio/ReverseOn", "studio/ReverseOff", "FX/Shared/DeleteButtonOn",
                                   "FX/Shared/DeleteButtonOff" })
            m_resources.WritePng(std::string("Resources/GUI/Images/") + image + ".png", 30, 16, juce::Colours::grey);
        // The selected instrument is stored normalised, so instrument 5 would be 5 / 15, while the
        // sample slot below is the plain layer number.
        m_gui.SetStored(ParamId::SelectedInstrument, kInstrument / 15.0f);
        m_gui.SetStored(ParamId::CurrentSampleSlot, static_cast<float>(kLayer));
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::LoadSample), &m_loads);
        // Made for instrument 0. A picked file has to follow the stored selection above, not this
        // argument.
        m_part = std::make_unique<ZRKLayerPart>(&m_gui, 0, kLayer, nullptr, &m_filters, &m_edits, m_chunks.get(),
                                                &m_builder);
        m_part->setBounds(0, 0, 420, 260);
        m_part->setVisible(true);
    }
    ~LayerPartTest() override
    {
        // The part goes first, while everything it was given still exists; its destructor still
        // calls the GUI interface to stop listening.
        m_part.reset();
        // m_loads is a member of this class and is destroyed before the base's m_gui, which must
        // not keep a pointer to it.
        m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::LoadSample), &m_loads);
    }

    // Queues a marker behind the messages already waiting and runs the loop until it is reached,
    // so whatever was queued before this call has been delivered. The flag is shared so that the
    // callback owns it too.
    static void DeliverPending()
    {
        auto delivered = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([delivered] { *delivered = true; });
        while (!*delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    // Writes a mono 16-bit sine of 2000 samples, about 45 ms at 44.1 kHz. The writer finishes the
    // file when it goes out of scope, so the caller gets a complete one.
    juce::File WriteWav(const std::string& name)
    {
        const juce::File file(juce::String((m_folder.Path() / name).string()));
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 1, 16, {}, 0));
        // The writer owns the stream once it is made; without the release both pointers would
        // delete it.
        stream.release();
        juce::AudioBuffer<float> buffer(1, 2000);
        for (int i = 0; i < 2000; ++i)
            buffer.setSample(0, i, 0.5f * std::sin(0.01f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(buffer, 0, 2000);
        return file;
    }

    // The bytes that ReadSample reads for this layer: module instrument + 1, slot 57 + layer. What
    // a test writes here shows at the next SetSample.
    std::uint8_t* SampleRecord(int instrument, int layer)
    {
        return reinterpret_cast<std::uint8_t*>(m_chunks->GetModuleData(instrument + 1, 57 + layer, nullptr));
    }

    // Looked up anew at each call, because a rebuild replaces the skin's components.
    FileNavigator& Navigator()
    {
        auto* navigator = dynamic_cast<FileNavigator*>(m_part->GetViewBuilder().GetBuilder()->GetComponent("FileNavigator"));
        EXPECT_NE(navigator, nullptr);
        return *navigator;
    }

    // The driver works on the whole part, so the widget's centre is first mapped into the part's
    // coordinates.
    void Click(juce::Component& widget)
    {
        Morvane::Testing::MouseDriver mouse(*m_part);
        mouse.Click(m_part->getLocalPoint(&widget, widget.getLocalBounds().getCentre()));
    }

    // Order matters in these members: the builder takes the root's address and the part takes the
    // builder's, so each is declared after what it uses.
    JuceMorvaneLib::DeclarativeUI::SmartComponent m_root { "Root" };
    KeltoUIBuilder m_builder { m_gui, &m_root };
    LoadRecorder m_loads;
    SampleEdits m_edits;
    std::unique_ptr<ZRKLayerPart> m_part;
};

TEST_F(LayerPartTest, AFilePickedInTheNavigatorLoadsIntoTheSelectedLayerOnceAlsoAfterARebuild)
{
    const juce::File file = WriteWav("kick.wav");
    // Round 0 uses the constructor's build and round 1 a rebuilt skin. A proxy still connected
    // from the first build would show as a second load.
    for (int build = 0; build < 2; ++build)
    {
        SCOPED_TRACE(build);
        if (build == 1)
            ASSERT_TRUE(m_part->RebuildView());
        ASSERT_NE(m_part->GetProxy(), nullptr);
        m_loads.loads.clear();
        // The true makes the navigator signal the change, as a user's pick does.
        ASSERT_TRUE(Navigator().SetCurrentFile(file.getFullPathName().toStdString(), true));
        EXPECT_TRUE(m_loads.loads.empty()) << "queued, not sent at once";
        DeliverPending();
        ASSERT_EQ(m_loads.loads.size(), 1u);
        EXPECT_EQ(m_loads.loads[0].ints, (std::vector<std::int32_t> { kInstrument, kLayer, 0, 1 }));
        EXPECT_EQ(m_loads.loads[0].path, file.getFullPathName());
        // The waveform follows.
        ASSERT_NE(m_part->GetViewer(), nullptr);
        EXPECT_EQ(m_part->GetViewer()->GetSourcePath(), file.getFullPathName().toStdString());
    }
}

TEST_F(LayerPartTest, ASelectionNoInstrumentOrLayerHasLoadsNothingButStillShowsTheFile)
{
    const juce::File file = WriteWav("snare.wav");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Layers 6 and -1 lie just outside 0 to 5, 1.5 is beyond the normalised range of the
    // instrument, and a NaN is tried for both.
    const std::pair<float, float> cases[] = { { kInstrument / 15.0f, 6.0f }, { kInstrument / 15.0f, -1.0f },
                                              { kInstrument / 15.0f, nan },  { 1.5f, 0.0f },
                                              { nan, 0.0f } };
    for (const auto& [instrument, layer] : cases)
    {
        m_gui.SetStored(ParamId::SelectedInstrument, instrument);
        m_gui.SetStored(ParamId::CurrentSampleSlot, layer);
        // Each round starts from no file, set silently, so that the same path is picked afresh.
        Navigator().SetCurrentFile({}, false);
        Navigator().SetCurrentFile(file.getFullPathName().toStdString(), true);
        DeliverPending();
        EXPECT_TRUE(m_loads.loads.empty()) << instrument << " " << layer;
        // The viewer hears of the path outside the selection checks, so it shows the file although
        // no load was sent.
        EXPECT_EQ(m_part->GetViewer()->GetSourcePath(), file.getFullPathName().toStdString());
    }
}

TEST_F(LayerPartTest, TheReverseToggleAsksForTheDirectionAndAStoredReverseShowsIt)
{
    const juce::File file = WriteWav("hat.wav");
    // Byte 17 is where ReadSample finds the direction, and 2 means reversed.
    SampleRecord(kInstrument, kLayer)[17] = 2;
    m_part->SetSample(file, kInstrument, kLayer, false);
    EXPECT_EQ(m_part->GetReverseButton().GetButtonState(), 1);
    ASSERT_FALSE(m_part->GetViewer()->GetWaveforms().empty());
    EXPECT_TRUE(m_part->GetViewer()->GetWaveforms()[0]->IsReversed());

    // The stored reverse left the toggle on, so the first click asks for forward (1) and the
    // second for reversed (2).
    Click(m_part->GetReverseButton()); // off
    Click(m_part->GetReverseButton()); // on
    ASSERT_EQ(m_edits.edits.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& edit = m_edits.edits[i];
        EXPECT_EQ(edit.type, kSampleItemSample);
        EXPECT_EQ(edit.item.instrument, kInstrument);
        EXPECT_EQ(edit.item.sampleSlot, 57 + kLayer);
        // The edit names the direction by its field index, 4, which is not its byte offset in the
        // record, 17.
        EXPECT_EQ(edit.index, 4);
        EXPECT_EQ(edit.value, i == 0 ? 1 : 2);
    }
    EXPECT_TRUE(m_part->GetViewer()->GetWaveforms()[0]->IsReversed());

    // The clicks reached only the recorder and the record still says 2, so forward is written by
    // hand.
    SampleRecord(kInstrument, kLayer)[17] = 1;
    m_part->SetSample(file, kInstrument, kLayer, false);
    EXPECT_EQ(m_part->GetReverseButton().GetButtonState(), 0);
    EXPECT_FALSE(m_part->GetViewer()->GetWaveforms()[0]->IsReversed());
}

TEST_F(LayerPartTest, DeleteUnloadsTheLayerOnceAndAnEmptyLayerCannotBeDeleted)
{
    // An empty file disables the button, so the click that follows must queue nothing.
    m_part->SetSample({}, kInstrument, kLayer, false);
    EXPECT_FALSE(m_part->GetDeleteButton().isEnabled());
    Click(m_part->GetDeleteButton());
    DeliverPending();
    EXPECT_TRUE(m_loads.loads.empty());

    m_part->SetSample(WriteWav("tom.wav"), kInstrument, kLayer, false);
    EXPECT_TRUE(m_part->GetDeleteButton().isEnabled());
    Click(m_part->GetDeleteButton());
    EXPECT_FALSE(m_part->GetDeleteButton().isEnabled());
    EXPECT_TRUE(m_loads.loads.empty()) << "queued";
    DeliverPending();
    ASSERT_EQ(m_loads.loads.size(), 1u);
    EXPECT_EQ(m_loads.loads[0].ints, (std::vector<std::int32_t> { kInstrument, kLayer, 0, 1 }));
    EXPECT_EQ(m_loads.loads[0].path, "");
    // The button has been disabled since the first click and no SetSample followed, so the count
    // stays at one.
    Click(m_part->GetDeleteButton());
    DeliverPending();
    EXPECT_EQ(m_loads.loads.size(), 1u);
}

TEST_F(LayerPartTest, TheGainKnobFollowsTheInstrumentAndTheSelectedLayerSetsTheRange)
{
    // Instrument 5 is not the one the part was made for, so SetSample has to move both the record
    // read and the knob's index.
    std::uint8_t* record = SampleRecord(5, kLayer);
    ASSERT_NE(record, nullptr);
    const float start = 12.5f;
    const float end = 80.0f;
    std::memcpy(record + 40, &start, 4);
    std::memcpy(record + 44, &end, 4);

    m_part->SetSample({}, 5, kLayer, false);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SampleStart), nullptr) << "not the selected layer";
    // For instrument 5 this gives 1506 + 6 * 5 + 2 = 1538, the id that the knob must write below.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m_part->GetGainKnob().GetParamIdAtIndex(i), 1506 + 6 * i + kLayer);
    m_part->GetGainKnob().SetValue(0.25f, true);
    ASSERT_NE(m_gui.LastWrite(ParamId{1538}), nullptr);
    EXPECT_EQ(m_gui.LastWrite(ParamId{1538})->value, 0.25f);

    // Same record, now as the selected layer: 12.5 and 80 percent arrive as 0.125 and 0.8.
    m_part->SetSample({}, 5, kLayer, true);
    ASSERT_NE(m_gui.LastWrite(ParamId::SampleStart), nullptr);
    EXPECT_FLOAT_EQ(m_gui.LastWrite(ParamId::SampleStart)->value, 0.125f);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SampleStart)->flags, 17);
    EXPECT_FLOAT_EQ(m_gui.LastWrite(ParamId::SampleEnd)->value, 0.8f);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SampleEnd)->flags, 17);

    // Values a project may hold but no range has: read as 0 and 100 at most.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), 1.0e9f };
    // The NaN start reads as 0, and the end of 1e9 is clamped to 100 percent, which is written as
    // 1.
    std::memcpy(record + 40, &bad[0], 4);
    std::memcpy(record + 44, &bad[1], 4);
    m_part->SetSample({}, 5, kLayer, true);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SampleStart)->value, 0.0f);
    EXPECT_EQ(m_gui.LastWrite(ParamId::SampleEnd)->value, 1.0f);
}

TEST_F(LayerPartTest, ASkinWithoutTheNavigatorGetsNoProxyAndTheWidgetsStillWork)
{
    // Replaces the skin file before a second part is made; the fixture's own part keeps the view
    // it has already built.
    m_resources.Write("Resources/GUI/sample_viewer.xml",
                      R"(<rootnode><components title="v" x="0" y="0" w="420" h="260"/></rootnode>)");
    ZRKLayerPart part(&m_gui, 0, 1, nullptr, &m_filters, &m_edits, m_chunks.get(), &m_builder);
    EXPECT_EQ(part.GetProxy(), nullptr);
    EXPECT_EQ(part.GetViewer(), nullptr);
    // Runs with no proxy, navigator or viewer, so each null check in SetSample and
    // SetReverseDisplay is exercised, including the selected layer's writes.
    part.SetSample(WriteWav("clap.wav"), 3, 1, true);
    EXPECT_TRUE(part.GetDeleteButton().isEnabled());
    // UIRebuilt places the widgets before it looks for the navigator, so they have their positions
    // with this skin too.
    EXPECT_EQ(part.GetReverseButton().getPosition(), juce::Point<int>(355, 26));
    EXPECT_EQ(part.GetGainKnob().getPosition(), juce::Point<int>(353, 85));
    EXPECT_EQ(part.GetDeleteButton().getPosition(), juce::Point<int>(388, 1));
}

} // namespace
} // namespace Morvane::Kelto
