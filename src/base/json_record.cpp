/*
 * Parses JSON under the caller's limits, except that repeated members are refused at every depth.
 */
#include "base/json_record.h"

#include "base/json_limited.h"

namespace orv {

Result<jr::Json> parse_json_rejecting_repeats(std::string_view text, const JsonLimits& limits) {
  JsonLimits refusing = limits;
  refusing.refuse_repeats_to_depth = kRefuseRepeatsEverywhere;
  return parse_json_limited(text, refusing);
}

}  // namespace orv
