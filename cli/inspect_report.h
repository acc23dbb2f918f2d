// The text qxenv inspect prints for one envelope.
#pragma once

#include <qxenvelope/envelope.h>

#include <string>

namespace qxenv {

// Several "name: value" lines, each ending in a newline; `name` is the file the envelope came from.
[[nodiscard]] std::string describe_envelope(const std::string& name, const qx::EnvelopeInfo& info);

// The same as one JSON object on one line (ending in a newline): file, envelope_length, header_complete, then
// (for a complete header) magic (hex), magic_ok, version, data_length, checksum, compressed, marker, body_length,
// and always structure_ok, structure_code and structure_message.
[[nodiscard]] std::string describe_envelope_json(const std::string& name, const qx::EnvelopeInfo& info);

// `text` as a JSON string literal.
[[nodiscard]] std::string json_string(const std::string& text);

}  // namespace qxenv
