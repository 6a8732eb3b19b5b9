/*
 * Attach passes the dialogs to Chunks directly and to a Derived through Base's virtual setter, and
 * registers a listener with Filters. The setters defined here ignore their arguments.
 */
#include "sample.h"

void Filters::AddHeardListener(Listener* listener) { (void)listener; }
void Filters::RegisterKind(int kind, Listener* listener) { (void)kind; (void)listener; }
void Derived::SetOwner(Dialogs* owner) { (void)owner; }

void Attach(Chunks& chunks, Base& base, Dialogs& dialogs, Filters& filters, Listener& listener)
{
    chunks.SetDialogs(&dialogs);
    base.SetOwner(&dialogs);
    filters.RegisterKind(3, &listener);
    // filters.SetDialogs(&dialogs); a comment is no call
    const char* text = "filters.SetSink(nullptr)";
    (void)text;
}
