/*
 * Describes the attribute columns of a preset library: a set of flags, a list of registered values
 * and an optional position for each name. Registration fills parallel maps keyed by name; the
 * queries read them, and an unregistered name gets a fixed answer.
 */
#include "base/presets/PresetAttributeColumns.h"

namespace Morvane {

// Each name gets an entry in every flag map, false included, so a lookup can tell "not set" from
// "not registered".
void MorvanePresetAttributeColumns::RegisterAttributeColumn(const juce::String& name, int flags, int order)
{
    // emplace keeps an earlier registration's flag.
    m_flag5.emplace(name, (flags & kFlag5) != 0);
    m_multiValue.emplace(name, (flags & kMultiValue) != 0);
    m_valuesFromPresets.emplace(name, (flags & kValuesFromPresets) != 0);
    m_kept.emplace(name, (flags & kKept) != 0);
    m_saved.emplace(name, (flags & kSaved) != 0);
    m_flag4.emplace(name, (flags & kFlag4) != 0);
    m_values.emplace(name, juce::StringArray());
    // Unlike the flags, a position is overwritten by a later registration. A negative order gives
    // the column none.
    if (order >= 0)
        m_order[order] = name;
}

bool MorvanePresetAttributeColumns::IsRegistered(const juce::String& name) const
{
    return m_values.find(name) != m_values.end();
}

// Values for unregistered columns are dropped, and repeats are ignored with case respected.
void MorvanePresetAttributeColumns::AddAttributeValue(const juce::String& column, const juce::String& value)
{
    const auto found = m_values.find(column);
    if (found != m_values.end() && !found->second.contains(value, false))
        found->second.add(value);
}

juce::StringArray MorvanePresetAttributeColumns::GetColumnNames() const
{
    juce::StringArray names;
    for (const auto& [name, values] : m_values)
        names.add(name);
    return names;
}

// For an unknown column the result is false and values is left untouched.
bool MorvanePresetAttributeColumns::CopyRegisteredValues(const juce::String& column, juce::StringArray& values) const
{
    const auto found = m_values.find(column);
    if (found == m_values.end())
        return false;
    values = found->second;
    return true;
}

juce::String MorvanePresetAttributeColumns::GetColumnNameAt(int order) const
{
    const auto found = m_order.find(order);
    return found != m_order.end() ? found->second : juce::String();
}

bool MorvanePresetAttributeColumns::Lookup(const std::map<juce::String, bool>& flags, const juce::String& name,
                                           bool missing)
{
    const auto found = flags.find(name);
    return found != flags.end() ? found->second : missing;
}

bool MorvanePresetAttributeColumns::IsMultiValueAttribute(const juce::String& name) const
{
    return Lookup(m_multiValue, name, false);
}

bool MorvanePresetAttributeColumns::IsPresetValuesColumn(const juce::String& name) const
{
    return Lookup(m_valuesFromPresets, name, false);
}

// An unregistered attribute counts as saved; the other flag queries answer false.
bool MorvanePresetAttributeColumns::IsSavedAttribute(const juce::String& name) const
{
    return Lookup(m_saved, name, true);
}

bool MorvanePresetAttributeColumns::TestColumnFlag4(const juce::String& name) const
{
    return Lookup(m_flag4, name, false);
}

bool MorvanePresetAttributeColumns::TestColumnFlag5(const juce::String& name) const
{
    return Lookup(m_flag5, name, false);
}

} // namespace Morvane
