/*
 * Gets the pad list over HTTP and turns the reply into the JSON payload the front end receives.
 * start_pad_fetch claims `fetch_running` and starts a thread, where pad_link_fetch_pads runs
 * fetch_pad_body, then read_pad_list, and publishes the outcome in PadLinkState, holding one mutex
 * at a time. Every path after the claim has to clear `fetch_running`, or no later fetch could
 * start.
 */
#include "pad_link/pad_fetch.h"

#include "base/app_identity.h"
#include "base/http_client.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"

namespace orv {
namespace {

// A failed fetch changes nothing but the instant that holds the next one back.
void note_failed_fetch(PadLinkState& state) {
  {
    std::lock_guard lock(state.failed_mutex);
    state.last_failed_fetch = PadClock::now();
  }
  // Cleared after the instant is stored; the other way round, a start in between would find
  // neither a running fetch nor a pause.
  state.fetch_running.store(false);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> pad_list_request_headers(uint16_t port) {
  return {{"Host", "127.0.0.1:" + std::to_string(port)},
          {"X-Orv-Link", "1"},
          {"Accept", "*/*"},
          {"User-Agent", "Orvalis/" + std::string(kAppVersion)},
          {"Connection", "close"}};
}

std::optional<PadJson> NextValidPad::next() {
  // Indexing an object by number would throw, so anything but an array ends the walk here.
  if (!pads_.is_array()) return std::nullopt;
  // `at_` moves past every entry looked at, `yielded_` only past those returned: with 2 invalid
  // entries before 700 valid ones the walk ends at `at_` 602 and `yielded_` 600.
  while (yielded_ < kMaxPads && at_ < pads_.size()) {
    const PadJson& entry = pads_[at_++];
    if (!entry.is_object()) continue;
    auto key = entry.find("key");
    if (key == entry.end() || !key->is_string() ||
        !is_pad_key(key->get_ref<const std::string&>())) {
      continue;
    }
    ++yielded_;
    return entry;
  }
  return std::nullopt;
}

Result<PadList> read_pad_list(std::string_view body) {
  auto reply = parse_pad_json(body);
  if (!reply) return Error{"not JSON"};
  if (!reply->is_object()) return Error{"not an object"};
  auto pads = reply->find("pads");
  if (pads == reply->end() || !pads->is_array()) return Error{"no pads"};

  const auto text_of = [](const PadJson& object, std::string_view member,
                          size_t max_chars) -> std::string {
    if (!object.is_object()) return {};
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) return {};
    return std::string(first_code_points(it->get_ref<const std::string&>(), max_chars));
  };
  PadList list;
  // A null takes the place of a missing layout: text_of answers empty text for whatever is not an
  // object, so a reply without a layout still yields a list.
  static const PadJson kNoLayout;
  auto layout = reply->find("layout");
  const PadJson& layout_value = layout == reply->end() ? kNoLayout : *layout;
  list.layout_id = text_of(layout_value, "id", 40);
  list.layout_name = text_of(layout_value, "name", 80);
  list.layout_controller = text_of(layout_value, "controller", 80);
  list.midi_port = text_of(*reply, "midiPort", 120);
  // A reply without a usable counter counts as 0, which differs from kNoSv, so a later "welcome"
  // without "sv" does not ask for the same list again while the link stays up.
  list.sv = datagram_integer(*reply, "sv").value_or(0);

  std::string& out = list.payload_json;
  JsonObj payload(out);
  {
    std::string& layout_out = payload.member("layout");
    JsonObj layout_obj(layout_out);
    json_field_str(layout_obj, "controller", list.layout_controller);
    json_field_str(layout_obj, "id", list.layout_id);
    json_field_str(layout_obj, "name", list.layout_name);
    layout_obj.end();
  }
  json_field_str(payload, "midiPort", list.midi_port);
  std::string& pads_out = payload.member("pads");
  pads_out += '[';
  // The walk refers into `reply`, which has to outlive it; each pad is a copy that is written out
  // before the next is taken.
  NextValidPad valid(*pads);
  while (auto pad = valid.next()) {
    // Counts the pad and decides on the comma in one step: the first pad sees 0 and gets none, the
    // second sees 1.
    if (list.pad_count++ > 0) pads_out += ',';
    json_write_value(pads_out, *pad);
  }
  pads_out += ']';
  json_field_u64(payload, "sv", list.sv);
  payload.end();
  return list;
}

Result<std::string> fetch_pad_body(uint16_t port, PadInstant deadline) {
  // Rounded up, so 0.4 ms left becomes 1 ms and not an expired 0; a deadline already reached gives
  // 0 or less.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PadClock::now());
  if (left.count() <= 0) return Error{"timeout"};
  HttpGetLimits limits;
  limits.connect_timeout = kPadFetchTimeout;
  limits.wait_timeout = kPadFetchTimeout;
  limits.deadline = left;
  limits.max_body = kMaxPadBody;
  const HttpGetRequest request{"127.0.0.1", port, "/pads", pad_list_request_headers(port)};
  std::string body;
  int status = 0;
  auto got = http_get(
      request, limits,
      [&](int reply_status) {
        status = reply_status;
        return reply_status == 200;
      },
      [&](std::string_view piece) {
        body.append(piece);
        return true;
      });
  // A 404 gives "HTTP 404". With status 0 no status was reported, and with 200 the trouble came
  // later, so the client's own error is passed on.
  if (!got)
    return Error{status != 0 && status != 200 ? "HTTP " + std::to_string(status) : got.error()};
  return body;
}

void pad_link_fetch_pads(PadLinkState& state, uint16_t port) {
  const PadInstant deadline = PadClock::now() + kPadFetchTimeout;
  auto body = fetch_pad_body(port, deadline);
  if (!body) {
    note_failed_fetch(state);
    return;
  }
  auto list = read_pad_list(*body);
  if (!list) {
    note_failed_fetch(state);
    return;
  }
  {
    std::lock_guard lock(state.failed_mutex);
    state.last_failed_fetch.reset();
  }
  {
    std::lock_guard lock(state.record_mutex);
    state.record.layout = list->layout_name;
    state.record.controller = list->layout_controller;
    state.record.pads = list->pad_count;
  }
  {
    std::lock_guard lock(state.pad_list_mutex);
    state.pad_list = list->payload_json;
  }
  // The next press of each pad carries its new description.
  clear_pad_seen(state);
  // The payload is moved away here, so `pad_list` has to take its copy first; `sv` is a plain
  // number and can still be read below.
  if (EventSink* events = state.events.load()) {
    (void)events->emit_all("padlight-pads", std::move(list->payload_json));
  }
  // After the event: a "pads" datagram naming the new counter that comes before this asks for
  // one more fetch, which is refused while this one still runs.
  state.fetched_sv.store(list->sv);
  if (state.connected.load()) emit_padlight_link(state);
  state.fetch_running.store(false);
}

void start_pad_fetch(PadLinkState& state) {
  {
    std::lock_guard lock(state.failed_mutex);
    // Checked before the claim, so returning here leaves nothing to release.
    if (state.last_failed_fetch && PadClock::now() - *state.last_failed_fetch < kPadFetchPause) {
      return;
    }
  }
  // Tests and claims in one atomic step: of two callers at the same moment only one goes on to
  // start a thread.
  if (state.fetch_running.exchange(true)) return;
  const uint16_t port = state.http_port.load();
  const bool started = os::start_thread("pad-link-http", [&state, port] {
    // Started from the link's time-critical thread, whose policy it would inherit.
    os::set_current_thread_normal_priority();
    pad_link_fetch_pads(state, port);
  });
  // Without a thread nobody else would release the claim.
  if (!started) state.fetch_running.store(false);
}

}  // namespace orv
