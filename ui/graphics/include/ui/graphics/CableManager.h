#pragma once

// The patch bay ("cablemanager"): input and output jacks are ordinary named children of the
// skin (name + " In " + i, name + " Out " + j, numbered from 1); each input is bound to one
// stepped parameter whose item is the output feeding it. Every patch is drawn as a one-pixel
// red line between the jacks' centres (items 0 and 1 never draw), and a drag from a jack to a
// jack of the other kind re-patches: pulling a cable out of an input writes "none-index" at
// once. Message thread only.

#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class CableManager : public DeclarativeUI::SmartComponent,
                     public DeclarativeUI::ISmartComponentListener,
                     public DeclarativeUI::IViewControlled
{
public:
    enum class CableDragMode
    {
        None,
        FromInput,
        FromOutput,
    };

    CableManager(const std::string& name, DeclarativeUI::IParameterControllerGenerator* generator,
                 const std::vector<ParamId>& inputParameterIds, int nbInputs, int nbOutputs, int noneIndex,
                 int bypassIndex);
    ~CableManager() override;

    // The factory of the "cablemanager" node: the binding's ids are the inputs' parameters;
    // "nb-inputs", "nb-outputs", "none-index" required, "bypass-index" optional (-1).
    static std::unique_ptr<DeclarativeUI::SmartComponent> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                                 DeclarativeUI::UIBuilder& builder);

    // The item an input's value selects (n items, value v): min(trunc(n v), n - 1); -1 for no
    // items.
    static int ItemOfValue(int items, float value);
    // The value that selects the item: k / (n - 1), 0 for one item.
    static float ValueOfItem(int items, int item);

    // Resolves the jacks among the direct children and listens to them. Throws CException.
    void UpdateAfterChildrenLoading() override;
    void PaintComponent(juce::Graphics& g) override;
    void UpdateFromParameter(ParamId parameterId) override;

    void onSmartComponentClicked(DeclarativeUI::SmartComponent*, const juce::MouseEvent&) override {}
    void onSmartComponentDragged(DeclarativeUI::SmartComponent* jack, const juce::MouseEvent& event) override;
    void onSmartComponentReleased(DeclarativeUI::SmartComponent* jack, const juce::MouseEvent& event) override;

    CableDragMode GetDragMode() const { return m_dragMode; }
    int GetNoneIndex() const { return m_noneIndex; }
    int GetBypassIndex() const { return m_bypassIndex; }

private:
    juce::Point<int> CentreOf(const DeclarativeUI::SmartComponent& jack) const;
    // Positions in the jack tables; -1 when absent.
    int InputOf(const juce::Component* jack) const;
    int OutputOf(const juce::Component* jack) const;
    void WriteItem(int input, int item);

    std::vector<ParamId> m_inputParameterIds;
    int m_nbInputs;
    int m_nbOutputs;
    int m_noneIndex;
    int m_bypassIndex;
    std::vector<DeclarativeUI::SmartComponent*> m_inputs;
    std::vector<DeclarativeUI::SmartComponent*> m_outputs;
    CableDragMode m_dragMode = CableDragMode::None;
    juce::Point<int> m_dragStart;
    juce::Point<int> m_dragLast;
};

} // namespace Morvane::JuceMorvaneLib
