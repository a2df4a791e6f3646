// JSON from outside the program (a peer's datagram, a leader's reply, a file on disk) read in
// time and memory bounded by the text itself: one pass over the text, a cap on nesting and on the
// number of values, and an optional deadline, each refusing the text as soon as it is passed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json_read.h"
#include "base/result.h"

namespace orv {

struct JsonLimits {
  // Arrays and objects open at once; the value at the top is depth 1.
  size_t max_depth = 128;
  // Every value counts one: a scalar, an array, an object (a member's key does not count).
  size_t max_values = SIZE_MAX;
  // A member repeated in an object nested no deeper than this is an error ("duplicate field
  // `k`"); deeper, the last one wins. 0: the last one always wins.
  size_t refuse_repeats_to_depth = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

inline constexpr size_t kRefuseRepeatsEverywhere = SIZE_MAX;

// One JSON value with white space around it, read within `limits`. Failures: the parser's own
// text (what is wrong, line and column), "duplicate field `k`", "a byte-order mark before the
// value", "nested deeper than N levels", "more than N values", "not read within the time
// allowed".
Result<jr::Json> parse_json_limited(std::string_view text, const JsonLimits& limits);

// The same checks without building the value: ok when `text` is one JSON value within `limits`
// (its repeat rule included).
Status check_json_limited(std::string_view text, const JsonLimits& limits);

// The same check over a text too large to hold at once, read piece by piece: `next` gives the
// next piece (valid until it is called again), an empty one at the end, or the error that ends
// the reading, which is then the result.
using JsonPieces = std::function<Result<std::string_view>()>;
Status check_json_limited_in_pieces(const JsonPieces& next, const JsonLimits& limits);

}  // namespace orv
