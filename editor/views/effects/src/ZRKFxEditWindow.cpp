/*
 * Shows a track's two effect slots by building a new panel for each instead of updating the old
 * one. SetTrack stores both records and their kinds, then ShowFx builds each panel from what was
 * stored, so a changed kind shows only after another SetTrack. The derived windows only decide
 * where the panels go.
 */
#include "editor/views/effects/ZRKFxEditWindow.h"

#include "editor/views/effects/FxAddress.h"
#include "editor/views/effects/ZRKFxPanel.h"

#include "interface/EffectKinds.h"

namespace Morvane::Kelto {

namespace {

constexpr const char* kBypassFile = EffectKindTables::kBypassSkin;
constexpr int kEmptySlot = ToInt(EffectKind::Bypass);

constexpr int kPanelSpacing = 13;

} // namespace

std::string GetFxPanelFile(int kind)
{
    const EffectDescriptor* row = FindEffectKind(kind);
    return row != nullptr ? row->panelSkin : kBypassFile;
}

ZRKFxEditWindow::ZRKFxEditWindow(TQGuiInterface& gui, FXEditorListener* listener,
                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator* generator)
    : m_gui(gui), m_listener(listener), m_generator(generator)
{
    // Empty panels from the start let GetPanel be used before the first SetTrack.
    for (auto& panel : m_panels)
    {
        panel = std::make_unique<ZRKFxPanel>(gui, listener, kEmptySlot, generator, kBypassFile);
        addAndMakeVisible(*panel);
    }
    m_kinds.fill(kEmptySlot);
}

ZRKFxEditWindow::~ZRKFxEditWindow() = default;

void ZRKFxEditWindow::SetTrack(int track, const std::array<const std::int16_t*, 2>& records, MorvanePreset* preset)
{
    m_track = track;
    for (int i = 0; i < 2; ++i)
    {
        // Only the pointer is kept, and ShowFx passes it on again: the record must outlive its use
        // here.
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
    // The assignment destroys the old panel, which has already left the child list.
    m_panels[i] = std::move(panel);
    m_panels[i]->SetTrack(m_track, static_cast<int>(i), m_records[i], preset);
    addAndMakeVisible(*m_panels[i]);
    m_panels[i]->toFront(false);
    m_panels[i]->BringControlsToFront();
    // The new panel starts at 0, 0; the derived class's resized puts it in its place.
    resized();
}

void ZRKMixerFxEditWindow::resized()
{
    GetPanel(0).setTopLeftPosition(7, 10);
    // At a width of 870 the second panel starts at 435 + 7 = 442.
    GetPanel(1).setTopLeftPosition(getWidth() / 2 + 7, 10);
}

void ZRKStudioFxPanel::resized()
{
    GetPanel(0).setTopLeftPosition(7, 0);
    // Slot 0 must be placed first: at 130 high its bottom is 130, so slot 1 starts at 143.
    GetPanel(1).setTopLeftPosition(7, GetPanel(0).getBottom() + kPanelSpacing);
}

} // namespace Morvane::Kelto
