#include "editor/shell/popups/HWConnectPopUp.h"

#include "editor/shell/look/ZRKFonts.h"

#include "ui/skin/EmbeddedResources.h"

namespace Morvane::Kelto {

namespace {

// The rows of the two texts are laid out round a band of this height at the centre: the title
// in the picture's top band, the state in its bottom band.
constexpr int kTextBand = 122;
// The card under the picture: its texts read over a light page as over a dark one.
const juce::Colour kCardColour(0xf0141414);
constexpr float kCardCorner = 10.0f;

} // namespace

HWConnectPopUp::HWConnectPopUp(Owner& owner, Clock clock) : m_owner(owner), m_clock(clock)
{
    setVisible(false);
    // A notice, not a lock: the page under it keeps answering.
    setInterceptsMouseClicks(false, false);
}

HWConnectPopUp::~HWConnectPopUp()
{
    stopTimer();
}

const char* HWConnectPopUp::GetStateText(State state)
{
    switch (state)
    {
    case kSucceeded: return "Connection Succeeded";
    case kFailed: return "Connection Failed";
    case kDisconnecting: return "Disconnecting...";
    case kConnecting: return "Connecting...";
    }
    return "";
}

void HWConnectPopUp::LoadPictures()
{
    if (!m_picture.isValid())
        m_picture = JuceMorvaneLib::EmbeddedResources::GetImage(kPictureImage, 0, 0);
    if (!m_spinner.isValid())
        m_spinner = JuceMorvaneLib::EmbeddedResources::GetImage(kSpinnerImage, 0, 0);
}

juce::Rectangle<int> HWConnectPopUp::GetCardBounds() const
{
    return getLocalBounds().withSizeKeepingCentre(kPictureWidth, kPictureHeight);
}

void HWConnectPopUp::ShowConnecting()
{
    LoadPictures();
    m_state = kConnecting;
    m_step = 0;
    m_start = m_clock();
    setVisible(true);
    startTimer(kSpinTickMilliseconds);
    repaint();
}

void HWConnectPopUp::ShowFor(State state, bool warnAfter)
{
    LoadPictures();
    m_state = state;
    m_warnAfter = m_warnAfter || warnAfter;
    setVisible(true);
    startTimer(kOutcomeMilliseconds);
    repaint();
}

void HWConnectPopUp::timerCallback()
{
    if (m_state == kConnecting)
    {
        ++m_step;
        // Unsigned difference: right across the counter's wrap.
        if (m_clock() - m_start > kConnectTimeoutMilliseconds)
            ShowFor(kFailed);
        else
            repaint();
        return;
    }
    stopTimer();
    setVisible(false);
    if (m_warnAfter)
    {
        m_warnAfter = false;
        m_owner.ShowMidiConnectionsWarning();
    }
}

void HWConnectPopUp::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.1f));
    const juce::Rectangle<int> card = GetCardBounds();
    g.setColour(kCardColour);
    g.fillRoundedRectangle(card.toFloat(), kCardCorner);
    g.setOpacity(1.0f);
    if (m_picture.isValid())
        g.drawImage(m_picture, card.toFloat(), juce::RectanglePlacement::centred);
    if (m_spinner.isValid())
    {
        const juce::Point<float> centre = getLocalBounds().getCentre().toFloat();
        const float angle = static_cast<float>(m_step) / 12.0f;
        g.drawImageTransformed(m_spinner,
                               juce::AffineTransform::translation(-0.5f * static_cast<float>(m_spinner.getWidth()),
                                                                  -0.5f * static_cast<float>(m_spinner.getHeight()))
                                   .rotated(angle)
                                   .translated(centre.x, centre.y));
    }
    g.setColour(juce::Colours::white);
    const juce::Font font = ZRKFonts::GetInstance()->GetSecondFont();
    const int height = getHeight();
    // Narrowed rather than let out of the card, where the page could swallow them.
    const juce::Rectangle<int> row = card.reduced(6, 0);
    g.setFont(font.withHeight(30.0f));
    g.drawFittedText("Kelto Controller", row.withY((height - kTextBand) / 2 - 5).withHeight(30),
                     juce::Justification::centred, 1, 0.6f);
    g.setFont(font.withHeight(20.0f));
    g.drawFittedText(GetStateText(m_state), row.withY((height + kTextBand) / 2 - 30).withHeight(30),
                     juce::Justification::centred, 1, 0.6f);
}

} // namespace Morvane::Kelto
