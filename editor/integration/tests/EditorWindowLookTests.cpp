// The product editor on the real processor (factory demo installed), painted as a user sees it
// on each page of its tab bar, with the About panel, the controller connection pop-up and the
// progress pop-up in their states, and each effect's edit window, and compared with committed
// pictures; a page that comes out blank, clipped or garbled differs from its picture in far
// more pixels than the tolerance leaves to renderers. KELTO_UPDATE_REFERENCE_IMAGES=1 writes
// the pictures anew (look at each before committing).

#include "EditorOnProcessor.h"

#include "base/messages/EditorMessages.h"
#include "interface/EffectKinds.h"
#include "interface/ParameterIds.h"
#include "editor/sequencer/main/InstrumentButton.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/panels/ZRKAboutPanel.h"
#include "editor/shell/popups/AudioRendererPopUp.h"
#include "editor/shell/popups/ControllerConnection.h"
#include "editor/views/effects/ZRKFxEditWindow.h"
#include "editor/views/effects/ZRKFxPanel.h"
#include "editor/views/mixer/ZRKMixerView.h"
#include "model/FxSlotCatalogue.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/shell/widgets/DrumSetIcon.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace Morvane::Kelto::Testing {
namespace EditorWindowLookTests {

using EditorWindowLook = EditorOnProcessorTest;


// The pages of "SelectedPanel" in the tab bar's order, with the picture of each.
constexpr struct
{
    int index;
    const char* picture;
} kPages[] = {
    { 0, "editor-main.png" },   { 1, "editor-pattern.png" }, { 2, "editor-song.png" },    { 3, "editor-mixer.png" },
    { 4, "editor-studio.png" }, { 5, "editor-modular.png" }, { 6, "editor-library.png" }, { 7, "editor-prefs.png" },
};

void RunMessageLoop(ZRKAudioProcessor& processor, int milliseconds)
{
    for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
    {
        RenderSilentKitBlock(processor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
}

// Whether the pads' icons have come and gone: a pad shows its drum's icon for a moment (fading
// in and out) when the editor opens or the kit changes, then the pad alone. The pictures are
// the page as it stays, not a moment of that fade.
bool PadIconsSettled(juce::Component& component)
{
    if (auto* pad = dynamic_cast<ZRKInstrumentButton*>(&component))
        if (pad->isTimerRunning(ZRKInstrumentButton::kFadeInTimer) ||
            pad->isTimerRunning(ZRKInstrumentButton::kFadeOutTimer) || pad->GetIcon().isVisible())
            return false;
    for (juce::Component* child : component.getChildren())
        if (!PadIconsSettled(*child))
            return false;
    return true;
}

// The first component of that class under the root, visible or not.
template <class T>
T* FindComponent(juce::Component& root)
{
    if (auto* found = dynamic_cast<T*>(&root))
        return found;
    for (juce::Component* child : root.getChildren())
        if (auto* found = FindComponent<T>(*child))
            return found;
    return nullptr;
}

bool UpdatingPictures()
{
    return juce::SystemStats::getEnvironmentVariable("KELTO_UPDATE_REFERENCE_IMAGES", {}) == "1";
}

// The image compared with its picture under the reference folder (written there first when
// KELTO_UPDATE_REFERENCE_IMAGES is set); a copy goes to `seen` to be looked at.
void ExpectLikeItsPicture(const juce::Image& image, const std::string& picture, const juce::File& seen)
{
    SCOPED_TRACE(picture);
    seen.getParentDirectory().createDirectory();
    seen.deleteFile();
    {
        juce::FileOutputStream out(seen);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
    const auto reference = std::filesystem::path(KELTO_SOURCE_DIR) / "editor/integration/tests/reference" / picture;
    if (UpdatingPictures())
        std::filesystem::create_directories(reference.parent_path());
    // Text and anti-aliased edges may move by a pixel between font renderers.
    EXPECT_LE(Morvane::Testing::CountPixelsUnlikeReference(image, reference, 24),
              image.getWidth() * image.getHeight() / 50)
        << "painted into " << seen.getFullPathName();
}

TEST_F(EditorWindowLook, EachPageLooksAsItsPicture)
{
    // No controller is looked for as the editor opens (its pop-up would paint over the page
    // for ten seconds); a warning that still comes up is dismissed.
    m_processor->GetUIEventManager()->SetParameter(ParamId::ShowStartScreen, 0.0f, {});
    ASSERT_TRUE(RunUntil([&] { return m_processor->GetParameter(ParamId::ShowStartScreen) == 0.0f; }));
    Morvane::Testing::ScriptedModalRunner runner;
    std::unique_ptr<juce::AudioProcessorEditor> editor(m_processor->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->getWidth(), 880);
    ASSERT_EQ(editor->getHeight(), 710);
    editor->setVisible(true);
    auto& gui = dynamic_cast<TQGuiInterface&>(*editor);
    // The pads, transport and mode buttons are drawn from the product's embedded images.
    EXPECT_TRUE(JuceMorvaneLib::EmbeddedResources::GetImage(31, 0, 0).isValid());
    const int pages = static_cast<int>(ControllerDescription(ParamId::SelectedPanel).itemTexts.size());
    ASSERT_EQ(pages, 8);

    const auto expectPicture = [&](const char* picture) {
        SCOPED_TRACE(picture);
        RunMessageLoop(*m_processor, 300);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!PadIconsSettled(*editor) && std::chrono::steady_clock::now() < deadline)
            RunMessageLoop(*m_processor, 50);
        ASSERT_TRUE(PadIconsSettled(*editor)) << "the pads' icons still show";
        const juce::Image image = Morvane::Testing::PaintComponent(*editor, 1.0f, juce::Colours::black);
        ExpectLikeItsPicture(image, picture, GetTestRoot().getChildFile(picture));
    };
    for (const auto& page : kPages)
    {
        // As the tab bar selects it.
        gui.SetParameterValue(ParamId::SelectedPanel, static_cast<float>(page.index) / static_cast<float>(pages - 1),
                              TQGuiInterface::kUserEdit);
        expectPicture(page.picture);
    }
    auto* component = dynamic_cast<ZRKEditorComponent*>(editor.get());
    ASSERT_NE(component, nullptr);

    // Each effect's edit window as the mixer shows it for pad 1's first slot (the slot's kind
    // changed as the mixer's menu changes it), cut to the window.
    gui.SetParameterValue(ParamId::SelectedPanel, 3.0f / static_cast<float>(pages - 1), TQGuiInterface::kUserEdit);
    RunMessageLoop(*m_processor, 300);
    auto* mixer = FindComponent<ZRKMixerView>(*editor);
    ASSERT_NE(mixer, nullptr);
    for (int kind = 0; kind < 128; ++kind)
    {
        // Only the kinds the slot's menu offers: the edit window shows no other.
        if (juce::String(GetFxShortName(kind)) == "-" || IsFxTypeNotOffered(kind, 0))
            continue;
        // As the mixer's menu sends it: track 0, slot 0.
        SendEditorMessage(gui, EffectSlotMessage { 0, 0, kind }, true);
        RunMessageLoop(*m_processor, 300);
        ASSERT_EQ(mixer->GetEditWindow().GetPanel(0).GetKind(), kind) << GetFxShortName(kind);
        const juce::Rectangle<int> window =
            editor->getLocalArea(&mixer->GetEditWindow(), mixer->GetEditWindow().getLocalBounds());
        const juce::Image page = Morvane::Testing::PaintComponent(*editor, 1.0f, juce::Colours::black);
        const std::string name = "fx/" + juce::String(GetFxShortName(kind)).replace(".", "").replace(" ", "").toStdString() + ".png";
        ExpectLikeItsPicture(page.getClippedImage(window).createCopy(), name, GetTestRoot().getChildFile(name));
    }
    // The slot emptied again.
    SendEditorMessage(gui, EffectSlotMessage { 0, 0, ToInt(EffectKind::Bypass) }, true);

    // The About panel over the main page; a click hides it (as a user closes it).
    gui.SetParameterValue(ParamId::SelectedPanel, 0.0f, TQGuiInterface::kUserEdit);
    gui.SetParameterValue(ParamId::ShowAbout, 1.0f, TQGuiInterface::kUserEdit);
    RunMessageLoop(*m_processor, 100);
    auto* about = FindComponent<ZRKAboutPanel>(*editor);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->isVisible());
    // The credits held at their first row: the scroll would make each picture another.
    auto* credits = FindComponent<ZRKAboutPanel::CScrollableText>(*about);
    ASSERT_NE(credits, nullptr);
    credits->stopTimer();
    credits->Restart();
    credits->repaint();
    expectPicture("editor-about.png");
    Morvane::Testing::MouseDriver(*editor).Click(editor->getLocalBounds().getCentre());
    ASSERT_FALSE(about->isVisible());

    // The controller connection pop-up while it looks for the controller and once it failed,
    // then hidden again.
    ASSERT_NE(component->GetControllerConnection(), nullptr);
    HWConnectPopUp& connection = component->GetControllerConnection()->GetPopUp();
    connection.ShowConnecting();
    expectPicture("editor-connecting.png");
    connection.ShowFor(HWConnectPopUp::kFailed);
    expectPicture("editor-connection-failed.png");
    connection.setVisible(false);
    connection.stopTimer();

    // The progress pop-up of an audio export half way.
    ASSERT_NE(component->GetRendererPopUp(), nullptr);
    component->GetRendererPopUp()->Show("Export", "Rendering pattern A1", 0.4f);
    expectPicture("editor-progress.png");
    component->GetRendererPopUp()->Show({}, {}, 0.0f);

    // The main page of the larger controller's edition (the small one's is the default).
    gui.SetParameterValue(ParamId::SelectedPanel, 0.0f, TQGuiInterface::kUserEdit);
    gui.SetParameterValue(ParamId::ControllerGui, 0.0f, TQGuiInterface::kUserEdit);
    expectPicture("editor-main-kelto.png");
    editor.reset();
}

} // namespace EditorWindowLookTests
} // namespace Morvane::Kelto::Testing
