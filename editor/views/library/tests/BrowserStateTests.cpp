// The browsers' state in "sample_browser.prefs": what an opening and closing of the library
// writes, what a later opening restores, and prefs that do not hold a usable state.

#include "LibraryTestSupport.h"

#include "editor/views/library/BrowserState.h"
#include "base/files/XmlPropertiesFile.h"

namespace Morvane::Kelto {
namespace {

using Morvane::Testing::LibraryFixture;

// Takes the browsers' state through the prefs file and back: a text is stored, a panel is built
// and used, and the file is read again. A panel restores its filters while it is constructed and
// has written its state once it is destroyed, so the tests store before MakePanel and end the
// panel's scope before they look at the result. The state is XML held as one string value;
// ParseBrowserState turns it back into elements and is also tested alone, without a panel.
class BrowserStateTest : public LibraryFixture
{
protected:
    // ASSERT_TRUE returns only from this helper: after a failed save the test is marked as failed
    // but runs on.
    void StoreState(const juce::String& value)
    {
        XmlPropertiesFile prefs(PrefsFile());
        prefs.SetValue(ZRKBrowserPanel::kStateKey, value);
        ASSERT_TRUE(prefs.Save());
    }
    juce::String StoredText() { return XmlPropertiesFile(PrefsFile()).GetValue(ZRKBrowserPanel::kStateKey); }
    std::unique_ptr<juce::XmlElement> Stored() { return ParseBrowserState(StoredText().toStdString()); }

    // Two presets have a factory value and no bank, the third a bank and no factory value. The
    // engine Drum occurs twice, so three presets give the engine column two entries.
    void AddInstruments()
    {
        AddPreset("Kick 1", { { "Generator", "Drum" }, { "Drum", "Kick" }, { "KeltoByGenreVersion", "House" } });
        AddPreset("Clap 1", { { "Generator", "Drum" }, { "Drum", "Clap" }, { "KeltoByGenreVersion", "Techno" } });
        AddPreset("Pad 1", { { "Generator", "Synth" }, { "Drum", "Pad" }, { "Bank", "Mine" } });
    }
};

// XML does not allow a name to begin with a digit, yet the state uses such names, so
// ParseBrowserState has to accept them. Values, comments and CDATA that only look like such names
// must come through unchanged.
TEST(BrowserStateText, NamesStartingWithADigitReadBackAsWrittenAndNothingElseChanges)
{
    // As JUCE writes the state: keys, the counter and the favourites' attributes are numbers.
    juce::XmlElement root("all_browser_properties");
    auto* favourites = root.createNewChildElement("Tree_properties")->createNewChildElement("Fav_Directories");
    favourites->setAttribute("0", "/a \"b\" <c>");
    favourites->setAttribute("x1", " 2=\"3\"");
    auto* key = root.createNewChildElement("instrument_properties")->createNewChildElement("active_buttons")
                    ->createNewChildElement("5");
    key->createNewChildElement("0")->setAttribute("name", "<1 a>");
    key->createNewChildElement("1")->setAttribute("name", "zrk_d7");
    const juce::String written = root.toString(juce::XmlElement::TextFormat().singleLine());
    auto read = ParseBrowserState(written.toStdString());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEquivalentTo(&root, false)) << read->toString();

    struct Row
    {
        const char* text;
        const char* root;
    };
    for (const Row row : { Row { "<r><!-- <1 --><![CDATA[<2>]]><?pi <3?></r>", "r" }, Row { "<9 8=\"7\"/>", "9" },
                           Row { "<r a='<1 2'/>", "r" }, Row { "<r></1>", nullptr }, Row { "<1", nullptr },
                           Row { "<r 1", nullptr }, Row { "", nullptr } })
    {
        SCOPED_TRACE(row.text);
        auto parsed = ParseBrowserState(row.text);
        // A refused text and a null expectation both become an empty string, so one comparison
        // serves every row without following a null pointer.
        EXPECT_EQ(parsed != nullptr ? parsed->getTagName() : juce::String(),
                  row.root != nullptr ? juce::String(row.root) : juce::String());
    }
}

TEST_F(BrowserStateTest, OpeningAndClosingWritesTheUsedBrowsersAndKeepsTheUnusedOnesStoredState)
{
    AddInstruments();
    const juce::String storedProject = "<project_properties><active_buttons><6><0 name=\"Funk\"/></6></active_buttons>"
                                       "<last_selected_preset name=\"Old\"/></project_properties>";
    StoreState("<all_browser_properties>" + storedProject + "</all_browser_properties>");
    {
        // Opens on the disk browser and then moves to the instruments, so two browsers count as
        // used and the project browser does not.
        auto panel = MakePanel(0, 3);
        panel->SetShown(true);
        panel->SelectTab(2);
        auto& browser = panel->GetInstrumentBrowser();
        browser.GetColumn(ZRKPresetBrowserComponent::kFifthColumn)->SelectAll(true, true);
        browser.GetButton(ZRKPresetBrowserComponent::kFactoryAll)->setToggleState(true, juce::sendNotificationSync);
        // Refreshed before the row is picked, so that row 1 is counted in the list as the new
        // filters leave it.
        browser.GetList().Refresh();
        browser.GetList().GetListBox().selectRow(1);
    }
    const juce::String text = StoredText();
    EXPECT_FALSE(text.containsChar('\n'));
    auto root = Stored();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasTagName("all_browser_properties"));
    ASSERT_EQ(root->getNumChildElements(), 3);
    EXPECT_TRUE(root->getChildElement(0)->hasTagName("Sample_properties"));
    EXPECT_TRUE(root->getChildElement(1)->hasTagName("instrument_properties"));
    // The project browser was never shown: its stored element goes back as it was.
    EXPECT_TRUE(root->getChildElement(2)->isEquivalentTo(ParseBrowserState(storedProject.toStdString()).get(), false));

    const juce::XmlElement* instruments = root->getChildElement(1);
    const juce::XmlElement* active = instruments->getChildByName("active_buttons");
    ASSERT_NE(active, nullptr);
    // Keys in ascending order without the clear button and the type column; the children
    // are numbered on across the whole element.
    juce::StringArray keys;
    for (const auto* child : active->getChildIterator())
        keys.add(child->getTagName());
    EXPECT_EQ(keys, juce::StringArray({ "0", "1", "2", "3", "5" }));
    const auto names = [&](const char* key) {
        juce::StringArray found;
        for (const auto* child : active->getChildByName(key)->getChildIterator())
            found.add(child->getTagName() + "=" + child->getStringAttribute("name"));
        return found;
    };
    EXPECT_EQ(names("0"), juce::StringArray({ "0=House", "1=Techno" }));
    // The numbering goes on from key "0", which used 0 and 1. Getting 2 here also shows that key
    // "1", which comes between them, holds nothing.
    EXPECT_EQ(names("2"), juce::StringArray({ "2=Factory (all)" }));
    EXPECT_EQ(names("3"), juce::StringArray());
    EXPECT_EQ(names("5"), juce::StringArray({ "3=Drum", "4=Synth" }));
    // The row was picked by index, so the expected name is looked up by the same index and does
    // not depend on how the list is sorted.
    EXPECT_EQ(instruments->getChildByName("last_selected_preset")->getStringAttribute("name"),
              juce::String(m_instruments.GetPresetAt(1)->GetName()));
}

TEST_F(BrowserStateTest, ARestoreTicksTheStoredValuesThatStillExistAndSelectsTheLastPreset)
{
    AddInstruments();
    // "Gone" and "Nowhere" belong to no preset, "Synth" does. The keys stand in the order 3, 5, 1,
    // so the restore cannot rely on the ascending order a panel writes.
    StoreState("<all_browser_properties><instrument_properties><active_buttons>"
               "<3><0 name=\"User (all)\"/></3><5><1 name=\"Gone\"/><2 name=\"Synth\"/></5>"
               "<1><3 name=\"Nowhere\"/></1></active_buttons>"
               "<last_selected_preset name=\"Pad 1\"/></instrument_properties></all_browser_properties>");
    auto panel = MakePanel(0, 2);
    auto& browser = panel->GetInstrumentBrowser();
    EXPECT_EQ(m_instruments.GetColumnSelection(1), juce::StringArray({ "Synth" }));
    // No stored value of the user banks exists: that filter stays as it was.
    EXPECT_TRUE(m_instruments.GetColumnSelection(4).isEmpty());
    // The toggle comes back by itself: it is on although the user column behind it has no ticked
    // value.
    EXPECT_TRUE(browser.GetButton(ZRKPresetBrowserComponent::kUserAll)->getToggleState());
    EXPECT_FALSE(browser.GetButton(ZRKPresetBrowserComponent::kFactoryAll)->getToggleState());
    panel->SetShown(true);
    EXPECT_EQ(browser.GetList().GetSelectedName(), "Pad 1");
}

TEST_F(BrowserStateTest, PrefsWithoutAUsableStateLeaveTheBrowsersAsBuiltAndAreWrittenAgain)
{
    AddInstruments();
    struct Row
    {
        const char* what;
        std::string file;
    };
    // The key name in these literals has to be the one the panel reads; with another name the
    // later rows would only repeat the "no state key" case.
    const std::vector<Row> rows {
        { "no file", "" },
        { "not XML", std::string("\x01\x02garbage\xff") },
        { "no state key", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>" },
        { "state not XML",
          "<PROPERTIES><VALUE name=\"Browser Properties\" val=\"&lt;all_browser_properties&gt;&lt;instr\"/></PROPERTIES>" },
        { "deeply nested state",
          "<PROPERTIES><VALUE name=\"Browser Properties\" val=\"" + [] {
              // Gives 400 opening tags and no closing one. They are escaped, so the prefs file
              // around them is still well formed and only the state inside it is unusable.
              std::string nested;
              for (int i = 0; i < 400; ++i)
                  nested += "&lt;a&gt;";
              return nested;
          }() + "\"/></PROPERTIES>" },
        { "state without browsers", "<PROPERTIES><VALUE name=\"Browser Properties\" val=\"&lt;x/&gt;\"/></PROPERTIES>" },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The panel of the previous row has left its state in the file, and a row without a file
        // needs it gone.
        PrefsFile().deleteFile();
        if (!row.file.empty())
            PrefsFile().replaceWithData(row.file.data(), row.file.size());
        {
            auto panel = MakePanel(0, 2);
            panel->SetShown(true);
            EXPECT_TRUE(m_instruments.GetColumnSelection(1).isEmpty());
            EXPECT_FALSE(panel->GetInstrumentBrowser().GetButton(ZRKPresetBrowserComponent::kUserAll)->getToggleState());
        }
        auto root = Stored();
        ASSERT_NE(root, nullptr);
        EXPECT_NE(root->getChildByName("instrument_properties"), nullptr);
        // Written although only the instrument tab was shown and no usable state was stored.
        EXPECT_NE(root->getChildByName("Sample_properties"), nullptr);
    }
}

} // namespace
} // namespace Morvane::Kelto
