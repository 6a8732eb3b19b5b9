// The modulation destination panel: which slots its rows show and how they are bound, slots
// beyond the rows, a change of destination, the click that claims a slot, the per-destination
// signals, learn mode, a group without an active cache or slots, and the skin errors.

#include "ui/preset/ModulationsCache.h"
#include "ui/preset/ModulationsDestPanel.h"
#include "ui/skin/SignalConnector.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"
#include "ui/widgets/ButtonControlled.h"
#include "ui/widgets/Combobox.h"
#include "ui/widgets/Slider.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ModulationsDestPanelTests {

using namespace Morvane::JuceMorvaneLib;
using DeclarativeUI::SmartComponent;

// Base parameter ids of the two caches. A slot takes four ids from base + slot * 4: source,
// destination, amount and quantize. Slot 3 of the first cache is therefore 112, 113, 114 and 115,
// and the expected ids in the tests are built this way.
constexpr int kB = 100;
constexpr int kB2 = 200;
constexpr int kSlots = 10;
// The number of item texts per stepped parameter. It is also the number of destinations, as the
// panel makes one destination signal per text.
constexpr int kTexts = 8;

// Records what the panel's destination signals carry.
class DestinationProbe : public DeclarativeUI::Slots
{
public:
    explicit DestinationProbe(int destinations)
    {
        // Slot D2 turns a signal value of 1 into "2=1", so heard keeps both the destination and
        // the order of emission.
        for (int d = 0; d < destinations; ++d)
            RegisterSlot<void(int)>("D" + std::to_string(d), DeclarativeUI::kSignalInt,
                                    [this, d](int on) { heard.push_back(std::to_string(d) + "=" + std::to_string(on)); });
    }

    // Nothing empties this between emissions, so a test that wants the latest round has to read
    // the last kTexts entries.
    std::vector<std::string> heard;
};

class DestinationPanel : public ::testing::Test
{
protected:
    DestinationPanel()
    {
        // Ten slots of four parameters for each cache give the ids 100 to 139 and 200 to 239, so
        // the two ranges cannot overlap.
        for (const int base : { kB, kB2 })
            for (int i = 0; i < kSlots * 4; ++i)
                Stepped(base + i);
        // The source comboboxes' own parameters. A row without a slot goes back to them, so they
        // have to exist beside the cache parameters.
        for (const int id : { 10, 13 })
            Stepped(id);
    }

    void Stepped(int id)
    {
        auto& parameter = m_parameters.Define(id, "P" + std::to_string(id));
        // Emptied first so that exactly kTexts texts remain, whatever Define put there.
        // ValueOfItem is called with kTexts as the item count and has to agree with this list.
        parameter.texts.clear();
        for (int t = 0; t < kTexts; ++t)
            parameter.texts.push_back("T" + std::to_string(t));
    }

    // A slot of cache 0 and its copy in cache 1, set before the build.
    void Preset(int slot, int source, int destination)
    {
        // Both caches get the same values by hand, because before the build there are no links yet
        // to copy the first cache to the second.
        for (const int base : { kB, kB2 })
        {
            m_parameters.Parameter(base + slot * 4).value = ModulationsCache::ValueOfItem(kTexts, source);
            m_parameters.Parameter(base + slot * 4 + 1).value = ModulationsCache::ValueOfItem(kTexts, destination);
        }
    }

    // A host write of a slot's source and destination (the links copy it to cache 1).
    void Write(int slot, int source, int destination)
    {
        // The source goes first, so between the two writes the slot pairs its new source with its
        // old destination.
        m_parameters.Write(kB + slot * 4, ModulationsCache::ValueOfItem(kTexts, source));
        m_parameters.Write(kB + slot * 4 + 1, ModulationsCache::ValueOfItem(kTexts, destination));
    }

    static std::string Skin(const std::string& caches, const std::string& panel)
    {
        // The caches are declared in sharedcomponents, ahead of the components that hold the
        // panel, because the panel cannot be built without a modulations group.
        return "<sharedcomponents><multimodulations>" + caches + "</multimodulations></sharedcomponents>" +
               R"(<components x="0" y="0" w="400" h="200">)" + panel + "</components>";
    }

    static std::string Caches(int slots = kSlots)
    {
        // Gives one modulations element per base. Caches(0) still declares both caches but leaves
        // them without slots, which differs from passing an empty string to Skin.
        std::string caches;
        for (const int base : { kB, kB2 })
            caches += R"(<modulations nb-slots=")" + std::to_string(slots) + R"(" quantize="1" param=")" +
                      std::to_string(base) + R"("/>)";
        return caches;
    }

    // Two rows; the second has a second amount view but no quantize button.
    static std::string Panel(const std::string& attributes = R"(nb-src-max="2")")
    {
        // The attributes replace nb-src-max instead of adding to it, so a caller that passes
        // others leaves it undefined. The source boxes cover y 0 to 10 and y 30 to 40, which is
        // why the tests click at (5, 5) and (5, 35).
        return R"(<modulations-dest-panel title="Dest" x="0" y="0" w="400" h="200" )" + attributes + R"(>
            <combobox title="Dest_Src1" x="0" y="0" w="40" h="10" param="10" show-popup="0"/>
            <knob title="Dest_Amount1" x="50" y="0" w="20" h="20" param="11"/>
            <buttoncontrolled title="Dest_Quantize1" x="80" y="0" w="10" h="10" param="12"/>
            <combobox title="Dest_Src2" x="0" y="30" w="40" h="10" param="13" show-popup="0"/>
            <knob title="Dest_Amount2" x="50" y="30" w="20" h="20" param="14"/>
            <knob title="Dest_Amount2_Bis" x="80" y="30" w="20" h="20" param="14"/>
        </modulations-dest-panel>)";
    }

    ModulationsDestPanel* Build(const std::string& caches = Caches())
    {
        // A failed build gives null, so callers assert on the result before they use the panel.
        if (!m_skin.Build(Skin(caches, Panel())))
            return nullptr;
        return m_skin.Widget<ModulationsDestPanel>("Dest");
    }

    std::vector<int> RowSlots(const ModulationsDestPanel& panel) const
    {
        // The slot index held by each row, from the first row down. A free row reads as -1.
        std::vector<int> slots;
        for (const auto& row : panel.GetRows())
            slots.push_back(row.slot);
        return slots;
    }

    int BoundId(const std::string& widget)
    {
        auto* view = dynamic_cast<DeclarativeUI::IViewControlled*>(m_skin.Widget(widget));
        // The value -2 marks a widget that is missing or not bound to parameters, so that it
        // cannot pass for an expected id.
        return view != nullptr ? view->GetParamIdAtIndex(0) : -2;
    }

    // The title has to exist in the skin, as the widget is used without a null check.
    bool Visible(const std::string& widget) { return m_skin.Widget(widget)->isVisible(); }

    static std::size_t CountLines(Morvane::Testing::LogCapture& log, const std::string& text)
    {
        const auto lines = log.Lines();
        // Counts lines, not occurrences: a line that holds the text twice counts once.
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }

    // The order matters. m_skin takes the resources and the parameters in its initializer, so it
    // is declared last; it is then also destroyed first, while the folder, the singletons and the
    // parameters still exist.
    Morvane::Testing::ScopedResourcesFolder m_resources;
    Morvane::Testing::ScopedSkinSingletons m_singletons;
    Morvane::Testing::RecordingControllerGenerator m_parameters;
    Morvane::Testing::SkinFragment m_skin { m_resources, m_parameters, nullptr, 400, 200 };
};

TEST_F(DestinationPanel, TheBuildShowsDestinationOneAndClearsSlotsBeyondTheRows)
{
    // Slots 3, 5 and 9 all go to destination 1, one more than the two rows can show. Slot 4 goes
    // to destination 2 and has to survive the clearing.
    Preset(3, 2, 1);
    Preset(5, 4, 1);
    Preset(9, 1, 1);
    Preset(4, 1, 2);
    // Captured before the build, since the layout and the clearing of slot 9 are logged while the
    // panel is being built.
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogInfo);
    ModulationsDestPanel* panel = Build();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetDestinationIdx(), 1);
    EXPECT_EQ(CountLines(log, "ModulationsDestPanel - set destination idx = 1"), 1u)
        << "the clear of slot 9 (and its echo through the links) lays nothing out";
    EXPECT_EQ(CountLines(log, "which has reach is maximum of available slot - delete slot on cache"), 1u);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 3, 5 }));
    // Slot 9 starts at 9 * 4 = 36, so 36 is its source and 37 its destination. Both caches are
    // checked because the clear has to travel through the links.
    for (const int base : { kB, kB2 })
    {
        EXPECT_EQ(m_parameters.Value(base + 36), 0.0f) << "slot 9 is cleared in " << base;
        EXPECT_EQ(m_parameters.Value(base + 37), 0.0f);
    }
    // Row 1 holds slot 3, whose ids start at 100 + 12. Row 2 holds slot 5, whose ids start at 100
    // + 20. Both amount views of row 2 share id 122.
    EXPECT_EQ(BoundId("Dest_Src1"), kB + 12);
    EXPECT_EQ(BoundId("Dest_Amount1"), kB + 14);
    EXPECT_EQ(BoundId("Dest_Quantize1"), kB + 15);
    EXPECT_EQ(BoundId("Dest_Src2"), kB + 20);
    EXPECT_EQ(BoundId("Dest_Amount2"), kB + 22);
    EXPECT_EQ(BoundId("Dest_Amount2_Bis"), kB + 22);
    for (const char* widget : { "Dest_Src1", "Dest_Amount1", "Dest_Quantize1", "Dest_Src2", "Dest_Amount2" })
        EXPECT_TRUE(Visible(widget)) << widget;
    EXPECT_TRUE(m_skin.Widget("Dest_Amount2_Bis")->isEnabled());
    EXPECT_EQ(panel->GetNbDestinationSignals(), static_cast<std::size_t>(kTexts));

    DestinationProbe probe(kTexts);
    for (int d = 0; d < kTexts; ++d)
        ASSERT_TRUE(DeclarativeUI::SignalConnector(panel, &probe)
                        .Connect(ModulationsDestPanel::kDestinationSignalPrefix + std::to_string(d), "D" + std::to_string(d)));
    // The probe was connected after the build and has missed what was sent then, so the signals
    // are asked for again.
    panel->RefreshDestinationSignals();
    // Destination 1 is on through slots 3 and 5, destination 2 through slot 4. The cleared slot 9
    // now reads source 0 and destination 0, and must not switch destination 0 on.
    EXPECT_EQ(probe.heard, std::vector<std::string>({ "0=0", "1=1", "2=1", "3=0", "4=0", "5=0", "6=0", "7=0" }));
}

TEST_F(DestinationPanel, RowsFollowTheirSlotsAcrossDestinationsAndSlotChanges)
{
    // Two slots for each of two destinations, so both rows are full before and after the change to
    // destination 3.
    Preset(4, 1, 1);
    Preset(7, 2, 1);
    Preset(1, 3, 3);
    Preset(6, 3, 3);
    ModulationsDestPanel* panel = Build();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(RowSlots(*panel), std::vector<int>({ 4, 7 }));

    // Slot 4 leaves: slot 7 moves up and is bound again, the freed row goes back to its own
    // parameter and only its source shows.
    Write(4, 1, 2);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 7, -1 }));
    // Slot 7 starts at 100 + 28. Checking the ids as well as the slot numbers shows that the
    // widgets were bound again and not just the row data moved.
    EXPECT_EQ(BoundId("Dest_Src1"), kB + 28);
    EXPECT_EQ(BoundId("Dest_Amount1"), kB + 30);
    EXPECT_EQ(BoundId("Dest_Src2"), 13);
    EXPECT_TRUE(Visible("Dest_Src2"));
    EXPECT_FALSE(Visible("Dest_Amount2"));
    EXPECT_TRUE(Visible("Dest_Amount2_Bis")) << "the second amount view is never hidden";
    EXPECT_FALSE(m_skin.Widget("Dest_Amount2_Bis")->isEnabled());
    // Slot 2 arrives below it.
    Write(2, 5, 1);
    // The order is that of arrival: slot 2 goes below slot 7 although its index is lower. A full
    // layout fills the rows by slot index instead, as the change of destination shows.
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 7, 2 }));
    EXPECT_EQ(BoundId("Dest_Src2"), kB + 8);
    EXPECT_EQ(BoundId("Dest_Amount2_Bis"), kB + 10);
    EXPECT_TRUE(m_skin.Widget("Dest_Amount2_Bis")->isEnabled());

    // Another destination: each row held is freed with a warning, then filled in slot order.
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogInfo);
    panel->SetDestinationIdx(3);
    // One warning for slot 7 and one for slot 2, the two slots held at the time of the change.
    EXPECT_EQ(CountLines(log, "is no more affected to the current destination - clean it"), 2u);
    EXPECT_EQ(CountLines(log, "Slot idx 7 is no more affected"), 1u);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 1, 6 }));
    EXPECT_EQ(BoundId("Dest_Src1"), kB + 4);
    EXPECT_EQ(BoundId("Dest_Src2"), kB + 24);

    // -1 lays nothing out.
    panel->SetDestinationIdx(-1);
    // The index is taken over even though the rows keep the slots of the previous destination.
    EXPECT_EQ(panel->GetDestinationIdx(), -1);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 1, 6 }));
}

TEST_F(DestinationPanel, AClickOnTheFirstFreeSourceClaimsTheLowestEmptySlot)
{
    Preset(0, 0, 3); // used, but with no source yet
    Preset(2, 1, 1);
    ModulationsDestPanel* panel = Build();
    ASSERT_NE(panel, nullptr);
    // Slot 0 has a destination but no source, and slot 2 is in use, so slot 1 is the lowest one
    // that can be claimed.
    ASSERT_EQ(RowSlots(*panel), std::vector<int>({ 2, -1 }));
    DestinationProbe probe(kTexts);
    for (int d = 0; d < kTexts; ++d)
        ASSERT_TRUE(DeclarativeUI::SignalConnector(panel, &probe)
                        .Connect(ModulationsDestPanel::kDestinationSignalPrefix + std::to_string(d), "D" + std::to_string(d)));

    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    Morvane::Testing::LogCapture log({ "gui" }, Morvane::kLogWarning);
    m_parameters.ClearCalls();
    // Lands on the source of row 1, which already holds slot 2.
    mouse.Click({ 5, 5 });
    EXPECT_EQ(CountLines(log, "You should not be able to click on a slot which is not the first empty"), 1u)
        << "a used row's source claims nothing; the walk passes the free row once";
    EXPECT_EQ(panel->GetPendingSlot(), -1);

    mouse.Click({ 5, 35 });
    // Slot 1 starts at 104, so 105 is its destination. The claim writes that one, and its source
    // at 104 stays at 0 until the user picks one.
    EXPECT_EQ(m_parameters.Value(kB + 5), ModulationsCache::ValueOfItem(kTexts, 1)) << "slot 1 takes destination 1";
    EXPECT_EQ(m_parameters.Value(kB + 4), 0.0f);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 2, 1 }));
    EXPECT_EQ(BoundId("Dest_Src2"), kB + 4);
    EXPECT_TRUE(Visible("Dest_Amount2"));
    // The claimed slot has no source yet, nor has slot 0: neither counts.
    ASSERT_GE(probe.heard.size(), static_cast<std::size_t>(kTexts));
    // A claim may cause more than one round of signals, so the last kTexts entries are taken as
    // the final state.
    const std::vector<std::string> last(probe.heard.end() - kTexts, probe.heard.end());
    EXPECT_EQ(last, std::vector<std::string>({ "0=0", "1=1", "2=0", "3=0", "4=0", "5=0", "6=0", "7=0" }));

    // Both rows used: nothing is left to click.
    m_parameters.ClearCalls();
    mouse.Click({ 5, 35 });
    // Slot 3 is now the lowest empty slot, and 100 + 13 is its destination: a wrong claim would
    // show up here.
    EXPECT_EQ(m_parameters.Value(kB + 13), 0.0f) << "slot 3 stays empty";
}

TEST_F(DestinationPanel, LearnModeShowsEveryRowAndOffLaysThemOutAgain)
{
    Preset(2, 1, 1);
    ModulationsDestPanel* panel = Build();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(Visible("Dest_Amount2"));
    SmartComponent* source = m_skin.Widget("Dest_Src2");
    ASSERT_NE(source, nullptr);
    // Row 2 holds no slot, so its hidden amount view shows whether learn mode reveals free rows
    // too.
    panel->SetLearnMode(1);
    for (const char* widget : { "Dest_Src1", "Dest_Amount1", "Dest_Quantize1", "Dest_Src2", "Dest_Amount2" })
        EXPECT_TRUE(Visible(widget)) << widget;
    EXPECT_TRUE(m_skin.Widget("Dest_Amount2_Bis")->isEnabled());
    EXPECT_EQ(BoundId("Dest_Src2"), 13) << "a free row stays on its own parameter";
    panel->SetLearnMode(0);
    EXPECT_FALSE(Visible("Dest_Amount2"));
    EXPECT_TRUE(Visible("Dest_Src2"));
    EXPECT_FALSE(m_skin.Widget("Dest_Amount2_Bis")->isEnabled());
}

TEST_F(DestinationPanel, WithoutAnActiveCacheOrSlotsNothingIsLaidOutOrEmitted)
{
    Preset(2, 1, 1);
    ModulationsDestPanel* panel = Build();
    ASSERT_NE(panel, nullptr);
    DestinationProbe probe(1);
    ASSERT_TRUE(DeclarativeUI::SignalConnector(panel, &probe)
                    .Connect(std::string(ModulationsDestPanel::kDestinationSignalPrefix) + "0", "D0"));
    DeclarativeUI::SignalSlotEntry notify;
    ASSERT_TRUE(panel->GetSlot("Parameter_NotifyIdx", notify));
    // The slot is fetched by name and called by hand. The any_cast has to name the exact stored
    // type, void(int, int), or it throws. Index 5 lies beyond the two caches, which leaves the
    // group without an active one.
    boost::any_cast<DeclarativeUI::SlotFunction<void(int, int)>>(notify.value)(5, 1);
    EXPECT_TRUE(probe.heard.empty());
    EXPECT_EQ(GetMultiModulations(m_skin.Builder())->GetActiveCache(), nullptr);
    panel->SetDestinationIdx(4);
    // Slot 3 now points at the panel's new destination, so a layout that still ran would have put
    // it into a row.
    Write(3, 1, 4);
    EXPECT_EQ(RowSlots(*panel), std::vector<int>({ 2, -1 })) << "the rows stay as they were";
    panel->RefreshDestinationSignals();
    EXPECT_TRUE(probe.heard.empty());

    // A group of caches without slots: no destination signal, no layout, no claim.
    ModulationsDestPanel* empty = Build(Caches(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetNbDestinationSignals(), 0u);
    EXPECT_EQ(RowSlots(*empty), std::vector<int>({ -1, -1 }));
    Morvane::Testing::MouseDriver mouse(m_skin.Root());
    m_parameters.ClearCalls();
    mouse.Click({ 5, 5 });
    // Other recorded calls are allowed; what must not appear is a value written to a parameter.
    EXPECT_TRUE(std::none_of(m_parameters.Calls().begin(), m_parameters.Calls().end(),
                             [](const std::string& call) { return call.starts_with("SetValue("); }));
}

TEST_F(DestinationPanel, SlotWritesAfterThePanelWentReachNothing)
{
    ASSERT_TRUE(m_skin.Build(Skin(Caches(), "")));
    MultiModulationsCache* group = GetMultiModulations(m_skin.Builder());
    {
        // Built by hand on the stack instead of from the skin, so that the panel can go while the
        // group it listens to lives on.
        ModulationsDestPanel panel("Gone", group, 2);
        EXPECT_EQ(group->GetCaches().at(0)->GetConnectionCount(), 2u);
    }
    EXPECT_EQ(group->GetCaches().at(0)->GetConnectionCount(), 0u);
    Write(1, 2, 3);
    // The link between the caches still works after the panel has gone: the source written to the
    // first cache arrives in the second.
    EXPECT_EQ(group->GetCaches().at(1)->GetSourceIndex(1), 2);
}

TEST_F(DestinationPanel, SkinErrors)
{
    struct Case
    {
        std::string caches;
        std::string panel;
        std::string message;
    };
    std::string noAmount = Panel();
    // Cuts from the start of the Dest_Amount2 knob up to the Dest_Amount2_Bis knob. The closing
    // quote in the searched title keeps the first search from matching the Bis element.
    noAmount.erase(noAmount.find(R"(<knob title="Dest_Amount2")"), noAmount.find(R"(<knob title="Dest_Amount2_Bis")") -
                                                                       noAmount.find(R"(<knob title="Dest_Amount2")"));
    std::string knobSource = Panel();
    // The 9 characters replaced are "<combobox". The child keeps its title but has the wrong type,
    // and that gives the same message as a missing child.
    knobSource.replace(knobSource.find(R"(<combobox title="Dest_Src1")"), 9, "<knob");
    const Case cases[] = {
        { Caches(), Panel(R"(data="2")"), "Attribute (nb-src-max) required not defined" },
        { "", Panel(), "" },
        { Caches(), noAmount, "The widget Dest should have a child called Dest_Amount2" },
        { Caches(), knobSource, "The widget Dest should have a child called Dest_Src1" },
    };
    for (const Case& c : cases)
    {
        // Empty caches mean no sharedcomponents element at all, so Skin cannot be used. That case
        // leaves its message empty in the table and gets it just below.
        const std::string skin = c.caches.empty()
                                     ? std::string(R"(<components x="0" y="0" w="400" h="200">)") + c.panel + "</components>"
                                     : Skin(c.caches, c.panel);
        const std::string expected =
            c.caches.empty() ? "Cannot use a ModulationsDestPanel widget Dest without defining a modulations on sharedcomponent"
                             : c.message;
        EXPECT_EQ(m_skin.BuildError(skin), expected) << c.panel.substr(0, 60);
    }
}

} // namespace ModulationsDestPanelTests
