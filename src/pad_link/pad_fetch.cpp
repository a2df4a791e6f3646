#include "pad_link/pad_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/app_identity.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"

namespace orv {
namespace {

// ------------------------------------------------------------ numbers and words

// A decimal (base 10) or hexadecimal (base 16) unsigned 64-bit number, an optional leading "+"
// allowed; nothing for an empty text, another character or a value past 64 bits.
std::optional<uint64_t> parse_u64(std::string_view text, unsigned base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base || value > (UINT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// The length of the white-space character at text[i] of valid UTF-8 text, 0 when it is none.
size_t white_space_at(std::string_view text, size_t i) {
  const size_t n = std::max<size_t>(utf8_sequence_length(text, i), 1);
  return trim_white_space(text.substr(i, n)).empty() ? n : 0;
}

// The next word of `rest`, white space separating words; `rest` is advanced past it.
std::string_view next_word(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size()) {
    const size_t blank = white_space_at(rest, i);
    if (blank == 0) break;
    i += blank;
  }
  const size_t start = i;
  while (i < rest.size() && white_space_at(rest, i) == 0) {
    i += std::max<size_t>(utf8_sequence_length(rest, i), 1);
  }
  const std::string_view word = rest.substr(start, i - start);
  rest.remove_prefix(i);
  return word;
}

// ------------------------------------------------------------ the header

struct HttpHead {
  uint16_t status = 0;
  bool chunked = false;
  std::optional<uint64_t> length;
};

std::optional<HttpHead> read_head(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  std::string_view rest = text;
  const auto take_line = [&rest] {
    const size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    return line;
  };

  std::string_view status_line = take_line();
  const std::string_view version = next_word(status_line);
  const auto code = parse_u64(next_word(status_line), 10);
  if (!version.starts_with("HTTP/") || !code || *code > UINT16_MAX) return std::nullopt;

  HttpHead head;
  head.status = static_cast<uint16_t>(*code);
  while (!rest.empty()) {
    const std::string_view line = take_line();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim_white_space(line.substr(0, colon)));
    const std::string_view value = trim_white_space(line.substr(colon + 1));
    // A later header of the same name replaces the effect of an earlier one.
    if (name == "transfer-encoding") {
      head.chunked = ascii_lower(value).find("chunked") != std::string::npos;
    } else if (name == "content-length") {
      head.length = parse_u64(value, 10);
    }
  }
  return head;
}

HttpRead need_more() {
  return {};
}
HttpRead failed(std::string reason) {
  HttpRead read;
  read.state = HttpRead::State::Failed;
  read.failure = std::move(reason);
  return read;
}
HttpRead complete(uint16_t status, std::string body) {
  HttpRead read;
  read.state = HttpRead::State::Complete;
  read.response = {status, std::move(body)};
  return read;
}

// Decodes the chunks that have arrived whole since the last call. True when the last chunk
// (size 0) has been seen; false while the body is incomplete.
bool read_chunks(HttpReadPlace& place, std::string_view received) {
  for (;;) {
    const size_t at = place.chunk_at;
    if (received.size() - at < 2) return false;
    const size_t line_end = received.find("\r\n", std::max(place.line_scan, at));
    if (line_end == std::string_view::npos) {
      // The CR of the line's end may be the last byte so far.
      place.line_scan = std::max(at, received.size() - 1);
      return false;
    }
    const std::string line = utf8_lossy(received.substr(at, line_end - at));
    std::string_view size_text = line;
    size_text = size_text.substr(0, size_text.find(';'));  // chunk extensions are ignored
    const auto size = parse_u64(trim_white_space(size_text), 16);
    if (!size) return false;
    if (*size == 0) return true;  // trailers and the final CR LF are not awaited
    const size_t data_at = line_end + 2;
    if (*size > kMaxPadBody || received.size() - data_at < *size + 2 ||
        place.chunks.size() + *size > kMaxPadBody) {
      place.line_scan = line_end;  // the size line is whole; it is read again when more arrives
      return false;
    }
    place.chunks.append(received.substr(data_at, *size));
    // The two bytes after the data end it; they are not checked to be CR LF.
    place.chunk_at = data_at + *size + 2;
    place.line_scan = place.chunk_at;
  }
}

// ------------------------------------------------------------ the connection

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

int whole_ms_up(PadClock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 1, INT32_MAX));
}

void set_time_out(int fd, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A TCP connection to 127.0.0.1:`port`, given up after kPadFetchTimeout.
Status connect_loopback(Socket& socket, uint16_t port) {
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket.fd < 0) return Error{errno_text(errno)};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return Error{errno_text(errno)};
    const auto deadline = PadClock::now() + kPadFetchTimeout;
    for (;;) {
      pollfd p{socket.fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, whole_ms_up(deadline - PadClock::now()));
      if (ready > 0) break;
      if (ready == 0 || PadClock::now() >= deadline) return Error{"timeout"};
      if (errno != EINTR) return Error{errno_text(errno)};
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
      return Error{errno_text(errno)};
    }
    if (error != 0) return Error{errno_text(error)};
  }
  // Blocking from here on; the time-outs bound each send and receive.
  const int flags = ::fcntl(socket.fd, F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Error{errno_text(errno)};
  }
  return {};
}

Status send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Error{errno == EAGAIN || errno == EWOULDBLOCK ? "timeout" : errno_text(errno)};
    if (n == 0) return Error{"nothing sent"};
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A failed fetch changes nothing but the instant that holds the next one back.
void note_failed_fetch(PadLinkState& state) {
  {
    std::lock_guard lock(state.failed_mutex);
    state.last_failed_fetch = PadClock::now();
  }
  state.fetch_running.store(false);
}

}  // namespace

std::string pad_list_request(uint16_t port) {
  std::string request = "GET /pads HTTP/1.1\r\nHost: 127.0.0.1:";
  request += std::to_string(port);
  request += "\r\nX-Orv-Link: 1\r\nAccept: */*\r\nUser-Agent: Orvalis/";
  request += kAppVersion;
  request += "\r\nConnection: close\r\n\r\n";
  return request;
}

HttpRead read_http_body(HttpReadPlace& place, std::string_view received, bool at_end) {
  if (!place.header_read) {
    const size_t end = received.find("\r\n\r\n", place.header_scan);
    if (end == std::string_view::npos) {
      // The first bytes of the separator may already be here.
      place.header_scan = received.size() >= 3 ? received.size() - 3 : 0;
      return at_end ? failed("no header") : need_more();
    }
    auto head = read_head(received.substr(0, end));
    if (!head) return failed("bad status");
    place.header_read = true;
    place.status = head->status;
    place.chunked = head->chunked;
    place.length = head->length;
    place.body_start = end + 4;
    place.chunk_at = place.body_start;
    place.line_scan = place.body_start;
  }

  const std::string_view body = received.substr(place.body_start);
  if (place.chunked) {
    if (read_chunks(place, received)) return complete(place.status, std::move(place.chunks));
    return at_end ? failed("bad chunks") : need_more();
  }
  if (place.length) {
    if (*place.length > kMaxPadBody) return failed("too large");
    if (body.size() < *place.length) return at_end ? failed("cut short") : need_more();
    return complete(place.status, std::string(body.substr(0, *place.length)));
  }
  return at_end ? complete(place.status, std::string(body)) : need_more();
}

std::optional<PadJson> NextValidPad::next() {
  if (!pads_.is_array()) return std::nullopt;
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
  static const PadJson kNoLayout;
  auto layout = reply->find("layout");
  const PadJson& layout_value = layout == reply->end() ? kNoLayout : *layout;
  list.layout_id = text_of(layout_value, "id", 40);
  list.layout_name = text_of(layout_value, "name", 80);
  list.layout_controller = text_of(layout_value, "controller", 80);
  list.midi_port = text_of(*reply, "midiPort", 120);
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
  NextValidPad valid(*pads);
  while (auto pad = valid.next()) {
    if (list.pad_count++ > 0) pads_out += ',';
    json_write_value(pads_out, *pad);
  }
  pads_out += ']';
  json_field_u64(payload, "sv", list.sv);
  payload.end();
  return list;
}

Result<std::string> fetch_pad_body(uint16_t port, PadInstant deadline) {
  Socket socket;
  if (Status connected = connect_loopback(socket, port); !connected)
    return Error{connected.error()};
  const int no_delay = 1;
  (void)::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
  set_time_out(socket.fd, SO_SNDTIMEO, static_cast<int>(kPadFetchTimeout.count()));
  if (Status sent = send_all(socket.fd, pad_list_request(port)); !sent) return Error{sent.error()};

  std::string received;
  HttpReadPlace place;
  HttpRead read = read_http_body(place, received, false);
  char chunk[kPadReceiveSize];
  while (read.state == HttpRead::State::NeedMore) {
    const auto remaining = deadline - PadClock::now();
    if (remaining <= PadClock::duration::zero()) return Error{"timeout"};
    set_time_out(socket.fd, SO_RCVTIMEO, whole_ms_up(remaining));
    const ssize_t n = ::recv(socket.fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return Error{errno == EAGAIN || errno == EWOULDBLOCK ? "timeout" : errno_text(errno)};
    if (n == 0) {
      read = read_http_body(place, received, true);
      break;
    }
    received.append(chunk, static_cast<size_t>(n));
    if (received.size() > kMaxPadResponse) return Error{"too large"};
    read = read_http_body(place, received, false);
  }
  if (read.state == HttpRead::State::Failed) return Error{read.failure};
  if (read.response.status != 200) return Error{"HTTP " + std::to_string(read.response.status)};
  return std::move(read.response.body);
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
    if (state.last_failed_fetch && PadClock::now() - *state.last_failed_fetch < kPadFetchPause) {
      return;
    }
  }
  if (state.fetch_running.exchange(true)) return;
  const uint16_t port = state.http_port.load();
  const bool started = os::start_thread("pad-link-http", [&state, port] {
    // Started from the link's time-critical thread, whose policy it would inherit.
    os::set_current_thread_normal_priority();
    pad_link_fetch_pads(state, port);
  });
  if (!started) state.fetch_running.store(false);
}

}  // namespace orv
