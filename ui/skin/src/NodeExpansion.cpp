/*
 * Expands an XML array element into a list of copies, each a pointer to the node to build plus the
 * aliases to apply to it. ReplaceNodeGetListOfAliasMap gathers the element and its groups, and
 * ExpandReplace counts through the range of each "replace" child, making one alias map a step. One
 * Budget runs through the whole expansion, so a small file can't grow into huge lists or texts.
 * ReplaceConstants then merges an alias map into the constants, and the two remaining lookups
 * resolve attributes and styles. Errors are thrown as CException.
 */
#include "ui/skin/NodeExpansion.h"

#include "ui/skin/ArithmeticExpression.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kNodeSource = "jucemorvanelib/src/declarativeui/uibuilderutils";
constexpr const char* kGroupSource = "Morvane::JuceMorvaneLib::DeclarativeUI::ReplaceNodeGetListOfAliasMap";
constexpr const char* kNodeLog = "gui";

std::string NameOf(const XmlNode& node)
{
    return std::string(node.name(), node.name_size());
}

bool IsNamed(const XmlNode& node, std::string_view name)
{
    // rapidxml gives a name's length separately and needn't end it with a zero, so the comparison
    // goes by size.
    return node.type() == rapidxml::node_element && std::string_view(node.name(), node.name_size()) == name;
}

template <class... Pieces>
void Trace(const Pieces&... pieces)
{
    CSingleton<CLog>::GetInstance()->LogArgs(kNodeLog, kLogNotice, pieces...);
}

// An integer attribute of a "replace": an expression over the macros, truncated; 0 when
// absent.
std::int64_t ReadInteger(const XmlNode& replace, const char* name, const std::string& arrayName,
                         const std::map<std::string, double>& macros)
{
    const XmlAttribute* attribute = replace.first_attribute(name);
    if (attribute == nullptr)
        return 0;
    const std::string text = AttributeValue(attribute);
    std::string expression;
    if (!SubstituteConstantsBounded(text, macros, FormatDoubleFixed, kMaxSubstitutedBytes, expression))
        throw CException("Attribute (" + std::string(name) + ") of array " + arrayName + " grows beyond " +
                             std::to_string(kMaxSubstitutedBytes) + " bytes when its names are replaced",
                         kNodeSource, __LINE__);
    // Truncation is towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double value = std::trunc(ArithmeticExpression(expression).expression());
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // Keeping the value within int also makes the later cast and the subtraction of two bounds
    // exact in 64 bits.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        throw CException("Attribute (" + std::string(name) + ") of array " + arrayName +
                             " is not a whole number in range: " + text,
                         kNodeSource, __LINE__);
    return static_cast<std::int64_t>(value);
}

// Running totals of one expansion against its bounds.
struct Budget
{
    // Shared by all the "replace" nodes of one array, so the limits hold for their sum and not for
    // each one.
    std::size_t copies = 0;
    std::size_t aliases = 0;
    std::size_t bytes = 0;
};

} // namespace

// The message names `what`, so the caller should pass a text that identifies the attribute or
// constant. The aliases are only read.
std::string SubstituteSkinConstants(const std::string& text, const std::map<std::string, std::string>& aliases,
                                    const std::string& what)
{
    std::string result;
    if (!SubstituteConstantsBounded(
            text, aliases, [](const std::string& value) -> const std::string& { return value; },
            kMaxSubstitutedBytes, result))
        throw CException(what + " grows beyond " + std::to_string(kMaxSubstitutedBytes) +
                             " bytes when its constants are replaced",
                         kNodeSource, __LINE__);
    return result;
}

namespace {

void AddAlias(AliasMap& aliases, const std::string& name, std::string text, Budget& budget,
              const std::string& arrayName)
{
    // Counted before storing, so the alias that crosses a limit is never added. An alias that
    // overwrites one of the same name still counts.
    budget.aliases += 1;
    budget.bytes += name.size() + text.size();
    if (budget.aliases > kMaxArrayAliases || budget.bytes > kMaxArrayAliasBytes)
        throw CException("Attribute (item) of array " + arrayName + " expands beyond " +
                             std::to_string(kMaxArrayAliases) + " aliases or " + std::to_string(kMaxArrayAliasBytes) +
                             " bytes",
                         kNodeSource, __LINE__);
    aliases[name] = std::move(text);
}

// Appends to the list one copy per step from `from` to `to`, both included. Several "replace"
// nodes in one candidate add their copies one after the other; they don't multiply.
void ExpandReplace(XmlNode& candidate, const XmlNode& replace, const std::string& arrayName,
                   const std::map<std::string, double>& macros, ExpansionList& list, Budget& budget)
{
    const std::string src = AttributeValue(replace.first_attribute("src"));
    const std::string src2 = AttributeValue(replace.first_attribute("src2"));
    const std::int64_t from = ReadInteger(replace, "from", arrayName, macros);
    const std::int64_t to = ReadInteger(replace, "to", arrayName, macros);
    std::int64_t j = ReadInteger(replace, "from2", arrayName, macros);
    // An empty range, such as from 3 to 2, adds nothing and is no error.
    if (to < from)
        return;
    // Refused before a copy is made.
    const auto steps = static_cast<std::uint64_t>(to - from) + 1;
    // The subtraction can't wrap, because copies never passes the maximum without a throw. Adding
    // steps to copies only after the test keeps it so.
    if (steps > kMaxArrayCopies - budget.copies)
        throw CException("Attribute (to) of array " + arrayName + " expands it beyond " +
                             std::to_string(kMaxArrayCopies) + " copies",
                         kNodeSource, __LINE__);
    budget.copies += static_cast<std::size_t>(steps);

    bool hasItem = false;
    // Only decides which trace is written below; the copies are the same either way.
    for (const XmlNode* item = replace.first_node(); item != nullptr; item = item->next_sibling())
        hasItem = hasItem || IsNamed(*item, "item");

    for (std::int64_t i = from; i <= to; ++i)
    {
        // A fresh map for each step. With src A, src2 B, from 1, to 2 and from2 5, the copies get
        // A=1, B=5 and then A=2, B=6. An empty src or src2 adds no alias.
        AliasMap aliases;
        if (!src.empty())
            AddAlias(aliases, src, std::to_string(i), budget, arrayName);
        if (!src2.empty())
            AddAlias(aliases, src2, std::to_string(j), budget, arrayName);
        for (const XmlNode* item = replace.first_node(); item != nullptr; item = item->next_sibling())
        {
            if (!IsNamed(*item, "item"))
                continue;
            const XmlAttribute* itemSrc = item->first_attribute("src");
            ThrowAttributeRequired(itemSrc, kNodeSource, 111, "src");
            const XmlAttribute* dest = item->first_attribute("dest");
            ThrowAttributeRequired(dest, kNodeSource, 113, "dest");
            const std::string name = AttributeValue(itemSrc);
            // The text is replaced using the aliases made so far in this step, so an item can use
            // src, src2 and the items before it, but not those after. With src N, a dest of N
            // becomes 3 at step 3. Reordering items can therefore change the result.
            AddAlias(aliases, name, SubstituteSkinConstants(AttributeValue(dest), aliases, "Attribute (dest) of item " + name), budget,
                     arrayName);
            // The second pair is optional, but src2 then requires dest2. It already sees the alias
            // made from this item's first pair.
            if (const XmlAttribute* itemSrc2 = item->first_attribute("src2"))
            {
                const XmlAttribute* dest2 = item->first_attribute("dest2");
                ThrowAttributeRequired(dest2, kNodeSource, 121, "dest2");
                const std::string name2 = AttributeValue(itemSrc2);
                AddAlias(aliases, name2,
                         SubstituteSkinConstants(AttributeValue(dest2), aliases, "Attribute (dest2) of item " + name2), budget,
                         arrayName);
            }
            Trace("[XML] Array - Duplicate node - Item - Add one duplicate. Src = ", name, " Dest = ", AttributeValue(dest));
        }
        if (!hasItem)
            Trace("[XML] Array - Duplicate node - No item - Add one duplicate. Src = ", src, " Dest = ", i);
        // The node isn't cloned: every copy points to the same candidate, which must outlive the
        // list. Only the aliases tell the copies apart.
        list.push_back(AliasedNode { std::move(aliases), &candidate });
        if (i != 0)
            ++j;
    }
}

} // namespace

// The node's own attribute wins over the style's, even if its value is empty. Null means that
// neither has it, while a null node throws.
XmlAttribute* GetAttribute(const std::string& name, const XmlNode* node, const XmlNode* style)
{
    if (node == nullptr)
        throw CException("Node null when accessing to attribute " + name, kNodeSource, 150);
    if (XmlAttribute* own = node->first_attribute(name.data(), name.size()))
        return own;
    if (style != nullptr)
        return style->first_attribute(name.data(), name.size());
    return nullptr;
}

// No attribute means no style and gives null; a name that isn't in the map throws, so a misspelt
// style doesn't pass unnoticed.
XmlNode* GetPredefinedStyle(const XmlAttribute* attribute, const std::map<std::string, XmlNode*>& styles)
{
    if (attribute == nullptr)
        return nullptr;
    const std::string name = AttributeValue(attribute);
    const auto found = styles.find(name);
    if (found == styles.end())
        throw CException("Style " + name + " not existing", kNodeSource, 178);
    return found->second;
}

ExpansionList ReplaceNodeGetListOfAliasMap(XmlNode* element, const std::map<std::string, double>& macros)
{
    RequireNode(element, kNodeSource, __LINE__, "array");
    const std::string arrayName = NameOf(*element);

    // The element comes first, so a size above 1 means that a group has been met. From then on any
    // other child element throws, a "replace" included; text and comments are passed over.
    std::vector<XmlNode*> candidates { element };
    for (XmlNode* child = element->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        if (IsNamed(*child, "group"))
            candidates.push_back(child);
        else if (candidates.size() > 1)
            throw CException("Group failed in " + arrayName +
                                 ": as soon as there is a group, we cant have different children - move it to a "
                                 "group wihtout replace",
                             kGroupSource, 71);
    }

    ExpansionList list;
    Budget budget;
    for (XmlNode* candidate : candidates)
    {
        bool replaced = false;
        for (const XmlNode* child = candidate->first_node(); child != nullptr; child = child->next_sibling())
        {
            if (!IsNamed(*child, "replace"))
                continue;
            // Set even if the range turns out empty, so such a candidate yields no copy at all
            // instead of the plain one below.
            replaced = true;
            ExpandReplace(*candidate, *child, arrayName, macros, list, budget);
        }
        if (!replaced)
        {
            // A candidate without "replace" is listed once with no aliases, and that copy counts
            // against the same limit.
            if (++budget.copies > kMaxArrayCopies)
                throw CException("Attribute (group) of array " + arrayName + " expands it beyond " +
                                     std::to_string(kMaxArrayCopies) + " copies",
                                 kNodeSource, __LINE__);
            list.push_back(AliasedNode { {}, candidate });
        }
    }
    Trace("[XML] Array - Duplicate node ", list.size(), " times.");
    return list;
}

void ReplaceConstants(const AliasMap& aliases, std::map<std::string, std::string>& constants)
{
    // All names are checked before any text is replaced: an alias may only change a constant that
    // already exists.
    for (const auto& [name, text] : aliases)
        if (!constants.contains(name))
            throw CException("Constants " + name + " has not be defined in constants", kNodeSource, 18);
    // Worked on a copy, so that a text growing too far leaves the constants as they were.
    std::map<std::string, std::string> updated = constants;
    // Aliases are taken in name order and each text sees the constants already updated: with a=5
    // applied first, an alias b whose text is a becomes 5, not the old value of a.
    for (const auto& [name, text] : aliases)
        updated[name] = SubstituteSkinConstants(text, updated, "Constants " + name);
    constants.swap(updated);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
