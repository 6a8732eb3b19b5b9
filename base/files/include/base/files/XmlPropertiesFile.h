#pragma once

// A settings file of key-value texts in the XML form of JUCE's properties files: a
// "PROPERTIES" root with one "VALUE" element per key, its "name" and "val" attributes. It is
// read through the one XML reader (base/XmlFile.h) and written in one step over the old file,
// so a failed save keeps the previous one. Keys are case-sensitive; a key met twice keeps its
// last value. Every read and write of the values takes the object's lock.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <mutex>
#include <string_view>

namespace Morvane {

class XmlPropertiesFile
{
public:
    static constexpr const char* kRootTag = "PROPERTIES";
    static constexpr const char* kValueTag = "VALUE";
    static constexpr const char* kNameAttribute = "name";
    static constexpr const char* kValueAttribute = "val";
    // Our settings files hold tens of values. Each value read looks its key up among those
    // read before (JUCE's pairs are a list), so the count is held to this before any is read.
    static constexpr std::size_t kMaxValues = 4096;

    // Reads the file. A missing file gives no values; one that cannot be read or parsed, or
    // has another root, gives no values either (one log line) and LoadedOk is false.
    explicit XmlPropertiesFile(const juce::File& file);

    XmlPropertiesFile(const XmlPropertiesFile&) = delete;
    XmlPropertiesFile& operator=(const XmlPropertiesFile&) = delete;

    const juce::File& GetFile() const { return m_file; }
    bool LoadedOk() const { return m_loadedOk; }

    bool ContainsKey(const juce::String& key) const;
    juce::String GetValue(const juce::String& key, const juce::String& fallback = {}) const;
    void SetValue(const juce::String& key, const juce::String& value);
    int GetKeyCount() const;

    // Writes every value (the folder is made when missing). False when the file could not be
    // written; the old file then stays as it was.
    bool Save();

    // The values of a properties document held in bytes (an empty key is skipped, as JUCE
    // does); false, values empty, when the bytes are not such a document or hold more than
    // kMaxValues "VALUE" elements.
    static bool ParseProperties(std::string_view bytes, juce::StringPairArray& values);

private:
    juce::File m_file;
    bool m_loadedOk = true;
    mutable std::mutex m_mutex;
    juce::StringPairArray m_values { false };
};

} // namespace Morvane
