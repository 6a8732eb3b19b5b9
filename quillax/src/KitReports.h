#pragma once

namespace Morvane::Quillax {

// What the kit refuses of the host (or catches of our code at its boundary) goes into the
// adapter's log under "warning". Called before the host reaches any object of ours.
void RouteKitReports();

} // namespace Morvane::Quillax
