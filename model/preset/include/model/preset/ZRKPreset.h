#pragma once

// The product's preset: a whole project file of the preset library, with an attribute map of
// its own for each of the 16 instruments (pads 1 to 16 are instruments 0 to 15) beside the
// preset's attributes. Keys of the instrument maps follow the preset-level rules: a key the
// owner marks multi-valued keeps one entry per value, any other key one entry.
//
// Instrument keys the product uses: "Generator" (instrument kind), "Drum" (drum category),
// "Drum_name", "AssignParameter_0" to "AssignParameter_5" (labels of the six assignable
// knobs), the sample path keys.
//
// A preset lives in a folder of its own named like it, in "User" or "Factory" of its library
// root: <root>/User/Deep Kit/Deep Kit.dat. Names become folder and file names through the
// legal-name rule; the name shown stays as typed. Its file's header carries, after the
// preset's elements, exactly 16 elements Instrument0Attributes ... Instrument15Attributes.

#include "base/presets/MorvanePreset.h"

#include <array>
#include <functional>
#include <memory>

namespace Morvane::Kelto {

class ZRKPresetChunkInterface;

class ZRKPreset : public MorvanePreset
{
public:
    static constexpr int kInstrumentCount = 16;
    static constexpr int kTypeCode = 1463467;
    static constexpr const char* kTagName = "ZRKProject";
    static constexpr const char* kFileExtension = ".dat";

    static constexpr const char* kGenerator = "Generator";
    static constexpr const char* kDrum = "Drum";
    static constexpr const char* kDrumName = "Drum_name";
    static constexpr const char* kAssignParameter = "AssignParameter_";
    static constexpr const char* kBank = "Bank";
    static constexpr const char* kByGenreVersion = "KeltoByGenreVersion";
    static constexpr const char* kAuthorImage = "PresetAuthorImage";
    static constexpr const char* kFrwPreset = "FrwPreset";
    static constexpr const char* kKit = "Kit";
    static constexpr const char* kSequencerEmpty = "SEQ_EMPTY";

    using MorvanePreset::MorvanePreset;
    ZRKPreset(const ZRKPreset& other) = default;

    // A user copy in folder/<name>/<name>.dat holding this preset's file under the copy's
    // header, with an identity "U_" + seconds that no listed preset has, and this preset's
    // author image beside it.
    std::unique_ptr<MorvanePreset> CreateUserCopy(MorvanePresetChunkInterface* chunkInterface,
                                                  const juce::File& folder, const juce::String& name) override;
    // Placed by name and kind first: <root>/User or Factory/<name>/<name>.dat.
    bool Save(MorvanePresetChunkInterface* chunkInterface, bool notify) override;
    std::unique_ptr<MorvanePreset> Clone() const override;
    // The name made legal + ".dat".
    juce::String GetFileName() const override;
    void CopyAttributesFrom(const MorvanePreset& other) override;
    bool MatchesXml(const juce::XmlElement* element) const override;
    void ReadXml(const juce::XmlElement* element) override;
    void WriteXml(juce::XmlElement& element) const override;
    int GetTypeCode() const override;
    // "FrwPreset" = "True" of old files becomes "KeltoByGenreVersion" = "FRW".
    void UpgradeLegacyPreset() override;

    // The first value of key in instrument i's map, or "" (also for i outside 0-15).
    juce::String GetInstrumentAttribute(int instrument, const juce::String& key) const;
    // Stores key = value in instrument i's map by the preset-level rule; nothing for i
    // outside 0-15.
    void SetInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value, bool notify);
    // The entry of key with that value, or every entry of key when value is empty.
    void RemoveInstrumentAttribute(int instrument, const juce::String& key, const juce::String& value, bool notify);
    // Instrument i's map (i in 0-15).
    const AttributeMap& GetInstrumentAttributes(int instrument) const;

    // "Instrument" + i + "Attributes".
    static juce::String InstrumentElementName(int instrument);
    // Appends instrument i's element; keys the owner does not save, or that are no XML
    // names, are left out (a multi-valued key keeps its last value).
    void WriteInstrumentAttributes(int instrument, juce::XmlElement& parent) const;
    // Instrument i's map, emptied and filled from its element among root's children.
    void ReadInstrumentAttributes(int instrument, const juce::XmlElement& root);

    // The grains of source's file applied to the model through the chunk interface (without
    // one only the attributes change). Each marks this preset modified, also when source has
    // no file; each returns false when the file's data was damaged or refused, and then the
    // attributes are as they were.
    bool LoadKitFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source);
    bool LoadInstrumentFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source, int from, int to);
    bool LoadPatternsFrom(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source);
    void ClearInstrument(ZRKPresetChunkInterface* chunkInterface, int instrument, int kind);

    // Header and data from a stream that is not this preset's file (a host state). The file
    // is never written meanwhile, not even by the upgrade of an old header.
    bool LoadDetached(MorvanePresetChunkInterface* chunkInterface, juce::InputStream& stream);
    // Writes exactly that file (no placement, no saved notice).
    bool SaveAs(MorvanePresetChunkInterface* chunkInterface, const juce::File& file);
    // Move the preset's folder between the user and factory areas and adjust the kind and
    // bank attributes. The old folder goes only once its copy is complete; false (files and
    // attributes unchanged) when the move cannot be made.
    bool MoveToFactory();
    bool MoveToUser();
    // Sets or clears "KeltoByGenreVersion" = code; the header is rewritten when it changed.
    void SetByGenreVersion(const juce::String& code, bool set);

    juce::File GetFolder() const { return GetFile().getParentDirectory(); }
    // The author image named by "PresetAuthorImage" when that is a plain file name in the
    // preset's folder; else an empty File.
    juce::File GetStoredAuthorImage() const;

private:
    static bool IsInstrument(int instrument) { return instrument >= 0 && instrument < kInstrumentCount; }
    AttributeMap& Map(int instrument) { return m_instrumentAttributes[static_cast<std::size_t>(instrument)]; }
    // adjust: the attribute changes of the move, made once the copy is complete.
    bool MoveFolder(const juce::File& sourceArea, const juce::File& targetArea, const std::function<void()>& adjust);

    enum class Grain
    {
        kKit,
        kInstrument,
        kPatterns,
    };
    bool LoadGrain(ZRKPresetChunkInterface* chunkInterface, const ZRKPreset& source, Grain grain, int from, int to);

    std::array<AttributeMap, kInstrumentCount> m_instrumentAttributes;
};

} // namespace Morvane::Kelto
