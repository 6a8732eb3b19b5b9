#pragma once

// Builds one skin file into a fresh tree of widgets under a root the helper owns, with the UI
// builder its owner chooses (the framework's skin builder or a product one derived from it),
// and tells the owner when a new tree is in place. The owner puts the root into its own view,
// usually in UIRebuilt. A rebuild is made beside the current tree: the old tree and its builder
// go only once the new one is built, so a failed rebuild leaves the owner its old view.
// Message thread only.

#include "ui/skin/SmartComponent.h"
#include "ui/skin/UIBuilder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace Morvane {
class TQGuiInterface;
}

namespace Morvane::Kelto {

class KeltoUIBuilderHelper : public juce::KeyListener
{
public:
    using UIBuilder = JuceMorvaneLib::DeclarativeUI::UIBuilder;
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
    // Makes the builder of one build, over the GUI interface and the new root.
    using BuilderFactory = std::function<std::unique_ptr<UIBuilder>(TQGuiInterface& gui, SmartComponent& root)>;

    static constexpr const char* kRootName = "KeltoUIBuilderHelper::RootComp";

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A new tree is built and the old one is gone; GetRoot gives the new root.
        virtual void UIRebuilt() = 0;
        // A new tree is built and the old root (still GetRoot) is about to be deleted: drop
        // every pointer into it.
        virtual void UIAboutToRebuild() {}
    };

    // Looks the file up in the resources; when it is not found every build answers false.
    KeltoUIBuilderHelper(TQGuiInterface& gui, const std::string& fileName, Listener* listener, BuilderFactory factory);
    // The builder goes first, then the tree.
    ~KeltoUIBuilderHelper() override;

    KeltoUIBuilderHelper(const KeltoUIBuilderHelper&) = delete;
    KeltoUIBuilderHelper& operator=(const KeltoUIBuilderHelper&) = delete;

    // Builds the file with the helper's builder factory. True when the new tree replaced the
    // old one (then UIRebuilt ran); false without a file (nothing logged) or when the build
    // failed (logged on "gui"; the old tree and builder stay, UIRebuilt is not called).
    bool BuildUI();
    // The same with a builder made for this build (a builder that takes further arguments).
    bool BuildUI(const BuilderFactory& factory);

    SmartComponent* GetRoot() const { return m_root.get(); }
    UIBuilder* GetBuilder() const { return m_builder.get(); }
    // Puts child into the built component of that name, filling it; nothing when the skin has
    // no such component.
    void PlaceInto(juce::Component& child, const std::string& placeholder) const;
    // The resolved path of the skin file; empty when it was not found.
    const std::string& GetXmlPath() const { return m_xmlPath; }

    // The helper takes no key: it is registered on the root only so that the root's owner
    // can see key events pass.
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override { return false; }

private:
    void LogBuildFailure(int line, const std::string& reason) const;

    TQGuiInterface& m_gui;
    Listener* m_listener;
    BuilderFactory m_factory;
    std::string m_xmlPath;
    std::unique_ptr<SmartComponent> m_root;
    std::unique_ptr<UIBuilder> m_builder;
};

} // namespace Morvane::Kelto
