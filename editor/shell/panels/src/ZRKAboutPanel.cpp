/*
 * Draws the about overlay and drives its credits. Sizing the panel places the credits from the
 * centred background picture, and sizing the credits renders their whole text once into an image.
 * While the panel is visible a timer advances a row offset and a pulse, and each paint copies the
 * window of that image at the offset over the pulsing ring. The info text is made again at each
 * paint, and a click on the credits is handed to the panel, which hides itself and so stops the
 * timer.
 */
#include "editor/shell/panels/ZRKAboutPanel.h"

#include "editor/shell/look/ZRKFonts.h"

#include "base/messages/TQGuiInterface.h"
#include "interface/ParameterIds.h"
#include "ui/widgets/AboutPanel.h"
#include "ui/skin/Colour.h"
#include "ui/skin/EmbeddedResources.h"

#include <cmath>
#include <cstdio>

#ifndef KELTO_PRODUCT_VERSION
#error "the build gives the product version"
#endif
#ifndef KELTO_BUILD_NUMBER
#error "the build gives the build number"
#endif

namespace Morvane::Kelto {

namespace {

// One paragraph of the credits: the names are appended straight after the heading, so line breaks
// and separators must be in the strings themselves.
struct CreditsSection
{
    const char* heading;
    std::initializer_list<const char*> names;
};

const CreditsSection kCredits[] = {
    { "\n\nProgramming:\n", { "The Kelto maintainers" } },
    { "\n\nSound Design:\n", { "The Kelto maintainers" } },
    { "\n\nGraphism:\n", { "The Kelto maintainers" } },
    { "\n\nProduct Management:\n", { "The Kelto maintainers" } },
    { "\n\nManual:\n", { "The Kelto maintainers" } },
    { "\n\nThanks to:\n", { "Everyone who tried the early builds", ", everyone who reported a fault" } },
};

juce::Colour TableColour(const char* name)
{
    return JuceMorvaneLib::AColour::GetInstance()->GetColour(name);
}

// A controller version part: the stored value truncated, its low 8 bits.
int VersionPart(float value)
{
    // 2147483520 is the largest float below 2^31; converting anything beyond int's range would be
    // undefined, so such values, infinities and NaN give 0. For example 258.7 truncates to 258 and
    // gives 2.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483520.0f)
        return 0;
    return static_cast<int>(value) & 0xFF;
}

} // namespace

// ---- Credits ----

ZRKAboutPanel::CScrollableText::CScrollableText()
{
    setInterceptsMouseClicks(true, false);
}

// Colours and font are read here rather than in the constructor, so the text image keeps those in
// force when the size last changed.
void ZRKAboutPanel::CScrollableText::resized()
{
    m_circleColour = TableColour("kelto-blue");
    const juce::Font font = ZRKFonts::GetInstance()->GetSecondFont();
    const juce::Colour grey = TableColour("kelto-grey");
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    for (const CreditsSection& section : kCredits)
    {
        text.append(section.heading, font.withHeight(20.0f), grey);
        for (const char* name : section.names)
            text.append(juce::String::fromUTF8(name), font.withHeight(16.0f), grey);
    }
    const int width = getWidth();
    const int height = getHeight();
    m_scrollOffset = 0;
    // A scroll length of 0 also tells timerCallback not to take a remainder by zero.
    if (width <= 0)
    {
        m_textImage = {};
        m_scrollLength = 0;
        return;
    }
    m_layout.createLayout(text, static_cast<float>(width));
    const int textHeight = static_cast<int>(m_layout.getHeight());
    // The text starts half a height down and the scroll wraps once its last row has left the top.
    // With height 140 and a text of 300 rows, the text lies in rows 70 to 369 of a 440 row image,
    // and the offset runs from 0 to 369.
    m_scrollLength = height / 2 + textHeight;
    if (height + textHeight <= 0)
    {
        m_textImage = {};
        return;
    }
    m_textImage = juce::Image(juce::Image::ARGB, width, height + textHeight, true);
    juce::Graphics g(m_textImage);
    m_layout.draw(g, juce::Rectangle<float>(0.0f, float(height / 2), float(width), float(textHeight)));
}

void ZRKAboutPanel::CScrollableText::timerCallback()
{
    // An empty layout has nothing to scroll through.
    if (m_scrollLength > 0)
        m_scrollOffset = (m_scrollOffset + 1) % m_scrollLength;
    // Counted in ticks: forty subtractions of 0.025 in float miss zero and drift the cycle.
    m_pulseTick = (m_pulseTick + 1) % kPulseTicks;
    // Tick 0 gives 1.0, tick 20 gives 0.5 and tick 39 gives 0.025, after which the cycle starts
    // again.
    m_pulse = 1.0f - 0.025f * float(m_pulseTick);
    repaint();
}

void ZRKAboutPanel::CScrollableText::paint(juce::Graphics& g)
{
    const float pulse = std::fabs(m_pulse);
    // The ring widens as it fades: at pulse 0.5 in a width of 340 it is 170 across with an alpha
    // of 0.1. It is drawn before the text so that it lies under it.
    if (m_pulse != 0.0f && pulse <= 1.0f)
    {
        const float diameter = (1.0f - pulse) * float(getWidth());
        g.setColour(m_circleColour.withAlpha(pulse * 0.2f));
        g.fillEllipse(float(getWidth()) * 0.5f - diameter * 0.5f, float(getHeight()) * 0.5f - diameter * 0.5f,
                      diameter, diameter);
    }
    if (m_textImage.isValid())
    {
        // The ring's colour left its alpha as the opacity images are drawn with.
        g.setOpacity(1.0f);
        // Source and target have the same size, so the rows are copied unscaled; only the source's
        // top row moves with the offset.
        g.drawImage(m_textImage, 0, 0, m_textImage.getWidth(), getHeight(), 0, m_scrollOffset, m_textImage.getWidth(),
                    getHeight());
    }
}

void ZRKAboutPanel::CScrollableText::mouseDown(const juce::MouseEvent& event)
{
    // The credits take the clicks over their own area, so without this a click on the text would
    // not close the overlay. The event is first moved into the parent's coordinates.
    if (juce::Component* parent = getParentComponent())
        parent->mouseDown(event.getEventRelativeTo(parent));
}

// ---- Panel ----

ZRKAboutPanel::ZRKAboutPanel(TQGuiInterface& gui) : m_gui(gui)
{
    // The picture is loaded before setSize, because resized places the credits from the picture's
    // size.
    LoadBackground();
    addAndMakeVisible(m_credits);
    if (m_background.isValid())
        setSize(m_background.getWidth(), m_background.getHeight());
}

ZRKAboutPanel::~ZRKAboutPanel()
{
    m_credits.stopTimer();
}

void ZRKAboutPanel::LoadBackground()
{
    m_background = JuceMorvaneLib::EmbeddedResources::GetImage(kEmbeddedBackgroundImage, m_gui.GetSkinIndex(),
                                                                m_gui.GetControllerGuiKind());
}

void ZRKAboutPanel::OnSkinRebuilt()
{
    LoadBackground();
    repaint();
}

juce::Point<int> ZRKAboutPanel::BackgroundOrigin() const
{
    // Centres the picture: a panel 600 wide with a picture 540 wide gives x = 30, and a panel
    // narrower than the picture gives a negative x. Without a picture its size counts as 0, so the
    // origin is the panel's centre.
    return { static_cast<int>((getWidth() - m_background.getWidth()) * 0.5),
             static_cast<int>((getHeight() - m_background.getHeight()) * 0.5) };
}

juce::String ZRKAboutPanel::GetInfoText() const
{
    juce::String text;
    text << "Kelto " << KELTO_PRODUCT_VERSION;
    text << "\nBuild " << KELTO_BUILD_NUMBER;
    text << " (rev: " << JuceMorvaneLib::DeclarativeUI::AboutPanel::GetBuildIdentifier() << ")";
    text << " 64 bit";
    const float model = m_gui.GetParameterValue(ParamId::ControllerModel);
    // Other models get no version line. The text is made from the parameters at each call, so a
    // change shows at the next paint.
    if (model == 1.0f || model == 3.0f)
    {
        // Four parts of at most three digits need 37 bytes with the terminator, well inside the
        // buffer.
        char line[96];
        std::snprintf(line, sizeof line, "\nController Version: %i.%i.%i.%i",
                      VersionPart(m_gui.GetParameterValue(ParamId::ControllerVersion1)),
                      VersionPart(m_gui.GetParameterValue(ParamId::ControllerVersion2)),
                      VersionPart(m_gui.GetParameterValue(ParamId::ControllerVersion3)),
                      VersionPart(m_gui.GetParameterValue(ParamId::ControllerVersion4)));
        text << line;
    }
    // These macros give the time this source file was compiled, not the time the whole program was
    // built.
    text << "\nBuild date: " << __DATE__ << " " << __TIME__ << "\n";
    return text;
}

void ZRKAboutPanel::paint(juce::Graphics& g)
{
    const juce::Point<int> origin = BackgroundOrigin();
    if (m_background.isValid())
        g.drawImageAt(m_background, origin.x, origin.y);
    g.setOpacity(1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.7f));
    g.setFont(ZRKFonts::GetInstance()->GetSecondFont().withHeight(16.0f));
    g.drawFittedText(GetInfoText(), origin.x + 10, origin.y + 10, 450, 50, juce::Justification::left, 2, 0.0f);
}

void ZRKAboutPanel::resized()
{
    const juce::Point<int> origin = BackgroundOrigin();
    // The offsets are measured from the picture's corner, so the credits keep their place on it
    // when the panel is resized.
    m_credits.setBounds(origin.x + 100, origin.y + 130, 340, 140);
}

void ZRKAboutPanel::mouseDown(const juce::MouseEvent&)
{
    setVisible(false);
}

void ZRKAboutPanel::visibilityChanged()
{
    // The timer runs only while the panel is visible, at one row every 40 ms. Showing it starts
    // the text from its first row, while the pulse goes on from where it stopped.
    if (isVisible())
    {
        m_credits.Restart();
        m_credits.startTimer(kTickMilliseconds);
    }
    else
        m_credits.stopTimer();
}

} // namespace Morvane::Kelto
