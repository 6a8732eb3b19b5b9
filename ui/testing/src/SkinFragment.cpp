/*
 * Builds a piece of skin XML into a component tree of its own. Build wraps the body into a full
 * document, writes it to the resources folder and has a new builder read it into a new root.
 */
#include "ui/testing/SkinFragment.h"

#include "ui/testing/SkinErrors.h"

namespace Morvane::Testing {

SkinFragment::SkinFragment(const ScopedResourcesFolder& resources, RecordingControllerGenerator& parameters,
                           JuceMorvaneLib::IMidiAssignmentManager* midi, int width, int height)
    : m_resources(resources), m_parameters(parameters), m_midi(midi), m_width(width), m_height(height)
{
    Reset();
}

SkinFragment::~SkinFragment()
{
    // The builder's links and tooltips point into the tree: they go first.
    m_builder.reset();
    m_root.reset();
}

std::string SkinFragment::Skin(std::string body)
{
    // Each space followed by @ becomes a 10 x 10 position, so <a @/> turns into <a x="0" y="0"
    // w="10" h="10"/>. This applies inside attribute values too.
    for (std::size_t at = body.find(" @"); at != std::string::npos; at = body.find(" @", at))
        body.replace(at, 2, R"( x="0" y="0" w="10" h="10")");
    return "<?xml version=\"1.0\"?><rootnode>" + body + "</rootnode>";
}

void SkinFragment::Reset()
{
    // The old builder must go before m_root is assigned, because that assignment destroys the tree
    // it points into.
    m_builder.reset();
    m_root = std::make_unique<SmartComponent>("Root");
    m_root->setSize(m_width, m_height);
    m_root->setVisible(true);
    m_builder = std::make_unique<TestSkinBuilder>(m_root.get(), m_parameters, m_midi);
    m_builder->SetWriteUIState(false);
}

// Pointers into the tree of an earlier build are invalid after this call.
bool SkinFragment::Build(const std::string& body)
{
    Reset();
    return m_builder->BuildUI(m_resources.Write("main.xml", Skin(body)).string());
}

std::string SkinFragment::BuildError(const std::string& body)
{
    return SkinErrorMessage([&] { (void)Build(body); });
}

} // namespace Morvane::Testing
