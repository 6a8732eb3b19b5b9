#pragma once

// The icon picture of an instrument (or of the whole kit, type code 0) as a clickable image
// button: a 125 x 125 PNG under the resources' "Icons" folder chosen by the kit, the
// instrument's type and the kit's genre. It lights while its pad's MIDI note plays, can be
// dragged onto another pad or kit view, lets the sound designer pick its picture, and tells
// the editor when it is released. DrumSetIconDropTarget also takes dropped pads or kits.
//
// Message thread only, but for the note notification, which the MIDI manager may give from
// its processing of incoming MIDI: the light then follows on the message thread.

#include "base/midi/MorvaneMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Morvane {
class MorvanePreset;
class TQGuiInterface;
} // namespace Morvane

namespace Morvane::Kelto {

class ZRKPreset;

// What the owners of icons hear; every notification does nothing by default.
class ZRKDrumsDroppedListener
{
public:
    virtual ~ZRKDrumsDroppedListener() = default;
    virtual void DrumsDropped(int /*targetPad*/, int /*sourcePad*/, int /*dragMode*/) {}
    virtual void KitDropped() {}
    // true for an instrument icon, false for a kit icon.
    virtual void DragStarted(bool /*instrument*/) {}
    virtual void DragEntered(int /*kind*/, int /*targetPad*/) {}
    virtual void KitDoubleClicked() {}
    virtual void PadDoubleClicked(int /*pad*/) {}
};

namespace DrumIcons {
constexpr const char* kFolderName = "Icons";
constexpr const char* kFileSuffix = "_125x125.png";
constexpr const char* kAttribute = "Drum_icon";
constexpr const char* kDefault = "default";
constexpr const char* kKitDrag = "ZRK_KIT";
constexpr const char* kDrumsDrag = "ZRK_DRUMS";
// The drag modes a drop reports: what they do is the receiver's.
constexpr int kDragMove = 2;
constexpr int kDragCopy = 3;
// The type code of a kit icon.
constexpr int kKitType = 0;
constexpr int kFirstPadNote = 60;
constexpr int kPadCount = 16;

// The icon-name part of a type code 0-18 (0 and 18 count as 17); "" outside.
juce::String TypeName(int typeCode);
// The "Icons" folder of the resources folder.
juce::File Folder();
// The file an icon name stands for inside the folder (backslashes taken as separators), or
// an empty File when the name would lead outside it.
juce::File FileOf(const juce::File& folder, const juce::String& name);
// The name a file inside the folder is written under: its path below the folder with
// backslashes, cut before the last '_'.
juce::String NameOf(const juce::File& folder, const juce::File& file);
} // namespace DrumIcons

// The full path of the icon file of instrument `instrument` of the kit, or "" when none is
// found. A name found through the kit rather than the instrument's "Drum_icon" is written
// into "Drum_icon". sizeKind is the owner's and not used.
juce::String ResolveDrumIconPath(int typeCode, int sizeKind, int instrument, ZRKPreset* preset);

class DrumSetIcon : public juce::ImageButton,
                    public juce::Timer,
                    public MorvaneMidiManagerListener,
                    private juce::AsyncUpdater
{
public:
    DrumSetIcon(TQGuiInterface& gui, int pad, const juce::String& name, int sizeKind, int typeCode,
                ZRKDrumsDroppedListener* listener, bool dragEnabled);
    ~DrumSetIcon() override;

    DrumSetIcon(const DrumSetIcon&) = delete;
    DrumSetIcon& operator=(const DrumSetIcon&) = delete;

    // Out-of-range pads are ignored.
    void SetPadIndex(int pad);
    // Stores the preset; the preset already stored reloads the icon.
    void SetPreset(MorvanePreset* preset);
    // Takes the GUI's current preset, resolves and loads the pictures; an icon whose picture
    // is not found keeps the pictures it had.
    void UpdateIcon(int typeCode, int sizeKind, float opacity);

    int GetPadIndex() const { return m_pad.load(); }
    int GetTypeCode() const { return m_typeCode; }
    bool IsKitIcon() const { return m_typeCode == DrumIcons::kKitType; }
    int GetDragMode() const { return m_dragMode; }
    bool IsDragging() const { return m_dragging; }
    void SetReleaseMessage(bool send) { m_releaseMessage = send; }

    void OnNote(int note, bool on) override;
    void timerCallback() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

protected:
    ZRKDrumsDroppedListener* GetListener() const { return m_listener; }

private:
    enum PendingLight : int
    {
        kLightNone,
        kLightOff,
        kLightOn,
    };

    void handleAsyncUpdate() override;
    void ShowIconMenu();
    void SetDrumIcon(const juce::String& name);
    ZRKPreset* Kit() const;

    MorvaneMidiManagerInterface* m_midiManager;

    TQGuiInterface& m_gui;
    // Read by the note notification, which may come from another thread.
    std::atomic<int> m_pad;
    int m_sizeKind;
    int m_typeCode;
    MorvanePreset* m_preset = nullptr;
    ZRKDrumsDroppedListener* m_listener;
    bool m_dragging = false;
    int m_dragMode = 0;
    bool m_releaseMessage = true;
    bool m_noteLight = true;
    bool m_dragEnabled;
    std::atomic<int> m_pendingLight { kLightNone };
};

class DrumSetIconDropTarget : public DrumSetIcon, public juce::DragAndDropTarget
{
public:
    using DrumSetIcon::DrumSetIcon;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    bool IsDragOver() const { return m_dragOver; }

private:
    bool m_dragOver = false;
};

} // namespace Morvane::Kelto
