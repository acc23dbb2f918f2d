// libsodium's initialisation: it picks its fastest implementations for this CPU and opens the random source.
#include "age/sodium.h"

#include <sodium.h>

#include "age/age_error.h"

namespace qx::age {

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw AgeError("libsodium could not be initialised");
}

}  // namespace qx::age
