#pragma once

// A piece of skin XML built by the product's builder over a test GUI interface, as a whole
// skin file would be (SkinFragment's shorthand: " @" places a widget at (0, 0, 10, 10)).

#include "editor/shell/builder/KeltoUIBuilder.h"

#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/SkinFragment.h"

#include <memory>
#include <string>

namespace Morvane::Testing {

class ProductSkin
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    ProductSkin(const ScopedResourcesFolder& resources, TQGuiInterface& gui, int width = 300, int height = 200)
        : m_resources(resources), m_gui(gui), m_width(width), m_height(height)
    {
    }
    ~ProductSkin()
    {
        // The builder's tooltips point into the tree: they go first.
        m_builder.reset();
        m_root.reset();
    }

    ProductSkin(const ProductSkin&) = delete;
    ProductSkin& operator=(const ProductSkin&) = delete;

    // Builds the body under a fresh root and builder (the previous tree goes first).
    bool Build(const std::string& body)
    {
        m_builder.reset();
        m_root = std::make_unique<SmartComponent>("Root");
        m_root->setSize(m_width, m_height);
        m_root->setVisible(true);
        m_builder = std::make_unique<Kelto::KeltoUIBuilder>(m_gui, m_root.get());
        m_builder->SetStrictParameterNames(m_strict);
        return m_builder->BuildUI(m_resources.Write("main.xml", SkinFragment::Skin(body)).string());
    }
    std::string BuildError(const std::string& body)
    {
        return SkinErrorMessage([&] { (void)Build(body); });
    }

    void SetStrictParameterNames(bool strict) { m_strict = strict; }
    SmartComponent& Root() { return *m_root; }
    Kelto::KeltoUIBuilder& Builder() { return *m_builder; }

    template <class T = SmartComponent>
    T* Widget(const std::string& name)
    {
        return dynamic_cast<T*>(m_builder->GetComponent(name));
    }

private:
    const ScopedResourcesFolder& m_resources;
    TQGuiInterface& m_gui;
    int m_width;
    int m_height;
    bool m_strict = false;
    std::unique_ptr<SmartComponent> m_root;
    std::unique_ptr<Kelto::KeltoUIBuilder> m_builder;
};

} // namespace Morvane::Testing
