// What Resolume itself reports about its clips, taken from its OSC output: whether a clip is
// connected and when that was last said, and whether a clip or layer ignores column triggers.
// The cue engine's clip-follow logic reads it; the listeners feed it while
// `resolume_tracking_on` is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "osc_engine/osc_codec.h"

namespace orv {

// The message's first argument as a number: an int32, int64, float32 or float64 converted to
// a 64-bit float, a boolean as 1 or 0; nothing for no argument or another type.
std::optional<double> osc_first_number(const OscMessage& message);

// The four maps of the tracker, each behind its own mutex. Every time is passed in, so that
// the listener threads hand it the monotonic clock and tests a clock of their own.
class ClipStateTracker {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // A map that holds more than this many entries is emptied before its next write: Resolume
  // compositions are far smaller, so only garbage addresses ever get there, and one wholesale
  // clear bounds them without per-entry ageing.
  static constexpr size_t kMapLimit = 4096;

  // Bundles are followed down to this depth; deeper branches are skipped.
  static constexpr int kMaxDepth = 8;

  // A low report this soon after the engine's own connect of the clip is taken as Resolume's
  // answer to the state before the connect, and not recorded.
  static constexpr std::chrono::milliseconds kOwnConnectGrace{250};

  void track(const OscPacket& packet, Instant now, int depth = 0);

  // Queries of the cue engine. The path is a clip path in lower case; "since t" and "after t"
  // mean recorded strictly later than t.
  uint8_t connect_state(std::string_view path) const;  // 2 unknown, 1 connected, 0 not
  bool connected_since(std::string_view path, Instant t) const;
  bool disconnected_since(std::string_view path, Instant t) const;
  uint8_t state_after(std::string_view path, Instant t) const;
  bool seen_since(std::string_view path, Instant t) const;
  void note_own_connect(std::string_view path, Instant now);

  // The ignore-column-trigger flag last reported for a clip (or layer) address in lower case;
  // nothing when no report was received for it.
  std::optional<bool> ignore_column(std::string_view path) const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  template <class Value>
  class BoundedMap {
   public:
    void put(std::string key, Value value) {
      std::lock_guard lock(mutex_);
      if (entries_.size() > kMapLimit) entries_.clear();
      entries_.insert_or_assign(std::move(key), std::move(value));
    }
    std::optional<Value> get(std::string_view key) const {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return std::nullopt;
      return it->second;
    }

   private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Value, TextHash, std::equal_to<>> entries_;
  };

  struct ClipState {
    double value = 0;
    Instant at;
  };

  void track_message(const OscMessage& message, Instant now);

  BoundedMap<ClipState> clip_states_;
  BoundedMap<Instant> connect_seen_;
  BoundedMap<Instant> own_connects_;
  BoundedMap<bool> ignore_column_;
};

// The process-wide tracker and its entry points on the monotonic clock.
ClipStateTracker& clip_state_tracker();

uint8_t clip_connect_state(std::string_view path);
bool clip_connected_since(std::string_view path, std::chrono::steady_clock::time_point t);
bool clip_disconnected_since(std::string_view path, std::chrono::steady_clock::time_point t);
uint8_t clip_state_after(std::string_view path, std::chrono::steady_clock::time_point t);
bool clip_seen_since(std::string_view path, std::chrono::steady_clock::time_point t);
void note_own_connect(std::string_view path);
std::optional<bool> clip_ignores_column_trigger(std::string_view path);

}  // namespace orv
