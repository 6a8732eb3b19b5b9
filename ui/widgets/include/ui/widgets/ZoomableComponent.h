#pragma once

// Two widgets that change the size of others.
//
// ZoomableComponent shows one of its children ("attached_comp") in a scrolling viewport and
// zooms it: a Ctrl-drag downwards widens it (upwards narrows it), Shift-Ctrl-drag changes its
// height about the view's centre, a Ctrl-double-click fits it to the view, and the optional
// child buttons "h_zoom_in" and "h_zoom_out" scale its width by 1.1 and 0.9; it is never
// narrower (or, zoomed in height, lower) than the view. With "stretch-width" the attached
// widget is scaled to the view's width on every resize.
//
// ResizableCornerComponent is a handle in its parent's bottom-right corner: dragging it
// resizes the parent (at least "min-width" x "min-height", keeping its aspect ratio in
// "uniform" mode), it follows the parent's resizes, and the release rebuilds the parent's
// paint caches. A zero size never makes a ratio. Message thread only.

#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

class Button;

class ZoomableComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    static constexpr double kZoomInFactor = 1.1;
    static constexpr double kZoomOutFactor = 0.9;

    ZoomableComponent(const std::string& name, const std::string& attachedName, bool zooming, bool stretchWidth);
    ~ZoomableComponent() override;

    // The factory of the "zoomablecomponent" node: "attached_comp", "zooming" (default 1) and
    // "stretch-width" (default 0).
    static std::unique_ptr<SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    // Puts the attached widget in the viewport and finds the zoom buttons.
    void UpdateAfterChildrenLoading() override;
    // The viewport over the whole view; with "stretch-width" the attached widget scaled to
    // the view's width.
    void ResizeChildren() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(SmartComponent* widget) override;

    SmartComponent* GetAttachedComponent();
    juce::Viewport& GetViewport() { return *m_viewport; }
    juce::Point<int> GetLastMousePosition() const { return { m_lastMouseX, m_lastMouseY }; }

private:
    // Scales the attached widget's width, never below the view's.
    void ZoomWidth(double factor);

    std::unique_ptr<juce::Viewport> m_viewport;
    std::string m_attachedName;
    bool m_zoomingEnabled;
    bool m_stretchWidth;
    int m_lastMouseX = -1;
    int m_lastMouseY = -1;
    juce::Component::SafePointer<Button> m_zoomInButton;
    juce::Component::SafePointer<Button> m_zoomOutButton;
    // The widget that has this view as a mouse listener (and its nested children).
    juce::Component::SafePointer<SmartComponent> m_listenedTo;
};

class ResizableCornerComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = DeclarativeUI::SmartComponent;

    static constexpr int kNoMaximum = 0x3fffffff;

    ResizableCornerComponent(const std::string& name, bool uniform, int minWidth, int minHeight);
    ~ResizableCornerComponent() override;

    // The factory of the "resizablecornercomponent" node: "mode" ("uniform" exactly),
    // "min-width" and "min-height" (read leniently: no number gives 0).
    static std::unique_ptr<SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name);

    // Listens to the parent when it is a widget.
    void UpdateAfterChildrenLoading() override;
    void PaintComponent(juce::Graphics& g) override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    void onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&) override {}
    // The parent resized: back into its corner.
    void onSmartComponentResized(SmartComponent* widget) override;

    bool IsUniform() const { return m_uniform; }
    double GetAspectRatio() const { return m_aspectRatio; }

private:
    SmartComponent* Parent() const;

    bool m_uniform;
    int m_minWidth;
    int m_maxWidth = kNoMaximum;
    int m_minHeight;
    int m_maxHeight = kNoMaximum;
    double m_aspectRatio = 0.0;
    juce::Rectangle<int> m_startBounds;
    juce::Component::SafePointer<SmartComponent> m_listenedParent;
};

} // namespace Morvane::JuceMorvaneLib
