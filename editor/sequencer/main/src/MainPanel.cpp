/*
 * Builds and runs the sequencer's main page for two editions. A shared base panel creates the
 * sections, dials and buttons, passes presets to them and turns clicks into parameter writes,
 * while the two derived panels add their own children, backgrounds and layout. State lives mostly
 * in the GUI interface's parameters: a click writes a parameter, and the parameter listener then
 * updates toggles, pictures and positions. Child positions come from a skin place table, which a
 * derived constructor must load before it sets its size, because sizing triggers the layout.
 */
#include "editor/sequencer/main/MainPanel.h"

#include "editor/sequencer/main/EditionFactory.h"
#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/InstrumentSelector.h"
#include "editor/sequencer/main/KnobParameters.h"
#include "editor/sequencer/main/SequencerSection.h"

#include "base/messages/TQGuiInterface.h"
#include "editor/sequencer/steps/StepModeStrip.h"
#include "editor/shell/widgets/Knob.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/SmartComponent.h"

namespace Morvane::Kelto {

using namespace MainWindow;

namespace {

struct WheelImages
{
    int normal;
    int on;
    int pressed;
};

// The kinds match the wheel-mode parameter's values, so kind 1 (Kit) gets pictures 289 to 291.
// Kind 0, the project button, has no case of its own and takes the default set.
WheelImages WheelImagesOf(int kind)
{
    switch (kind)
    {
        case 1: return { 289, 290, 291 };
        case 2: return { 286, 287, 288 };
        default: return { 292, 293, 294 };
    }
}

// The placing of children an edition may lack, at the key's place in the page.
void PlacePageChild(const SkinPlaces& places, juce::Component* child, const char* key, const juce::Component& page)
{
    // Children come from creator functions whose result may be null, so an absent one is skipped
    // here instead of at each call.
    if (child != nullptr)
        places.Place(*child, key, page);
}

// At the key's place's corner, the child's size kept (its pictures').
void PlacePageCorner(const SkinPlaces& places, juce::Component* child, const char* key, const juce::Component& page)
{
    if (child == nullptr)
        return;
    // When the table has no place for the key, the child stays where it was.
    if (const auto place = places.Bounds(key, page.getWidth(), page.getHeight()))
        child->setTopLeftPosition(place->getPosition());
}

int AlphaAt(const juce::Image& image, int x, int y)
{
    // A missing picture or a point outside it counts as fully transparent. The hit tests can
    // therefore pass in raw mouse positions without checking them first.
    if (!image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return 0;
    return image.getPixelAt(x, y).getAlpha();
}

} // namespace

// --- Wheel-mode buttons ---

ZRKWheelModeSelectionButton::ZRKWheelModeSelectionButton(TQGuiInterface* gui, int wheelKind, const juce::String& name)
    : juce::Button(name), m_gui(gui), m_kind(wheelKind)
{
    const WheelImages images = WheelImagesOf(wheelKind);
    m_normal = SkinImage(*gui, images.normal);
    m_on = SkinImage(*gui, images.on);
    // The button takes its size from the normal picture. The layout later moves only its corner,
    // so picture pixels and button coordinates stay one to one, which the alpha hit test relies
    // on.
    setSize(m_normal.getWidth(), m_normal.getHeight());
}

int ZRKWheelModeSelectionButton::NormalAlpha(int x, int y) const
{
    return AlphaAt(m_normal, x, y);
}

bool ZRKWheelModeSelectionButton::hitTest(int x, int y)
{
    // Only pixels at least half opaque take the mouse, so clicks on the picture's transparent
    // parts fall through to whatever lies behind.
    return NormalAlpha(x, y) >= 128;
}

bool ZRKKeltoWheelModeSelectionButton::hitTest(int x, int y)
{
    // Opaque picture pixels count first; the ring test below only adds to them.
    if (NormalAlpha(x, y) >= 127)
        return true;
    const int w = getWidth();
    const int h = w / 2;
    const float dx = static_cast<float>(x) - 0.5f * static_cast<float>(w);
    const float dy = static_cast<float>(y) - 0.5f * static_cast<float>(w);
    const int d = static_cast<int>(dx * dx + dy * dy);
    // Accepts a ring around the centre, compared in squared distances to avoid a square root. With
    // a width of 100, h is 50, so d must lie between 40 * 40 = 1600 and 50 * 100 / 2 = 2500, a
    // band from radius 40 to 50. The centre uses the width for both axes, so the picture is taken
    // to be square.
    return (h - 10) * (h - 10) <= d && d <= (h * w) / 2;
}

void ZRKKeltoWheelModeSelectionButton::paintButton(juce::Graphics& g, bool over, bool)
{
    // An idle button that is neither on nor hovered draws nothing and leaves the page background
    // showing. The normal picture serves as the hover look, and the on state wins over hovering.
    const juce::Image* image = getToggleState() ? &m_on : over ? &m_normal : nullptr;
    if (image != nullptr && image->isValid())
        g.drawImage(*image, getLocalBounds().toFloat());
}

ZRKKeltoLEWheelModeSelectionButton::ZRKKeltoLEWheelModeSelectionButton(TQGuiInterface* gui, int wheelKind,
                                                                       const juce::String& name)
    : ZRKWheelModeSelectionButton(gui, wheelKind, name), m_pressed(SkinImage(*gui, WheelImagesOf(wheelKind).pressed))
{
}

void ZRKKeltoLEWheelModeSelectionButton::paintButton(juce::Graphics& g, bool, bool down)
{
    // Pressed wins over on, and on wins over normal. Unlike the other edition's button, this one
    // draws a picture in its idle state too.
    const juce::Image& image = down ? m_pressed : getToggleState() ? m_on : m_normal;
    if (image.isValid())
        g.drawImage(image, getLocalBounds().toFloat());
}

// --- ZRKInfoButton ---

ZRKInfoButton::ZRKInfoButton() : juce::TextButton("?")
{
    setTooltip({});
}

void ZRKInfoButton::paintButton(juce::Graphics& g, bool, bool)
{
    // Only the text is drawn, with no button background or outline. The toggle state shows through
    // the colour alone: orange when on, black when off, at half strength when disabled.
    g.setFont(getLookAndFeel().getTextButtonFont(*this, 16));
    juce::Colour colour(getToggleState() ? 0xffff9900u : 0xff000000u);
    if (!isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);
    const int yIndent = juce::jmin(4, proportionOfHeight(0.3f));
    const int cornerSize = juce::jmin(getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt(g.getCurrentFont().getHeight() * 0.6f);
    // The side margin grows with the button but is capped by the font height. In a 20 by 20 button
    // cornerSize is 10, giving 2 + 10 / 2 = 7 pixels, or 2 + 10 / 4 = 4 on a side joined to
    // another button.
    const int leftIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin(fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const int textWidth = getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText(getButtonText(), leftIndent, yIndent, textWidth, getHeight() - yIndent * 2,
                         juce::Justification::centred, 2);
}

// --- ZRKMainPanel ---

ZRKMainPanel::ZRKMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context, ZRKPatternRecallInfoReader* patterns,
                           ZRKWheelHandler* wheelHandler, ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                           ZRKPresetFilterManager* filterManager, MorvanePresetFilterManager*)
    : UIEventSender(gui, timer, context), m_presetManager(presets), m_chunkManager(chunks), m_wheelHandler(wheelHandler)
{
    setName("ZRKMainPanel");
    m_instrumentSelect = CreateInstrumentSelectSection(*gui, timer, context, filterManager);
    AddChild(m_instrumentSelect.get());
    m_patternRecall = CreatePatternRecallSection(*gui, timer, context, patterns);
    AddChild(m_patternRecall.get());
    m_livePad = CreateLivePadSection(*gui, chunks, timer, context);
    AddChild(m_livePad.get());
    m_lcd = CreateLcdScreen(*gui, filterManager);
    AddChild(m_lcd.get());
    m_mainSection = CreateMainSection(*gui, timer, context);
    AddChild(m_mainSection.get());
    m_selector = CreateInstrumentSelector(*gui, wheelHandler);
    AddChild(m_selector.get());
    m_sequencer = CreateSequencerSection(*gui, timer, context, patterns);
    AddChild(m_sequencer.get());
    // The cast gives null when the section is absent or of another type. The step component is
    // still created then, but the link back to the sequencer is left out. The sequencer must exist
    // first because the step component receives it.
    auto* sequencer = dynamic_cast<ZRKSequencerSection*>(m_sequencer.get());
    m_stepComponent = CreateSeqSectionStepComp(*gui, sequencer, 0, timer, context, patterns);
    AddChild(m_stepComponent.get());
    if (sequencer != nullptr)
        sequencer->SetStepComponent(m_stepComponent.get());

    // Both buttons share radio group 1, so switching one on switches the other off. Toggle state,
    // listener and group are set before the button joins the panel.
    for (auto* button : { &m_instrButton, &m_kitButton })
    {
        const bool instr = button == &m_instrButton;
        *button = CreateWheelModeSelectionButton(*gui, instr ? 2 : 1, instr ? "Instr" : "Kit");
        if (*button == nullptr)
            continue;
        (*button)->addListener(this);
        (*button)->setClickingTogglesState(true);
        (*button)->setRadioGroupId(1);
        AddChild(button->get());
    }
    // Instr starts lit without a notification, so building the page does not write the wheel mode.
    if (m_instrButton != nullptr)
        m_instrButton->setToggleState(true, juce::dontSendNotification);

    m_aboutButton = std::make_unique<juce::ImageButton>("About");
    addAndMakeVisible(*m_aboutButton);
    // The qualified call picks the base version, which needs nothing but the GUI interface. The
    // smaller edition's version reads the place table, which is still unset while this constructor
    // runs. The about button must already exist, since the image is set on it.
    ZRKMainPanel::ReloadSkinImages();
    m_aboutButton->addListener(this);

    m_swingEncoder = std::make_unique<ZRKEncoder>(gui, kSwing, 1, ParamId{});
    addAndMakeVisible(*m_swingEncoder);
    m_infoButton = std::make_unique<ZRKInfoButton>();
    addAndMakeVisible(*m_infoButton);
    // The button starts in step with the parameter. From then on a click flips the button by
    // itself, and buttonClicked flips the parameter.
    if (gui->GetParameterValue(kShortcuts) != 0.0f)
        m_infoButton->setToggleState(true, juce::dontSendNotification);
    m_infoButton->addListener(this);
    m_infoButton->setClickingTogglesState(true);
    m_swingEncoder->setRange(0.0, 1.0, 0.001);
    m_cpuButton = std::make_unique<juce::TextButton>("CPU");
    m_volumeEncoder = std::make_unique<ZRKEncoder>(gui, kMasterVolume, 1, ParamId{});
    m_volumeEncoder->setRange(0.0, 1.0, 0.0002);
    addAndMakeVisible(*m_volumeEncoder);
    // The swing menu works before the first kit arrives too (adding twice adds once).
    m_swingEncoder->addMouseListener(this, true);

    // The wheel mode is listened to here although the base handler ignores it; the derived panels
    // react to it. These registrations must match the list in the destructor, or the GUI interface
    // would keep a pointer to a destroyed panel.
    for (const ParamId id : { kWheelMode, kShortcuts, kSkin })
        m_gui->AddParameterListener(id, this);
}

ZRKMainPanel::~ZRKMainPanel()
{
    for (const ParamId id : { kWheelMode, kShortcuts, kSkin })
        m_gui->RemoveParameterListener(id, this);
    // The encoder is a member, so it is still alive in the destructor body and can be told to drop
    // this listener.
    m_swingEncoder->removeMouseListener(this);
}

void ZRKMainPanel::AddChild(juce::Component* child)
{
    if (child != nullptr)
        addAndMakeVisible(*child);
}

void ZRKMainPanel::SetAboutImage(const juce::Image& image)
{
    const juce::Colour none = juce::Colours::transparentBlack;
    // The picture is scaled to the button's bounds with its proportions kept, and the button is
    // not resized to it. Hovering shows it at half opacity. The empty down image makes JUCE reuse
    // the hover picture, here at 0.7. The alpha threshold of 0 makes the whole bounds clickable.
    m_aboutButton->setImages(false, true, true, image, 1.0f, none, image, 0.5f, none, {}, 0.7f, none, 0.0f);
}

void ZRKMainPanel::ReloadSkinImages()
{
    SetAboutImage(SkinImage(*m_gui, 0));
}

void ZRKMainPanel::SetPreset(MorvanePreset* preset)
{
    m_currentPreset = preset;
    for (ZRKSection* section : { m_sequencer.get(), m_instrumentSelect.get(), m_patternRecall.get(),
                                 m_mainSection.get(), m_livePad.get() })
        if (section != nullptr)
        {
            // The pointer is handed over before SetPreset, and the derived panel keeps the same
            // order for its edit section.
            section->SetPresetPointer(preset);
            section->SetPreset(preset);
        }
    // The dials are refreshed from the parameters without a notification, so loading a preset is
    // not reported as a user's turn of the dial.
    m_volumeEncoder->SetValue(m_gui->GetParameterValue(kMasterVolume), juce::dontSendNotification);
    m_swingEncoder->SetValue(m_gui->GetParameterValue(kSwing), juce::dontSendNotification);
    m_swingEncoder->addMouseListener(this, true);
}

void ZRKMainPanel::buttonClicked(juce::Button* button)
{
    if (button == m_infoButton.get())
        m_gui->SetParameterValue(kShortcuts, m_gui->GetParameterValue(kShortcuts) != 0.0f ? 0.0f : 1.0f,
                                 TQGuiInterface::kUserEdit);
}

void ZRKMainPanel::ParameterChanged(ParamId id, float)
{
    if (id == kShortcuts)
    {
        // Layout comes before painting because the about button can have a different place while
        // shortcuts are shown, and the background picture can change as well.
        resized();
        repaint();
    }
    else if (id == kSkin)
    {
        ReloadSkinImages();
        resized();
        repaint();
    }
}

void ZRKMainPanel::mouseDown(const juce::MouseEvent& event)
{
    // The panel receives its own mouse events as well as those of the encoder and its children, so
    // events from elsewhere are dropped first.
    if (event.eventComponent != m_swingEncoder.get() && !m_swingEncoder->isParentOf(event.eventComponent))
        return;
    // The event may come from a child of the encoder, so its position is converted to the
    // encoder's coordinates before the hit test.
    const auto local = event.getEventRelativeTo(m_swingEncoder.get()).getPosition();
    if (m_swingEncoder->hitTest(local.x, local.y) && event.mods.isRightButtonDown())
        ShowSwingMenu();
}

void ZRKMainPanel::ShowSwingMenu()
{
    const int range = IntegerParameter(*m_gui, kSwingRange);
    juce::PopupMenu ranges;
    const int steps[] = { 8, 16, 32 };
    // Menu ids are one above the parameter value, since JUCE reserves id 0 for no choice. A range
    // of 1 ticks " 1/16", and picking " 1/32" returns 3 and stores 2.
    for (int n = 0; n < 3; ++n)
        ranges.addItem(n + 1, " 1/" + juce::String(steps[n]), true, n == range);
    juce::PopupMenu menu;
    menu.addSubMenu("Swing range", ranges);
    const int emphasis = IntegerParameter(*m_gui, kVelocityEmphasis, 0);
    menu.addItem(4, "Velocity Emphasis", true, emphasis != 0);
    const int choice = JuceMorvaneLib::ModalRunner::Get().ShowMenu(
        menu, juce::PopupMenu::Options().withTargetComponent(m_swingEncoder.get()));
    // Any other result, such as a dismissed menu, writes nothing. Id 4 flips the emphasis read
    // before the menu opened, 0 to 1 or 1 to 0.
    if (choice >= 1 && choice <= 3)
        m_gui->SetParameterValue(kSwingRange, static_cast<float>(choice - 1), TQGuiInterface::kUserEdit);
    else if (choice == 4)
        m_gui->SetParameterValue(kVelocityEmphasis, static_cast<float>(1 - emphasis), TQGuiInterface::kUserEdit);
}

// --- ZRKKeltoMainPanel ---

ZRKKeltoMainPanel::ZRKKeltoMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                     ZRKPatternRecallInfoReader* patterns, ZRKWheelHandler* wheelHandler,
                                     ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                                     ZRKPresetFilterManager* filterManager,
                                     MorvanePresetFilterManager* morvaneFilterManager)
    : ZRKMainPanel(gui, timer, context, patterns, wheelHandler, chunks, presets, filterManager, morvaneFilterManager)
{
    setName("ZRKKeltoMainPanel");
    // The place table and the edit section must be ready before setSize below, which calls resized
    // at once, and resized dereferences the table.
    m_places = MainPagePlaces(*gui, "main-panel");
    m_editSection = CreateInstrumentEditSection(*gui, timer, context, patterns);
    AddChild(m_editSection.get());
    setSize(kWidth, kHeight);
}

ZRKKeltoMainPanel::~ZRKKeltoMainPanel() = default;

void ZRKKeltoMainPanel::SetPreset(MorvanePreset* preset)
{
    m_currentPreset = preset;
    if (m_editSection != nullptr)
    {
        // The edit section belongs to this edition only, so it gets the preset here; the base call
        // then serves the shared sections and dials.
        m_editSection->SetPresetPointer(preset);
        m_editSection->SetPreset(preset);
    }
    ZRKMainPanel::SetPreset(preset);
}

void ZRKKeltoMainPanel::ToggleWhiteLook()
{
    m_whiteLook = !m_whiteLook;
    repaint();
}

// Returns true when the button is Kit or Instr, even if nothing was written, so that callers can
// tell whether the click is dealt with.
bool ZRKMainPanel::WriteWheelModeOf(juce::Button* button)
{
    if (button != m_kitButton.get() && button != m_instrButton.get())
        return false;
    // In a radio group JUCE also reports a click for the button being switched off. Writing only
    // for the one that is on keeps that second report from overwriting the new mode.
    if (button->getToggleState())
        m_gui->SetParameterValue(kWheelMode, button == m_kitButton.get() ? 1.0f : 2.0f, TQGuiInterface::kUserEdit);
    return true;
}

void ZRKKeltoMainPanel::buttonClicked(juce::Button* button)
{
    ZRKMainPanel::buttonClicked(button);
    WriteWheelModeOf(button);
}

void ZRKKeltoMainPanel::ParameterChanged(ParamId id, float value)
{
    ZRKMainPanel::ParameterChanged(id, value);
    if (id != kWheelMode)
        return;
    // The radio group turns the other button off. No notification is sent, so the change does not
    // come back through buttonClicked as a user edit. Other values leave both buttons as they
    // were.
    if (value == 1.0f && m_kitButton != nullptr)
        m_kitButton->setToggleState(true, juce::dontSendNotification);
    else if (value == 2.0f && m_instrButton != nullptr)
        m_instrButton->setToggleState(true, juce::dontSendNotification);
}

void ZRKKeltoMainPanel::paint(juce::Graphics& g)
{
    const juce::Image image = SkinImage(*m_gui, m_gui->GetParameterValue(kShortcuts) != 0.0f ? 2 : 1);
    if (!image.isValid())
        return;
    const int w = image.getWidth();
    const int h = image.getHeight();
    // In the white look the picture serves only as a mask: the last drawImage argument fills its
    // alpha channel with the current brush, here a diagonal gradient from white to a very light
    // grey.
    if (m_whiteLook)
        g.setGradientFill(juce::ColourGradient(juce::Colour(255, 255, 255), 0.0f, 0.0f, juce::Colour(245, 245, 245),
                                               static_cast<float>(w), static_cast<float>(h), false));
    // The picture's two leftmost columns are not drawn.
    g.drawImage(image, 2, 0, w - 2, h, 2, 0, w - 2, h, m_whiteLook);
}

// Both editions' pages hold these children under the same keys of their skin sections.
void ZRKMainPanel::PlaceSharedChildren()
{
    // Requires m_places, which the derived constructors set. Children placed by corner keep the
    // size of their pictures, while the others take the full bounds given by the skin.
    const SkinPlaces& places = *m_places;
    PlacePageChild(places, m_sequencer.get(), "sequencer", *this);
    PlacePageChild(places, m_stepComponent.get(), "steps", *this);
    PlacePageChild(places, m_infoButton.get(), "info", *this);
    PlacePageChild(places, m_cpuButton.get(), "cpu", *this);
    PlacePageChild(places, m_mainSection.get(), "main", *this);
    PlacePageChild(places, m_livePad.get(), "live-pad", *this);
    PlacePageChild(places, m_lcd.get(), "lcd", *this);
    PlacePageChild(places, m_patternRecall.get(), "pattern-recall", *this);
    PlacePageCorner(places, m_selector.get(), "wheel", *this);
    PlacePageCorner(places, m_instrButton.get(), "instr", *this);
    PlacePageCorner(places, m_kitButton.get(), "kit", *this);
    PlacePageChild(places, m_instrumentSelect.get(), "instrument-select", *this);
    PlacePageCorner(places, m_swingEncoder.get(), "swing", *this);
    PlacePageCorner(places, m_volumeEncoder.get(), "volume", *this);
}

void ZRKKeltoMainPanel::resized()
{
    PlaceSharedChildren();
    const SkinPlaces& places = *m_places;
    PlacePageChild(places, m_aboutButton.get(),
                   m_gui->GetParameterValue(kShortcuts) == 0.0f ? "about" : "about-shortcuts", *this);
    PlacePageChild(places, m_editSection.get(), "edit", *this);
}

// --- ZRKKeltoLEMainPanel ---

std::string ZRKKeltoLEMainPanel::ModeBackgroundPath(int stepMode) const
{
    // A mode outside 0 to kStepModes - 1 gives an empty path, which ParameterChanged takes as a
    // sign to keep the current picture. Mode 0 looks up the key "mode0".
    if (stepMode < 0 || stepMode >= kStepModes)
        return {};
    return m_places->ImagePath("mode" + std::to_string(stepMode));
}

ZRKKeltoLEMainPanel::ZRKKeltoLEMainPanel(TQGuiInterface* gui, ZRKTimer* timer, void* context,
                                         ZRKPatternRecallInfoReader* patterns, ZRKWheelHandler* wheelHandler,
                                         ZRKPresetChunkManager* chunks, ZRKPresetManager* presets,
                                         ZRKPresetFilterManager* filterManager,
                                         MorvanePresetFilterManager* morvaneFilterManager)
    : ZRKMainPanel(gui, timer, context, patterns, wheelHandler, chunks, presets, filterManager, morvaneFilterManager)
{
    setName("ZRKKeltoLEMainPanel");
    m_places = MainPagePlaces(*gui, "le-main-panel");
    m_background = m_places->Image("background");
    m_modeBackground = std::make_unique<JuceMorvaneLib::DeclarativeUI::SmartComponent>("SeqModeBg");
    addAndMakeVisible(*m_modeBackground);
    // The background is added after the base class's children, so it has to be sent behind them.
    // It also ignores the mouse so that it cannot take their clicks.
    m_modeBackground->toBack();
    m_modeBackground->setInterceptsMouseClicks(false, false);
    m_modeBackground->SetBackgroundImagePath(ModeBackgroundPath(0));
    if (const auto place = m_places->Bounds("mode-background", kWidth, kHeight))
        m_modeBackground->setBounds(*place);
    m_modeBackground->ReloadSkin("");

    m_projectButton = CreateWheelModeSelectionButton(*gui, 0, "Prj");
    if (m_projectButton != nullptr)
    {
        addChildComponent(*m_projectButton);
        m_projectButton->addListener(this);
        m_projectButton->setClickingTogglesState(true);
        // The group number is the same as that of Kit and Instr, so the three exclude one another.
        m_projectButton->setRadioGroupId(1);
        m_projectButton->setVisible(false);
    }
    // These are hidden, not removed: the base class still owns them, and the toggles still follow
    // the wheel mode. The casts give the list a single pointer type.
    for (juce::Component* hidden : { static_cast<juce::Component*>(m_instrButton.get()),
                                     static_cast<juce::Component*>(m_kitButton.get()),
                                     static_cast<juce::Component*>(m_selector.get()) })
        if (hidden != nullptr)
            hidden->setVisible(false);

    m_stepStrip = std::make_unique<ZRKKeltoLESequencerStepButtons>(*gui);
    addAndMakeVisible(*m_stepStrip);
    if (m_instrumentSelect != nullptr)
        m_instrumentSelect->toFront(false);
    if (m_stepComponent != nullptr)
        m_stepComponent->SetStepPitch(53);

    const juce::Image dials = SmallEditionDialFilm(*gui);
    // Both dials share one film strip, and the frame count must match that strip for each value to
    // show the right picture.
    m_volumeEncoder->SetImage(dials, ZRKKeltoLEKnobParameterMonoComp::kDialFrames);
    m_swingEncoder->SetImage(dials, ZRKKeltoLEKnobParameterMonoComp::kDialFrames);
    if (m_selector != nullptr)
        m_selector->SetImage(m_places->Image("wheel-film"), ZRKInstrumentSelector::kFrames);
    ReloadSkinImages();
    m_infoButton->setVisible(true);
    m_aboutButton->setVisible(false);
    // Registered once the mode background exists, because the handler dereferences it. The base
    // destructor does not know this parameter, so this class removes it itself.
    m_gui->AddParameterListener(kStepMode, this);
    setSize(kWidth, kHeight);
}

ZRKKeltoLEMainPanel::~ZRKKeltoLEMainPanel()
{
    m_gui->RemoveParameterListener(kStepMode, this);
}

void ZRKKeltoLEMainPanel::ReloadSkinImages()
{
    SetAboutImage(m_places->Image("logo"));
}

void ZRKKeltoLEMainPanel::buttonClicked(juce::Button* button)
{
    ZRKMainPanel::buttonClicked(button);
    // The project button is checked only when the shared helper did not recognise the click. As
    // there, only the switched-on state writes, here the value 0.
    if (!WriteWheelModeOf(button) && button == m_projectButton.get() && button->getToggleState())
        m_gui->SetParameterValue(kWheelMode, 0.0f, TQGuiInterface::kUserEdit);
}

void ZRKKeltoLEMainPanel::ParameterChanged(ParamId id, float value)
{
    ZRKMainPanel::ParameterChanged(id, value);
    if (id == kWheelMode)
    {
        const auto mode = IntegerValue(value);
        for (auto* button : { m_kitButton.get(), m_instrButton.get(), m_projectButton.get() })
            if (button != nullptr)
                button->setToggleState(mode && *mode == button->GetWheelKind() &&
                                           (*mode == 0 || *mode == 1 || *mode == 2),
                                       juce::dontSendNotification);
    }
    else if (id == kStepMode)
    {
        const auto mode = IntegerValue(value);
        // The path is set before the skin is reloaded, the same order as in the constructor. With
        // an empty path the previous background stays.
        if (const std::string path = mode ? ModeBackgroundPath(*mode) : std::string(); !path.empty())
        {
            m_modeBackground->SetBackgroundImagePath(path);
            m_modeBackground->ReloadSkin("");
            m_modeBackground->repaint();
        }
    }
}

void ZRKKeltoLEMainPanel::paint(juce::Graphics& g)
{
    // Drawn at its own size from the top left corner, without scaling to the panel.
    if (m_background.isValid())
        g.drawImageAt(m_background, 0, 0);
}

void ZRKKeltoLEMainPanel::resized()
{
    PlaceSharedChildren();
    const SkinPlaces& places = *m_places;
    PlacePageCorner(places, m_projectButton.get(), "project", *this);
    PlacePageChild(places, m_stepStrip.get(), "step-strip", *this);
    PlacePageChild(places, m_modeBackground.get(), "mode-background", *this);
}

} // namespace Morvane::Kelto
