/*
 * Shows pop-up widgets above their parent widget. Opening one stretches a veil panel over the
 * parent, raises it, then raises the pop-up above it; closing hides both. A click on the veil
 * comes back through the listener interface and closes the pop-up when close-on-click is set. The
 * window variant adds a title bar and a close button, whose click takes the same closing path. The
 * widget must already sit inside its parent when UpdateAfterChildrenLoading runs, because that is
 * where the veil joins the parent and the pop-up is centred.
 */
#include "ui/widgets/ATopLevelComponent.h"

#include "ui/skin/Colour.h"
#include "ui/skin/ImageManager.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cmath>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kTopLevelSource = "jucemorvanelib/src/widgets/atoplevelcomponent";
constexpr const char* kWindowSource = "jucemorvanelib/src/widgets/awindow";
// Read as ARGB, this is black with alpha 0x80, or 128 of 255: about half opaque.
constexpr juce::uint32 kDimmedVeil = 0x80000000u;

} // namespace

ATopLevelComponent::ATopLevelComponent(const std::string& name, bool closeOnClick)
    : SmartComponent(name),
      ISmartComponentListener(name),
      m_transparentPanel(name + "_TransparentPanel"),
      m_closeOnClick(closeOnClick)
{
    m_transparentPanel.AddListener(this);
    m_transparentPanel.SetClickOnMouseDown(true);
}

ATopLevelComponent::~ATopLevelComponent()
{
    // Pairs with the AddListener in the constructor; the panel is a member, so it still exists
    // while this body runs.
    m_transparentPanel.RemoveListener(this);
}

std::unique_ptr<DeclarativeUI::SmartComponent> ATopLevelComponent::Create(DeclarativeUI::XmlNode* node,
                                                                         const std::string& name)
{
    // A null node or a missing attribute leaves the pop-up open when its veil is clicked.
    const DeclarativeUI::XmlAttribute* closeOnClick = node != nullptr ? node->first_attribute("close-on-click") : nullptr;
    const bool closes = closeOnClick != nullptr && DeclarativeUI::GetBoolAttribute(closeOnClick, name);
    return std::make_unique<ATopLevelComponent>(name, closes);
}

DeclarativeUI::SmartComponent& ATopLevelComponent::RequireSmartParent(const DeclarativeUI::SmartComponent& widget)
{
    // The cast gives null both for a widget with no parent and for a parent that is a plain JUCE
    // component, so both cases throw.
    auto* parent = dynamic_cast<SmartComponent*>(widget.getParentComponent());
    if (parent == nullptr)
        throw CException("The parent component of toplevel " + widget.GetNameUtf8() + " should be a smartcomponent",
                         kTopLevelSource, __LINE__);
    return *parent;
}

void ATopLevelComponent::UpdateAfterChildrenLoading()
{
    SmartComponent* parent = &RequireSmartParent(*this);
    m_parent = parent;
    // Hidden until the pop-up opens.
    m_transparentPanel.juce::Component::setVisible(false);
    // addChildComponent leaves the visible flag alone, unlike addAndMakeVisible, so the veil stays
    // hidden. The parent does not own it; it remains a member of the pop-up.
    parent->addChildComponent(m_transparentPanel);
    // Centres with the sizes of this moment. The halves are truncated separately: a parent 801
    // wide and a pop-up 300 wide give 400 - 150 = 250. A pop-up larger than its parent gets a
    // negative position.
    setTopLeftPosition(parent->getWidth() / 2 - getWidth() / 2, parent->getHeight() / 2 - getHeight() / 2);
}

void ATopLevelComponent::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget != &m_transparentPanel)
        return;
    MORVANE_LOG("gui", kLogError, "Click on transparent panel ", m_transparentPanel.GetNameUtf8());
    if (m_closeOnClick)
        CloseComponent(std::string());
}

void ATopLevelComponent::OpenComponent(const std::string&)
{
    // Null until UpdateAfterChildrenLoading has run; the pop-up itself is then still shown, just
    // without a veil.
    if (m_parent != nullptr)
    {
        // The veil covers the parent as it is now; it does not follow later resizes.
        m_transparentPanel.setSize(m_parent->getWidth(), m_parent->getHeight());
        m_transparentPanel.setVisible(true);
        m_transparentPanel.toFront(false);
    }
    // The pop-up is raised after the veil; in the other order the veil would cover it and take its
    // clicks. The false argument raises it without taking keyboard focus.
    SmartComponent::setVisible(true);
    setAlwaysOnTop(true);
    toFront(false);
}

void ATopLevelComponent::CloseComponent(const std::string&)
{
    // Closing only hides the two widgets, so OpenComponent can show them again.
    m_transparentPanel.setVisible(false);
    SmartComponent::setVisible(false);
}

void ATopLevelComponent::SetDimmedBackground(bool on)
{
    // Only the colour changes here: OpenComponent shows the panel whichever colour is set.
    m_transparentPanel.SetBackgroundColour(juce::Colour(on ? kDimmedVeil : 0u));
    m_transparentPanel.repaint();
}

// --- Window ---

AWindow::AWindow(const std::string& name, const std::string& title) : ATopLevelComponent(name, false), m_title(title)
{
    MorvaneImageManager& images = *MorvaneImageManager::GetInstance();
    const juce::Image pressed = images.GetImage(MorvaneImageManager::kCrossButtonPressed);
    const juce::Image hover = images.GetImage(MorvaneImageManager::kCrossButtonHover);
    const juce::Image inactive = images.GetImage(MorvaneImageManager::kCrossButtonInactive);
    auto button = std::make_unique<Button>(name + "_Close", pressed, hover, inactive, inactive, false);
    // The raw pointer is taken before the move below, which leaves the local unique_ptr empty.
    m_closeButton = button.get();
    addAndMakeVisible(*button);
    if (auto refused = AddChildComponent(std::move(button)))
        throw CException("Child " + name + "_Close refused by window " + name, kWindowSource, __LINE__);
    m_closeButton->AddListener(this);
    SetBackgroundColour(AColour::GetInstance()->GetColour("window-bg"));
}

AWindow::~AWindow()
{
    m_closeButton->RemoveListener(this);
}

std::unique_ptr<DeclarativeUI::SmartComponent> AWindow::Create(DeclarativeUI::XmlNode* node, const std::string& name)
{
    // A null node and a missing attribute both reach the check as null, so a window cannot be
    // built without a title.
    const DeclarativeUI::XmlAttribute* title = node != nullptr ? node->first_attribute("window-title") : nullptr;
    ThrowAttributeRequired(title, kWindowSource, __LINE__, "window-title");
    return std::make_unique<AWindow>(name, std::string(title->value(), title->value_size()));
}

void AWindow::UpdateAfterChildrenLoading()
{
    // Comes first because it throws when the parent is no widget, before any layout is done.
    ATopLevelComponent::UpdateAfterChildrenLoading();
    // Its own size (its image's) until it is recorded below: the window's earlier resizes
    // scaled it from a window of no size.
    const juce::Image& image = m_closeButton->GetImageSlot(Button::kOn).image;
    m_closeButton->setSize(image.getWidth(), image.getHeight());
    // The same margin is used above the button and to its right. With a bar 30 high, a 20 x 20
    // button and a window 400 wide, it is 5 and the button lands at x = 375, y = 5.
    const int margin = (kTitleBarHeight - m_closeButton->getHeight()) / 2;
    m_closeButton->setTopLeftPosition(getWidth() - m_closeButton->getWidth() - margin, margin);
    // Skin children came after it: the button stays on top of them.
    m_closeButton->toFront(false);
    // Records the window size and the button's place in it as the reference for later scaling, so
    // it has to follow the placement above.
    SetParentBounds(getWidth(), getHeight());
    SetChildRelativeBounds(m_closeButton, m_closeButton->getX(), m_closeButton->getY(), m_closeButton->getWidth(),
                           m_closeButton->getHeight());
    // Keeps the bar in proportion when the window is resized: a bar of 30 in a height of 300 gives
    // 0.1, hence 60 at a height of 600. A height of zero gives no bar instead of a division by
    // zero.
    m_titleBarRatio = getHeight() > 0 ? float(kTitleBarHeight) / float(getHeight()) : 0.0f;
}

void AWindow::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event)
{
    if (widget == m_closeButton)
    {
        CloseComponent(std::string());
        return;
    }
    // Veil clicks go to the base, which ignores them for a window because the constructor passes
    // false for close-on-click.
    ATopLevelComponent::onSmartComponentClicked(widget, event);
}

void AWindow::PaintComponent(juce::Graphics& g)
{
    // The base paints first so that the title bar lies over the background.
    SmartComponent::PaintComponent(g);
    const float bar = float(getHeight()) * m_titleBarRatio;
    const int barHeight = static_cast<int>(bar);
    const AColour& colours = *AColour::GetInstance();
    g.setColour(colours.GetColour("window-title-bg"));
    g.fillRect(0, 0, getWidth(), barHeight);
    g.setColour(juce::Colours::black);
    g.drawLine(0.0f, bar, float(getWidth()), bar, 0.5f);
    g.setColour(colours.GetColour("window-title-text"));
    g.drawText(juce::String::fromUTF8(m_title.c_str()), 0, 0, getWidth(), barHeight, juce::Justification::centred,
               false);
}

} // namespace Morvane::JuceMorvaneLib
