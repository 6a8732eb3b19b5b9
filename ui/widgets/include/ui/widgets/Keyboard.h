#pragma once

// The on-screen piano keyboard ("keyboard"): drawn from a folder of key pictures, an up and a
// down picture per note, named key_STATE_NOTE_bounds_X_END, whose X places the key in the
// complete keyboard picture. Every key is a parameter button bound to one parameter of a run
// of consecutive ids; a press writes a velocity taken from how far down the key was hit, the
// release writes 0 to the key held last, and a drag moves the press from key to key. A key
// shows pressed while its parameter is above 0, whoever set it. Message thread only.

#include "ui/widgets/ButtonControlled.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class KeyboardKey : public ButtonControlled
{
public:
    KeyboardKey(const std::string& name, const ImageSlot& on, const ImageSlot& hoverOn, const ImageSlot& off,
                const ImageSlot& hoverOff, int note, DeclarativeUI::IParameterControllerGenerator* generator,
                ParamId parameterId);
    ~KeyboardKey() override;

    // Only the widget base's notices: the key's look follows its parameter alone.
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    // Writes velocity / 127 inside an edit.
    void SetVelocity(int velocity);
    int GetNote() const { return m_note; }

private:
    int m_note;
};

class Keyboard : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // One note's pictures. x values are first those of the file names, then relative to the
    // keyboard and scaled. -1: no picture of that state.
    struct KeyRecord
    {
        std::string downPath;
        int downX = -1;
        juce::Image downImage;
        std::string upPath;
        int upX = -1;
        juce::Image upImage;
        KeyboardKey* key = nullptr; // owned by the keyboard's children
        // The pictures as the image manager knows them (below the resources folders).
        std::string downResource;
        std::string upResource;
    };

    // Scans the picture folder "folder"/info.txt marks; throws CException on a folder outside
    // the resources, a missing marker, a badly named picture or a wrong number of notes.
    Keyboard(const std::string& name, const std::string& folder, ParamId firstParameterId, int firstNote, int keyCount,
             DeclarativeUI::IParameterControllerGenerator* generator, bool fit);
    ~Keyboard() override;

    // The factory of the "keyboard" node.
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // Fills the records from the pictures of the folder (sorted by name; hidden names and
    // sub-folders skipped); the folder is named by the resource path "resourceFolder".
    static std::map<int, KeyRecord> ScanImageFolder(const std::string& folder, const std::string& resourceFolder,
                                                     int keyCount, int firstNote);
    // The note of a picture name (the stem's third token); throws like the scan.
    static int ParseKeyPictureName(const std::string& path, bool& isUp, int& x, bool& skipped);

    // Builds the keys at the keyboard's size from the skin.
    void InitAsynchronouslyAtTheEnd() override;
    void ResizeChildren() override;

    void PressKey(int note, int velocity);
    void ReleaseCurrentKey();
    int GetCurrentKey() const { return m_currentKey; }
    const std::map<int, KeyRecord>& GetKeys() const { return m_keys; }
    KeyboardKey* GetKey(int note) const;

    // Velocity 1..127 of a position y in a key of height h.
    static int VelocityOf(float y, int height);

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentReleased(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDragged(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentStateChanged(DeclarativeUI::SmartComponent* widget) override;

private:
    void LoadKeyImages();
    void PlaceKey(int note, int fullDownWidth, int fullUpWidth);
    void ShowKeyState(KeyboardKey& key);

    DeclarativeUI::IParameterControllerGenerator* m_generator;
    std::map<int, KeyRecord> m_keys;
    int m_currentKey = -1;
    bool m_fit;
    ParamId m_paramIdStart;
    int m_midiFirst;
    int m_xOrigin = 0;
};

} // namespace Morvane::JuceMorvaneLib
