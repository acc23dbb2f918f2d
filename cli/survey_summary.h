// What a survey of an archive found, counted: the one structure the summary, the JSON and the HTML report are
// made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qxenv {

// Upper bounds (inclusive) of the data-length histogram's bins: the first bin holds empty data, the last ends at
// the most an envelope holds (51200 bytes).
inline constexpr std::array<std::size_t, 12> kLengthBins = {0,    16,    64,    256,   1024,  4096,
                                                            8192, 16384, 24576, 32768, 40960, 51200};

struct SurveySummary {
  // Whether a key or key ring was given: without one only the structure is surveyed, and no item is "opened".
  bool keyed = false;
  std::size_t items = 0;  // files or records looked at

  // Outcome of each item, by a short name that reads on its own: "opened", "wrong key or damaged",
  // "cannot tell which key", "unreadable", "not hex text", "not base64 text", and for structure faults
  // "too short", "no magic", "bad length", "old version", "too long". Without a key, an item whose structure is
  // sound counts as "sound structure".
  std::map<std::string, std::size_t> outcomes;

  // Per key of the ring (in ring order), the items it opened, and by which rule: "checksum", "only inflater",
  // "only key". `key_labels` name the keys without showing them ("key 1 (line 1)", "factory default",
  // "empty key", "unkeyed").
  std::vector<std::string> key_labels;
  std::vector<std::size_t> opened_by_key;
  std::map<std::string, std::size_t> attributions;

  // Of the items whose header could be read.
  std::map<int, std::size_t> versions;
  std::size_t with_checksum = 0;
  std::size_t without_checksum = 0;
  std::size_t compressed = 0;
  std::size_t uncompressed = 0;
  // How the items were stored: "raw", "hex", "base64".
  std::map<std::string, std::size_t> text_forms;

  // Data lengths the headers announce: counts per bin of kLengthBins (a length goes to the first bin whose bound
  // it does not exceed), and the extremes and the mean.
  std::array<std::size_t, kLengthBins.size()> length_histogram{};
  std::size_t length_min = 0;
  std::size_t length_max = 0;
  double length_mean = 0;

  // Byte-identical envelopes (equal data under one key make equal envelopes: the format has no IV).
  std::size_t distinct_envelopes = 0;
  std::size_t duplicate_groups = 0;  // sets of two or more identical envelopes
  std::size_t duplicates = 0;        // items that are a copy of an earlier one
  struct DuplicateGroup {
    std::size_t copies = 0;
    std::string first;      // the first item of the group (a file name, or "line N")
    std::string envelope_hash;  // a short hex digest identifying the envelope, not revealing it
  };
  std::vector<DuplicateGroup> largest_groups;  // the largest, most first, at most 10
};

}  // namespace qxenv
