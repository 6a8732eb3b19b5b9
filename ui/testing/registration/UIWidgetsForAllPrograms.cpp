// Every program that links the UI test kit (tests, benchmarks, fuzz programs) builds skins with
// the library's widgets, as the plug-in's editor does from its start: the widget parts fill in
// the skin builder's table before main.

#include "ui/graphics/UIWidgetFactories.h"

namespace {

[[maybe_unused]] const bool kUIWidgetFactories =
    (Morvane::JuceMorvaneLib::DeclarativeUI::RegisterUIWidgetFactories(), true);

} // namespace
