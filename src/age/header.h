// The age header: version line, stanzas, and the MAC that binds them to the file key.
#pragma once

#include <string>
#include <vector>

#include "age/stanzas.h"

namespace qx::age {

// The whole header text, ending with "--- <MAC>\n". Stanza arguments must be non-empty printable ASCII without
// spaces (AgeError otherwise).
[[nodiscard]] std::string encode_header(const std::vector<Stanza>& stanzas, FileKey file_key);

}  // namespace qx::age
