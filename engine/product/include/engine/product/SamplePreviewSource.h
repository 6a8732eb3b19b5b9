#pragma once

// The preview source is implemented by the editor and played by the kernel: it lives below
// both.
#include "interface/SamplePreviewSource.h"
