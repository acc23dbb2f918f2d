// seal, open and migrate of one input into one output, and the reading of envelopes they and check share.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/credentials.h"
#include "cli/options.h"
#include "cli/publication.h"

namespace qxenv {

// Where a finished output goes: published at once (single runs), or to a batch's group publisher.
using Deliver = std::function<void(const std::string& output, std::span<const std::uint8_t> bytes, Visibility)>;

// The envelope in `path` ("-" is standard input), its text form decoded. Throws Failure.
[[nodiscard]] std::vector<std::uint8_t> read_envelope(const std::string& path, const Options& options);

// Opens `envelope` with the run's keys: the data, and which key opened it by which rule. Throws Failure naming
// `name` with the library's message (a key ring that cannot tell which key opens it too).
[[nodiscard]] qx::KeyRing::Opened open_with_keys(const qx::KeyRing& keys, std::span<const std::uint8_t> envelope,
                                                 const std::string& name);

// How check says which key opened an envelope and how sure that is: "checksum verified", "key 2 (line 3),
// checksum verified", "the only key of the ring that inflates it"...
[[nodiscard]] std::string describe_match(const qx::RingMatch& match, const std::vector<std::string>& key_labels);

// Seals, opens or migrates `input` (as options.command says) and hands the result for `output` to `deliver`.
// Throws Failure.
void process_one(const Options& options, const Credentials& credentials, const std::string& input,
                 const std::string& output, const Deliver& deliver);

// A run on one input, written to -o or standard output: everything that can fail is checked before the key is
// asked for. Returns kExitOk; throws Failure.
[[nodiscard]] int run_single(const Options& options, Credentials& credentials, const std::string& input);

}  // namespace qxenv
