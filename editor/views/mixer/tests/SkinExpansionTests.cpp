// The product skins that write their repeated rows as arrays build the widgets they used to
// list one by one: the same widgets in the same order, with the same names, bounds, bound
// parameters and attributes. What the builder makes is pinned in tests/resources, one line per
// widget, as it was before the rows became arrays.

#include "editor/shell/builder/KeltoUIBuilder.h"

#include "../../browser/tests/ViewsTestSupport.h"
#include "../../effects/tests/EffectsTestSupport.h"

#include "ui/skin/IViewControlled.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/UIBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using JuceMorvaneLib::DeclarativeUI::ComponentFactoryRow;
using JuceMorvaneLib::DeclarativeUI::IViewControlled;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;
using JuceMorvaneLib::DeclarativeUI::UIBuilder;
using JuceMorvaneLib::DeclarativeUI::XmlNode;

// Stands between the builder and every widget factory while it lives: each widget made is
// noted with its node's attributes as the readers see them (the skin's constants replaced at
// that moment of the build). Names, bounds and bound parameters are read from the built
// widgets afterwards.
class ExpansionRecorder
{
public:
    ExpansionRecorder()
    {
        s_current = this;
        for (const ComponentFactoryRow& row : UIBuilder::GetComponentFactories())
            if (row.factory != nullptr)
                m_originals.emplace(row.name, row.factory);
        for (const auto& [element, factory] : m_originals)
            UIBuilder::SetComponentFactory(element.c_str(), &Record);
    }
    ~ExpansionRecorder()
    {
        for (const auto& [element, factory] : m_originals)
            UIBuilder::SetComponentFactory(element.c_str(), factory);
        s_current = nullptr;
    }
    ExpansionRecorder(const ExpansionRecorder&) = delete;
    ExpansionRecorder& operator=(const ExpansionRecorder&) = delete;

    // One line per widget in build order: element, name, bounds, the bound parameter id, then
    // the other attributes in document order.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Entry& entry : m_entries)
        {
            std::ostringstream line;
            const juce::Rectangle<int> bounds = entry.widget->getBounds();
            line << entry.element << ' ' << entry.widget->GetNameUtf8() << ' ' << bounds.getX() << ',' << bounds.getY()
                 << ' ' << bounds.getWidth() << 'x' << bounds.getHeight();
            if (auto* bound = dynamic_cast<IViewControlled*>(entry.widget))
                line << " id=" << bound->GetParamIdAtIndex(0);
            for (const std::string& attribute : entry.attributes)
                line << ' ' << attribute;
            lines.push_back(line.str());
        }
        return lines;
    }

private:
    struct Entry
    {
        std::string element;
        SmartComponent* widget;
        std::vector<std::string> attributes;
    };

    static std::unique_ptr<SmartComponent> Record(UIBuilder& builder, XmlNode* node, const std::string& title)
    {
        const std::string element(node->name(), node->name_size());
        std::unique_ptr<SmartComponent> made = s_current->m_originals.at(element)(builder, node, title);
        Entry entry { element, made.get(), {} };
        static const std::set<std::string> kRead { "title", "x", "y", "w", "h" };
        for (const auto* attribute = node->first_attribute(); attribute != nullptr; attribute = attribute->next_attribute())
        {
            const std::string name(attribute->name(), attribute->name_size());
            if (kRead.contains(name))
                continue;
            const std::string value = JuceMorvaneLib::DeclarativeUI::SubstituteSkinConstants(
                std::string(attribute->value(), attribute->value_size()), builder.GetContext().stringConstants, name);
            entry.attributes.push_back(name + '=' + value);
        }
        s_current->m_entries.push_back(std::move(entry));
        return made;
    }

    static inline ExpansionRecorder* s_current = nullptr;
    std::map<std::string, ComponentFactoryRow::Factory> m_originals;
    std::vector<Entry> m_entries;
};

std::vector<std::string> PinnedLines(const std::string& file)
{
    std::ifstream in(std::string(KELTO_SOURCE_DIR) + "/editor/views/mixer/tests/resources/" + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

class SkinExpansionTest : public Morvane::Testing::EffectsFixture
{
};

TEST_F(SkinExpansionTest, ArraysBuildTheWidgetsTheRowsListed)
{
    struct Case
    {
        const char* skin;
        const char* pinned;
    };
    const Case cases[] = {
        { "mixer.xml", "mixer-widgets.txt" },
        { "song.xml", "song-widgets.txt" },
        { "studio.xml", "studio-widgets.txt" },
    };
    for (const Case& c : cases)
    {
        const auto path = m_resources.Write(std::string("Resources/GUI/") + c.skin, Morvane::Testing::ReadShippedSkin(c.skin));
        std::vector<std::string> built;
        SmartComponent root("Root");
        {
            ExpansionRecorder recorder;
            KeltoUIBuilder builder(m_gui, &root);
            ASSERT_TRUE(builder.BuildUI(path.string())) << c.skin;
            built = recorder.Lines();
        }
        const std::vector<std::string> pinned = PinnedLines(c.pinned);
        ASSERT_FALSE(pinned.empty()) << c.pinned;
        if (built == pinned)
            continue;
        EXPECT_EQ(built.size(), pinned.size()) << c.skin;
        for (std::size_t i = 0; i < std::min(built.size(), pinned.size()); ++i)
            EXPECT_EQ(built[i], pinned[i]) << c.skin << " widget " << i;
        std::string all;
        for (const std::string& line : built)
            all += line + '\n';
        ADD_FAILURE() << c.skin << " builds:\n" << all;
    }
}

} // namespace
} // namespace Morvane::Kelto
