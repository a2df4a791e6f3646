#include "resolume_prefs/resolume_prefs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/integer_text.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "base/xml_text.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxPrefsBytes = 200000;
constexpr size_t kMaxOutHostChars = 120;
constexpr auto kAnswerWait = std::chrono::milliseconds(150);
constexpr auto kPrefsPollStep = std::chrono::milliseconds(2);
constexpr std::string_view kThreadName = "resolume-prefs";

struct ResolumePrefsCache {
  std::mutex mutex;
  ResolumePrefs last;  // the not-found record until the first read completes
  PrefsReadGate reads;
};

// Never destroyed: a reading thread may outlive every caller, even the end of main.
ResolumePrefsCache& prefs_cache() {
  static auto* cache = new ResolumePrefsCache();
  return *cache;
}

// The whole file as UTF-8 text when it is a regular file of at most kMaxPrefsBytes bytes. It is
// opened without waiting, so a FIFO or a device at the path is passed over at once instead of
// holding the reading thread for good.
std::optional<std::string> read_prefs_file(const fs::path& path) {
  auto text = read_whole_file(path, {.max_bytes = kMaxPrefsBytes, .regular_only = true});
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::optional<ResolumePrefs> read_candidate(const PrefsCandidate& candidate) {
  auto text = read_prefs_file(candidate.path);
  if (!text) return std::nullopt;
  return read_osc_prefs_text(*text, candidate.product);
}

// The characters that may end an element's name or precede an attribute's name.
bool is_tag_blank(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::string resolume_prefs_json(const ResolumePrefs& prefs) {
  std::string out;
  JsonObj obj(out);
  json_field_bool(obj, "found", prefs.found);
  json_field_str(obj, "product", prefs.product);
  json_field_bool(obj, "inputOn", prefs.input_on);
  json_field_u16(obj, "inputPort", prefs.input_port);
  json_field_bool(obj, "outOn", prefs.out_on);
  json_field_str(obj, "outHost", prefs.out_host);
  json_field_u16(obj, "outPort", prefs.out_port);
  json_struct_end(obj);
  return out;
}

namespace {

// Body of a "resolume-prefs" thread: read number `read` of the gate.
void resolume_prefs_thread_main(uint64_t read, const std::function<ResolumePrefs()>& reader) {
  std::optional<ResolumePrefs> result;
  try {
    result = reader();
  } catch (...) {
    // Nothing is stored; the next call starts a new read.
  }
  auto& cache = prefs_cache();
  std::lock_guard lock(cache.mutex);
  if (cache.reads.end(read, result.has_value())) cache.last = std::move(*result);
}

}  // namespace

ResolumePrefs resolume_prefs_lookup(const std::optional<fs::path>& documents) {
  return resolume_prefs_lookup([documents] { return read_resolume_prefs(documents); });
}

ResolumePrefs resolume_prefs_lookup(std::function<ResolumePrefs()> read) {
  auto& cache = prefs_cache();
  ResolumePrefs previous;
  std::optional<uint64_t> number;
  {
    std::lock_guard lock(cache.mutex);
    previous = cache.last;
    number = cache.reads.begin(std::chrono::steady_clock::now());
  }
  // A read is under way: answer at once and start nothing.
  if (!number) return previous;
  if (!os::start_thread(kThreadName, [n = *number, read = std::move(read)] {
        resolume_prefs_thread_main(n, read);
      })) {
    std::lock_guard lock(cache.mutex);
    cache.reads.end(*number, false);
    return previous;
  }
  // The thread is never joined: when the file is slow, this call answers with the last
  // completed read and the thread stores its result for a later call.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::lock_guard lock(cache.mutex);
      if (!cache.reads.running(*number) ||
          std::chrono::steady_clock::now() - start >= kAnswerWait) {
        return cache.last;
      }
    }
    std::this_thread::sleep_for(kPrefsPollStep);
  }
}

ResolumePrefs read_resolume_prefs(const std::optional<fs::path>& documents) {
  return parse_osc_prefs(resolume_prefs_candidates(documents));
}

std::optional<uint64_t> PrefsReadGate::begin(Time now) {
  if (running_.size() >= kMaxReads) return std::nullopt;
  if (!running_.empty() && now - running_.back().started < kStalledAfter) return std::nullopt;
  running_.push_back({++last_begun_, now});
  return last_begun_;
}

bool PrefsReadGate::end(uint64_t read, bool with_result) {
  std::erase_if(running_, [&](const Running& r) { return r.read == read; });
  if (!with_result || read < last_stored_) return false;
  last_stored_ = read;
  return true;
}

bool PrefsReadGate::running(uint64_t read) const {
  return std::any_of(running_.begin(), running_.end(),
                     [&](const Running& r) { return r.read == read; });
}

std::vector<PrefsCandidate> resolume_prefs_candidates(const std::optional<fs::path>& documents) {
  const char* named = std::getenv("ORVA_RESOLUME_PREFS");
  if (named && is_valid_utf8(named)) {
    if (std::string_view(named) == "none") return {};
    return {{fs::path(named), "Arena"}};
  }
  if (!documents) return {};
  return {{*documents / "Resolume Arena" / "Preferences" / "osc.xml", "Arena"},
          {*documents / "Resolume Avenue" / "Preferences" / "osc.xml", "Avenue"}};
}

ResolumePrefs parse_osc_prefs(const std::vector<PrefsCandidate>& candidates) {
  for (const auto& candidate : candidates) {
    if (auto prefs = read_candidate(candidate)) return std::move(*prefs);
  }
  return ResolumePrefs{};
}

std::optional<ResolumePrefs> read_osc_prefs_text(std::string_view text,
                                                 const std::string& product) {
  // A commented-out element is not one: the search runs over a copy with the comments blanked.
  const std::string searched = blank_xml_comments(text);
  const std::string lower = ascii_lower(searched);
  if (lower.find("<osccontroller") == std::string::npos) return std::nullopt;
  auto input = xml_find_element(searched, lower, "Input");
  if (!input) return std::nullopt;
  auto input_port = parse_prefs_port(xml_attr(*input, "Port"));
  if (!input_port) return std::nullopt;

  ResolumePrefs prefs;
  prefs.found = true;
  prefs.product = product;
  prefs.input_on = xml_attr(*input, "Enabled") == "1";
  prefs.input_port = *input_port;
  if (auto output = xml_find_element(searched, lower, "Output")) {
    prefs.out_on = xml_attr(*output, "enabled") == "1";
    prefs.out_host =
        first_code_points(xml_attr(*output, "targetAddress").value_or(""), kMaxOutHostChars);
    prefs.out_port = parse_prefs_port(xml_attr(*output, "targetPort")).value_or(0);
  }
  return prefs;
}

std::optional<std::string_view> xml_find_element(std::string_view text, std::string_view lower,
                                                 std::string_view name) {
  const std::string needle = "<" + ascii_lower(name);
  size_t from = 0;
  for (;;) {
    const size_t at = lower.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t next = at + needle.size();
    // "<inputs" is not an Input element.
    if (next == lower.size() || is_tag_blank(lower[next]) || lower[next] == '/' ||
        lower[next] == '>') {
      const size_t close = lower.find('>', at);
      if (close == std::string_view::npos) return std::nullopt;
      return text.substr(at, close - at + 1);
    }
    from = next;
  }
}

std::optional<std::string_view> xml_attr(std::string_view tag, std::string_view name) {
  const std::string lower = ascii_lower(tag);
  const std::string needle = ascii_lower(name) + "=\"";
  size_t from = 0;
  for (;;) {
    const size_t at = lower.find(needle, from);
    if (at == std::string::npos) return std::nullopt;
    // "port" inside "targetport" is not the attribute Port.
    if (at == 0 || is_tag_blank(lower[at - 1])) {
      const size_t begin = at + needle.size();
      const size_t end = tag.find('"', begin);
      if (end == std::string_view::npos) return std::nullopt;
      return tag.substr(begin, end - begin);
    }
    from = at + needle.size();
  }
}

std::optional<uint16_t> parse_prefs_port(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto port = parse_integer<uint16_t>(trim_white_space(*text));
  if (!port || *port == 0) return std::nullopt;
  return port;
}

}  // namespace orv
