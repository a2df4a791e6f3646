/*
 * Turns incoming OSC packets into what is known of each clip, then answers questions about it.
 * track() unpacks bundles and track_message() files each message either as an ignore-column flag
 * or as a clip's connected value; other addresses are dropped. Maps are keyed by the lower-cased
 * address without its suffix, and the queries look a path up exactly as given, so callers must
 * pass it in lower case. Each map locks on its own, so two queries in a row may see different
 * moments. The free functions apply all this to one shared tracker.
 */
#include "osc_engine/resolume_track.h"

#include <cstdint>
#include <variant>

#include "base/integer_text.h"
#include "base/text.h"
#include "osc_engine/osc_links.h"

namespace orv {
namespace {

constexpr std::string_view kIgnoreColumnSuffix = "/ignorecolumntrigger";  // 20 bytes
constexpr std::string_view kConnectedSuffix = "/connected";               // 10 bytes
constexpr size_t kMinIgnoreColumnAddress = 40;

// A clip index as Resolume writes it: decimal digits that fit an unsigned 32-bit number,
// optionally after one "+".
bool is_clip_index(std::string_view text) {
  return parse_integer<uint32_t>(text).has_value();
}

// The clip path of a lower-cased "connected" address, or nothing when the address does not
// name a clip of a layer.
std::optional<std::string_view> clip_path_of(std::string_view lc) {
  // "/composition/layers/2/clips/5/connected" gives "/composition/layers/2/clips/5". A layer's own
  // "/composition/layers/2/connected" passes this test but fails below, because what precedes its
  // last slash does not end in "/clips".
  if (lc.size() < 13 || !lc.starts_with("/composition/") || !lc.ends_with(kConnectedSuffix)) {
    return std::nullopt;
  }
  std::string_view path = lc.substr(0, lc.size() - kConnectedSuffix.size());
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view clips_part = path.substr(0, slash);
  if (!clips_part.ends_with("/clips")) return std::nullopt;
  // "/layers/" may stand anywhere before the clips part, so deeper nesting is accepted while
  // "/composition/clips/3" is not.
  if (clips_part.find("/layers/") == std::string_view::npos) return std::nullopt;
  if (!is_clip_index(path.substr(slash + 1))) return std::nullopt;
  return path;
}

// The ignore-column flag a report carries, or nothing when its first argument is not one.
std::optional<bool> ignore_column_flag(const OscMessage& message) {
  if (message.args.empty()) return std::nullopt;
  const auto& v = message.args.front().value;
  // Integers count as set for any value but 0, floats only above one half: 0.5 itself and NaN read
  // as false.
  if (auto* i = std::get_if<int32_t>(&v)) return *i != 0;
  if (auto* h = std::get_if<int64_t>(&v)) return *h != 0;
  if (auto* f = std::get_if<float>(&v)) return *f > 0.5f;
  if (auto* d = std::get_if<double>(&v)) return *d > 0.5;
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

}  // namespace

std::optional<double> osc_first_number(const OscMessage& message) {
  if (message.args.empty()) return std::nullopt;
  const auto& v = message.args.front().value;
  if (auto* i = std::get_if<int32_t>(&v)) return static_cast<double>(*i);
  if (auto* h = std::get_if<int64_t>(&v)) return static_cast<double>(*h);
  if (auto* f = std::get_if<float>(&v)) return static_cast<double>(*f);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

void ClipStateTracker::track(const OscPacket& packet, Instant now, int depth) {
  // The outermost packet has depth 0, so elements at depth 8 are still handled and those at 9 are
  // dropped. This bounds the recursion whatever nesting a packet brings.
  if (depth > kMaxDepth) return;
  if (const OscBundle* bundle = packet.bundle()) {
    for (const OscPacket& element : bundle->elements) track(element, now, depth + 1);
    return;
  }
  track_message(*packet.message(), now);
}

void ClipStateTracker::track_message(const OscMessage& message, Instant now) {
  const std::string& address = message.address;
  // Only addresses ending in "r" can be ignore-column reports; every other one goes straight on.
  if (address.size() > kIgnoreColumnSuffix.size() && (address.back() | 0x20) == 'r') {
    std::string lc = ascii_lower(address);
    if (lc.ends_with(kIgnoreColumnSuffix)) {
      // The minimum of 40 is the 20 bytes of either prefix plus the 20 of the suffix. It refuses
      // "/composition/layers/ignorecolumntrigger", 39 bytes long, where both would match by
      // sharing one slash.
      if (lc.size() < kMinIgnoreColumnAddress ||
          !(lc.starts_with("/composition/layers/") || lc.starts_with("/composition/groups/"))) {
        return;
      }
      // A report whose argument is no usable flag leaves the value stored earlier untouched.
      if (auto flag = ignore_column_flag(message)) {
        lc.resize(lc.size() - kIgnoreColumnSuffix.size());
        ignore_column_.put(std::move(lc), *flag);
      }
      return;
    }
  }

  auto value = osc_first_number(message);
  if (!value) return;
  std::string lc = ascii_lower(address);
  auto path = clip_path_of(lc);
  if (!path) return;
  std::string key(*path);

  // Written before the grace test below, so seen_since() also notices a report whose value is then
  // held back.
  connect_seen_.put(key, now);
  // With an own connect at 1000 ms, a value of 1 arriving at 1100 ms is dropped and one at 1250 ms
  // is stored, as the limit is exclusive. Values above 1 skip the test, so a connected report
  // takes effect at once.
  if (*value <= 1.0) {
    if (auto own = own_connects_.get(key)) {
      // An own connect stamped later than `now` counts as just now.
      if (now - *own < kOwnConnectGrace) return;
    }
  }
  clip_states_.put(std::move(key), ClipState{*value, now});
}

// Values from 3 up mean connected. One between 1 and 3, such as 2, gives 0 here, yet
// disconnected_since() does not accept it, since that needs 1 or less.
uint8_t ClipStateTracker::connect_state(std::string_view path) const {
  auto state = clip_states_.get(path);
  if (!state) return 2;
  return state->value >= 3.0 ? 1 : 0;
}

bool ClipStateTracker::connected_since(std::string_view path, Instant t) const {
  // One get() copies value and time together, so both come from the same report even while a
  // listener is writing.
  auto state = clip_states_.get(path);
  return state && state->value >= 3.0 && state->at > t;
}

bool ClipStateTracker::disconnected_since(std::string_view path, Instant t) const {
  auto state = clip_states_.get(path);
  return state && state->value <= 1.0 && state->at > t;
}

uint8_t ClipStateTracker::state_after(std::string_view path, Instant t) const {
  auto state = clip_states_.get(path);
  // A report at or before `t` is answered like no report at all, so 0 here means that a newer
  // report said so.
  if (!state || !(state->at > t)) return 2;
  return state->value >= 3.0 ? 1 : 0;
}

bool ClipStateTracker::seen_since(std::string_view path, Instant t) const {
  auto seen = connect_seen_.get(path);
  return seen && *seen > t;
}

void ClipStateTracker::note_own_connect(std::string_view path, Instant now) {
  // Lowered here because track_message() looks the path up under its lower-cased key; in mixed
  // case the grace period would never apply.
  own_connects_.put(ascii_lower(path), now);
}

std::optional<bool> ClipStateTracker::ignore_column(std::string_view path) const {
  return ignore_column_.get(path);
}

ClipStateTracker& clip_state_tracker() {
  static auto* tracker =
      new ClipStateTracker();  // never destroyed: listener threads outlive main()
  return *tracker;
}

void track_resolume_output(const OscPacket& packet) {
  // The clock is read once per packet, so all messages of a bundle carry the same time.
  clip_state_tracker().track(packet, std::chrono::steady_clock::now());
}

uint8_t clip_connect_state(std::string_view path) {
  return clip_state_tracker().connect_state(path);
}
bool clip_connected_since(std::string_view path, std::chrono::steady_clock::time_point t) {
  return clip_state_tracker().connected_since(path, t);
}
bool clip_disconnected_since(std::string_view path, std::chrono::steady_clock::time_point t) {
  return clip_state_tracker().disconnected_since(path, t);
}
uint8_t clip_state_after(std::string_view path, std::chrono::steady_clock::time_point t) {
  return clip_state_tracker().state_after(path, t);
}
bool clip_seen_since(std::string_view path, std::chrono::steady_clock::time_point t) {
  return clip_state_tracker().seen_since(path, t);
}
void note_own_connect(std::string_view path) {
  clip_state_tracker().note_own_connect(path, std::chrono::steady_clock::now());
}
std::optional<bool> clip_ignores_column_trigger(std::string_view path) {
  return clip_state_tracker().ignore_column(path);
}

}  // namespace orv
