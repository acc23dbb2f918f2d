// libsodium's one-time initialisation, from whichever thread first needs a primitive.
#pragma once

namespace qx::age {

// Initialises libsodium (idempotent, thread-safe). Throws AgeError when it cannot (no random source).
void ensure_sodium();

}  // namespace qx::age
