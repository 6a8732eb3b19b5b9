#pragma once

// The model's parameter store implements the reader: it lives below the engine.
#include "interface/KernelParameterReader.h"
