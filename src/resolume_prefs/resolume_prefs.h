// The video server's OSC preferences ("osc.xml"): which port its OSC input listens on and where
// its OSC output sends. The interface polls for them every few seconds, so a lookup answers
// within about 150 ms from a cache while the file is read on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Starts a read on a "resolume-prefs" thread unless one is running, waits up to 150 ms for
// it, and returns the result of the last completed read.
ResolumePrefs resolume_prefs_lookup(const std::optional<std::filesystem::path>& documents);
// The same with the read given: what one "resolume-prefs" thread runs.
ResolumePrefs resolume_prefs_lookup(std::function<ResolumePrefs()> read);

// One read of the preferences: the first usable candidate, else the not-found record.
ResolumePrefs read_resolume_prefs(const std::optional<std::filesystem::path>& documents);

// Which reads of the preferences may start, for the cache's lookups (under its lock; time is
// passed in).
//
// One read runs at a time. A read that has run for kStalledAfter is taken for stuck (a network
// share that stopped answering; a file of at most 200000 bytes reads in milliseconds): it no
// longer holds back a fresh read, so a file that becomes readable later is read. Stuck reads
// keep their threads, so at most kMaxReads reads are under way, stuck ones included. A read's
// result counts only when no read started after it has stored one.
class PrefsReadGate {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr auto kStalledAfter = std::chrono::seconds(1);
  static constexpr size_t kMaxReads = 4;

  // The number of a new read, or nothing: a read that is not stuck runs, or too many are stuck.
  std::optional<uint64_t> begin(Time now);
  // Read `read` has ended, with a result or without (it failed). True when its result is the
  // newest and is to be stored.
  bool end(uint64_t read, bool with_result);
  bool running(uint64_t read) const;

 private:
  struct Running {
    uint64_t read;
    Time started;
  };
  std::vector<Running> running_;  // oldest first
  uint64_t last_begun_ = 0;
  uint64_t last_stored_ = 0;
};

// The files to try, in order: the one named by ORVA_RESOLUME_PREFS (none when it is "none"),
// else the Arena and then the Avenue file in the documents folder.
std::vector<PrefsCandidate> resolume_prefs_candidates(
    const std::optional<std::filesystem::path>& documents);

// The first candidate that holds usable preferences, else the not-found record.
ResolumePrefs parse_osc_prefs(const std::vector<PrefsCandidate>& candidates);

// The preferences in the text of one candidate file, reported as `product`; none when the text
// is unusable: no "<OscController", or no Input element with a valid Port. The text is searched,
// not parsed: a lower-cased copy is searched for the first Input and the first Output start tag
// of the whole text, wherever they stand, and a damaged part elsewhere in the file does not hide
// them. Text inside comments is not searched.
std::optional<ResolumePrefs> read_osc_prefs_text(std::string_view text, const std::string& product);

// The start tag of the first element called `name` (any letter case), from its "<" to the first
// ">" after it, taken from `text`; `lower` is `text` with its ASCII letters lower-cased (the same
// offsets). "<Inputs" is not an Input element. None when there is no such element or its tag
// never closes.
std::optional<std::string_view> xml_find_element(std::string_view text, std::string_view lower,
                                                 std::string_view name);

// The value of the attribute `name` (any letter case) in a start tag, as written: the name must
// follow white space or begin the tag and be followed at once by ="; the value runs to the next
// double quote. Blanks around "=", single quotes and a value that never closes give none; entities
// stay as written.
std::optional<std::string_view> xml_attr(std::string_view tag, std::string_view name);

// A port 1..65535 written in decimal, blanks around it and a leading "+" allowed.
std::optional<uint16_t> parse_prefs_port(std::optional<std::string_view> text);

}  // namespace orv
