#pragma once

// The effect parameters are vocabulary the editor reads too: they live below the engine.
#include "interface/EffectParameters.h"
