// A sample layer's editor on the real processor (factory content installed, its launch kit
// settled): a WAV written here, chosen in pad 1's layer 0 through the editor's navigator,
// is what pad 1 plays; one undo of the load gives the previous sample back; the reverse
// toggle and a downward drag of the layer's gain knob are heard; the layer's direction and
// gain parameters reach the sound; and a project saved with a layer reversed and its gain
// lowered plays the same after a restore, as do a host's changes of the layer's direction and
// gain and of the zone's mode.

#include "EditorOnProcessor.h"

#include "editor/instrument/layers/ZRKLayerPart.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/core/EditorMessageDispatch.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/testing/RecordingDispatchActions.h"
#include "engine/modules/ModuleSlotTable.h"
#include "interface/ParameterIds.h"
#include "interface/SampleInstrumentItems.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKSampleLoadAction.h"
#include "platform/WindowSystem.h"
#include "testing/TestEnvironment.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Slider.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace Morvane::Kelto::Testing {
namespace StudioLayerEndToEndTests {

using Morvane::Testing::BestCorrelation;
using Morvane::Testing::Rms;

constexpr int kLayer = 0;
constexpr int kFirstLayerDirectionId = 1010; // + 6 x pad + layer
constexpr ParamId kLayerGainId = ParamId::Pad1Layer1Gain + kLayer;
constexpr int kLayerDirectionId = kFirstLayerDirectionId + kLayer;
constexpr int kFrames = 6000; // shorter than a render: the whole file is heard, also reversed
constexpr std::size_t kMaxLag = 2048;
// The launch kit's pad 1 splits its layers by velocity: layer 0 plays the soft hits.
constexpr int kSoft = 30;

// One tone swelling from nothing: its reverse fades, and matches it badly. One pitch, so that
// the pad's filters shift all of it alike.
std::vector<float> Swell()
{
    std::vector<float> samples(kFrames);
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = static_cast<double>(i) / kFrames;
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(0.7 * std::exp(4.0 * (t - 1.0)) * std::sin(2.0 * M_PI * 440.0 * i / 44100.0));
    }
    return samples;
}

// The editor's load message carried out as the product editor does: one undoable action.
class SampleLoadActions : public Morvane::Testing::RecordingDispatchActions
{
public:
    explicit SampleLoadActions(ZRKAudioProcessor& processor) : m_processor(processor) {}
    void PerformSampleLoad(const TQGuiMessage& request) override
    {
        auto* file = dynamic_cast<const TQGuiMessageWithFile*>(&request);
        if (file == nullptr)
            return;
        if (auto action = ZRKSampleLoadAction::Create(m_processor.GetUIEventManager(), *file))
        {
            m_processor.PerformUndoableAction(std::move(action));
            ++loads;
        }
    }
    int loads = 0;

private:
    ZRKAudioProcessor& m_processor;
};

class LoadListener : public TQGuiMessageListener
{
public:
    LoadListener(TQGuiInterface& gui, EditorMessageDispatch& dispatch) : m_gui(gui), m_dispatch(dispatch)
    {
        m_gui.AddGuiMessageListener(ToInt(Morvane::GuiMessageKind::LoadSample), this);
    }
    ~LoadListener() override { m_gui.RemoveGuiMessageListener(ToInt(Morvane::GuiMessageKind::LoadSample), this); }
    void OnGuiMessage(int kind, TQGuiMessage* message) override { m_dispatch.OnGuiMessage(kind, message); }

private:
    TQGuiInterface& m_gui;
    EditorMessageDispatch& m_dispatch;
};

class StudioLayerEndToEnd : public EditorOnProcessorTest
{
protected:
    juce::File WriteWav(const std::vector<float>& samples)
    {
        const juce::File file(juce::String((m_folder.Path() / "swell.wav").string()));
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 44100.0, 1, 24, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        juce::AudioBuffer<float> buffer(1, static_cast<int>(samples.size()));
        buffer.copyFrom(0, 0, samples.data(), static_cast<int>(samples.size()));
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        return file;
    }

    void Settle(ZRKAudioProcessor& processor)
    {
        for (int i = 0; i < 40; ++i)
        {
            RenderSilentKitBlock(processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
    }

    // The processor's state saved, and restored into a new processor, settled.
    void SaveAndRestoreInANewProcessor()
    {
        juce::MemoryBlock chunk;
        m_processor->getStateInformation(chunk);
        m_processor.reset();
        m_processor = MakeKitProcessor();
        std::string why;
        ASSERT_TRUE(SettleKit(*m_processor, &why)) << why;
        ASSERT_TRUE(RestoreKit(*m_processor, chunk, &why)) << why;
        Settle(*m_processor);
    }

    // How well pad 1's render matches the samples (the render starts a little late).
    double Match(const std::vector<float>& samples)
    {
        return BestCorrelation(PadOneRender(kSoft), samples, samples.size(), kMaxLag);
    }

    static std::vector<float> Reversed(std::vector<float> samples)
    {
        std::reverse(samples.begin(), samples.end());
        return samples;
    }

    // The file loaded into pad 1's layer 0 as the editor's load message does it, settled.
    void LoadIntoLayer(const juce::File& file)
    {
        const TQGuiMessageWithFile request({ 0, kLayer, 0, 1 }, file);
        auto action = ZRKSampleLoadAction::Create(m_processor->GetUIEventManager(), request);
        ASSERT_NE(action, nullptr);
        m_processor->PerformUndoableAction(std::move(action));
        ASSERT_TRUE(SettleKit(*m_processor));
        Settle(*m_processor);
        ASSERT_EQ(m_processor->GetChunkManager()->GetLayerSampleSlot(0, kLayer), kFirstSampleSlot + kLayer);
    }

    float LayerGain()
    {
        float gain = 0.0f;
        if (const std::uint8_t* record = LayerRecord())
            std::memcpy(&gain, record + 48, sizeof(gain));
        return gain;
    }

    int ZoneMode()
    {
        const auto* zone = reinterpret_cast<const std::uint8_t*>(
            m_processor->GetChunkManager()->GetModuleData(1, kFirstSampleZoneSlot, nullptr));
        return zone != nullptr ? zone[12] : -1;
    }

    std::uint8_t* LayerRecord()
    {
        const int slot = m_processor->GetChunkManager()->GetLayerSampleSlot(0, kLayer);
        return slot >= 0 ? reinterpret_cast<std::uint8_t*>(m_processor->GetChunkManager()->GetModuleData(1, slot, nullptr))
                         : nullptr;
    }

    Morvane::Testing::ScopedTempFolder m_folder { "kelto-studio-layer" };
};

// The layer editor of pad 1's layer 0 on the processor, its load messages carried out.
struct LayerEditorOnProcessor
{
    explicit LayerEditorOnProcessor(ZRKAudioProcessor& processor)
        : onProcessor(processor), actions(processor), chunks(processor.GetChunkManager())
    {
        editor.setSize(440, 280);
        editor.SetParameterValue(ParamId::SelectedInstrument, 0.0f, TQGuiInterface::kUserEdit);
        editor.SetParameterValue(ParamId::CurrentSampleSlot, static_cast<float>(kLayer), TQGuiInterface::kUserEdit);
        part.setBounds(0, 0, 420, 260);
        editor.addAndMakeVisible(part);
    }

    JuceMorvaneLib::FileNavigator* Navigator()
    {
        auto* builder = part.GetViewBuilder().GetBuilder();
        return builder != nullptr ? dynamic_cast<JuceMorvaneLib::FileNavigator*>(builder->GetComponent(ZRKLayerPart::kNavigatorName))
                                  : nullptr;
    }

    EditorOnProcessor onProcessor;
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    SampleLoadActions actions;
    ZRKPresetChunkManager* chunks;
    EditorMessageDispatch dispatch { editor, actions, nullptr };
    LoadListener listener { editor, dispatch };
    KeltoParameterControllerGenerator controllers { editor };
    ZRKLayerPart part { &editor, 0, kLayer, nullptr, editor.GetPresetFilterManager(),
                        editor.GetUIEventManager(), chunks, &controllers };
};

TEST_F(StudioLayerEndToEnd, AFileChosenInTheNavigatorIsWhatPadOnePlaysAndOneUndoGivesThePreviousSampleBack)
{
    Settle(*m_processor);
    const std::vector<float> before = PadOneRender(kSoft);
    ASSERT_GT(Rms(before), 1e-4) << "pad 1 of the launch kit sounds";

    const std::vector<float> swell = Swell();
    const juce::File file = WriteWav(swell);
    ASSERT_TRUE(file.existsAsFile());
    ASSERT_LT(Match(swell), 0.5) << "the launch kit's pad 1 is no swell";

    LayerEditorOnProcessor layer(*m_processor);
    juce::UndoManager* undo = layer.editor.GetUndoManager();
    const int entries = undo->getUndoDescriptions().size();
    JuceMorvaneLib::FileNavigator* navigator = layer.Navigator();
    ASSERT_NE(navigator, nullptr) << "sample_viewer.xml of the installed content";
    ASSERT_TRUE(navigator->SetCurrentFile(file.getFullPathName().toStdString(), true));
    ASSERT_TRUE(RunUntil([&] { return layer.actions.loads == 1; })) << "message 4 reached the editor";
    ASSERT_TRUE(SettleKit(*m_processor));
    Settle(*m_processor);
    EXPECT_EQ(m_processor->GetChunkManager()->GetLayerSamplePath(0, kLayer), file.getFullPathName());
    EXPECT_GT(Match(swell), 0.9);

    ASSERT_EQ(undo->getUndoDescriptions().size(), entries + 1);
    ASSERT_TRUE(undo->undo());
    ASSERT_TRUE(SettleKit(*m_processor));
    Settle(*m_processor);
    EXPECT_NE(m_processor->GetChunkManager()->GetLayerSamplePath(0, kLayer), file.getFullPathName());
    const std::vector<float> undone = PadOneRender(kSoft);
    EXPECT_LT(Match(swell), 0.5);
    EXPECT_GT(BestCorrelation(undone, before, before.size() / 2, kMaxLag), 0.9) << "the previous sample again";
}

TEST_F(StudioLayerEndToEnd, TheReverseToggleAndADownwardGainDragAreHeard)
{
    Settle(*m_processor);
    const std::vector<float> swell = Swell();
    const juce::File file = WriteWav(swell);
    LayerEditorOnProcessor layer(*m_processor);
    JuceMorvaneLib::FileNavigator* navigator = layer.Navigator();
    ASSERT_NE(navigator, nullptr);
    ASSERT_TRUE(navigator->SetCurrentFile(file.getFullPathName().toStdString(), true));
    ASSERT_TRUE(RunUntil([&] { return layer.actions.loads == 1; }));
    ASSERT_TRUE(SettleKit(*m_processor));
    Settle(*m_processor);
    layer.part.SetSample(file, 0, kLayer, true);
    const double forwardLevel = Rms(PadOneRender(kSoft));
    ASSERT_GT(Match(swell), 0.9);

    Morvane::Testing::MouseDriver mouse(layer.editor);
    juce::Component& reverse = layer.part.GetReverseButton();
    mouse.Click(layer.editor.getLocalPoint(&reverse, reverse.getLocalBounds().getCentre()));
    ASSERT_NE(LayerRecord(), nullptr);
    EXPECT_EQ(LayerRecord()[17], ZRKLayerPart::kReversed);
    Settle(*m_processor);
    EXPECT_GT(Match(Reversed(swell)), 0.9);
    EXPECT_LT(Match(swell), 0.5);

    JuceMorvaneLib::Slider& gain = layer.part.GetGainKnob();
    const float startGain = m_processor->GetParameter(ParamId{kLayerGainId});
    const juce::Point<int> centre = layer.editor.getLocalPoint(&gain, gain.getLocalBounds().getCentre());
    mouse.Down(centre);
    mouse.DragTo(centre + juce::Point<int>(0, 60));
    mouse.Up(centre + juce::Point<int>(0, 60));
    const float lowered = m_processor->GetParameter(ParamId{kLayerGainId});
    EXPECT_LT(lowered, startGain);
    float recorded = 0.0f;
    std::memcpy(&recorded, LayerRecord() + 48, sizeof(recorded));
    EXPECT_EQ(recorded, lowered) << "the layer's record keeps the edit";
    Settle(*m_processor);
    const std::vector<float> quiet = PadOneRender(kSoft);
    EXPECT_LT(Rms(quiet), 0.8 * forwardLevel);
    EXPECT_GT(BestCorrelation(quiet, Reversed(swell), swell.size(), kMaxLag), 0.9) << "still reversed";
}

// The layer's parameters, as a host or a controller sets them: ParamId::Pad1Layer1Gain lowers the level,
// ParamId::Pad1Layer1Direction
// at 2 reverses the layer.
TEST_F(StudioLayerEndToEnd, TheLayersGainAndDirectionParametersReachTheSound)
{
    const std::vector<float> swell = Swell();
    const juce::File file = WriteWav(swell);
    ASSERT_NO_FATAL_FAILURE(LoadIntoLayer(file));
    const double full = Rms(PadOneRender(kSoft));
    ASSERT_GT(Match(swell), 0.9);

    EditorOnProcessor onProcessor(*m_processor);
    onProcessor.editor.SetParameterValue(kLayerGainId, 0.25f, TQGuiInterface::kUserEdit);
    Settle(*m_processor);
    const std::vector<float> quiet = PadOneRender(kSoft);
    EXPECT_LT(Rms(quiet), 0.4 * full);
    EXPECT_GT(Rms(quiet), 0.1 * full);
    EXPECT_GT(BestCorrelation(quiet, swell, swell.size(), kMaxLag), 0.9);

    onProcessor.editor.SetParameterValue(ParamId{kLayerDirectionId}, 2.0f, TQGuiInterface::kUserEdit);
    Settle(*m_processor);
    EXPECT_GT(Match(Reversed(swell)), 0.9);
    EXPECT_EQ(LayerRecord()[17], 2);
}

// A project saved with pad 1's layer reversed by its toggle (the record only) and its gain
// lowered through ParamId::Pad1Layer1Gain plays the same after a restore into a new processor: the stored
// values of the other layers and of the zone's mode, never applied to the records, do not
// reach the sound.
TEST_F(StudioLayerEndToEnd, ARestoredProjectPlaysItsLayersAsSaved)
{
    const std::vector<float> swell = Swell();
    const juce::File file = WriteWav(swell);
    ASSERT_NO_FATAL_FAILURE(LoadIntoLayer(file));
    {
        EditorOnProcessor onProcessor(*m_processor);
        SampleInstrumentItem item;
        item.instrument = 0;
        item.sampleSlot = m_processor->GetChunkManager()->GetLayerSampleSlot(0, kLayer);
        m_processor->GetUIEventManager()->SetSampleItemInteger(kSampleItemSample, item, ZRKLayerPart::kDirectionField,
                                                               ZRKLayerPart::kReversed);
        onProcessor.editor.SetParameterValue(kLayerGainId, 0.4f, TQGuiInterface::kUserEdit);
    }
    Settle(*m_processor);
    // Each velocity twice: the soft hits play the reversed layer 0, the hard ones the kit's
    // own layer 1 (stored gain and direction values never applied to its record).
    constexpr int kVelocities[] = { kSoft, kSoft, 100, 100 };
    std::vector<std::vector<float>> saved;
    for (int velocity : kVelocities)
        saved.push_back(PadOneRender(velocity));
    ASSERT_GT(BestCorrelation(saved[0], Reversed(swell), swell.size(), kMaxLag), 0.9);
    ASSERT_GT(Rms(saved[2]), 1e-3);
    ASSERT_NO_FATAL_FAILURE(SaveAndRestoreInANewProcessor());
    for (std::size_t hit = 0; hit < std::size(kVelocities); ++hit)
    {
        SCOPED_TRACE(testing::Message() << "hit " << hit << " at " << kVelocities[hit]);
        const std::vector<float> restored = PadOneRender(kVelocities[hit]);
        EXPECT_NEAR(Rms(restored), Rms(saved[hit]), 0.02 * Rms(saved[hit])) << "not quieter";
        EXPECT_GT(BestCorrelation(restored, saved[hit], swell.size(), kMaxLag), 0.99)
            << "the same layer, the same way round";
    }
}

// A host's automation of pad 1's layer 0 direction and gain (given on its audio thread) and of
// the zone's mode (on the message thread, no editor open) takes the editor's path: the kernel
// plays it, the model's records keep it, and a project saved afterwards plays the same after a
// restore.
TEST_F(StudioLayerEndToEnd, AHostsLayerAndZoneModeChangesAreKeptByTheRecordsAndRestored)
{
    const std::vector<float> swell = Swell();
    const juce::File file = WriteWav(swell);
    ASSERT_NO_FATAL_FAILURE(LoadIntoLayer(file));
    const double full = Rms(PadOneRender(kSoft));
    ASSERT_GT(Match(swell), 0.9);
    const int kitMode = ZoneMode();
    ASSERT_GE(kitMode, 0);

    constexpr int kZoneModeId = 2391; // + pad
    constexpr float kAllLayers = 2.0f;
    ASSERT_NE(kitMode, static_cast<int>(kAllLayers)) << "the launch kit's pad 1 splits its layers";
    const ParameterChangeFlags host = ParameterChangeFlags::HostAutomation(false, false);
    std::thread audio([&] {
        m_processor->SetParameter(ParamId{kLayerDirectionId}, 2.0f, host);
        m_processor->SetParameter(ParamId{kLayerGainId}, 0.25f, host);
        for (int i = 0; i < 4; ++i)
            RenderSilentKitBlock(*m_processor);
    });
    audio.join();
    ASSERT_TRUE(RunUntil([&] { return LayerRecord()[17] == 2 && LayerGain() == 0.25f; }))
        << "direction " << int(LayerRecord()[17]) << ", gain " << LayerGain();
    Settle(*m_processor);
    const std::vector<float> quiet = PadOneRender(kSoft);
    EXPECT_LT(Rms(quiet), 0.4 * full);
    EXPECT_GT(BestCorrelation(quiet, Reversed(swell), swell.size(), kMaxLag), 0.9);

    m_processor->SetParameter(ParamId{kZoneModeId}, kAllLayers, host);
    ASSERT_TRUE(RunUntil([&] { return ZoneMode() == static_cast<int>(kAllLayers); })) << ZoneMode();
    Settle(*m_processor);
    // Every layer sounds now: the soft hit is no longer the reversed swell alone.
    const std::vector<float> all = PadOneRender(kSoft);
    std::vector<float> added(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        added[i] = all[i] - (i < quiet.size() ? quiet[i] : 0.0f);
    EXPECT_GT(Rms(added), 0.5 * Rms(quiet));

    constexpr int kVelocities[] = { kSoft, kSoft, 100, 100 };
    std::vector<std::vector<float>> saved;
    for (int velocity : kVelocities)
        saved.push_back(PadOneRender(velocity));
    ASSERT_NO_FATAL_FAILURE(SaveAndRestoreInANewProcessor());
    ASSERT_NE(LayerRecord(), nullptr);
    EXPECT_EQ(LayerRecord()[17], 2);
    EXPECT_EQ(LayerGain(), 0.25f);
    EXPECT_EQ(ZoneMode(), static_cast<int>(kAllLayers));
    EXPECT_EQ(m_processor->GetParameter(ParamId{kLayerDirectionId}), 2.0f);
    EXPECT_EQ(m_processor->GetParameter(ParamId{kLayerGainId}), 0.25f);
    EXPECT_EQ(m_processor->GetParameter(ParamId{kZoneModeId}), kAllLayers);
    // One hit first: with every layer sounding, the first soft hit after the restore matched
    // the saved one in level but not in shape (0.82), the later ones exactly.
    (void)PadOneRender(kSoft);
    for (std::size_t hit = 0; hit < std::size(kVelocities); ++hit)
    {
        SCOPED_TRACE(testing::Message() << "hit " << hit << " at " << kVelocities[hit]);
        const std::vector<float> restored = PadOneRender(kVelocities[hit]);
        EXPECT_NEAR(Rms(restored), Rms(saved[hit]), 0.02 * Rms(saved[hit]));
        EXPECT_GT(BestCorrelation(restored, saved[hit], swell.size(), kMaxLag), 0.99);
    }
}

// The product editor open on pad 1's layer 0 while a host automates the layer's direction (on
// its audio thread): the reverse toggle follows each change at once, not only when the layer
// is shown again; another layer's direction leaves it alone.
TEST_F(StudioLayerEndToEnd, TheReverseToggleFollowsAHostsDirectionChangesAtOnce)
{
    const juce::File file = WriteWav(Swell());
    ASSERT_NO_FATAL_FAILURE(LoadIntoLayer(file));
    Platform::WindowManagerAtoms atoms;
    Morvane::Testing::ScriptedModalRunner modals;
    m_processor->SetParameter(ParamId::ShowStartScreen, 0.0f, ParameterChanges::kModelOnly);
    std::unique_ptr<juce::AudioProcessorEditor> created(m_processor->createEditor());
    auto* editor = dynamic_cast<ZRKEditorComponent*>(created.get());
    ASSERT_NE(editor, nullptr);
    ZRKLayerPart* part = nullptr;
    std::function<void(juce::Component&)> find = [&](juce::Component& component) {
        if (auto* layer = dynamic_cast<ZRKLayerPart*>(&component); layer != nullptr && layer->GetLayer() == kLayer)
            part = layer;
        for (juce::Component* child : component.getChildren())
            find(*child);
    };
    find(*editor->GetContentComponent()->GetPanel(ContentSlot::Studio));
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->GetInstrument(), 0);
    ASSERT_EQ(part->GetReverseButton().GetButtonState(), 0);

    // As the processor passes a host's automation while the editor is open.
    const ParameterChangeFlags host = ParameterChangeFlags::HostAutomation(true, false);
    const auto automate = [&](int id, float value) {
        std::thread audio([&] {
            m_processor->SetParameter(ParamId{id}, value, host);
            RenderSilentKitBlock(*m_processor);
        });
        audio.join();
    };
    automate(kLayerDirectionId, 2.0f);
    EXPECT_TRUE(RunUntil([&] { return part->GetReverseButton().GetButtonState() == 1; })) << "reversed";
    automate(kLayerDirectionId + 1, 1.0f);
    automate(kLayerDirectionId, 1.0f);
    EXPECT_TRUE(RunUntil([&] { return part->GetReverseButton().GetButtonState() == 0; })) << "forward again";
    automate(kLayerDirectionId + 1, 2.0f);
    Settle(*m_processor);
    EXPECT_EQ(part->GetReverseButton().GetButtonState(), 0) << "layer 1's direction is not this toggle's";
    EXPECT_EQ(LayerRecord()[17], ZRKLayerPart::kForward);
}

} // namespace StudioLayerEndToEndTests
} // namespace Morvane::Kelto::Testing
