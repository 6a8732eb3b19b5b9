#pragma once

// The module word scale is vocabulary the editor reads too: it lives below the engine.
#include "interface/ModuleWordScale.h"
