// The legacy component's header under the package's include directory; the file itself is at the top of the
// source tree, where code ported unchanged finds it as "Blowfish.h".
#pragma once

#include "../../Blowfish.h"
