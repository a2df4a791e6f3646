/*
 * Decides whether a cue takes a followed clip off its layer, by testing the cue's messages one by
 * one against the clip's address. The span builders pick the frames to search,
 * cue_displaces_follow walks the clips and holds starting there, and follow_touches_address judges
 * each active message. Group column triggers also need to know which layers a group holds; the
 * learn functions record that in two process-wide sets, each behind its own mutex. A pair nobody
 * has learned is in neither set.
 */
#include "timecode/displace.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "base/integer_text.h"
#include "base/saturating.h"
#include "base/text.h"
#include "osc_engine/resolume_track.h"
#include "timecode/clip_address.h"
#include "timecode/follow_state.h"

namespace orv {
namespace {

constexpr std::string_view kColumns = "/composition/columns/";
constexpr std::string_view kGroups = "/composition/groups/";
constexpr std::string_view kConnect = "/connect";

// Pairs (group, layer path) known to belong together, or known not to. Emptied whole when it
// outgrows kLimit: compositions are far smaller, so only stale layouts ever get there.
class GroupLayerSet {
 public:
  static constexpr size_t kLimit = 2048;

  bool contains(uint32_t group, std::string_view path) const {
    std::string key = make_key(group, path);
    std::lock_guard lock(mutex_);
    return pairs_.count(key) != 0;
  }
  void insert(uint32_t group, std::string_view path) {
    std::string key = make_key(group, path);
    std::lock_guard lock(mutex_);
    // The emptying comes before the insert, so the pair being added survives it.
    if (pairs_.size() > kLimit) pairs_.clear();
    pairs_.insert(std::move(key));
  }
  void erase(uint32_t group, std::string_view path) {
    std::string key = make_key(group, path);
    std::lock_guard lock(mutex_);
    pairs_.erase(key);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pairs_.clear();
  }

 private:
  // Reduces the path to its layer, so clips of one layer share an entry. The number holds no
  // space, so the first space always ends the group.
  static std::string make_key(uint32_t group, std::string_view path) {
    return std::to_string(group) + ' ' + layer_of_clip_path(path);
  }
  mutable std::mutex mutex_;
  std::unordered_set<std::string> pairs_;
};

GroupLayerSet& group_layer_members() {
  static GroupLayerSet set;
  return set;
}
GroupLayerSet& non_members() {
  static GroupLayerSet set;
  return set;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool msg_is_active(const SchedMsg& msg) {
  if (msg.args.empty()) return true;
  const OscArg& first = msg.args.front();
  switch (first.kind()) {
    case OscArg::Kind::Int:
      return std::get<int32_t>(first.value) >= 1;
    case OscArg::Kind::Float:
      return std::get<float>(first.value) > 0.0f;
    case OscArg::Kind::Bool:
      return std::get<bool>(first.value);
    case OscArg::Kind::Str:
      return true;
  }
  return true;
}

bool follow_touches_address(const SchedFollow& item, std::string_view raw_address) {
  // The literals compared below are lower case. This string must outlive the views taken from it
  // further down.
  const std::string address = ascii_lower(raw_address);
  if (address == "/composition/disconnectall") return true;
  if (starts_with(address, kColumns) && ends_with(address, kConnect)) {
    return !ignore_column_state(item);
  }
  if (starts_with(address, kGroups)) {
    std::string_view rest = std::string_view(address).substr(kGroups.size());
    size_t slash = rest.find('/');
    // For "/composition/groups/2/columns/5/connect" rest is "2/columns/5/connect" and slash is 1,
    // which leaves "2" as the group number.
    if (slash != std::string_view::npos && starts_with(rest.substr(slash + 1), "columns/") &&
        ends_with(address, kConnect)) {
      if (ignore_column_state(item)) return false;
      if (auto group = parse_integer<uint32_t>(rest.substr(0, slash))) {
        // The item's own group settles a match at once. Otherwise only a learned membership
        // counts, so an unknown pair leaves the clip in place.
        if (item.group != 0 && item.group == *group) return true;
        return group_has_layer(*group, clip_base_address(item));
      }
    }
  }
  const std::string layer = clip_layer_address(item);
  std::string_view text = address;
  if (!starts_with(text, layer)) return false;
  // What remains must begin with its own slash: if layer ends in "/1", an address in layer 10
  // leaves "0/clips/..." and is rejected below.
  text.remove_prefix(layer.size());
  if (text == "/clear") return true;
  constexpr std::string_view kClips = "/clips/";
  if (!starts_with(text, kClips) || !ends_with(text, kConnect)) return false;
  // Prefix and suffix can share a slash: "/clips/connect" has 14 characters and passes both tests,
  // but 7 + 8 is 15, so the unsigned length below would wrap.
  if (text.size() < kClips.size() + kConnect.size()) return false;
  text = text.substr(kClips.size(), text.size() - kClips.size() - kConnect.size());
  auto clip = parse_integer<uint32_t>(text);
  // Connecting the same clip again does not displace it, and neither does a clip part that is not
  // a number.
  return clip && *clip != item.clip;
}

bool ignore_column_state(const SchedFollow& item) {
  const std::string clip = clip_base_address(item);
  std::optional<bool> clip_flag = clip_ignores_column_trigger(clip);
  // A true flag on the clip wins outright. A false one still yields to the layer's flag, and only
  // when neither is known does the schedule decide.
  if (clip_flag == true) return true;
  size_t cut = clip.rfind("/clips/");
  if (cut != std::string::npos) {
    if (auto layer_flag = clip_ignores_column_trigger(std::string_view(clip).substr(0, cut))) {
      return *layer_flag;
    }
  }
  if (clip_flag) return false;
  return item.ignore_col;
}

bool group_has_layer(uint32_t group, std::string_view clip_path) {
  return group != 0 && group_layer_members().contains(group, clip_path);
}

bool group_lacks_layer(uint32_t group, std::string_view clip_path) {
  return non_members().contains(group, clip_path);
}

void learn_group_member(uint32_t group, std::string_view clip_path) {
  // Leaves the pair in one set only: a membership overrides an earlier miss.
  non_members().erase(group, clip_path);
  group_layer_members().insert(group, clip_path);
}

void learn_group_non_member(uint32_t group, std::string_view clip_path) {
  // A membership once seen is never overwritten by a later miss.
  if (group_has_layer(group, clip_path)) return;
  non_members().insert(group, clip_path);
}

FrameSpan frames_ahead(const SchedFollow& item, int64_t frame) {
  // A window counts as at least one frame. An item at 100 with window 50 and tail 10 gives a last
  // frame of 160.
  const int64_t span = std::max<int64_t>(window_length(item), 1);
  return FrameSpan{frame, add_saturating(add_saturating(item.frame, span), tail_frames(item))};
}

FrameSpan frames_since_start(const SchedFollow& item, int64_t frame) {
  // Adding 1 to the largest frame would overflow, so the default empty span is returned.
  if (item.frame == std::numeric_limits<int64_t>::max()) return FrameSpan{};
  return FrameSpan{item.frame + 1, frame};
}

bool cue_displaces_follow(const SchedFolder& folder, const SchedFollow& item, FrameSpan span) {
  auto in_span = [&](int64_t frame) { return span.first <= frame && frame <= span.last; };
  auto takes_layer = [&](const std::vector<SchedMsg>& msgs) {
    for (const SchedMsg& msg : msgs) {
      if (msg_is_active(msg) && follow_touches_address(item, msg.address)) return true;
    }
    return false;
  };
  // The follow's own source clip is skipped by id, so its messages never count as a takeover.
  // Holds are not filtered this way, and only their down messages are examined.
  const std::string& source = follow_key(item);
  for (const SchedClip& clip : folder.clips) {
    if (in_span(clip.frame) && clip.id != source && takes_layer(clip.msgs)) return true;
  }
  for (const SchedHold& hold : folder.holds) {
    if (in_span(hold.frame) && takes_layer(hold.down)) return true;
  }
  return false;
}

void forget_group_layers() {
  group_layer_members().clear();
  non_members().clear();
}

}  // namespace orv
