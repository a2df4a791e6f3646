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

// The header that carries the remote page's token, and the token: 32 hexadecimal digits from
// the system's random source, made once per run. Every "/cmd" must present it; a page of
// another site cannot read it, and a request it makes the browser send cannot carry the header.
inline constexpr const char* kRemoteTokenHeader = "X-Orv-Token";
const std::string& remote_token();
// The remote page as it is served: the token in its "orv-token" meta tag.
std::string served_remote_page();
// The served remote page in its view-only form: the first "<body>" becomes
// <body class="review">.
std::string review_page();

// What this machine answers to: its addresses and its names, the mDNS name included.
struct MachineNames {
  std::vector<std::string> addresses;  // canonical text
  std::vector<std::string> names;      // lower case, without a final dot
};
// Read from the system at most every 3 s.
MachineNames machine_names();
// Whether a Host header names this machine; a port may follow. Empty (no header) does. An
// address literal (an IPv4 dotted quad, an IPv6 address in brackets) does when it is a loopback
// address, the address the client reached (`local_ip`) or one of `names.addresses`. A name does
// only when it is "localhost" or one of `names.names` exactly, case aside and one final dot
// allowed. Any other name, "127.anything" too (a page's own, resolved to this machine by DNS
// rebinding), is refused on every route.
bool host_names_this_machine(std::string_view host, std::string_view local_ip,
                             const MachineNames& names);

// {"tc":"HH:MM:SS:FF"} for `frames` (below 1 counts as 0) at `fps` (0 counts as 1).
std::string timecode_text(int64_t frames, uint64_t fps);

// The remote actions of a "/cmd" target, decoded, in order; empty and over-long values dropped.
std::vector<std::string> cmd_actions(std::string_view url);

// Whether the request's Origin, Referer and Sec-Fetch-Site (each where present) say it comes
// from a page of this server; a request without them counts as one.
bool same_origin_request(const WebRequestContext& context);

// The texts of the two refusals (403, "text/plain").
inline constexpr std::string_view kForeignHostText =
    "forbidden: open the remote by this machine's address or name";
inline constexpr std::string_view kNoTokenText = "forbidden: reload the remote page";

}  // namespace orv
