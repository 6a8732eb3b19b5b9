#pragma once

// A piece of skin XML built into a widget tree by the test builder, as a whole skin file would
// be: the text is the body of the "rootnode" (its "components", "shared" or "actions"),
// written as "main.xml" into the test's resources folder and built under a fresh root of the
// given size. Shorthand: " @" places a widget at (0, 0, 10, 10).

#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"

#include <memory>
#include <string>

namespace Morvane::Testing {

class SkinFragment
{
public:
    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;

    SkinFragment(const ScopedResourcesFolder& resources, RecordingControllerGenerator& parameters,
                 JuceMorvaneLib::IMidiAssignmentManager* midi = nullptr, int width = 200, int height = 100);
    ~SkinFragment();

    SkinFragment(const SkinFragment&) = delete;
    SkinFragment& operator=(const SkinFragment&) = delete;

    // The whole file for a body: the shorthand expanded, inside the declaration and "rootnode".
    static std::string Skin(std::string body);

    // Builds the body under a fresh root (the previous tree goes first). Errors pass through.
    bool Build(const std::string& body);
    // The message of the error the build throws; "nothing thrown" when it builds.
    std::string BuildError(const std::string& body);

    SmartComponent& Root() { return *m_root; }
    TestSkinBuilder& Builder() { return *m_builder; }

    template <class T = SmartComponent>
    T* Widget(const std::string& name)
    {
        return dynamic_cast<T*>(m_builder->GetComponent(name));
    }

private:
    void Reset();

    const ScopedResourcesFolder& m_resources;
    RecordingControllerGenerator& m_parameters;
    JuceMorvaneLib::IMidiAssignmentManager* m_midi;
    int m_width;
    int m_height;
    std::unique_ptr<SmartComponent> m_root;
    std::unique_ptr<TestSkinBuilder> m_builder;
};

} // namespace Morvane::Testing
