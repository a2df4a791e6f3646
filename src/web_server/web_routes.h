// What the remote web server answers: each request is routed by its raw target alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_sink.h"
#include "web_server/web_request.h"

namespace orv {

// The reply for a request target (path and query exactly as received). Never fails.
WebReply route_request(std::string_view url, EventSink* events, const WebRequestContext& context);

// The embedded Montserrat subset for "/font/<name>.woff2" (a query is ignored), or nothing.
std::optional<std::span<const uint8_t>> font_asset(std::string_view url);

// The remote page in its view-only form: the first "<body>" becomes <body class="review">.
std::string review_page();

// {"tc":"HH:MM:SS:FF"} for `frames` (below 1 counts as 0) at `fps` (0 counts as 1).
std::string timecode_text(int64_t frames, uint64_t fps);

// The remote actions of a "/cmd" target, decoded, in order; empty and over-long values dropped.
std::vector<std::string> cmd_actions(std::string_view url);

// Whether the request's Origin, Referer and Sec-Fetch-Site (each where present) say it comes
// from a page of this server; a request without them counts as one.
bool same_origin_request(const WebRequestContext& context);

}  // namespace orv
