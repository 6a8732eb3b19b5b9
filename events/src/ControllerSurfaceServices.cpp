/*
 * Finds the surface services of a processor by run-time cast, giving null when it has none.
 */
#include "events/ControllerSurfaceServices.h"

#include "interface/AudioProcessorInterface.h"

namespace Morvane::Kelto {

ControllerSurfaceServices* SurfaceServicesOf(AudioProcessorInterface* processor)
{
    return dynamic_cast<ControllerSurfaceServices*>(processor);
}

} // namespace Morvane::Kelto
