#include "editor/shell/popups/HWConnectPopUp.h"

#include "editor/shell/builder/ZRKFonts.h"

namespace Morvane::Kelto {

namespace {

// The controller picture's height: the title sits above it, the state text below.
constexpr int kPictureHeight = 122;

} // namespace

HWConnectPopUp::HWConnectPopUp(Owner& owner, Clock clock) : m_owner(owner), m_clock(clock)
{
    setVisible(false);
    setInterceptsMouseClicks(true, true);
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

void HWConnectPopUp::ShowConnecting()
{
    m_state = kConnecting;
    m_step = 0;
    m_start = m_clock();
    setVisible(true);
    startTimer(kSpinTickMilliseconds);
    repaint();
}

void HWConnectPopUp::ShowFor(State state, bool warnAfter)
{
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
    g.setColour(juce::Colours::white);
    const juce::Font font = ZRKFonts::GetInstance()->GetSecondFont();
    const int width = getWidth();
    const int height = getHeight();
    g.setFont(font.withHeight(30.0f));
    g.drawText("Kelto Controller", 0, (height - kPictureHeight) / 2 - 5, width, 30, juce::Justification::centred,
               true);
    g.setFont(font.withHeight(20.0f));
    g.drawText(GetStateText(m_state), 0, (height + kPictureHeight) / 2 - 30, width, 30,
               juce::Justification::centred, true);
}

} // namespace Morvane::Kelto
