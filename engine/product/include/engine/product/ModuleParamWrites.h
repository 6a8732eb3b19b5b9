#pragma once

// The translation's module writes are vocabulary the display state above the engine shares.
#include "interface/ModuleParamWrites.h"
