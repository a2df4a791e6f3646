// What passes between the back end and the BPM program over UDP on the loopback interface: the
// datagrams it sends ("hello", "press", "bye") read into plain records, the datagrams the back
// end writes ("welcome", "clk"), the link's status as the front end sees it, and the rules of
// the link's timing. Pure functions; the socket work is in bpm_link.cpp.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orv {

using BpmClock = std::chrono::steady_clock;
using BpmInstant = BpmClock::time_point;

// The port name the BPM program's presses reach the MIDI handler under.
inline constexpr std::string_view kBpmMidiPort = "OrvBPM";
inline constexpr uint16_t kDefaultBpmUdpPort = 47404;
inline constexpr uint16_t kDefaultBpmHttpPort = 47405;

// A peer that has not said hello for longer than this is dropped (exactly this is in time),
// and until then no other program can take the link over.
inline constexpr auto kBpmPeerSilence = std::chrono::milliseconds(2500);
// Clock frames go out this often while the show's clock runs, and while it stands.
inline constexpr auto kBpmFramePeriodRunning = std::chrono::milliseconds(10);
inline constexpr auto kBpmFramePeriodStopped = std::chrono::milliseconds(100);

// A UDP sender's address, compared by family, address and port (and for IPv6 also flow
// information and scope).
struct UdpAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};
bool same_udp_address(const UdpAddress& a, const UdpAddress& b);
// 127.x.y.z or ::1: the only senders the link listens to.
bool is_loopback_sender(const UdpAddress& from);

struct BpmHello {
  std::string app;  // at most 40 characters; "OrvBPM" when the datagram has none
  std::string ver;  // at most 20 characters; empty when the datagram has none
};
struct BpmPress {
  std::array<uint8_t, 3> bytes{};  // one MIDI channel message
  std::optional<double> pos;       // the show position the BPM program saw, fractional frames
  std::optional<int64_t> frame;    // and its frame
};
struct BpmBye {};
// A datagram the link does nothing with: not an object, no string "t", another "t", or a
// press whose "k" is not "on", "off" or "cc".
struct BpmIgnored {};
using BpmMessage = std::variant<BpmIgnored, BpmHello, BpmPress, BpmBye>;

// Reads one parsed datagram. A member of another JSON type than its table gives counts as
// missing: "ch", "n" and "v" only as non-negative integers, "frame" only as an integer within
// the signed 64-bit range, "pos" as any number.
BpmMessage read_bpm_message(const nlohmann::json& value);

// {"app":"Orvalis","http":..,"sv":..,"t":"welcome","ver":"3.1.1"}
std::string bpm_welcome_json(uint16_t http_port, uint64_t sv);

// Everything one clock frame says, gathered by the link's thread.
struct BpmClockFrame {
  double age_ms = 0.0;  // since the live LTC position was last updated; 0 for the clock
  std::optional<std::string> folder;
  uint64_t fps = 0;
  int64_t frame = 0;
  double ms = 0.0;  // since the program started
  double pos = 0.0;
  bool running = false;
  uint64_t seq = 0;
  std::string src;
  uint64_t sv = 0;
};
// {"age":..,"folder":..,"fps":..,"frame":..,"ms":..,"pos":..,"run":..,"seq":..,"src":..,
//  "sv":..,"t":"clk"}: members in byte order of their names.
std::string bpm_clock_frame_json(const BpmClockFrame& frame);

// The link as the front end sees it.
struct BpmLinkStatus {
  bool connected = false;
  std::string app;  // empty when not connected
  std::string ver;
  uint64_t presses = 0;
};
// The "bpm-link" event: {"connected":..,"app":..,"ver":..,"presses":..}
std::string bpm_link_event_json(const BpmLinkStatus& status);
// The bpm_link_linked reply, members in name order: {"app":..,"connected":..,"presses":..,"ver":..}
std::string bpm_link_linked_json(const BpmLinkStatus& status);

// The linked BPM program.
struct BpmPeer {
  std::string app;
  std::string ver;
  BpmInstant last_heard;  // set only by an accepted hello
  UdpAddress addr;        // where its hello came from; every datagram to it goes there
};

enum class HelloOutcome {
  Ignored,    // another program holds the link and was heard within kBpmPeerSilence
  Refreshed,  // the linked program again
  Linked,     // a new link, or one that replaced a silent program
};
// Decides a hello from `from` at `now` and, unless it is ignored, stores the peer.
HelloOutcome accept_bpm_hello(std::optional<BpmPeer>& peer, BpmHello hello, const UdpAddress& from,
                              BpmInstant now);
// True (and the peer is gone) when it was silent for longer than kBpmPeerSilence.
bool drop_silent_bpm_peer(std::optional<BpmPeer>& peer, BpmInstant now);

// How long the link's thread waits for a datagram before it looks at the clock again: until
// the next frame is due, but at least 1 ms and at most 50 ms.
std::chrono::nanoseconds bpm_receive_timeout(BpmInstant last_sent, std::chrono::nanoseconds period,
                                             BpmInstant now);

}  // namespace orv
