#pragma once

// The typed field value holds a JUCE text, so it lives with the JUCE side's shared records.
#include "base/edits/ModuleFieldValue.h"
