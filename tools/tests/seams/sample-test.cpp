#include "sample.h"

void Test(Filters& filters, Dialogs& dialogs, Listener& listener)
{
    filters.SetDialogs(&dialogs);
    filters.SetSink([](int) {});
    filters.AddHeardListener(&listener);
}
