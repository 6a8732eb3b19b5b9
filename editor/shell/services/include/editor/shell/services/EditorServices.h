#pragma once

// The editor's own objects as its views reach them: the UI event manager, the filter
// managers' side of the presets, the song, the display state, the skin builder. The GUI
// interface (base/messages/TQGuiInterface.h) stays below the libraries that define these, so
// they are handed out here; the product editor implements both. Every getter answers as an
// editor showing nothing would (null, or true for the kit check), so a test's editor
// implements only what its views use. Message thread only.

namespace juce {
class String;
}

namespace Morvane {

class TQGuiInterface;

namespace JuceMorvaneLib {
class IPresetManager;
}

namespace Kelto {

class KeltoUIBuilder;
class SampleItemEdits;
class Song;
class ValueDisplayState;
class ZRKPresetChunkInterface;
class ZRKPresetFilterManager;
class ZRKUIEventManager;

class EditorServices
{
public:
    virtual ~EditorServices() = default;

    // The sample editor side of the UI event manager, as the editors edit items through it.
    virtual SampleItemEdits* GetSampleEditorListener() { return nullptr; }
    virtual ZRKPresetChunkInterface* GetPresetChunkInterface() { return nullptr; }
    virtual ZRKUIEventManager* GetUIEventManager() { return nullptr; }
    virtual ZRKPresetFilterManager* GetPresetFilterManager() { return nullptr; }
    virtual JuceMorvaneLib::IPresetManager* GetPresetManager() { return nullptr; }
    virtual Song* GetSong() { return nullptr; }
    virtual ValueDisplayState* GetValueDisplayState() { return nullptr; }
    virtual KeltoUIBuilder* GetUIBuilder() { return nullptr; }
    // False when a slot of the preset with that identity plays a physical model or REX loop.
    virtual bool HasNoPhysicalModelInstrument(const juce::String& /*presetId*/) { return true; }
};

// The services of the editor behind a GUI interface. A GUI interface that is no editor (a
// test's fake, a headless owner) gets a shared one that answers nothing.
EditorServices& ServicesOf(TQGuiInterface& gui);

} // namespace Kelto
} // namespace Morvane
