// The fetch of the pad-light program's pad list: GET "/pads" on the loopback interface through
// the HTTP client, within its limits, on one short-lived thread "pad-link-http" at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "pad_link/pad_datagrams.h"
#include "pad_link/pad_link.h"

namespace orv {

// Limits of one fetch.
inline constexpr auto kPadFetchTimeout = std::chrono::milliseconds(1500);  // connect; each send;
                                                                           // all receiving
inline constexpr size_t kMaxPadBody = 4'194'304;  // the body, decoded; its head has 64 KiB more
inline constexpr size_t kMaxPads = 600;
// After a failed fetch no other starts for this long, unless a "pads" datagram asks for one.
inline constexpr auto kPadFetchPause = std::chrono::seconds(3);

// The headers of the request GET "/pads".
std::vector<std::pair<std::string, std::string>> pad_list_request_headers(uint16_t port);

// ------------------------------------------------------------ the pad list

// The valid pads of a reply's "pads" array, one copy at a time, in order: an object whose
// string "key" is a pad key. Invalid entries are skipped and not counted; at most kMaxPads.
class NextValidPad {
 public:
  explicit NextValidPad(const PadJson& pads) : pads_(pads) {}
  std::optional<PadJson> next();

 private:
  const PadJson& pads_;
  size_t at_ = 0;
  size_t yielded_ = 0;
};

struct PadList {
  std::string layout_id;          // at most 40 characters
  std::string layout_name;        // at most 80
  std::string layout_controller;  // at most 80
  std::string midi_port;          // at most 120
  uint64_t sv = 0;
  uint64_t pad_count = 0;
  // {"layout":{"controller":..,"id":..,"name":..},"midiPort":..,"pads":[..],"sv":..}
  std::string payload_json;
};

// The pad list a reply body holds; fails when it is not JSON or has no "pads" array.
Result<PadList> read_pad_list(std::string_view body);

// ------------------------------------------------------------ the fetch

// Sends the request to 127.0.0.1:`port` and reads the reply until `deadline` (connecting within
// 1.5 s of it); the body of a 200 reply, or why there is none ("HTTP <status>" for another).
Result<std::string> fetch_pad_body(uint16_t port, PadInstant deadline);

// The body of the thread "pad-link-http": fetches, and on success stores the pad list, tells
// the front end ("padlight-pads", then "padlight-link" while the link is up) and remembers its
// "sv"; on failure only notes when it failed. Clears `fetch_running` at its end.
void pad_link_fetch_pads(PadLinkState& state, uint16_t port);

// Starts a fetch on its own thread unless one runs or the last one failed less than 3 s ago;
// returns at once.
void start_pad_fetch(PadLinkState& state);

}  // namespace orv
