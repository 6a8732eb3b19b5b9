// The disk browser inside the library panel: which files show the preview and how they load,
// the encoder over ".." and the rows, the tree's selections and the audition in the pad.

#include "LibraryTestSupport.h"

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::LibraryFixture;

// Every test starts from a fresh temporary folder holding seven files and the nested folders
// "sub/deeper", with a shown panel already listing it. Tests reach the browser through the panel
// and read its outcome from the recorder in m_services.
class SampleBrowserTest : public LibraryFixture
{
protected:
    SampleBrowserTest()
    {
        // createTempFile only picks an unused name, so the folder has to be made before files can
        // be written into it.
        m_folder.createDirectory();
        for (const char* name : { "a.wav", "b.rex", "c.rx2", "d.rcy", "E.WAV", "f.aif", "notes.txt" })
            m_folder.getChildFile(name).replaceWithText("x");
        // Creates the missing parent "sub" as well.
        m_folder.getChildFile("sub/deeper").createDirectory();
        m_panel = MakePanel(0, 3);
        m_panel->SetShown(true);
        ShowFolder(m_folder);
    }
    ~SampleBrowserTest() override
    {
        // The panel goes before the folder is deleted, so it is not left listing a directory that
        // is disappearing.
        m_panel.reset();
        m_folder.deleteRecursively();
    }

    ZRKSampleBrowserComponent& Browser() { return m_panel->GetSampleBrowser(); }
    void ShowFolder(const juce::File& folder)
    {
        Browser().GetList().SetDirectory(folder.getFullPathName());
        Settle();
    }
    void Settle()
    {
        // Pumps messages for at least two 5 ms rounds, even when nothing reports loading, so that
        // queued work gets its turn. It gives up after 200 rounds, about a second, so a scan that
        // never ends fails an expectation instead of hanging.
        for (int i = 0; i < 200 && (Browser().GetList().GetContents().IsStillLoading() || i < 2); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        // The list box must know the new row count before a test selects a row.
        Browser().GetList().GetList().updateContent();
    }
    juce::File Folder() { return Browser().GetList().GetContents().GetDirectory(); }
    // The row in the current listing, not counting "..", or -1 when the name is not listed. The
    // comparison is case-sensitive.
    int RowOf(const juce::String& name)
    {
        auto& contents = Browser().GetList().GetContents();
        for (int i = 0; i < contents.GetNumFiles(); ++i)
            if (contents.GetFile(i).getFileName() == name)
                return i;
        return -1;
    }
    int Rows() { return Browser().GetList().GetContents().GetNumFiles(); }
    int SelectedRow() { return Browser().GetList().GetList().getSelectedRow(); }
    void Turn(float step) { m_services.Send(ParamId::Jog, step); }
    void Press()
    {
        // A press is the value 1 followed by 0. Settling afterwards matters because the press may
        // have changed the folder.
        m_services.Send(ParamId::Momentary, 1.0f);
        m_services.Send(ParamId::Momentary, 0.0f);
        Settle();
    }

    juce::File m_folder = juce::File::createTempFile("disk-browser");
    std::unique_ptr<ZRKBrowserPanel> m_panel;
};

TEST_F(SampleBrowserTest, OnlyExactWavAndAiffExtensionsShowThePreviewAndEveryListedFileLoads)
{
    EXPECT_EQ(RowOf("notes.txt"), -1);
    struct Row
    {
        const char* name;
        bool preview;
    };
    for (const Row row : { Row { "a.wav", true }, Row { "b.rex", false }, Row { "c.rx2", false },
                           Row { "d.rcy", false }, Row { "E.WAV", false }, Row { "f.aif", true } })
    {
        SCOPED_TRACE(row.name);
        const int index = RowOf(row.name);
        ASSERT_GE(index, 0);
        Browser().GetList().GetList().selectRow(index);
        EXPECT_EQ(m_panel->GetSamplePreview().isVisible(), row.preview);
        // Position 0 is "..", so row 0 is position 1.
        EXPECT_EQ(Browser().GetControllerPosition(), index + 1);
        m_panel->fileDoubleClicked(Browser().GetSelectedFile());
        // back() on an empty vector is undefined, so the test must stop here if nothing was
        // recorded.
        ASSERT_FALSE(m_services.sampleSelections.empty());
        EXPECT_EQ(m_services.sampleSelections.back(), std::make_pair(m_folder.getChildFile(row.name), true));
    }
    // A folder double-clicked is no load.
    const std::size_t loads = m_services.sampleSelections.size();
    m_panel->fileDoubleClicked(m_folder.getChildFile("sub"));
    EXPECT_EQ(m_services.sampleSelections.size(), loads);
}

TEST_F(SampleBrowserTest, TheEncoderWrapsBetweenTheParentRowAndTheLastRow)
{
    // Six sample files and "sub" make 7 rows, so the encoder circles through 8 positions, 0 being
    // "..". From 0, one step back lands on row 6, one forward returns to "..", and two more reach
    // row 1.
    const int n = Rows();
    ASSERT_GT(n, 2);
    Turn(-1.0f);
    EXPECT_EQ(SelectedRow(), n - 1);
    EXPECT_FALSE(Browser().GetParentButton().IsHighlighted());
    Turn(1.0f);
    EXPECT_EQ(SelectedRow(), -1);
    EXPECT_TRUE(Browser().GetParentButton().IsHighlighted());
    EXPECT_EQ(Browser().GetControllerPosition(), 0);
    Turn(1.0f);
    Turn(1.0f);
    EXPECT_EQ(SelectedRow(), 1);
    EXPECT_FALSE(Browser().GetParentButton().IsHighlighted());
}

TEST_F(SampleBrowserTest, PressingOnTheParentRowGoesUpAndOnAFolderEntersIt)
{
    // Into "sub", then "deeper", each press moving the focus to "..".
    for (const char* name : { "sub", "deeper" })
    {
        // Looked up inside the loop because "deeper" is listed only once the first press has
        // entered "sub".
        const int row = RowOf(name);
        ASSERT_GE(row, 0) << name;
        Browser().GetList().GetList().selectRow(row);
        Press();
        EXPECT_EQ(Folder().getFileName(), name);
        EXPECT_TRUE(Browser().GetParentButton().IsHighlighted());
        EXPECT_EQ(Browser().GetControllerPosition(), 0);
    }
    // The focus is already on "..", so two presses climb from "deeper" to "sub" and then to the
    // starting folder.
    Press();
    Press();
    EXPECT_EQ(Folder(), m_folder);
    EXPECT_TRUE(m_services.sampleSelections.empty());
}

TEST_F(SampleBrowserTest, ATreeSelectionOnlyChangesTheFolderAndAUserSelectionAuditionsWithTheSwitchOn)
{
    m_gui.SetStored(ParamId::SampleInPatchPreview, 1.0f);
    // The last argument marks a user's selection; with it and the switch both on, the tree as
    // source still auditions nothing.
    Browser().SelectionChanged(m_folder.getChildFile("sub"), &Browser().GetTree(), true, true);
    Settle();
    EXPECT_EQ(Folder(), m_folder.getChildFile("sub"));
    EXPECT_TRUE(m_services.slotPreviews.empty());
    EXPECT_EQ(m_panel->GetSamplePreview().GetFile(), juce::File());

    ShowFolder(m_folder);
    for (const char* name : { "b.rex", "a.wav" })
        Browser().GetList().GetList().selectRow(RowOf(name));
    // Exactly one entry: selecting "b.rex" auditioned nothing although the switch was on.
    EXPECT_EQ(m_services.slotPreviews, std::vector<juce::File>({ m_folder.getChildFile("a.wav") }));
    // A selection put back by a restore is no user's and plays nothing.
    Browser().SelectionChanged(m_folder.getChildFile("f.aif"), &Browser().GetList(), true, false);
    EXPECT_EQ(m_services.slotPreviews.size(), 1u);
    m_gui.SetStored(ParamId::SampleInPatchPreview, 0.0f);
    // A user's selection of a file type that has a preview, so only the switch being off keeps the
    // count at 1.
    Browser().GetList().GetList().selectRow(RowOf("f.aif"));
    EXPECT_EQ(m_services.slotPreviews.size(), 1u);
}

} // namespace
} // namespace Morvane::Kelto
