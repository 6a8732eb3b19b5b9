#pragma once

// The event managers implement the clock output: it lives below the engine.
#include "interface/ZRKMidiClockOutInterface.h"
