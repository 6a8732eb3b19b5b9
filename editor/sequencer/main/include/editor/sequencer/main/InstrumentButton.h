#pragma once

// One of the sixteen instrument pads of the main window: played, selected, muted or soloed
// through its owner when pressed, velocity while dragged, a release message, a flash when the
// pad is played from anywhere, its instrument's icon fading in and out after a refresh, and a
// sound file dropped on it loaded into its instrument. Message thread only.

#include "editor/shell/widgets/SwitchButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Morvane::Kelto {

class DrumSetIcon;

class ZRKInstrumentButtonOwner
{
public:
    virtual ~ZRKInstrumentButtonOwner() = default;
    virtual int PadPressed(int pad, bool forced, juce::Component* padComponent) = 0;
};

class ZRKSoundFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    virtual void LoadSoundFile(const juce::File& file) = 0;
};

class ZRKSoundDragAndDropTarget : public juce::DragAndDropTarget
{
public:
    virtual void SoundDropped(int a, int b) = 0;
};

class ZRKInstrumentButton : public TQSwitchButton,
                            public juce::MultiTimer,
                            public ZRKSoundFileDragAndDropTarget,
                            public ZRKSoundDragAndDropTarget
{
public:
    static constexpr const char* kDarkOverlay = "Resources/GUI/Images/main/MainPadDarkOverlay.png";
    enum TimerId
    {
        kFlashTimer = 0,
        kFadeInTimer = 1,
        kFadeOutTimer = 2,
    };
    static constexpr int kFlashMs = 50;
    static constexpr int kFadeInMs = 50;
    static constexpr int kFadeOutMs = 100;

    ZRKInstrumentButton(TQGuiInterface* gui, ZRKInstrumentButtonOwner* owner, int index);
    ~ZRKInstrumentButton() override;

    int GetIndex() const { return m_index; }
    void Flash(bool keepState);
    void RefreshIcon();
    bool IsEraseLocked() const { return m_eraseLock; }
    DrumSetIcon& GetIcon() const { return *m_icon; }
    int GetIconStep() const { return m_iconStep; }
    // Where the last press was, in the pad (the velocity of a play).
    float GetPressY() const { return m_pressY; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void ParameterChanged(ParamId id, float value) override;
    void timerCallback(int id) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void LoadSoundFile(const juce::File& file) override;

    bool isInterestedInDragSource(const SourceDetails&) override { return false; }
    void itemDropped(const SourceDetails&) override {}
    bool shouldDrawDragImageWhenOver() override { return true; }
    void itemDragEnter(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void SoundDropped(int a, int b) override;

    // Velocity 0..1 of a press or drag at y in a pad of height h: loudest near the top.
    static float VelocityAt(float y, int height);

private:
    void SetIconOpacity(float opacity);
    void LoadImages();

    ZRKInstrumentButtonOwner* m_owner;
    int m_index;
    bool m_savedState = false;
    bool m_eraseLock = false;
    int m_iconStep = 0;
    float m_pressY = 0.0f;
    std::unique_ptr<DrumSetIcon> m_icon;
    juce::Image m_darkOverlay;
};

} // namespace Morvane::Kelto
