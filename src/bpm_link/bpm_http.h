// The BPM link's HTTP server on 127.0.0.1: the BPM program fetches the show description
// ("/state", with `sv` in the header X-SV), the songs' audio from the audio store ("/audio/"
// and an audio id, sent from the stored buffer without a copy) and a liveness answer ("/ping"),
// and posts its own pad list to "/pads", which reaches the front end as "bpm-pads".
//
// Only a request that names this machine in its Host header (or has none) and carries the
// header X-OrvBPM is served, so that a web page in a browser cannot reach the server. Each
// connection is served on a thread of its own, "bpm-link-req", one request per connection; at
// most 8 at once. A further one takes the slot of the connection whose request head has waited
// longest (a slow or stalled local client), by the rule of every server of the program; only
// when all 8 requests have arrived whole is it answered "busy" by the accepting thread itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "bpm_link/bpm_link.h"

namespace orv {

inline constexpr uint32_t kBpmMaxRequestsInFlight = 8;
// How many bytes of a "/pads" body are read; reading stops there.
inline constexpr size_t kBpmMaxPadsBody = 2'000'000;
// How deeply a posted pad list may nest arrays and objects: deeper is refused as not JSON.
inline constexpr size_t kBpmMaxPadsNesting = 128;
// The server tries its first port and up to this many after it.
inline constexpr uint16_t kBpmHttpPortsAfterFirst = 10;

// The first port: ORVA_BPM_HTTP, read by the rule of ORVA_BPM_PORT; 47405 when it names none.
uint16_t bpm_http_first_port();
// The last port tried after `first`: ten further ports, none beyond 65535.
uint16_t bpm_http_last_port(uint16_t first);

// Whether a Host header's value names this machine: lower-cased and cut before its last ":",
// it is "localhost", "127.0.0.1" or "[::1]".
bool bpm_host_allowed(std::string_view host);

enum class BpmRoute { Ping, State, Audio, Pads, NotFound };
// The route of a request, by the beginning of its target exactly as the client sent it (query
// included); only "/pads" looks at the method.
BpmRoute bpm_route(std::string_view method, std::string_view target);
// The audio id of an "/audio/" target: the ASCII letters, digits, "-" and "_" right after
// "/audio/", up to the first other character. May be empty.
std::string_view bpm_audio_id(std::string_view target);

class BpmHttpServer {
 public:
  // Binds 127.0.0.1 at `first` or, when that is taken, the next free port up to `last`; the
  // bound port is stored in the state's `http_port`. Fails with "no free port" when none binds.
  static Result<std::unique_ptr<BpmHttpServer>> bind(uint16_t first, uint16_t last,
                                                     BpmLinkState& state,
                                                     const BpmLinkContext& context);
  ~BpmHttpServer();
  BpmHttpServer(const BpmHttpServer&) = delete;
  BpmHttpServer& operator=(const BpmHttpServer&) = delete;

  uint16_t port() const;
  // Accepts and serves until `stop` is raised; the program never raises it. Requests still
  // being served then finish on their own threads.
  void serve(const std::atomic<bool>& stop);

  struct Parts;

 private:
  explicit BpmHttpServer(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Binds the server on the process's state; nothing, after a line on standard error, when no
// port could be bound (the UDP link then goes on without the server).
std::unique_ptr<BpmHttpServer> bind_bpm_link_http_server(const BpmLinkContext& context);
// The body of the thread "bpm-link-http": serves until the process ends.
void bpm_link_http_server(BpmHttpServer& server);

}  // namespace orv
