// What exactly was wrong, in words, for the messages of qx::Error.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/error.h>

#include <cstddef>
#include <string>

#include "envelope/header.h"

namespace qx {

// The message for an envelope its header's checks refused: the offending field or length, or the code's own
// message where there is nothing more to say.
[[nodiscard]] std::string describe_structure_fault(envelope::StructureFault fault, ByteView envelope);
// The message for a failed seal of data_length bytes.
[[nodiscard]] std::string describe_seal_failure(errc status, std::size_t data_length);
// The message for a key text of `length` bytes, over the limit.
[[nodiscard]] std::string describe_long_key(std::size_t length);

}  // namespace qx
