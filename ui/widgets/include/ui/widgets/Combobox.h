#pragma once

// The combo box widget. So far only its kind: a press on a combo box hides a value tooltip at
// once, as its menu opens over it.

#include "ui/skin/SmartComponent.h"

#include <string>

namespace Morvane::JuceMorvaneLib {

class Combobox : public DeclarativeUI::SmartComponent
{
public:
    explicit Combobox(const std::string& name) : SmartComponent(name) {}
};

} // namespace Morvane::JuceMorvaneLib
