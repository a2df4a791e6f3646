/*
 * Translates between the link's JSON datagrams and typed messages, and holds the rules for who is
 * the linked peer. read_bpm_message picks a reader by the member "t"; the readers replace missing
 * or mistyped members by defaults or leave them empty, and what has no known kind becomes
 * BpmIgnored. The writers build the welcome, the clock frame and the status texts member by
 * member. The peer functions take the peer and the current time as arguments and lock nothing, so
 * the caller has to guard the peer.
 */
#include "bpm_link/bpm_messages.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/app_identity.h"
#include "base/json_write.h"
#include "base/text.h"

namespace orv {
namespace {

using Json = nlohmann::json;

constexpr size_t kMaxAppChars = 40;
constexpr size_t kMaxVerChars = 20;

// The pointer leads into `object` and is valid only while that value lives unchanged.
const Json* member(const Json& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// The view shares the JSON value's own characters, so a text that is to be kept must be copied, as
// read_hello does.
std::optional<std::string_view> text_member(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

// A number written without fraction or exponent and not negative.
std::optional<uint64_t> count_member(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // The parser stores integers without a minus sign as unsigned; the signed branch below serves
  // values that were stored as signed.
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  const int64_t signed_value = value->get<int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<uint64_t>(signed_value);
}

// Unlike count_member it lets negative numbers through. An unsigned value above the int64_t range,
// such as 9223372036854775808, gives nothing, where a plain cast would turn it negative.
std::optional<int64_t> frame_member(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const uint64_t unsigned_value = value->get<uint64_t>();
    if (unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<int64_t>(unsigned_value);
  }
  return value->get<int64_t>();
}

// Whole numbers count too: 12 is read as 12.0.
std::optional<double> number_member(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// A hello is never refused for its contents: a missing or non-text "app" becomes the MIDI port
// name, a missing "ver" becomes empty. Both are cut by code points, not bytes, so that no
// character is split.
BpmHello read_hello(const Json& message) {
  BpmHello hello;
  hello.app = first_code_points(text_member(message, "app").value_or(kBpmMidiPort), kMaxAppChars);
  hello.ver = first_code_points(text_member(message, "ver").value_or(""), kMaxVerChars);
  return hello;
}

BpmMessage read_press(const Json& message) {
  // An absent kind equals none of the texts below, so such a press is ignored like one of an
  // unknown kind.
  const std::optional<std::string_view> kind = text_member(message, "k");
  uint8_t status = 0;
  if (kind == "on") {
    status = 0x90;
  } else if (kind == "off") {
    status = 0x80;
  } else if (kind == "cc") {
    status = 0xB0;
  } else {
    return BpmIgnored{};
  }
  // Channel 0 is read as the first channel, anything above the last as the last.
  const uint64_t channel = std::clamp<uint64_t>(count_member(message, "ch").value_or(16), 1, 16);
  // Too large a number is cut to the limit, while a missing, negative or fractional one takes the
  // default: "n" of 200 gives 127, but -5 or 60.5 gives 36.
  const uint64_t number = std::min<uint64_t>(count_member(message, "n").value_or(36), 127);
  const uint64_t value = std::min<uint64_t>(count_member(message, "v").value_or(127), 127);

  BpmPress press;
  // MIDI keeps the channel in the low four bits, counted from 0: a note on for channel 3 is 0x90 +
  // 3 - 1 = 0x92, and without "ch" it is 0x9F.
  press.bytes[0] = static_cast<uint8_t>(status + channel - 1);
  press.bytes[1] = static_cast<uint8_t>(number);
  // A note off takes neither branch: its "v" has no effect and the third byte stays as BpmPress
  // sets it up. A controller value of 0 is passed on unchanged.
  if (status == 0x90) {
    // A note on with velocity 0 would read as a note off.
    press.bytes[2] = static_cast<uint8_t>(std::max<uint64_t>(value, 1));
  } else if (status == 0xB0) {
    press.bytes[2] = static_cast<uint8_t>(value);
  }
  press.pos = number_member(message, "pos");
  press.frame = frame_member(message, "frame");
  return press;
}

// Writes the same four members in one of two orders; a member added to one branch has to be added
// to the other as well.
void write_status_members(JsonObj& obj, const BpmLinkStatus& status, bool name_order) {
  if (name_order) {
    json_field_str(obj, "app", status.app);
    json_field_bool(obj, "connected", status.connected);
    json_field_u64(obj, "presses", status.presses);
    json_field_str(obj, "ver", status.ver);
  } else {
    json_field_bool(obj, "connected", status.connected);
    json_field_str(obj, "app", status.app);
    json_field_str(obj, "ver", status.ver);
    json_field_u64(obj, "presses", status.presses);
  }
}

}  // namespace

bool same_udp_address(const UdpAddress& a, const UdpAddress& b) {
  if (a.storage.ss_family != b.storage.ss_family) return false;
  if (a.storage.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a.storage);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b.storage);
    return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
  }
  if (a.storage.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a.storage);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b.storage);
    return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 &&
           x.sin6_port == y.sin6_port && x.sin6_flowinfo == y.sin6_flowinfo &&
           x.sin6_scope_id == y.sin6_scope_id;
  }
  return false;
}

bool is_loopback_sender(const UdpAddress& from) {
  if (from.storage.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(from.storage);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (from.storage.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from.storage);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

BpmMessage read_bpm_message(const Json& value) {
  if (!value.is_object()) return BpmIgnored{};
  const std::optional<std::string_view> kind = text_member(value, "t");
  if (kind == "hello") return read_hello(value);
  if (kind == "press") return read_press(value);
  if (kind == "bye") return BpmBye{};
  return BpmIgnored{};
}

std::string bpm_welcome_json(uint16_t http_port, uint64_t sv) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "app", kAppName);
  json_field_u16(obj, "http", http_port);
  json_field_u64(obj, "sv", sv);
  json_field_str(obj, "t", "welcome");
  json_field_str(obj, "ver", kAppVersion);
  obj.end();
  return out;
}

// The members stand in the order of their names, as in the welcome; a new one belongs at its place
// in that order.
std::string bpm_clock_frame_json(const BpmClockFrame& frame) {
  std::string out;
  out.reserve(200);
  JsonObj obj(out);
  json_field_f64(obj, "age", frame.age_ms);
  json_field_opt_str(obj, "folder", frame.folder);
  json_field_u64(obj, "fps", frame.fps);
  json_field_i64(obj, "frame", frame.frame);
  json_field_f64(obj, "ms", frame.ms);
  json_field_f64(obj, "pos", frame.pos);
  json_field_bool(obj, "run", frame.running);
  json_field_u64(obj, "seq", frame.seq);
  json_field_str(obj, "src", frame.src);
  json_field_u64(obj, "sv", frame.sv);
  json_field_str(obj, "t", "clk");
  obj.end();
  return out;
}

std::string bpm_link_event_json(const BpmLinkStatus& status) {
  std::string out;
  JsonObj obj(out);
  write_status_members(obj, status, false);
  obj.end();
  return out;
}

std::string bpm_link_linked_json(const BpmLinkStatus& status) {
  std::string out;
  JsonObj obj(out);
  write_status_members(obj, status, true);
  obj.end();
  return out;
}

// A hello from the linked address renews the peer, name and version included. One from elsewhere
// is ignored until the peer has been silent for longer than kBpmPeerSilence, and then takes its
// place. Only this function sets last_heard, so presses alone do not keep a peer linked.
HelloOutcome accept_bpm_hello(std::optional<BpmPeer>& peer, BpmHello hello, const UdpAddress& from,
                              BpmInstant now) {
  HelloOutcome outcome = HelloOutcome::Linked;
  if (peer && same_udp_address(peer->addr, from)) {
    outcome = HelloOutcome::Refreshed;
  } else if (peer && now - peer->last_heard <= kBpmPeerSilence) {
    return HelloOutcome::Ignored;
  }
  peer = BpmPeer{std::move(hello.app), std::move(hello.ver), now, from};
  return outcome;
}

// Uses the same bound as accept_bpm_hello: a peer silent for exactly kBpmPeerSilence still stays.
// The result is true only in the call that removes the peer, so a loss is announced once.
bool drop_silent_bpm_peer(std::optional<BpmPeer>& peer, BpmInstant now) {
  if (!peer || now - peer->last_heard <= kBpmPeerSilence) return false;
  peer.reset();
  return true;
}

std::chrono::nanoseconds bpm_receive_timeout(BpmInstant last_sent, std::chrono::nanoseconds period,
                                             BpmInstant now) {
  using std::chrono::milliseconds;
  // An overdue frame gives a negative difference, which counts as no wait. With a period of 10 ms,
  // 12 ms since the last frame gives -2, then 0, and the lower limit below makes it 1 ms.
  const std::chrono::nanoseconds wait = std::max<std::chrono::nanoseconds>(
      last_sent + period - now, std::chrono::nanoseconds::zero());
  // The upper limit makes the loop look again at the clock and the peer before a long period is
  // over: a full 100 ms is waited out in turns of at most 50 ms.
  return std::clamp<std::chrono::nanoseconds>(wait, milliseconds(1), milliseconds(50));
}

}  // namespace orv
