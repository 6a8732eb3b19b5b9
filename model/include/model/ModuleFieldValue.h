#pragma once

// The typed field value the event manager hands the model is the product kernel's: the
// parameter translation below the kernel hands it to the sample editor too.
#include "engine/product/ModuleFieldValue.h"
