// Wiping secrets in a way the optimiser may not elide (declared with the public API, which offers it too).
#pragma once

#include <qxenvelope/wipe.h>
