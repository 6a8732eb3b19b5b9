#pragma once

// The product's embedded images: the registration list of ui/skin/embedded/product.txt, whose
// files tools/kelto-look draws at build time. Defined by the library kelto_ui_look; the
// plug-in hands it to EmbeddedResources::SetRegistrationList before the first editor opens.

#include "ui/skin/EmbeddedResourceRegistration.h"

#include <span>

namespace Morvane::JuceMorvaneLib {

std::span<const EmbeddedResourceRegistration> ProductEmbeddedResources();

} // namespace Morvane::JuceMorvaneLib
