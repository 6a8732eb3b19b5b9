// A multi preset edited group by group and recalled slot by slot in a whole view over the model's
// parameter store: a skin file with the preset bar, a multi loader of three children saving
// through the bar, the group mutes 7-9 and a live map bound to the master filter type.

#include "ui/preset/IPresetManager.h"
#include "ui/preset/MorvaneToolbarPreset.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/PresetLiveMapComponent.h"
#include "ui/preset/PresetLoaderComponent.h"
#include "ui/preset/PresetMultiLoaderComponent.h"
#include "ui/preset/SaveMultiLoaderComponent.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/Painting.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/ChangeNameComponent.h"

#include "interface/ParameterIds.h"

#include "ParameterStoreControllers.h"
#include "StoreParamWrapper.h"
#include "StoreViewFixture.h"

#include <gtest/gtest.h>

namespace PresetMultiLoaderEndToEndTests {

using namespace Morvane::JuceMorvaneLib;
using Morvane::Kelto::ParamId;
using Morvane::Testing::IsNear;
using Strings = std::vector<std::string>;

// Fill colours of on.png and off.png, so one pixel of a button's image tells its state in a paint
// of the view.
constexpr juce::uint32 kOn = 0xff20c020;
constexpr juce::uint32 kOff = 0xff404040;

// Builds one button element, 20 high. The extra text is pasted in as it stands before the closing
// slash, so it must hold whole attributes with their quotes; nothing is escaped.
std::string Button(const std::string& title, int x, int y, int w, const std::string& extra = "")
{
    return "<button title=\"" + title + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
           std::to_string(w) + "\" h=\"20\" " + extra + "/>";
}

// The bar on top (the multi loader finds it by its title); the multi loader "ML" (three rows) below it, saving through the bar; the group
// mutes under it; the live map "LM" of eight slots on the right.
std::string Skin()
{
    std::string skin = R"(<?xml version="1.0"?><rootnode><components x="0" y="0" w="600" h="400">)"
                       R"(<toolbar_preset title="ToolbarPreset" x="0" y="0" w="300" h="20">)";
    // Ten buttons of width 30 lie side by side, x running from 0 to 270, which fills the bar's 300
    // exactly.
    int x = 0;
    for (const char* name :
         { MorvaneToolbarPreset::kBankChild, MorvaneToolbarPreset::kTypeChild, MorvaneToolbarPreset::kPresetChild,
           MorvaneToolbarPreset::kNewChild, MorvaneToolbarPreset::kSaveChild, MorvaneToolbarPreset::kSaveAsChild,
           MorvaneToolbarPreset::kImportChild, MorvaneToolbarPreset::kExportChild,
           MorvaneToolbarPreset::kPreviousChild, MorvaneToolbarPreset::kNextChild })
    {
        skin += Button(name, x, 0, 30, R"(bg-color="FF303030")");
        x += 30;
    }
    skin += R"(</toolbar_preset><presetmultiloader title="ML" x="0" y="40" w="300" h="100" nb-child="3")"
            R"( connect-on-toolbar-for-save="1">)";
    // Titles count rows from 1, while the loader records and link groups count from 0: row "2"
    // lies at y = 30 and is record 1 in the test.
    for (int k = 1; k <= 3; ++k)
    {
        const std::string n = std::to_string(k);
        const int y = (k - 1) * 30;
        skin += Button("PresetMultiLoader_Button_Single" + n, 0, y, 20, R"(bg-color="FF202020")");
        for (const auto& [name, bx] : { std::pair { "previous", 30 }, { "next", 60 }, { "save", 90 } })
            skin += Button(std::string("PresetMultiLoader_Button_") + name + n, bx, y, 20,
                           R"(bg-color="FF202020" toggle="0")");
        skin += "<label title=\"PresetMultiLoader_SC_Group" + n + "\" x=\"120\" y=\"" + std::to_string(y) +
                "\" w=\"20\" h=\"20\"/>";
        skin += "<presetloader title=\"PresetMultiLoader_Preset_Single" + n + "\" x=\"150\" y=\"" +
                std::to_string(y) + R"(" w="100" h="20" mode="single"/>)";
    }
    skin += "</presetmultiloader>";
    // The mutes stand 20 apart from x = 0 at y = 150, so mute 7 has its centre at (10, 160) and
    // mute 8 at (30, 160), the points the test samples.
    for (int id = 7; id <= 9; ++id)
        skin += "<buttoncontrolled title=\"Mute" + std::to_string(id) + "\" x=\"" + std::to_string((id - 7) * 20) +
                R"(" y="150" w="20" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png" param=")" +
                std::to_string(id) + "\"/>";
    skin += R"(<presetlivemap title="LM" x="400" y="0" w="100" h="160" nb-items="8" param="5" load-on-active="1">)"
            R"(<sclist title="LM_List_1" x="0" y="0" w="100" h="160">)";
    // Item i starts at y = (i - 1) * 20, so item 8 covers 140 to 159. Its loader begins at x = 30,
    // which leaves the left edge showing the item's own on or off image.
    for (int i = 1; i <= 8; ++i)
    {
        const std::string item = "LM_List_1_Item_" + std::to_string(i);
        skin += "<button title=\"" + item + "\" x=\"0\" y=\"" + std::to_string((i - 1) * 20) +
                R"(" w="100" h="20" img-on="bitmap/on.png" img-off="bitmap/off.png">)" + "<presetloader title=\"" +
                item + R"(_Preset" x="30" y="0" w="70" h="20"/></button>)";
    }
    return skin + "</sclist></presetlivemap></components></rootnode>";
}

// The store's wrapper, its changes told to the bound views (as the host tells of changed values
// only).
class ViewedStoreWrapper : public Morvane::Testing::StoreWrapper
{
public:
    ViewedStoreWrapper(IPresetManager* manager, Morvane::Testing::ParameterStoreControllers& controllers)
        : StoreWrapper(manager, controllers.Handler()), m_controllers(controllers)
    {
    }
    // The value is read before the base class writes the store, since afterwards the old one is
    // gone. Only a real difference goes through the controllers: a mute going from 0 to 1 is told
    // to the views, one that stays at 0 is not.
    void ApplyParameter(const PresetData& preset, std::uint32_t index) override
    {
        const int id = static_cast<int>(index);
        const float before = m_controllers.Handler().GetParameter(Morvane::Kelto::ParamId{id});
        StoreWrapper::ApplyParameter(preset, index);
        if (const float after = m_controllers.Handler().GetParameter(Morvane::Kelto::ParamId{id}); after != before)
            m_controllers.Write(id, after);
    }

private:
    // Held by reference: the controllers belong to the fixture's base class and so outlive the
    // manager that owns this wrapper.
    Morvane::Testing::ParameterStoreControllers& m_controllers;
};

class PresetMultiLoaderEndToEnd : public Morvane::Testing::StoreViewFixture
{
protected:
    PresetMultiLoaderEndToEnd()
    {
        m_resources.WritePng("bitmap/on.png", 20, 20, juce::Colour(kOn));
        m_resources.WritePng("bitmap/off.png", 20, 20, juce::Colour(kOff));
        m_manager.mPresetsRoot = (m_resources.Outside() / "presets").string();
        // The manager owns the wrapper and the wrapper gets the manager's plain address. It is set
        // here so that it is in place before a test loads its first preset.
        m_manager.mPresetParamWrapper = std::make_unique<ViewedStoreWrapper>(&m_manager, m_controllers);
        // The product's parameter file gives the filter type no texts.
        Morvane::ParameterDescription filter;
        // Eight texts for the eight slots of the live map, defined before the test builds the
        // skin. With them the value 1.0 selects the last entry, index 7.
        filter.id = ParamId::MasterFilterType;
        filter.name = "Master Filter";
        filter.list = true;
        for (const char* type : { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" })
            filter.itemTexts.add(type);
        m_controllers.Define(ParamId::MasterFilterType, filter);
        // The same size as the skin's root components, so the coordinates in the skin serve
        // directly as pixel positions in the tests.
        m_view.setSize(600, 400);
        m_view.setVisible(true);
    }
    // The builder holds pointers to the view, the controllers and the manager, so it is let go
    // while all of them still exist. If a test stopped before building, the reset does nothing.
    ~PresetMultiLoaderEndToEnd() override { m_builder.reset(); }

    // A single holds group 0's mute; loaded into group k it sets mute 7 + k.
    bool StoreSingle(const std::string& name, float mute)
    {
        // Bank and type are fixed, so the name alone tells the singles apart; the test must use
        // "Drums" and "Perc" again to refer to them.
        PresetData single;
        single.mId = PresetDataId("Drums", name, "Perc");
        single.VstValues = { { "param7", mute } };
        return m_manager.StorePreset(single);
    }
    // Paints the whole view anew on each call, so the colour is that of the moment and not of an
    // earlier paint.
    juce::Colour PixelAt(int x, int y) { return juce::Colour(Morvane::Testing::PaintComponent(m_view).getPixelAt(x, y)); }
    void ClickOn(juce::Component& widget)
    {
        // The widget's centre is converted to the view's coordinates, so this also works for
        // widgets nested in others, such as a loader inside the multi loader.
        Morvane::Testing::MouseDriver(m_view).Click(m_view.getLocalPoint(&widget, widget.getLocalBounds().getCentre()));
    }
    // Searches submenus too and returns the first item with this text. JUCE reserves the id 0 for
    // a dismissed menu, so 0 can stand for "not found".
    static int MenuId(const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
            if (items.getItem().text == text)
                return items.getItem().itemID;
        return 0;
    }

    // Members are destroyed in reverse order of declaration, so the runner outlasts the manager,
    // the view and the builder.
    Morvane::Testing::ScriptedModalRunner m_runner;
    IPresetManager m_manager;
    // The bar and the loaders listen to the manager, so the view goes first.
    DeclarativeUI::SmartComponent m_view { "Editor" };
    std::unique_ptr<Morvane::Testing::TestSkinBuilder> m_builder;
};

TEST_F(PresetMultiLoaderEndToEnd, AGroupIsPickedSavedThroughTheBarAndASlotRecalledByTheFilterType)
{
    // Two singles leave the mute open and two close it, so that each later pick or recall of a
    // closed one shows as a change from 0 to 1.
    ASSERT_TRUE(StoreSingle("Open", 0.0f));
    ASSERT_TRUE(StoreSingle("Shut", 0.0f));
    ASSERT_TRUE(StoreSingle("Muted", 1.0f));
    ASSERT_TRUE(StoreSingle("Solo", 1.0f));
    PresetData kit;
    kit.mId = PresetDataId("Drums", "Kit", "_Multis_");
    kit.mKind = PresetData::kMulti;
    // A child's position is the group it loads into. "Open" appears twice, for groups 0 and 2, and
    // all three mutes start at 0.
    kit.mChildren = { PresetDataId("Drums", "Open", "Perc"), PresetDataId("Drums", "Shut", "Perc"),
                      PresetDataId("Drums", "Open", "Perc") };
    ASSERT_TRUE(m_manager.StorePreset(kit));
    // The lookup below reads the cache, so the refresh comes after the last preset is stored.
    m_manager.RefreshPresets();
    PresetData cached;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums", "Kit", cached));
    // Loaded before the view is built, so the bar and the loaders are created with the kit already
    // current.
    ASSERT_TRUE(m_manager.Load(cached));

    m_builder = std::make_unique<Morvane::Testing::TestSkinBuilder>(&m_view, m_controllers, &m_midi, &m_manager);
    m_builder->SetWriteUIState(false);
    ASSERT_TRUE(m_builder->BuildUI(m_resources.Write("main.xml", Skin()).string()));
    auto* toolbar = dynamic_cast<MorvaneToolbarPreset*>(m_builder->GetComponent("ToolbarPreset"));
    auto* multi = dynamic_cast<PresetMultiLoaderComponent*>(m_builder->GetComponent("ML"));
    auto* map = dynamic_cast<PresetLiveMapComponent*>(m_builder->GetComponent("LM"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(multi, nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(multi->GetChildrenRecords().size(), 3u);
    ASSERT_EQ(map->GetSlots().size(), 8u);
    // The effect of "connect-on-toolbar-for-save": the multi loader has handed its save panel to
    // the bar.
    EXPECT_EQ(toolbar->mSaveCustomComponent.getComponent(), multi->GetSavePanel());
    EXPECT_TRUE(IsNear(PixelAt(30, 160), juce::Colour(kOff)));

    // Child 1 is a link group of its own: "Muted" mutes group 1 only.
    PresetLoaderComponent* second = multi->GetChildrenRecords()[1].loader;
    // The id is looked up by text in a freshly built menu, so the test does not depend on how the
    // menu numbers its items.
    const int muted = MenuId(second->GetPopupMenu().BuildBankMenu(), "Muted");
    ASSERT_GT(muted, 0);
    // The answer is queued before the click, because the click itself opens the menu and needs the
    // reply at once.
    m_runner.AnswerMenu(muted);
    ClickOn(*second);
    EXPECT_EQ(second->mPresetId.mName, "Muted");
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{8}), 1.0f);
    // The same single would set mute 7 in group 0; here groups 0 and 2 must keep their values.
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{7}), 0.0f);
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{9}), 0.0f);
    EXPECT_TRUE(IsNear(PixelAt(30, 160), juce::Colour(kOn))) << "mute 8 painted on";
    EXPECT_TRUE(IsNear(PixelAt(10, 160), juce::Colour(kOff)));

    // A modified group: the bar's Save asks for a name, its panel offering group 2's row.
    PresetData mutedPreset;
    ASSERT_TRUE(FindPresetInCache(m_manager.mPresetCache, "Drums", "Muted", mutedPreset));
    // Marks group 1 as modified without touching a parameter; groups 0 and 2 stay unmodified and
    // so must offer no row in the panel.
    m_manager.SetGroupState(1, mutedPreset, true);
    Strings rows;
    // Runs while the dialog is open, the time to read the panel's rows. Rows without a rename
    // field are skipped, and Cancel ends the dialog without choosing to save.
    m_runner.AnswerDialog([&](MorvaneDialog& dialog) {
        for (const auto& row : multi->GetSavePanel()->GetRows())
            if (row.rename != nullptr)
                rows.push_back(row.rename->GetLabel().GetText());
        Morvane::Testing::ScriptedModalRunner::ClickButton(dialog, "Cancel");
    });
    ClickOn(*toolbar->GetSaveButton());
    // One dialog proves that the script above ran, so the rows compared next were really collected
    // from it.
    ASSERT_EQ(m_runner.Dialogs().size(), 1u);
    // The text counts groups from 1: "group 2" is the group set with index 1.
    EXPECT_EQ(rows, (Strings { "Save Preset Muted on group 2 as..." }));

    // Slot 7 holds "Solo": the filter type at its top recalls it.
    map->GetSlots()[7].loader->SetPreset(PresetDataId("Drums", "Solo", "Perc"));
    // Giving the slot a preset must not light it; only the parameter does that. The point (410,
    // 150) lies in item 8, left of its loader.
    EXPECT_TRUE(IsNear(PixelAt(410, 150), juce::Colour(kOff)));
    // The top of the range picks the last of the eight texts, hence slot 7, and "load-on-active"
    // turns the move into a load.
    m_controllers.Write(ParamId::MasterFilterType, 1.0f);
    EXPECT_EQ(map->GetActiveIndex(), 7);
    // The recalled single replaces the kit as the current preset, and its key "param7" lands on
    // mute 7 itself.
    EXPECT_EQ(m_manager.mCurrentState.mPreset.mId.mName, "Solo");
    EXPECT_FLOAT_EQ(m_handler.GetParameter(Morvane::Kelto::ParamId{7}), 1.0f);
    EXPECT_TRUE(IsNear(PixelAt(410, 150), juce::Colour(kOn))) << "slot 7's item lit";
    // Item 1 is dark, so the lit state belongs to the active slot and not to the whole list.
    EXPECT_TRUE(IsNear(PixelAt(410, 10), juce::Colour(kOff)));
}

} // namespace PresetMultiLoaderEndToEndTests
