// The fetch of the pad-light program's pad list: GET "/pads" over a plain TCP connection on the
// loopback interface, read by a small HTTP/1.1 response reader of our own, on one short-lived
// thread "pad-link-http" at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pad_link/pad_datagrams.h"
#include "pad_link/pad_link.h"

namespace orv {

// Limits of one fetch.
inline constexpr auto kPadFetchTimeout = std::chrono::milliseconds(1500);  // connect; each send;
                                                                           // all receiving
inline constexpr size_t kMaxPadBody = 4'194'304;      // by Content-Length, a chunk, all chunks
inline constexpr size_t kMaxPadResponse = 4'259'840;  // everything received
inline constexpr size_t kPadReceiveSize = 16'384;
inline constexpr size_t kMaxPads = 600;
// After a failed fetch no other starts for this long, unless a "pads" datagram asks for one.
inline constexpr auto kPadFetchPause = std::chrono::seconds(3);

// The request, byte for byte.
std::string pad_list_request(uint16_t port);

// ------------------------------------------------------------ the response reader

// Where the reading of one response stands. The received bytes only grow between calls, so
// what was read before is not read again: the search for the header's end, the header itself
// and the chunks already decoded are kept here.
struct HttpReadPlace {
  size_t header_scan = 0;  // the search for CR LF CR LF resumes here
  bool header_read = false;
  uint16_t status = 0;
  bool chunked = false;
  std::optional<uint64_t> length;
  size_t body_start = 0;
  size_t chunk_at = 0;   // the next chunk's size line starts here
  size_t line_scan = 0;  // the search for that line's CR LF resumes here
  std::string chunks;    // the chunks decoded so far
};

struct HttpResponse {
  uint16_t status = 0;
  std::string body;
};

// The outcome of one call: complete, more data needed, or failed with a short reason ("no
// header", "bad status", "bad chunks", "too large", "cut short").
struct HttpRead {
  enum class State { NeedMore, Complete, Failed } state = State::NeedMore;
  HttpResponse response;  // when complete
  std::string failure;    // when failed
};

// Reads a response from all the bytes received so far; `at_end` when the server has closed
// the connection. The body ends by chunked encoding (which wins over a length), by
// Content-Length, or else by the end of the stream.
HttpRead read_http_body(HttpReadPlace& place, std::string_view received, bool at_end);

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

// Sends the request to 127.0.0.1:`port` and reads the reply until `deadline` (connecting and
// each send have their own 1.5 s); the body of a 200 reply, or why there is none.
Result<std::string> fetch_pad_body(uint16_t port, PadInstant deadline);

// The body of the thread "pad-link-http": fetches, and on success stores the pad list, tells
// the front end ("padlight-pads", then "padlight-link" while the link is up) and remembers its
// "sv"; on failure only notes when it failed. Clears `fetch_running` at its end.
void pad_link_fetch_pads(PadLinkState& state, uint16_t port);

// Starts a fetch on its own thread unless one runs or the last one failed less than 3 s ago;
// returns at once.
void start_pad_fetch(PadLinkState& state);

}  // namespace orv
