/*
 * Runs the REX instrument editor against an instrument model, with a GUI interface that records
 * each parameter write and a scripted file chooser. Tests go in from both ends: a click in the
 * navigator must import the loop and then fill the viewer, and a stored selection must move the
 * viewer and echo the slice's record as parameters. The fixture writes the skin files and connects
 * the interface to the model first, because the part builds its skin and fetches the event manager
 * in its constructor. Tests that import a loop also load the REX library and select the instrument
 * in the model beforehand.
 */
#include "editor/instrument/rex/ZRKRexInstrumentPart.h"

#include "CanvasFixture.h"
#include "LogCapture.h"

#include "base/core/Resources.h"
#include "interface/ParameterIds.h"
#include "model/RexFileImport.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "platform/rex/LoopFile.h"
#include "sampleserver/RexImport.h"
#include "ui/skin/UIBuilder.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/WaveformViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::WaveformViewer;

constexpr int kSliceFrames = 300;
// Slice n of a loop is record 57 + n of its instrument's program, so slice 4 is record 61.
constexpr int kFirstSampleSlot = 57;

class RexEditorTest : public ::testing::Test
{
protected:
    // A test that needs another skin must overwrite rex_viewer.xml before it calls MakePart, and
    // one that needs no event manager must clear m_gui.events before then.
    RexEditorTest()
    {
        m_resources.Write("Resources/GUI/rex_viewer.xml", Testing::ShippedResource("rex_viewer.xml"));
        for (const char* image : {"toolbar/PreviousOff", "toolbar/PreviousOn", "toolbar/NextOff", "toolbar/NextOn",
                                  "studio/Rex/UnloadOff", "studio/Rex/UnloadOn"})
            m_resources.WritePng(std::string("Resources/GUI/Images/") + image + ".png", 20, 20, juce::Colours::grey);
        m_gui.state = m_model.state.get();
        m_gui.events = &m_model.events;
    }

    // This body runs before the members are destroyed, so the model still exists when the library
    // goes. m_library is null here in tests that loaded none.
    ~RexEditorTest() override { StreamingService::UnloadRexLibrary(m_library); }

    // The REX library stand-in the build made, found in the build's resources; the skin stays
    // the private folder's.
    void LoadRexLibrary()
    {
        // The resources path is shared by everything in the process, so it points at the build's
        // folder only for the load. It is set back before the ASSERT, which on failure leaves this
        // helper at once but not the calling test.
        Resources::GetInstance()->SetResourcesFolderPath(std::string(KELTO_BINARY_DIR) + "/resources");
        m_library = StreamingService::LoadRexLibrary();
        Resources::GetInstance()->SetResourcesFolderPath(m_resources.Resources().string());
        ASSERT_NE(m_library, nullptr);
    }

    std::unique_ptr<ZRKRexInstrumentPart> MakePart()
    {
        auto part = std::make_unique<ZRKRexInstrumentPart>(m_gui);
        part->setSize(410, 260);
        part->setVisible(true);
        return part;
    }

    // A stereo WAV loop of `slices` slices of kSliceFrames frames, cut by its cue points.
    juce::File WriteLoop(const std::string& name, int slices)
    {
        Platform::Rex::LoopFileContent content;
        content.channels.assign(2, std::vector<float>(static_cast<std::size_t>(slices * kSliceFrames), 0.25f));
        // The first slice starts at frame 0 without a cue, so 8 slices need 7 cues, at 300, 600
        // and on to 2100.
        for (int s = 1; s < slices; ++s)
            content.cues.push_back(static_cast<std::uint32_t>(s * kSliceFrames));
        const std::vector<std::uint8_t> bytes = Platform::Rex::BuildLoopFile(content);
        const juce::File file(juce::String((m_model.folder.MakeFolder("loops") / name).string()));
        file.replaceWithData(bytes.data(), bytes.size());
        return file;
    }

    // A folder of `count` short WAV files, as an imported loop leaves its slices.
    std::string WriteSliceFolder(const std::string& name, int count)
    {
        const auto folder = m_model.folder.MakeFolder(name);
        for (int s = 0; s < count; ++s)
        {
            const juce::File file(juce::String((folder / ("slice_" + std::to_string(s) + ".wav")).string()));
            juce::WavAudioFormat wav;
            // The writer takes over the stream that release() gives up. It is destroyed at the end
            // of each pass, which completes the WAV header and closes the file before a viewer
            // reads the folder.
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> buffer(1, 100 + 10 * s);
            buffer.clear();
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        }
        return folder.string();
    }

    void SelectInstrument(int instrument)
    {
        // The parameter runs from 0 to 1 over 16 instruments: instrument 2 is 2 / 15. An import
        // goes to the instrument selected here, not to the one given to the part's SetInstrument,
        // so import tests set both.
        m_model.handler->SetParameter(ParamId::SelectedInstrument, static_cast<float>(instrument) / 15.0f);
    }

    std::uint8_t* SliceRecord(int instrument, int slice, int* words = nullptr)
    {
        // Programs count from 1 in GetModuleData, hence instrument + 1. The pointer leads into the
        // model's own record, so writing through it changes what the part reads next but notifies
        // nobody.
        return reinterpret_cast<std::uint8_t*>(
            m_model.model->GetModuleData(instrument + 1, kFirstSampleSlot + slice, words));
    }

    void SetSliceRecord(int instrument, int slice, float value, std::uint8_t direction)
    {
        std::uint8_t* record = SliceRecord(instrument, slice);
        ASSERT_NE(record, nullptr);
        // Byte 12 holds the value as a 32-bit float and byte 17 the direction, the same places the
        // part reads. A part already on show needs a refresh afterwards.
        std::memcpy(record + 12, &value, sizeof value);
        record[17] = direction;
    }

    // A user's click on the skin's component of that name.
    static void ClickOn(ZRKRexInstrumentPart& part, const std::string& name)
    {
        auto* target = part.GetViewBuilder().GetBuilder()->GetComponent(name);
        // The click is sent to the part at the target's centre, converted to the part's
        // coordinates, so the part must have its size by then.
        ASSERT_NE(target, nullptr) << name;
        ::Morvane::Testing::MouseDriver(part).Click(part.getLocalPoint(target, target->getLocalBounds().getCentre()));
    }

    static void Deliver() { juce::MessageManager::getInstance()->runDispatchLoopUntil(20); }

    ::Morvane::Testing::ScopedResourcesFolder m_resources;
    ::Morvane::Testing::InstrumentModel m_model;
    // Holds plain pointers into m_model. Being declared after it, this member is destroyed first.
    Testing::RecordingGui m_gui;
    ::Morvane::Testing::ScriptedModalRunner m_runner;
    void* m_library = nullptr;
};

TEST_F(RexEditorTest, ALoopChosenInTheNavigatorIsImportedAndItsSlicesSelectAndAreSelected)
{
    LoadRexLibrary();
    const juce::File loop = WriteLoop("Groove.wav", 8);
    constexpr int kInstrument = 2;
    SelectInstrument(kInstrument);
    // The shipped skin links navigator and viewer, so the proxy finds a link to take over.
    ::Morvane::Testing::LogCapture log({"internal"});
    auto part = MakePart();
    part->SetInstrument(kInstrument, "", "");
    ASSERT_TRUE(part->HasNavigatorProxy());
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("not connected"), std::string::npos) << line;
    WaveformViewer* viewer = part->GetWaveformViewer();
    ASSERT_NE(viewer, nullptr);

    // A click on the shown file name opens the chooser; the loop is imported, then shown.
    m_runner.AnswerFile(loop);
    // The answer has to be queued before the click, because the chooser opens and is answered
    // within it.
    ClickOn(*part, "file_selector");
    ASSERT_EQ(m_runner.FileChoices().size(), 1u);
    EXPECT_TRUE(m_runner.FileChoices()[0].patterns.contains("*.wav"));
    EXPECT_EQ(m_model.model->GetRexPath(kInstrument), loop.getFullPathName());
    EXPECT_EQ(m_model.handler->GetParameter(ParamId::PadType1 + kInstrument), 4.0f);
    ASSERT_EQ(viewer->GetWaveforms().size(), 8u);

    // The stored selection picks slice round(v x 7); a double click on a slice stores it.
    m_gui.SetParameterValue(ParamId::Instrument1Param4 + kInstrument, 0.5f, TQGuiInterface::kRefresh);
    // 0.5 x 7 = 3.5 rounds up to slice 4.
    EXPECT_EQ(viewer->GetSelectedIndex(), 4);
    m_gui.ClearWrites();
    viewer->OnDoubleClick(7);
    const auto* write = m_gui.LastWrite(ParamId::Instrument1Param4 + kInstrument);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->value, 1.0f);
    // 15 is the value of kUserEdit, which the part uses for selections made in the viewer; its
    // echoes carry kEchoToViews, which is 1.
    EXPECT_EQ(write->flags, 15);
    Deliver();
    EXPECT_EQ(viewer->GetSelectedIndex(), 7);

    // After a skin rebuild the navigator still reaches the viewer only through the import:
    // a second loop shows its 3 slices, not the loop file itself.
    ASSERT_TRUE(part->GetViewBuilder().BuildUI());
    part->SetInstrument(kInstrument, "", loop.getFullPathName().toStdString());
    // The rebuild destroyed the old widgets, so the earlier viewer pointer must not be used again.
    // The SetInstrument call before this also matters: it is where the part starts listening to
    // the new unload button.
    viewer = part->GetWaveformViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(part->GetNavigator()->GetCurrentPath(), loop.getFullPathName().toStdString());
    const juce::File second = WriteLoop("Fill.wav", 3);
    m_runner.AnswerFile(second);
    ClickOn(*part, "file_selector");
    EXPECT_EQ(viewer->GetWaveforms().size(), 3u);
    EXPECT_EQ(m_model.model->GetRexPath(kInstrument), second.getFullPathName());

    // Shown again later from the stored slice path (one of the slices), the whole loop shows.
    auto again = MakePart();
    const juce::Array<juce::File> sliceFiles =
        GetRexSliceFolder(second).findChildFiles(juce::File::findFiles, false, "*.wav");
    ASSERT_EQ(sliceFiles.size(), 3);
    const juce::String firstSlice = sliceFiles[0].getFullPathName();
    // The slice path names an existing file and the loop path is not empty, so the part shows the
    // file's parent folder. With an empty loop path the viewer would be given that one file.
    again->SetInstrument(kInstrument, firstSlice.toStdString(), second.getFullPathName().toStdString());
    EXPECT_EQ(again->GetWaveformViewer()->GetWaveforms().size(), 3u);
}

TEST_F(RexEditorTest, TheSelectedSlicesRecordIsEchoedAndItsDirectionShown)
{
    constexpr int kInstrument = 5;
    auto part = MakePart();
    const std::string slices = WriteSliceFolder("slices", 8);
    struct Case
    {
        const char* name;
        float value;
        std::uint8_t direction;
        float pitch;
        float reversed;
    };
    // The pitch echo is value / 48 + 0.5: 12 gives 0.75, -24 gives 0 and 0 gives 0.5. Only
    // direction byte 2 means reversed. A NaN value is read as 0, yet its direction still counts.
    const Case cases[] = {
        {"forward", 12.0f, 1, 0.75f, 0.0f},
        {"reversed", -24.0f, 2, 0.0f, 1.0f},
        {"other direction bytes are forward", 0.0f, 3, 0.5f, 0.0f},
        {"a value that is no number reads as 0", std::numeric_limits<float>::quiet_NaN(), 2, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetSliceRecord(kInstrument, 4, c.value, c.direction);
        // 0.5 over 8 slices selects slice 4, the one whose record was just filled.
        m_gui.SetStored(ParamId::Instrument1Param4 + kInstrument, 0.5f);
        m_gui.ClearWrites();
        part->SetInstrument(kInstrument, slices, "");
        WaveformViewer* viewer = part->GetWaveformViewer();
        ASSERT_EQ(viewer->GetWaveforms().size(), 8u);
        EXPECT_EQ(viewer->GetSelectedIndex(), 4);
        const auto* pitch = m_gui.LastWrite(ParamId::RexSlicePitch);
        ASSERT_NE(pitch, nullptr);
        EXPECT_FLOAT_EQ(pitch->value, c.pitch);
        EXPECT_EQ(pitch->flags, 1);
        // Read as a parameter and not as a write, since the part writes the direction only when it
        // differs from the stored one.
        EXPECT_EQ(m_gui.GetParameterValue(ParamId::RexSliceReverse), c.reversed);
        Deliver();
        EXPECT_EQ(viewer->GetWaveforms()[4]->IsReversed(), c.reversed != 0.0f);
    }
    // The direction is written only when it changes.
    m_gui.ClearWrites();
    // Nothing has changed since the last case, so only the pitch is echoed again.
    part->RefreshSliceView();
    EXPECT_EQ(m_gui.LastWrite(ParamId::RexSliceReverse), nullptr);

    // A change of the parameter from elsewhere shows on the selected slice.
    m_gui.SetParameterValue(ParamId::RexSliceReverse, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_FALSE(part->GetWaveformViewer()->GetWaveforms()[4]->IsReversed());
}

// Parameter 287 is the selection of instrument 0 and 290 that of instrument 3. Moving to
// instrument 3 must drop the listener on 287, or a change to the hidden instrument would move this
// viewer.
TEST_F(RexEditorTest, OnlyTheShownInstrumentsSelectionIsFollowed)
{
    auto part = MakePart();
    const std::string slices = WriteSliceFolder("slices", 8);
    part->SetInstrument(0, slices, "");
    part->SetInstrument(3, slices, "");
    WaveformViewer* viewer = part->GetWaveformViewer();
    EXPECT_EQ(viewer->GetSelectedIndex(), 0);
    m_gui.SetParameterValue(ParamId{287}, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(viewer->GetSelectedIndex(), 0);
    m_gui.SetParameterValue(ParamId{290}, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(viewer->GetSelectedIndex(), 7);

    // Instruments outside 0-15 are refused: ParamId::Instrument1Param4 + 3 is still followed.
    part->SetInstrument(16, slices, "");
    part->SetInstrument(-1, slices, "");
    EXPECT_EQ(part->GetInstrument(), 3);
    m_gui.SetParameterValue(ParamId{290}, 0.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(viewer->GetSelectedIndex(), 0);

    // Gone, the part leaves no registration behind.
    part.reset();
    // There is nothing to compare here: a listener left registered would be called on the
    // destroyed part.
    m_gui.SetParameterValue(ParamId{290}, 1.0f, TQGuiInterface::kRefresh);
    m_gui.SetParameterValue(ParamId::RexSliceReverse, 1.0f, TQGuiInterface::kRefresh);
}

TEST_F(RexEditorTest, SliceIndicesStayWithinTheLoop)
{
    auto part = MakePart();
    constexpr int kInstrument = 1;
    const int selected = ParamId::Instrument1Param4 + kInstrument;

    // A loop of one slice stores 0, whatever slice is announced.
    part->SetInstrument(kInstrument, WriteSliceFolder("one", 1), "");
    WaveformViewer* viewer = part->GetWaveformViewer();
    m_gui.ClearWrites();
    viewer->m_selectSignal(0);
    // Slice 5 is clamped to 0, and a loop of one slice stores 0 without dividing by count - 1,
    // which would be 0 / 0. Each announcement still makes one write.
    viewer->m_selectSignal(5);
    ASSERT_EQ(m_gui.Writes().size(), 2u);
    for (const auto& write : m_gui.Writes())
        EXPECT_EQ(write.value, 0.0f);

    // Announced slices beyond the loop are its ends; stored values beyond 0-1 select its ends.
    part->SetInstrument(kInstrument, WriteSliceFolder("four", 4), "");
    m_gui.ClearWrites();
    viewer->m_selectSignal(9);
    EXPECT_EQ(m_gui.LastWrite(ParamId{selected})->value, 1.0f);
    viewer->m_selectSignal(-3);
    EXPECT_EQ(m_gui.LastWrite(ParamId{selected})->value, 0.0f);
    // With 4 slices, 7.5 x 3 is far past the end and gives slice 3, and -2 gives slice 0. Infinity
    // gives 0 and not 3, because values that are not finite are sorted out before the clamping.
    for (const auto& [value, slice] : {std::pair{7.5f, 3}, {-2.0f, 0}, {std::numeric_limits<float>::infinity(), 0}})
    {
        m_gui.SetParameterValue(ParamId{selected}, value, TQGuiInterface::kRefresh);
        EXPECT_EQ(viewer->GetSelectedIndex(), slice) << value;
    }

    // Without slices nothing is selected, echoed or stored.
    const std::string empty = m_model.folder.MakeFolder("empty").string();
    part->SetInstrument(kInstrument, empty, "");
    m_gui.ClearWrites();
    part->RefreshSliceView();
    viewer->m_selectSignal(0);
    EXPECT_TRUE(m_gui.Writes().empty());
    EXPECT_EQ(part->GetSelectedSlice(), -1);

    // Without a model to read the records from, the selection still shows; nothing is echoed.
    m_gui.events = nullptr;
    // The part fetches the event manager once, in its constructor, so only a part made after the
    // pointer was cleared runs without a model.
    auto detached = MakePart();
    m_gui.ClearWrites();
    detached->SetInstrument(kInstrument, WriteSliceFolder("four again", 4), "");
    EXPECT_EQ(detached->GetWaveformViewer()->GetSelectedIndex(), 0);
    EXPECT_TRUE(m_gui.Writes().empty());
}

// Unload sends an empty path through the proxy, which empties the viewer whatever the import call
// returns; the model keeps its REX path. A refused loop is different: the proxy returns before it
// passes anything on, so the viewer keeps its slices.
TEST_F(RexEditorTest, UnloadDisablesItselfAndEmptiesTheViewerWithoutImporting)
{
    LoadRexLibrary();
    constexpr int kInstrument = 0;
    SelectInstrument(kInstrument);
    auto part = MakePart();
    // Needed before the click on unload, since SetInstrument is what registers the part with that
    // button.
    part->SetInstrument(kInstrument, "", "");
    m_runner.AnswerFile(WriteLoop("Groove.wav", 4));
    ClickOn(*part, "file_selector");
    ASSERT_EQ(part->GetWaveformViewer()->GetWaveforms().size(), 4u);
    const juce::String loaded = m_model.model->GetRexPath(kInstrument);

    JuceMorvaneLib::DeclarativeUI::SmartComponent* unload = part->GetUnloadButton();
    ASSERT_NE(unload, nullptr);
    ClickOn(*part, "unload");
    EXPECT_FALSE(unload->isEnabled());
    EXPECT_TRUE(part->GetWaveformViewer()->GetWaveforms().empty());
    EXPECT_EQ(part->GetWaveformViewer()->GetSourcePath(), "");
    EXPECT_EQ(m_model.model->GetRexPath(kInstrument), loaded);

    // A file the import refuses leaves the viewer as it was.
    m_gui.SetStored(ParamId::AlertsEnabled, 0.0f);
    m_model.handler->SetParameter(ParamId::AlertsEnabled, 0.0f);
    const std::string slices = WriteSliceFolder("slices", 2);
    // Puts 2 slices on show without an import, so that the refused file has something to leave in
    // place.
    part->SetInstrument(kInstrument, slices, "");
    const juce::File broken(juce::String((m_model.folder.MakeFolder("loops") / "broken.rx2").string()));
    broken.replaceWithText("no loop");
    m_runner.AnswerFile(broken);
    ClickOn(*part, "file_selector");
    EXPECT_EQ(part->GetWaveformViewer()->GetWaveforms().size(), 2u);
    EXPECT_EQ(m_model.model->GetRexPath(kInstrument), loaded);
}

TEST_F(RexEditorTest, ASkinWithoutItsComponentsLeavesThePartInert)
{
    // This must replace the skin before MakePart reads it. Without a viewer or navigator the part
    // makes neither connector nor proxy.
    m_resources.Write("Resources/GUI/rex_viewer.xml",
                      "<rootnode><components title=\"rex_viewer\" x=\"0\" y=\"0\" w=\"410\" h=\"260\">"
                      "<label title=\"other\" x=\"0\" y=\"0\" w=\"40\" h=\"20\" text=\"x\"/>"
                      "</components></rootnode>");
    auto part = MakePart();
    EXPECT_FALSE(part->HasNavigatorProxy());
    EXPECT_EQ(part->GetWaveformViewer(), nullptr);
    part->SetInstrument(2, WriteSliceFolder("slices", 3), "/nowhere/loop.rx2");
    part->RefreshSliceView();
    m_gui.SetParameterValue(ParamId{289}, 1.0f, TQGuiInterface::kRefresh);
    m_gui.SetParameterValue(ParamId::RexSliceReverse, 1.0f, TQGuiInterface::kRefresh);
    EXPECT_EQ(m_gui.LastWrite(ParamId{289})->flags, TQGuiInterface::kRefresh);
    // Both writes are the test's own. The part does follow parameter 289, the selection of
    // instrument 2, but without a viewer it stops before it echoes anything.
    EXPECT_EQ(m_gui.Writes().size(), 2u);
    EXPECT_EQ(part->GetSelectedSlice(), -1);
}

TEST_F(RexEditorTest, TheSkinFillsThePartAndPaints)
{
    auto part = MakePart();
    part->SetInstrument(0, WriteSliceFolder("slices", 4), "");
    auto* root = part->GetViewBuilder().GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getBounds(), part->getLocalBounds());
    // Resizing the part must carry the skin's root along, through ResizeChildren.
    part->setSize(500, 300);
    EXPECT_EQ(root->getBounds(), juce::Rectangle<int>(0, 0, 500, 300));
    const juce::Image image = ::Morvane::Testing::PaintComponent(*part);
    EXPECT_EQ(image.getWidth(), 500);
}

} // namespace
} // namespace Morvane::Kelto
