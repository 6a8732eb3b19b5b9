// A view with a 16-key keyboard on the pad parameters, a folder navigator feeding a waveform
// viewer and a log view, built by the test builder over the model's parameter store.

#include "ui/skin/UIBuilder.h"
#include "ui/testing/AudioFixtures.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/widgets/FileNavigator.h"
#include "ui/widgets/Keyboard.h"
#include "ui/widgets/LoggerOutputView.h"
#include "ui/widgets/WaveformViewer.h"

#include "LogCapture.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace KeyboardFilesEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
namespace fs = std::filesystem;

constexpr int kFirstPad = 3046;
constexpr int kKeys = 16;

constexpr const char* kSkin = R"(<?xml version="1.0"?><rootnode>
<actions><connect title="Files" src="Nav" signal="FileChanged" slot="FileChanged" dest="Waves"/></actions>
<components x="0" y="0" w="400" h="200">
  <keyboard title="Pads" x="0" y="0" w="384" h="60" img-path="kb" midi-first="36" nb-keys="16" param="3046"/>
  <file_navigator title="Nav" x="0" y="70" w="200" h="20" mode="1">
    <smartcomponent title="file_selector" x="0" y="0" w="100" h="20"/>
    <button title="previous_file" x="100" y="0" w="20" h="20" bg-color="FF00FF00"/>
    <button title="next_file" x="120" y="0" w="20" h="20" bg-color="FF00FF00"/>
  </file_navigator>
  <waveform_viewer title="Waves" x="0" y="100" w="300" h="50"/>
  <logger_output title="Log" x="300" y="100" w="100" h="100"/>
</components></rootnode>)";

class KeyboardFilesEndToEnd : public Morvane::Testing::StoreViewFixture
{
};

TEST_F(KeyboardFilesEndToEnd, PadsFoldersWaveformsAndTheLog)
{
    m_resources.Write("kb/info.txt", "pads");
    for (int i = 0; i < kKeys; ++i)
        for (const auto& [state, colour] : { std::pair { "up", juce::Colours::white },
                                             std::pair { "down", juce::Colours::red } })
            m_resources.WritePng("kb/key_" + std::string(state) + "_" + std::to_string(36 + i) + "_bounds_" +
                                     std::to_string(i * 24) + "_" + std::to_string(i * 24 + 24) + ".png",
                                 24, 60, colour);
    const fs::path banks = m_resources.Outside() / "banks";
    for (const auto& [folder, files] : { std::pair { "b1", 3 }, std::pair { "b2", 2 } })
    {
        fs::create_directories(banks / folder);
        for (int i = 0; i < files; ++i)
            ASSERT_TRUE(Morvane::Testing::WriteWav(banks / folder / ("s" + std::to_string(i) + ".wav"),
                                                   Morvane::Testing::Level(1.0, 0.5f), 1000.0f));
    }

    Morvane::Testing::LogCapture categories({ "gui" }, Morvane::kLogNotice);
    Morvane::Testing::TestSkinBuilder builder(&m_root, m_controllers, &m_midi);
    builder.SetWriteUIState(false);
    ASSERT_TRUE(builder.BuildUI(m_resources.Write("main.xml", kSkin).string()));
    auto* pads = dynamic_cast<Keyboard*>(builder.GetComponent("Pads"));
    auto* navigator = dynamic_cast<FileNavigator*>(builder.GetComponent("Nav"));
    auto* waves = dynamic_cast<WaveformViewer*>(builder.GetComponent("Waves"));
    auto* log = dynamic_cast<LoggerOutputView*>(builder.GetComponent("Log"));
    ASSERT_TRUE(pads != nullptr && navigator != nullptr && waves != nullptr && log != nullptr);
    ASSERT_EQ(pads->GetKeys().size(), static_cast<std::size_t>(kKeys));

    // The third key, bound to 3048, is held while pressed and released after. (The store keeps
    // no value for the pad parameters 3046-3061, so it shows no velocity; the keyboard's own
    // tests check the values written.)
    Morvane::Testing::MouseDriver mouse(m_root);
    EXPECT_EQ(mouse.Down({ 60, 30 }), pads->GetKey(38));
    EXPECT_EQ(pads->GetKey(38)->GetParamIdAtIndex(0), kFirstPad + 2);
    EXPECT_EQ(pads->GetCurrentKey(), 38);
    mouse.Up({ 60, 30 });
    EXPECT_EQ(pads->GetCurrentKey(), -1);
    EXPECT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{kFirstPad + 2}), 0.0f);

    // A folder chosen: its three files laid out; "next_file" shows the next folder's two.
    ASSERT_TRUE(navigator->SetCurrentFile((banks / "b1").string(), true));
    ASSERT_EQ(waves->GetWaveforms().size(), 3u);
    EXPECT_EQ(waves->GetWaveforms()[2]->getBounds(), juce::Rectangle<int>(200, 0, 100, 50));
    mouse.Click({ 130, 80 });
    EXPECT_EQ(navigator->GetCurrentPath(), (banks / "b2").string());
    ASSERT_EQ(waves->GetWaveforms().size(), 2u);
    EXPECT_EQ(waves->GetWaveforms()[1]->getBounds(), juce::Rectangle<int>(150, 0, 150, 50));

    // A "gui" line reaches the log view.
    Morvane::CSingleton<Morvane::CLog>::GetInstance()->LogArgs("gui", Morvane::kLogNotice, "end to end line");
    log->Drain();
    EXPECT_TRUE(log->GetDocument().getAllContent().contains("end to end line"));
}

} // namespace KeyboardFilesEndToEndTests
