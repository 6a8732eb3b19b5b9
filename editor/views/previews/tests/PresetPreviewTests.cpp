// The preset preview on the product's "project_preview.xml": what a project and a kit show,
// and the play and delete buttons.

#include "editor/views/previews/PreviewComponent.h"
#include "editor/views/previews/SamplePreviewServices.h"

#include "base/files/MorvaneFindFolder.h"
#include "model/preset/ZRKPresetManager.h"
#include "editor/shell/widgets/DrumSetIcon.h"

#include "editor/testing/EditorFixture.h"
#include "editor/views/browser/ZRKBrowserListener.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"

#include "../../browser/tests/ViewsTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Morvane::Kelto {
namespace {

// Runs a built preview component over a temporary library and checks what its widgets show and
// what its buttons set off. The fixture writes the skin, builds the component on it and leaves it
// visible; a test then adds presets, shows one as a project or a kit, and reads or clicks widgets
// by name. Effects outside the panel are seen through the recorded plays, the browser's load
// count, the scripted alerts and the preset files on disk. An alert's answer is queued before the
// click that raises it.
class RecordingServices : public SamplePreviewServices
{
public:
    juce::AudioFormatManager& GetAudioFormatManager() override { return formats; }
    float GetParameterValue(int) override { return 0.0f; }
    void SetParameterValue(int, float) override {}
    void PlaySamplePreview(bool start, int mode) override { plays.emplace_back(start, mode); }
    void HandOverPreviewSource(SamplePreviewSource*) override {}
    void RefreshLayerSamplePaths() override {}
    juce::String GetLayerSamplePath(int, int) override { return {}; }
    juce::AudioFormatManager formats;
    std::vector<std::pair<bool, int>> plays;
};

class PresetPreviewTest : public Morvane::Testing::EditorFixture
{
protected:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    PresetPreviewTest()
    {
        m_resources.Write("Resources/GUI/project_preview.xml", Morvane::Testing::ReadShippedSkin("project_preview.xml"));
        // Alerts start switched on, so delete raises them; the end of PlayLoadAndDelete switches
        // them off.
        m_processor.SetStored(ParamId::AlertsEnabled, 1.0f);
        m_editor.SetPresetFilterManager(m_library.filters.get());
        m_preview = std::make_unique<PreviewComponent>(m_editor, m_browser, &m_services,
                                                       "Resources/GUI/project_preview.xml");
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(m_preview->BuildUI());
        m_preview->setVisible(true);
    }

    // A preset of the library, written so that its file can be seen to go.
    ZRKPreset* AddPreset(const juce::String& name, std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        auto preset = std::make_unique<ZRKPreset>(m_library.presets.get(), ZRKPreset::kTagName, ZRKPreset::kFileExtension,
                                                  m_library.presets->GetLibraryRoot());
        preset->SetName(name);
        for (const auto& [key, value] : attributes)
            preset->SetAttribute(key, value, false);
        preset->GetFile().getParentDirectory().createDirectory();
        preset->GetFile().replaceWithText("preset");
        // Ownership moves to the manager here, so callers get a plain pointer they must not free.
        return static_cast<ZRKPreset*>(m_library.presets->AddPreset(std::move(preset), false));
    }

    std::string Text(const char* name) { return m_preview->Find(name)->GetText(); }
    // isVisible reads the widget's own flag, not its parents', so a hidden "Panel" does not by
    // itself make the widgets inside it read as hidden.
    bool Shown(const char* name) { return m_preview->Find(name)->isVisible(); }
    void Click(const char* name)
    {
        SmartComponent* widget = m_preview->Find(name);
        // A failure here leaves only Click; the calling test carries on with its next line.
        ASSERT_NE(widget, nullptr);
        Morvane::Testing::MouseDriver mouse(*m_preview);
        // The driver works in the preview's coordinates, so the widget's centre is converted from
        // the widget's own.
        mouse.Click(m_preview->getLocalPoint(widget, widget->getLocalBounds().getCentre()));
    }

    // A product catalogue over an empty library in a temporary folder, and the filter
    // manager the editor gives.
    struct ProductLibrary
    {
        ProductLibrary()
        {
            base.getChildFile(MorvaneFindFolder::kLibraryName).createDirectory();
            // Drops an instance left from before, so that the new one starts on this fixture's
            // folder.
            MorvaneFindFolder::DestroyInstance();
            MorvaneFindFolder::CreateInstance(base.getFullPathName());
            presets = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
            filters = std::make_unique<ZRKPresetFilterManager>();
            filters->InitWithPreset(nullptr, presets.get(), 0, nullptr);
        }
        // Teardown runs against the order of construction: the filters were given the catalogue
        // and the catalogue was given the folder finder, so each goes before what it was built on.
        // The directory is deleted last.
        ~ProductLibrary()
        {
            filters.reset();
            presets.reset();
            MorvaneFindFolder::DestroyInstance();
            base.deleteRecursively();
        }
        // createTempFile only picks an unused path; the constructor's createDirectory makes it,
        // along with the library folder inside. Declared first so that the path is set before
        // anything else.
        juce::File base = juce::File::createTempFile("views-presets");
        std::unique_ptr<ZRKPresetManager> presets;
        std::unique_ptr<ZRKPresetFilterManager> filters;
    };
    ProductLibrary m_library;
    RecordingServices m_services;
    Morvane::Testing::CountingBrowserListener m_browser;
    Morvane::Testing::ScriptedModalRunner m_runner;
    // Declared last, so it is destroyed first, while the library, services and listener it was
    // given still exist.
    std::unique_ptr<PreviewComponent> m_preview;
};

TEST_F(PresetPreviewTest, ProjectDetailsTempoAndFactoryState)
{
    struct Row
    {
        const char* bpm;
        const char* shown;
    };
    // A tempo past what a float holds (the exponent once overflowed the parser) shows as written.
    for (const Row& row : { Row { "", "Not Available" }, Row { "128", "128.0\n" }, Row { "fast", "fast" },
                            Row { "1E40029802322", "1E40029802322" } })
    {
        // The tempo is part of the name, so each row adds a preset of its own: "P", "P128",
        // "Pfast" and "P1E40029802322".
        ZRKPreset* preset = AddPreset(juce::String("P") + row.bpm, { { "ProjectBPM", row.bpm }, { "Bank", "Mine" } });
        m_preview->ShowPreset(preset, PreviewComponent::kProject);
        EXPECT_EQ(Text("bpm_val"), row.shown);
    }
    // These checks read the last row's preset, which has no author and no "Fact_User": hence the
    // dash and the "[User]" after the bank.
    EXPECT_EQ(Text("details_title"), "PROJECT DETAILS");
    EXPECT_EQ(Text("author_val"), "-");
    EXPECT_EQ(Text("bank_val"), "Mine [User]");
    EXPECT_TRUE(Shown("Panel"));
    EXPECT_TRUE(Shown("delete"));
    EXPECT_TRUE(Shown("bpm_val"));
    EXPECT_FALSE(Shown("icons"));

    ZRKPreset* factory = AddPreset("Fac", { { "Fact_User", "Factory" }, { "PresetAuthor", "Ana" } });
    m_preview->ShowPreset(factory, PreviewComponent::kProject);
    EXPECT_FALSE(Shown("delete"));
    EXPECT_EQ(Text("author_val"), "Ana");

    // The same preset shown as a kit: the title, tempo and icons follow the kind passed in, not
    // the preset.
    m_preview->ShowPreset(factory, PreviewComponent::kKit);
    EXPECT_EQ(Text("details_title"), "KIT DETAILS");
    EXPECT_FALSE(Shown("delete"));
    EXPECT_FALSE(Shown("bpm_val"));
    EXPECT_TRUE(Shown("icons"));
    // The factory preset already hides delete as a project, so only a user's kit shows that being
    // a kit is enough to hide it.
    ZRKPreset* userKit = AddPreset("Kit", {});
    m_preview->ShowPreset(userKit, PreviewComponent::kKit);
    EXPECT_FALSE(Shown("delete")) << "a kit never";

    m_preview->ShowPreset(nullptr, PreviewComponent::kProject);
    EXPECT_FALSE(Shown("Panel"));
}

TEST_F(PresetPreviewTest, AKitPutsEachInstrumentsIconInItsCell)
{
    const juce::File icon = MorvaneFindFolder::GetInstance()->GetResourcesFolder().getChildFile("Icons/default/SD_125x125.png");
    icon.getParentDirectory().createDirectory();
    {
        juce::Image red(juce::Image::ARGB, 4, 4, true);
        // The inner scope closes the stream, so the PNG is fully on disk before the kit is shown.
        juce::FileOutputStream out(icon);
        juce::PNGImageFormat().writeImageToStream(red, out);
    }
    ZRKPreset* kit = AddPreset("Kit", {});
    kit->SetInstrumentAttribute(5, "Drum", "Snare Drum", false);
    m_preview->ShowPreset(kit, PreviewComponent::kKit);
    // The cell fits index 5 counted from zero in rows of four: 5 / 4 + 1 = 2 and 5 % 4 + 1 = 2.
    const std::string cell = m_preview->Find("icon2_2")->GetBackground().path;
    EXPECT_EQ(cell, icon.getFullPathName().toStdString());
    // Guards against one icon being put in every cell.
    EXPECT_NE(m_preview->Find("icon1_1")->GetBackground().path, cell);
}

TEST_F(PresetPreviewTest, PlayLoadAndDelete)
{
    // Play and load are clicked before any preset has been shown.
    Click("preview_play");
    EXPECT_EQ(m_services.plays, (std::vector<std::pair<bool, int>> { { true, 2 } }));
    Click("load");
    EXPECT_EQ(m_browser.loads, 1);

    // The current project is refused with the alert.
    ZRKPreset* current = AddPreset("Live", {});
    // Being the editor's current preset is what gets this one refused.
    m_editor.SetCurrentPreset(current);
    m_preview->ShowPreset(current, PreviewComponent::kProject);
    m_runner.AnswerAlert("Ok");
    Click("delete");
    // ASSERT, since the next lines index the list and must not run on an empty one.
    ASSERT_EQ(m_runner.Alerts().size(), 1u);
    EXPECT_EQ(m_runner.Alerts()[0].title, "Can not delete current project.");
    EXPECT_EQ(m_runner.Alerts()[0].message, "Warning: This project could not be deleted because it is currently in use.");
    EXPECT_TRUE(current->GetFile().existsAsFile());

    // Another asks first; Cancel keeps it, Delete removes it and clears the panel.
    ZRKPreset* other = AddPreset("Old", {});
    // Copied now, so the checks after the deletion need not go through the preset.
    const juce::File file = other->GetFile();
    m_preview->ShowPreset(other, PreviewComponent::kProject);
    m_runner.AnswerAlert("Cancel");
    Click("delete");
    ASSERT_EQ(m_runner.Alerts().size(), 2u);
    EXPECT_EQ(m_runner.Alerts()[1].title, "Delete selected project");
    EXPECT_EQ(m_runner.Alerts()[1].buttons[0].text, "Delete");
    EXPECT_EQ(m_runner.Alerts()[1].message,
              "Are you sure you want to delete the project: Old? \nWarning: This operation can not be undone!");
    EXPECT_TRUE(file.existsAsFile());
    m_runner.AnswerAlert("Delete");
    Click("delete");
    EXPECT_FALSE(file.existsAsFile());
    EXPECT_EQ(m_preview->GetShownPreset(), nullptr);
    EXPECT_FALSE(Shown("Panel"));

    // With alerts off the current project is still refused, silently.
    m_processor.SetStored(ParamId::AlertsEnabled, 0.0f);
    // The deletion above cleared the panel, so the current project has to be shown again.
    m_preview->ShowPreset(current, PreviewComponent::kProject);
    Click("delete");
    // Still three: the refusal, the cancelled question and the confirmed one. The last click added
    // none.
    EXPECT_EQ(m_runner.Alerts().size(), 3u);
    EXPECT_TRUE(current->GetFile().existsAsFile());
}

} // namespace
} // namespace Morvane::Kelto
