/*
 * Builds a skin file into local root and builder objects and swaps them into the members only
 * after success. The listener is told before the old tree goes and again once the new one is in
 * place. Throughout, a builder is destroyed before the root it was made over.
 */
#include "editor/shell/builder/KeltoUIBuilderHelper.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"

namespace Morvane::Kelto {

KeltoUIBuilderHelper::KeltoUIBuilderHelper(TQGuiInterface& gui, const std::string& fileName, Listener* listener,
                                           BuilderFactory factory)
    : m_gui(gui), m_listener(listener), m_factory(std::move(factory))
{
    std::string path;
    if (Resources::GetInstance()->FindFile(fileName, path, true))
        m_xmlPath = path;
}

KeltoUIBuilderHelper::~KeltoUIBuilderHelper()
{
    m_builder.reset();
    m_root.reset();
}

bool KeltoUIBuilderHelper::BuildUI()
{
    return BuildUI(m_factory);
}

bool KeltoUIBuilderHelper::BuildUI(const BuilderFactory& factory)
{
    if (m_xmlPath.empty() || !factory)
        return false;

    // The root is declared before the builder, so if an exception other than CException leaves
    // this function, the builder is still destroyed first and the members are untouched.
    auto root = std::make_unique<SmartComponent>(kRootName);
    std::unique_ptr<UIBuilder> builder;
    bool built = false;
    std::string reason;
    try
    {
        builder = factory(m_gui, *root);
        built = builder != nullptr && builder->BuildUI(m_xmlPath);
    }
    catch (const CException& error)
    {
        reason = error.what();
    }
    // Reached by an exception, a null builder or a build that answered false; the reason text is
    // filled only by the exception.
    if (!built)
    {
        // The half-built tree goes as a whole tree does: its builder first.
        builder.reset();
        root.reset();
        LogBuildFailure(__LINE__, reason);
        return false;
    }

    // Skipped on the first build, when there is no old tree for the listener to let go of.
    if (m_root != nullptr && m_listener != nullptr)
        m_listener->UIAboutToRebuild();
    if (m_root != nullptr)
        if (juce::Component* parent = m_root->getParentComponent())
            parent->removeChildComponent(m_root.get());
    // The old builder has to go before the next line, because assigning m_root deletes the old
    // root.
    m_builder.reset();
    m_root = std::move(root);
    m_builder = std::move(builder);
    m_root->addKeyListener(this);
    // Called last, so that GetRoot and GetBuilder already give the new objects inside the
    // callback.
    if (m_listener != nullptr)
        m_listener->UIRebuilt();
    return true;
}

// Bounds are taken from the holder's size at this moment; nothing here makes the child follow a
// later resize.
void KeltoUIBuilderHelper::PlaceInto(juce::Component& child, const std::string& placeholder) const
{
    juce::Component* holder = m_builder != nullptr ? m_builder->GetComponent(placeholder) : nullptr;
    if (holder == nullptr)
        return;
    child.setBounds(holder->getLocalBounds());
    holder->addAndMakeVisible(child);
}

void KeltoUIBuilderHelper::LogBuildFailure(int line, const std::string& reason) const
{
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "assert fail  => isGuiXmlOK\nat file : ",
                                             LogFileBaseName(__FILE__), " +", line, "\nBuild ui failed for file ",
                                             m_xmlPath, reason.empty() ? "" : "\n", reason);
}

} // namespace Morvane::Kelto
