#include "editor/views/effects/ZRKFxEditWindow.h"

#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/ZRKFxPanel.h"

#include "engine/product/EffectParameters.h"

#include <utility>

namespace Morvane::Kelto {

namespace {

constexpr const char* kBypassFile = "Bypass.xml";

constexpr std::pair<int, const char*> kPanelFiles[] = {
    { 10, "Reverb.xml" },          { 22, kBypassFile },           { 23, "BitCrusher.xml" },
    { 24, "Chorus.xml" },          { 28, "Delay.xml" },           { 30, "PlateReverb.xml" },
    { 32, "Distortion.xml" },      { 34, "ParamEQ.xml" },         { 40, "AnalogDualPhaser.xml" },
    { 63, "Compressor.xml" },      { 88, "MDADegrade.xml" },      { 89, "MDAFlanger.xml" },
    { 90, "MDARoundPanner.xml" },  { 91, "MDASubBass.xml" },      { 92, "MDALimiter.xml" },
    { 93, kBypassFile },           { 94, "MMChorus.xml" },        { 95, "MDADubDelay.xml" },
    { 96, "MDADetune.xml" },       { 97, "MDALeslie.xml" },       { 98, "VocalFilter.xml" },
    { 99, "ParamEq10.xml" },
};

constexpr int kPanelSpacing = 13;

} // namespace

std::string GetFxPanelFile(int kind)
{
    for (const auto& [k, file] : kPanelFiles)
        if (k == kind)
            return file;
    return kBypassFile;
}

ZRKFxEditWindow::ZRKFxEditWindow(TQGuiInterface& gui, FXEditorListener* listener,
                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator)
    : m_gui(gui), m_listener(listener), m_generator(generator)
{
    for (auto& panel : m_panels)
    {
        panel = std::make_unique<ZRKFxPanel>(gui, listener, kEmptyFxType, generator, kBypassFile);
        addAndMakeVisible(*panel);
    }
    m_kinds.fill(kEmptyFxType);
}

ZRKFxEditWindow::~ZRKFxEditWindow() = default;

void ZRKFxEditWindow::SetTrack(int track, const std::array<const std::int16_t*, 2>& records, MorvanePreset* preset)
{
    m_track = track;
    for (int i = 0; i < 2; ++i)
    {
        m_records[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>(i)];
        m_kinds[static_cast<std::size_t>(i)] = FxRecordKind(records[static_cast<std::size_t>(i)]);
        ShowFx(i, preset);
    }
    repaint();
}

void ZRKFxEditWindow::ShowFx(int slot, MorvanePreset* preset)
{
    const auto i = static_cast<std::size_t>(slot & 1);
    const int kind = m_kinds[i];
    auto panel = std::make_unique<ZRKFxPanel>(m_gui, m_listener, kind, m_generator, GetFxPanelFile(kind));
    if (m_panels[i] != nullptr)
        removeChildComponent(m_panels[i].get());
    m_panels[i] = std::move(panel);
    m_panels[i]->SetTrack(m_track, static_cast<int>(i), m_records[i], preset);
    addAndMakeVisible(*m_panels[i]);
    m_panels[i]->toFront(false);
    m_panels[i]->BringControlsToFront();
    resized();
}

void ZRKMixerFxEditWindow::resized()
{
    GetPanel(0).setTopLeftPosition(7, 10);
    GetPanel(1).setTopLeftPosition(getWidth() / 2 + 7, 10);
}

void ZRKStudioFxPanel::resized()
{
    GetPanel(0).setTopLeftPosition(7, 0);
    GetPanel(1).setTopLeftPosition(7, GetPanel(0).getBottom() + kPanelSpacing);
}

} // namespace Morvane::Kelto
