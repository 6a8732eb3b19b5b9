#pragma once

// One small object the editor shell keeps while any plug-in instance lives: made by the first
// instance's set-up, deleted by the last one's tear-down, so the editor's process-wide parts
// can tell the shell is in use.

namespace Morvane::Kelto {

// Both are idempotent: a second create keeps the one object, a destroy without one does nothing.
void CreateEditorMarker();
void DestroyEditorMarker();
bool HasEditorMarker();

} // namespace Morvane::Kelto
