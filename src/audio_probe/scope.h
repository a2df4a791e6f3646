// The input scope's picture: what one look at the buffered input shows (a triggered waveform of
// 96 min/max columns, the peak, the edge rate, the last decoded time text). Everything here is a
// pure function of the samples, the rate and the ages it is handed; the process-wide state that
// gathers them lives in scope_state.h.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ltc_decode/ltc_decoder.h"

namespace orv {

// The scope's latest picture. Members in the order of its JSON keys.
struct ScopeResult {
  bool ok = false;                            // the analysis had at least one sample to look at
  float level = 0.0F;                         // peak of the shown window, at most 1
  std::vector<std::pair<float, float>> wave;  // 96 (min, max) columns, or none without data
  float edges = 0.0F;                         // signal transitions per second over the buffer
  bool looksLtc = false;
  std::optional<std::string> tc;  // the last decoded time text while it is fresh
  std::string device;             // the label of the input analysed
  std::optional<std::string> error;

  bool operator==(const ScopeResult&) const = default;
};

// {"ok":..,"level":..,"wave":[[min,max],..],"edges":..,"looksLtc":..,"tc":..,"device":..,
//  "error":..}
std::string scope_result_json(const ScopeResult& result);

inline constexpr std::size_t kScopeColumns = 96;

// A frame's label as "hh:mm:ss:ff" (";" before the frames for drop-frame timecode), held in
// fixed storage so that the capture thread can make it without allocating.
struct ScopeTimeText {
  std::array<char, 48> chars{};
  std::size_t size = 0;
  std::string_view view() const { return {chars.data(), size}; }
};
ScopeTimeText scope_time_text(const LtcFrame& frame);

// What one analysis looks at. Ages are "now" minus the instant in question; a negative age (an
// instant in the future) counts as none.
struct ScopeView {
  std::span<const float> samples;                   // the buffered samples, oldest first
  std::uint64_t sample_rate = 0;                    // 0 counts as 1
  std::optional<std::chrono::nanoseconds> tap_age;  // absent: no tap yet
  std::optional<std::string_view> time_text;
  std::chrono::nanoseconds time_text_age{0};
};

// Samples older than this since the last tap are not shown; a time text this old or older is
// not reported.
inline constexpr std::chrono::milliseconds kScopeStaleAfter{400};

// The picture of `view`, labelled `label`, without an error.
ScopeResult scope_analyse(const ScopeView& view, std::string label);

// How many samples the buffer keeps at a rate: the newest max(rate / 8, 1024), cut back to that
// once it holds more than twice as many.
std::size_t scope_buffer_keep(std::uint32_t rate);

// Appends `samples` to the buffer and applies the cut. The buffer never holds more than twice
// the keep, so a buffer whose capacity is at least that never reallocates here.
void scope_buffer_append(std::vector<float>& buffer, std::span<const float> samples,
                         std::uint32_t rate);

}  // namespace orv
