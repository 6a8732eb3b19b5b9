/*
 * Holds the identity of a preset, its sort order and its log text, plus the sets of bank and type
 * names that a list of ids uses.
 */
#include "ui/preset/PresetData.h"

#include <tuple>

namespace Morvane::JuceMorvaneLib {

PresetDataId::PresetDataId(std::string bank, std::string name, std::string type)
    : mName(std::move(name)), mBank(std::move(bank)), mType(std::move(type))
{
}

// Compares flag, bank, type, then name. False sorts before true, so user presets come before
// factory ones whatever their bank.
bool PresetDataId::operator<(const PresetDataId& other) const
{
    // std::string compares its bytes as unsigned values: "Zeta" before "alpha".
    return std::tie(mIsFactory, mBank, mType, mName) < std::tie(other.mIsFactory, other.mBank, other.mType, other.mName);
}

std::string PresetDataId::ToString() const
{
    return "p : " + mName + " b : " + mBank + " t : " + mType + (mIsFactory ? " (Factory)" : " (User)");
}

std::string PresetData::ToString() const
{
    std::string text = mId.ToString();
    for (const PresetDataId& child : mChildren)
        text += "\n Single - " + child.ToString();
    return text;
}

namespace {

// The field is a pointer to member, so one loop serves banks and types; the set drops repeats and
// returns the names sorted.
template <class Field>
std::set<std::string> CollectNames(const std::vector<PresetDataId>& ids, bool userOnly, Field field)
{
    std::set<std::string> names;
    for (const PresetDataId& id : ids)
        if (!userOnly || !id.mIsFactory)
            names.insert(id.*field);
    return names;
}

} // namespace

std::set<std::string> GetBankNames(const std::vector<PresetDataId>& ids, bool userOnly)
{
    return CollectNames(ids, userOnly, &PresetDataId::mBank);
}

std::set<std::string> GetTypeNames(const std::vector<PresetDataId>& ids, bool userOnly)
{
    return CollectNames(ids, userOnly, &PresetDataId::mType);
}

} // namespace Morvane::JuceMorvaneLib
