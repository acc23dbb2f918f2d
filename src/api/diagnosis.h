// What exactly was wrong, in words, for the messages of qx::Error.
#pragma once

#include <qxenvelope/bytes.h>
#include <qxenvelope/error.h>

#include <cstddef>
#include <string>

namespace qx {

// The message for a failed open of `envelope` with `status`: the fault found in the header where it is a
// structural one, else the status's own message.
[[nodiscard]] std::string describe_open_failure(errc status, ByteView envelope);
// The message for a failed seal of data_length bytes.
[[nodiscard]] std::string describe_seal_failure(errc status, std::size_t data_length);
// The message for a key text of `length` bytes, over the limit.
[[nodiscard]] std::string describe_long_key(std::size_t length);

}  // namespace qx
