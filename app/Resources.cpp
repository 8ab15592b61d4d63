/*
 * Registers the compiled resources at most once, through a static initialised on the first call.
 */
#include "app/Resources.h"

#include <QtGlobal>

static void initResourcesOnce()
{
    Q_INIT_RESOURCE(resources);
}

void registerResources()
{
    static const bool registered = (initResourcesOnce(), true);
    Q_UNUSED(registered);
}
