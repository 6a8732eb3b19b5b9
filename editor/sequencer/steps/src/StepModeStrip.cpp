/*
 * Builds the strip of four buttons that choose the step mode and keeps their lights in line with
 * the StepMode parameter. Control runs in a loop: a click only writes the parameter, and the
 * lights move when ParameterChanged reports a value, so a change made elsewhere lights the strip
 * by the same path. The constant table and m_buttons share one index, which ties each button to
 * its text, mode and place.
 */
#include "editor/sequencer/steps/StepModeStrip.h"

#include "editor/shell/core/EditorIndices.h"
#include "editor/sequencer/steps/StepButtons.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/shell/look/ZRKFonts.h"
#include "interface/ParameterIds.h"
#include "ui/skin/ImageManager.h"
#include "ui/widgets/Button.h"

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::Button;

struct ModeButton
{
    const char* name;
    const char* text;
    StepMode mode;
    int x;
};

// By ZRKKeltoLESequencerStepButtons::Mode.
constexpr ModeButton kModeButtons[] = {
    { "tune", "Tune", StepMode::kTune, 159 },
    { "seq", "Seq.", StepMode::kSequencer, 106 },
    { "bank", "Bank", StepMode::kBank, 0 },
    { "patt", "Patt.", StepMode::kPattern, 53 },
};

} // namespace

ZRKKeltoLESequencerStepButtons::ZRKKeltoLESequencerStepButtons(TQGuiInterface& gui)
    : SmartComponent("ZRKKeltoLESequencerStepButtons"), m_gui(gui)
{
    auto* images = JuceMorvaneLib::MorvaneImageManager::GetInstance();
    const juce::Image off = images->GetImageByPath(kStepOff, {});
    const juce::Image on = images->GetImageByPath(kStepOn, {});
    for (int k = 0; k < kModeCount; ++k)
    {
        const ModeButton& row = kModeButtons[k];
        auto button = std::make_unique<Button>(row.name, off, on);
        button->SetText(row.text);
        button->SetFont(ZRKFonts::GetInstance()->GetSecondFont());
        // Kept because the move below empties the owning pointer; the button itself stays at the
        // same address.
        Button* raw = button.get();
        addAndMakeVisible(*raw);
        raw->AddListener(this);
        // Names are distinct, so the strip takes every button.
        [[maybe_unused]] auto refused = AddChildComponent(std::move(button));
        m_buttons[static_cast<std::size_t>(k)] = raw;
    }
    // No value is read here, so Sequencer shows as lit until the first report arrives.
    GetButton(kSeq).SetButtonState(1);
    m_gui.AddParameterListener(ParamId::StepMode, this);
}

ZRKKeltoLESequencerStepButtons::~ZRKKeltoLESequencerStepButtons()
{
    m_gui.RemoveParameterListener(ParamId::StepMode, this);
    // The buttons go with the base, after this listener.
    for (Button* button : m_buttons)
        button->RemoveListener(this);
}

void ZRKKeltoLESequencerStepButtons::ResizeChildren()
{
    // The table's order is not the order on screen: row 2, Bank, stands leftmost at 0 and row 0,
    // Tune, rightmost at 159.
    for (int k = 0; k < kModeCount; ++k)
        m_buttons[static_cast<std::size_t>(k)]->setTopLeftPosition(kModeButtons[k].x, 0);
}

void ZRKKeltoLESequencerStepButtons::onSmartComponentClicked(JuceMorvaneLib::DeclarativeUI::SmartComponent* widget,
                                                             const juce::MouseEvent& /*event*/)
{
    for (int k = 0; k < kModeCount; ++k)
    {
        if (widget == m_buttons[static_cast<std::size_t>(k)])
        {
            m_gui.SetParameterValue(ParamId::StepMode, static_cast<float>(kModeButtons[k].mode),
                                    TQGuiInterface::kUserEdit);
            return;
        }
    }
}

void ZRKKeltoLESequencerStepButtons::ParameterChanged(ParamId id, float value)
{
    if (id != ParamId::StepMode)
        return;
    // The fallback -1 lies below kSequencer, so the range check drops it and the lights stay as
    // they were.
    const int mode = EditorIntFromValue(value, -1);
    if (mode < static_cast<int>(StepMode::kSequencer) || mode > static_cast<int>(StepMode::kTune))
        return;
    const bool song = mode == static_cast<int>(StepMode::kSong);
    for (int k = 0; k < kModeCount; ++k)
    {
        // Song has no button of its own, so it lights all four; otherwise the one row with the
        // same mode is lit.
        const bool lit = song || static_cast<int>(kModeButtons[k].mode) == mode;
        m_buttons[static_cast<std::size_t>(k)]->SetButtonState(lit ? 1 : 0);
    }
}

} // namespace Morvane::Kelto
