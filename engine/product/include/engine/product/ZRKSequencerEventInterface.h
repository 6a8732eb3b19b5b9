#pragma once

// The event managers implement the sink: it lives below the engine.
#include "interface/ZRKSequencerEventInterface.h"
