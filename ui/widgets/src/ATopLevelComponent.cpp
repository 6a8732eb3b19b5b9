#include "ui/widgets/ATopLevelComponent.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kSource = "jucemorvanelib/src/widgets/atoplevelcomponent";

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
    m_transparentPanel.RemoveListener(this);
}

void ATopLevelComponent::UpdateAfterChildrenLoading()
{
    auto* parent = dynamic_cast<SmartComponent*>(getParentComponent());
    if (parent == nullptr)
        throw CException("The parent component of toplevel " + GetNameUtf8() + " should be a smartcomponent", kSource,
                         __LINE__);
    m_parent = parent;
    // Hidden until the pop-up opens.
    m_transparentPanel.juce::Component::setVisible(false);
    parent->addChildComponent(m_transparentPanel);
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

} // namespace Morvane::JuceMorvaneLib
