#pragma once

// One assignable parameter slot of the instruments (their parameters 1 to 6) as one knob: a
// stack of sixteen sliders, one per instrument, each bound to the slot's parameter of its
// instrument and that parameter's motion lane, of which the shown instrument's alone is
// visible. The pads' panels and the instrument strips put it where a knob of "the selected
// instrument's parameter k" belongs. Message thread only.

#include "interface/ParameterIds.h"
#include "ui/skin/SmartComponent.h"

#include <array>
#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
namespace JuceMorvaneLib::DeclarativeUI {
class IParameterControllerGenerator;
}
} // namespace Morvane

namespace Morvane::Kelto {

class SliderAutomatableAndMIDIAssinable;
class ZRKPresetChunkManager;
class ZRKPresetFilterManager;

class ZRKAssignedParameterKnob : public JuceMorvaneLib::DeclarativeUI::SmartComponent
{
public:
    static constexpr int kInstruments = 16;
    static constexpr int kSlots = 6;

    // The slot's parameter and motion lane of instrument i (slot k, 0-5):
    // ParamId::Instrument1Param1 to Instrument1Param6, + i; ParamId::Instrument1Param1Motion + 16 k
    // + i.
    static ParamId ParameterId(int slot, int instrument);
    static ParamId MotionParameterId(int slot, int instrument);

    // Sliders of the strip image (a resources path) and frame count; a slot outside 0-5 counts
    // as 0 and an instrument outside 0-15 as 0. The builder makes the sliders' controllers;
    // a skin builder with a parameter tooltip manager also lists them there.
    ZRKAssignedParameterKnob(TQGuiInterface* gui, ZRKPresetChunkManager* chunks, ZRKPresetFilterManager* filterManager,
                             int shownInstrument, int slot,
                             JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* builder,
                             const std::string& stripImagePath, int frameCount);
    ~ZRKAssignedParameterKnob() override;

    // Shows the instrument's slider (0-15); any other index is ignored.
    void ShowKnob(int instrument);
    int GetShownInstrument() const { return m_shown; }
    int GetSlot() const { return m_slot; }
    // What the knob was made with, kept for its owners.
    TQGuiInterface* GetGui() const { return m_gui; }
    ZRKPresetChunkManager* GetChunkManager() const { return m_chunks; }
    ZRKPresetFilterManager* GetFilterManager() const { return m_filterManager; }
    SliderAutomatableAndMIDIAssinable& GetSlider(int instrument) const { return *m_sliders[static_cast<size_t>(instrument)]; }

    // Every slider covers the whole knob.
    void ResizeChildren() override;

private:
    TQGuiInterface* m_gui;
    ZRKPresetChunkManager* m_chunks;
    ZRKPresetFilterManager* m_filterManager;
    int m_shown = 0;
    int m_slot = 0;
    std::array<std::unique_ptr<SliderAutomatableAndMIDIAssinable>, kInstruments> m_sliders;
};

} // namespace Morvane::Kelto
