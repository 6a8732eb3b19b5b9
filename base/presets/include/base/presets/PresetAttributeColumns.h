#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace Morvane {

// The preset attributes a library knows about ("Fact_User", "Demo" and the product's own),
// each with a flag byte that decides how presets store and save it and how browsers filter
// it, a list of registered values and an optional order number. Names compare case-sensitively.
class MorvanePresetAttributeColumns
{
public:
    enum Flag : int
    {
        kMultiValue = 0x01,         // a preset may hold several values
        kValuesFromPresets = 0x02,  // values are gathered from the listed presets
        kKept = 0x04,               // stored only
        kSaved = 0x08,              // written into preset file headers
        kFlag4 = 0x10,              // filter columns that widen the list instead of narrowing it
        kFlag5 = 0x20,
    };

    // Registering a name again keeps its first flags and values; an order of 0 or more
    // (re)assigns that order number to this name.
    void RegisterAttributeColumn(const juce::String& name, int flags, int order);
    bool IsRegistered(const juce::String& name) const;
    // Appends the value when the column is registered and does not hold exactly that text.
    void AddAttributeValue(const juce::String& column, const juce::String& value);
    // Registered names, sorted.
    juce::StringArray GetColumnNames() const;
    // Copies the registered values into `values`; false (values untouched) for an unknown column.
    bool CopyRegisteredValues(const juce::String& column, juce::StringArray& values) const;
    // The column registered under that order number, or an empty text.
    juce::String GetColumnNameAt(int order) const;

    bool IsMultiValueAttribute(const juce::String& name) const;
    bool IsPresetValuesColumn(const juce::String& name) const;
    // True for names that no column registers, so unregistered attributes are saved.
    bool IsSavedAttribute(const juce::String& name) const;
    bool TestColumnFlag4(const juce::String& name) const;
    bool TestColumnFlag5(const juce::String& name) const;

private:
    static bool Lookup(const std::map<juce::String, bool>& flags, const juce::String& name, bool missing);

    std::map<juce::String, bool> m_flag5;
    std::map<juce::String, bool> m_multiValue;
    std::map<juce::String, bool> m_valuesFromPresets;
    std::map<juce::String, bool> m_kept;
    std::map<juce::String, bool> m_saved;
    std::map<juce::String, bool> m_flag4;
    std::map<juce::String, juce::StringArray> m_values;
    std::map<int, juce::String> m_order;
};

} // namespace Morvane
