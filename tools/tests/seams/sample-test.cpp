/*
 * Attaches dialogs, a sink and a listener to Filters from test code.
 */
#include "sample.h"

void Test(Filters& filters, Dialogs& dialogs, Listener& listener)
{
    filters.SetDialogs(&dialogs);
    filters.SetSink([](int) {});
    // The empty deleter leaves ownership with the caller, whose object is only borrowed.
    filters.SetShared(std::shared_ptr<Dialogs>(&dialogs, [](Dialogs*) {}));
    filters.AddHeardListener(&listener);
}
