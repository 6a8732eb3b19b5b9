#pragma once

// The UI library's process-wide objects, released together.

namespace Morvane::JuceMorvaneLib {

// Releases the look-and-feel, the image cache, the font loader and the colour table, in that
// order (the look-and-feel first: it reads the others). Called when the last plug-in instance
// goes, with no editor open; a later use creates each afresh with its defaults. The embedded
// image registry keeps its own create and destroy pair. Message thread only.
void ReleaseUISingletons();

} // namespace Morvane::JuceMorvaneLib
