// The video server's OSC preferences ("osc.xml"): which port its OSC input listens on and where
// its OSC output sends. The interface polls for them every few seconds, so a lookup answers
// within about 150 ms from a cache while the file is read on a thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One read of the preferences; the default value is the not-found record.
struct ResolumePrefs {
  bool found = false;
  std::string product;  // "Arena" or "Avenue", empty when not found
  bool input_on = false;
  uint16_t input_port = 0;
  bool out_on = false;
  std::string out_host;  // at most 120 characters
  uint16_t out_port = 0;

  bool operator==(const ResolumePrefs&) const = default;
};

// A file to try, and the product reported when it is used.
struct PrefsCandidate {
  std::filesystem::path path;
  std::string product;
};

// The reply of resolume_osc_prefs:
// {"found","product","inputOn","inputPort","outOn","outHost","outPort"}.
std::string resolume_prefs_json(const ResolumePrefs& prefs);

// Starts a read on the "resolume-prefs" thread unless one is running, waits up to 150 ms for
// it, and returns the result of the last completed read.
ResolumePrefs resolume_prefs_lookup(const std::optional<std::filesystem::path>& documents);

// Body of the "resolume-prefs" thread: reads the preferences, stores the result in the cache
// and clears the lookup-running flag.
void resolume_prefs_thread_main(const std::optional<std::filesystem::path>& documents);

// The files to try, in order: the one named by ORVA_RESOLUME_PREFS (none when it is "none"),
// else the Arena and then the Avenue file in the documents folder.
std::vector<PrefsCandidate> resolume_prefs_candidates(
    const std::optional<std::filesystem::path>& documents);

// The first candidate that holds usable preferences, else the not-found record.
ResolumePrefs parse_osc_prefs(const std::vector<PrefsCandidate>& candidates);

// The start tag, as written in `text`, of the first element called `name` (any letter case).
// `lower` is `text` with its ASCII letters lower-cased.
std::optional<std::string_view> xml_find_element(std::string_view text, std::string_view lower,
                                                 std::string_view name);

// The value of the attribute `name` (any letter case) of a start tag, as written, without
// entity decoding.
std::optional<std::string_view> xml_attr(std::string_view tag, std::string_view name);

// A port 1..65535 written in decimal, blanks around it and a leading "+" allowed.
std::optional<uint16_t> parse_prefs_port(std::optional<std::string_view> text);

}  // namespace orv
