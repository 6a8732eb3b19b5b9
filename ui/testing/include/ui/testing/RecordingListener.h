/*
 * Each callback adds one string to the back of a single vector, so the entries stand in the order
 * the callbacks came, across all widgets. Callbacks about a widget go through one formatting
 * helper, while the loaded notice has no widget and is stored as a bare word. Only the visibility
 * request answers its caller, with a flag the test can set beforehand.
 */
#pragma once

// A widget listener that writes down every notice it gets, as "<notice> <widget name>".

#include "ui/skin/SmartComponent.h"

#include <string>
#include <vector>

namespace Morvane::Testing {

class RecordingListener : public JuceMorvaneLib::DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    explicit RecordingListener(std::string name = "Recorder") : ISmartComponentListener(std::move(name)) {}

    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&) override { Note("clicked", widget); }
    void onSmartComponentEntered(SmartComponent* widget, const juce::MouseEvent&) override { Note("entered", widget); }
    void onSmartComponentExited(SmartComponent* widget, const juce::MouseEvent&) override { Note("exited", widget); }
    void onSmartComponentReleased(SmartComponent* widget, const juce::MouseEvent&) override { Note("released", widget); }
    void onSmartComponentDragged(SmartComponent* widget, const juce::MouseEvent&) override { Note("dragged", widget); }
    void onSmartComponentMoved(SmartComponent* widget, const juce::MouseEvent&) override { Note("moved", widget); }
    void onSmartComponentStateChanged(SmartComponent* widget) override { Note("state", widget); }
    void onSmartComponentResized(SmartComponent* widget) override { Note("resized", widget); }
    // The request is noted whatever the answer, so "hide? Knob" tells that hiding was asked for,
    // not that it happened.
    bool onSmartComponentVisibilityRequest(SmartComponent* widget, bool visible) override
    {
        Note(visible ? "show?" : "hide?", widget);
        return m_allowVisibility;
    }
    void onSmartComponentDeleted(SmartComponent* widget) override { Note("deleted", widget); }
    void onAllGUILoaded() override { m_notices.push_back("loaded"); }

    // The answer to visibility requests (true unless set).
    void AllowVisibility(bool allow) { m_allowVisibility = allow; }
    // This is the live list: later notices show up in it and Clear empties it.
    const std::vector<std::string>& Notices() const { return m_notices; }
    void Clear() { m_notices.clear(); }

private:
    void Note(const char* notice, SmartComponent* widget)
    {
        // The name is copied into the entry, so the notice stays readable after the widget is
        // gone.
        m_notices.push_back(std::string(notice) + " " + (widget != nullptr ? widget->GetNameUtf8() : "(null)"));
    }

    std::vector<std::string> m_notices;
    bool m_allowVisibility = true;
};

} // namespace Morvane::Testing
