#pragma once

// The live pad of the main window: an XY pad and a column of effect buttons. Each button picks
// a pad mode whose effect the pad then drives: 0 the master filter (ParamId::MasterFilterCutoff
// and MasterFilterResonance), 1 the slicer (ParamId::SlicerSize on a 3 x 2 grid), 2 the roller
// (rate ParamId::Roller and row ParamId::RollerRate) or a pair of the selected instrument's
// parameters, by the roller variant (ParamId::RollerEffect); the KeltoLE edition adds 3-5 on the
// selected instrument (cutoff/resonance, sends, pan/level). A button is Touch or Latch
// (ParamId::PerformanceValue1 + i); clicking the engaged one advances its effect type; holding a
// button and touching the pad picks a type on a 4 x 2 grid. The family a mode shows may be moved
// by the project's record kTopSpecSlot, read afresh each time and only as far as it is long. The
// pad draws a trail fading by 0.8 every 200 ms (in place), the slicer's and roller's grids and the
// labels. Message thread only.

#include "editor/sequencer/main/ZRKSection.h"

#include "editor/shell/builder/ViewPlaces.h"
#include "editor/shell/widgets/SwitchButton.h"
#include "events/TQParameterMessenger.h"

#include <array>
#include <memory>
#include <optional>

namespace Morvane::Kelto {

class ZRKPresetChunkManager;

// The name of type `index` of an effect family (0 filter, 1 slicer, 2 roller); empty outside
// the tables, and for the roller's variants when the controller has one (ledMode 1).
juce::String GetEffectTypeName(int family, int index, bool shortForm, int ledMode);

// The slicer effect of a code (0, 1, 2, 4, 8, 16, 32): its index 0-6 and name; any other
// code gives index 0 and no name.
struct SlicerEffect
{
    int index = 0;
    juce::String name;
};
SlicerEffect GetSlicerEffect(int code);

class ZRKLivePadSection : public UIEventSender,
                          public ZRKSection,
                          public juce::Button::Listener,
                          public juce::Timer,
                          public TQParameterListener,
                          public TQKernelListener
{
public:
    static constexpr int kMaxButtons = 6;
    static constexpr int kTickMilliseconds = 200;

    class ZRKLivePadArea : public juce::Component, public juce::Timer
    {
    public:
        ZRKLivePadArea(ZRKLivePadSection& section, TQGuiInterface* gui);
        ~ZRKLivePadArea() override;

        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        void SetPositionFromMouse(juce::Point<int> position);
        void SetPosition(float x, float y, bool notify);
        // Takes a stored position (a mode entered, the editor opened): a dot, no trail from where
        // the pad was, which no gesture went through.
        void PlaceAt(float x, float y);
        void SetMode(int mode);
        int GetMode() const { return m_mode; }
        float GetX() const { return m_x; }
        float GetY() const { return m_y; }
        float GetFade() const { return m_fade; }
        const juce::Image& GetTrail() const { return m_trail; }
        // The trail's colour in the pad's mode; none for mode 1 and unknown types.
        std::optional<juce::Colour> TrailColour() const;

        void resized() override;
        void paint(juce::Graphics& g) override;
        void timerCallback() override;

    private:
        void NewTrail();
        void FadeTrail(float factor);
        void PaintCellHighlight(juce::Graphics& g, juce::Colour colour, int cells);
        void PaintTypeGrid(juce::Graphics& g);

        ZRKLivePadSection& m_section;
        TQGuiInterface* m_gui;
        float m_x = 0.5f;
        float m_y = 0.5f;
        int m_mode = 0;
        float m_fade = 1.0f;
        juce::Image m_trail;
        std::unique_ptr<juce::Graphics> m_trailGraphics;
    };

    class ZRKLivePadButton : public ZRKSwitchButton
    {
    public:
        ZRKLivePadButton(TQGuiInterface* gui, int index, ZRKLivePadSection& section, const Images& images);
        int GetIndex() const { return m_index; }
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;

    private:
        void PassToPad(const juce::MouseEvent& event, bool dragging);

        ZRKLivePadSection& m_section;
        int m_index;
    };

    ZRKLivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context, ZRKTimer* timer);
    ~ZRKLivePadSection() override;

    virtual void ApplyPadPosition();
    virtual void SetFxButtonMode(int value, int index);
    virtual void ArrangeFxButtons(bool showShortcuts) = 0;
    virtual void PaintEffectList(juce::Graphics&) {}
    virtual TQSwitchButton* GetFxButton(int index) const;
    virtual int GetFxButtonCount() const { return 3; }
    bool IsFxEngaged(int index) const;
    void SetFxEngaged(int index, bool engaged);
    virtual void OnFxButtonPressed(int index, bool fromClick);
    // The pad's rectangle for the labels: x, width, y, height.
    virtual std::array<int, 4> GetPadBounds() const { return { 0, 50, 50, 0 }; }

    void SetPreset(MorvanePreset* preset) override;
    void buttonClicked(juce::Button* button) override;
    void timerCallback() override { repaint(); }
    void ParameterChanged(ParamId id, float value) override;
    void OnKernelMessage(int kind, const std::int32_t* words, int wordCount) override;
    void paint(juce::Graphics& g) override;

    // The pad's press and release.
    void PadPressed();
    void PadReleased();
    void RebuildPadLabels();

    ZRKLivePadArea& GetPad() const { return *m_pad; }
    int GetHeldButton() const { return m_held; }
    int GetMode() const { return m_mode; }
    int GetFamily() const { return m_family; }
    int GetCurrentType() const { return m_type; }
    bool IsTouching() const { return m_touching; }
    int GetFollowedInstrument() const { return m_instrument; }
    const juce::Image& GetLabels() const { return m_labels; }
    // The effect family mode m shows: the record's when it says one, else m.
    int FamilyOf(int mode) const;
    int LedMode() const;

protected:
    void UpdateFxButtonImages(bool showShortcuts, bool rearrange);
    void FollowSelectedInstrument();
    // The mode becomes current (record written back, engaged flag, pad mode and position).
    void EnterMode(int mode, bool engaged);
    void SelectPadMode(int mode, bool on, bool applyBypass);
    void SelectEffectType(int type, int family);
    void RestorePadPosition(int mode);
    void WriteRecordBack(int mode);
    // The live-pad record as bytes and its length (none without a project).
    struct RecordBytes
    {
        std::uint8_t* data = nullptr;
        int size = 0;
    };
    virtual RecordBytes GetRecordBytes() const;
    void WriteIfDifferent(ParamId id, float value);
    void AddFxButton(std::unique_ptr<ZRKLivePadButton> button);
    bool Latched(int index) const;
    int RollerVariant() const;
    void RebuildTypeGridLabels();
    void DrawAxisLabels(juce::Graphics& g, const juce::String& x, const juce::String& y) const;

    ZRKPresetChunkManager* m_chunks;
    std::unique_ptr<ZRKLivePadArea> m_pad;
    std::array<std::unique_ptr<ZRKLivePadButton>, kMaxButtons> m_buttons;
    // The edition's section of the main page's skin.
    std::shared_ptr<const SkinPlaces> m_places;
    std::array<bool, kMaxButtons> m_engaged {};
    int m_instrument = -1;
    int m_held = -1;
    int m_type = 0;
    int m_mode = 0;
    int m_family = 0;
    bool m_touching = false;
    juce::Image m_labels;

    friend class ZRKLivePadArea;
    friend class ZRKLivePadButton;
};

class ZRKKeltoLivePadSection : public ZRKLivePadSection
{
public:
    ZRKKeltoLivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context, ZRKTimer* timer);
    void ArrangeFxButtons(bool showShortcuts) override;
    void PaintEffectList(juce::Graphics& g) override;
    std::array<int, 4> GetPadBounds() const override { return { 43, 130, 20, 72 }; }
    void resized() override;
    void paint(juce::Graphics& g) override;
};

class ZRKKeltoLELivePadSection : public ZRKLivePadSection
{
public:
    ZRKKeltoLELivePadSection(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, void* context, ZRKTimer* timer);
    void ApplyPadPosition() override;
    void SetFxButtonMode(int value, int index) override;
    void ArrangeFxButtons(bool showShortcuts) override;
    int GetFxButtonCount() const override { return kMaxButtons; }
    std::array<int, 4> GetPadBounds() const override { return { 31, 195, 12, 122 }; }
    void resized() override;
};

} // namespace Morvane::Kelto
