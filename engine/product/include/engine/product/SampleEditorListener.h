#pragma once

// The sample editor side takes the JUCE-typed field value, so it lives beside it.
#include "base/edits/SampleEditorListener.h"
