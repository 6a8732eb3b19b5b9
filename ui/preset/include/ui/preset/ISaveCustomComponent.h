#pragma once

// What a save-as dialog of the preset toolbar can show as its content: a panel that builds
// itself for the dialog and, once the user confirms, stores what it asks for and updates the
// multi preset's children before the toolbar stores the multi preset itself.

#include "ui/preset/PresetData.h"
#include "ui/skin/SmartComponent.h"

namespace Morvane::JuceMorvaneLib {

class OkCancelDialog;

class ISaveCustomComponent : public DeclarativeUI::SmartComponent
{
public:
    using SmartComponent::SmartComponent;

    // Builds the content for mDialog (set by the toolbar before this call).
    virtual void Prepare() = 0;
    // Stores what the content asks for and updates the multi's children; false when anything
    // was refused or failed, and the toolbar then does not store the multi.
    virtual bool Save(PresetData& multi) = 0;

    // The dialog showing the panel; not owned.
    OkCancelDialog* mDialog = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
