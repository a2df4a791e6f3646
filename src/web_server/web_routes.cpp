/*
 * Turns a request's raw target and a few of its headers into a complete reply, without touching
 * the socket. The Host check comes before any route; after it the target's prefix picks the
 * branch, and whatever no branch claims gets the remote page. Commands must also pass the token
 * and origin checks before their values are decoded and handed to the event sink. Two things are
 * kept here between requests and shared by the server's request threads: the token, made on first
 * use, and the machine's names, renewed under a lock.
 */
#include "web_server/web_routes.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "base/integer_text.h"
#include "base/net_ifaces.h"
#include "base/text.h"
#include "timecode/clock_snapshot.h"
#include "timecode/transport.h"
#include "web_server/firewall_help.h"
#include "web_server/mdns_advert.h"
#include "web_server/remote_actions.h"
#include "web_server/remote_page.h"

extern "C" {
// Labels that the assembler block in web_fonts.cpp places around each font's bytes. C linkage
// keeps the names unmangled so that they match, and the array form makes the label itself the
// address. A font's size is its end label minus its start label.
extern const uint8_t orv_font_latin[], orv_font_latin_end[];
extern const uint8_t orv_font_latin_ext[], orv_font_latin_ext_end[];
extern const uint8_t orv_font_vietnamese[], orv_font_vietnamese_end[];
}

namespace orv {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";
constexpr const char* kPlain = "text/plain";

// Without a '?' `find` gives npos, and `substr` then returns the whole target.
std::string_view path_of(std::string_view url) {
  return url.substr(0, url.find('?'));
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The byte of a "%XX" escape whose two hex digits follow `value[at]`, if they are there.
std::optional<uint8_t> percent_escape(std::string_view value, size_t at) {
  // Both digits must lie inside the value: "%41" has size 3 and passes at 0, while "%4" has size 2
  // and does not.
  if (at + 2 >= value.size()) return std::nullopt;
  return parse_integer<uint8_t>(value.substr(at + 1, 2), {.base = 16, .sign = false});
}

// Decodes one form value: "a%2Bb+c" becomes "a+b c". A '%' without a valid escape after it stays
// as it is, so "100%" survives.
std::string decode_action_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      out += ' ';
    } else if (const std::optional<uint8_t> byte =
                   c == '%' ? percent_escape(value, i) : std::nullopt) {
      out += static_cast<char>(*byte);
      // Skips the two digits; the loop's own step then passes the '%'.
      i += 2;
    } else {
      out += c;
    }
  }
  // One character may be spread over several escapes, so UTF-8 is checked only once all the bytes
  // are joined.
  return utf8_lossy(out);
}

// Where a browser's page came from, as the header of the request names it: an Origin is the
// origin itself; a Referer is a URL that must begin with it.
bool origin_matches(std::string_view origin, std::string_view expected) {
  return equals_ascii_nocase(origin, expected);
}
bool referer_matches(std::string_view referer, std::string_view expected) {
  if (referer.size() < expected.size()) return false;
  if (!equals_ascii_nocase(referer.substr(0, expected.size()), expected)) return false;
  const std::string_view rest = referer.substr(expected.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// What a Host header names, its port and the brackets of an IPv6 address taken off.
struct HostPart {
  std::string text;
  // Tells `address_literal` which family to parse: IPv6 when set, IPv4 otherwise.
  bool bracketed = false;
};

// "[::1]:8080" gives "::1" with `bracketed` set, and "studio:8080" gives "studio". A malformed
// header gives nothing, which the caller treats as a foreign host.
std::optional<HostPart> host_part_of(std::string_view host) {
  HostPart part;
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    part.text = host.substr(1, close - 1);
    part.bracketed = true;
    host.remove_prefix(close + 1);
    // Only a port may follow the closing bracket, so "[::1]x" is rejected.
    if (!host.empty() && !host.starts_with(':')) return std::nullopt;
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) {
      return std::nullopt;  // an IPv6 address must be in brackets
    }
    part.text = host.substr(0, colon);
    // Leaves either nothing or ":port", the same state the bracketed branch leaves, so one port
    // check serves both.
    host.remove_prefix(colon == std::string_view::npos ? host.size() : colon);
  }
  if (host.starts_with(':')) {
    const std::string_view port = host.substr(1);
    // Only the characters are checked, not the port's range; a colon with nothing after it passes
    // too.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
  }
  if (part.text.empty()) return std::nullopt;
  return part;
}

// An address literal as a browser sends it, in its one canonical text: an IPv4 address only as a
// strict dotted quad, an IPv6 address only in brackets. A name that merely begins like an
// address ("127.evil.example") is none: only a name goes to DNS, so only a name can be rebound.
struct AddressLiteral {
  std::string text;
  bool loopback = false;
};

// Parsing and printing again gives each address a single spelling, so callers can compare plain
// strings: "[0:0:0:0:0:0:0:1]" comes out as "::1".
std::optional<AddressLiteral> address_literal(const HostPart& part) {
  char out[INET6_ADDRSTRLEN] = {};
  if (!part.bracketed) {
    in_addr v4{};
    if (::inet_pton(AF_INET, part.text.c_str(), &v4) != 1) return std::nullopt;
    ::inet_ntop(AF_INET, &v4, out, sizeof out);
    return AddressLiteral{out, (ntohl(v4.s_addr) >> 24) == 127};
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, part.text.c_str(), &v6) != 1) return std::nullopt;
  ::inet_ntop(AF_INET6, &v6, out, sizeof out);
  const bool mapped_loopback = IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  return AddressLiteral{out, IN6_IS_ADDR_LOOPBACK(&v6) || mapped_loopback};
}

// The address in its one canonical text, or the text as it is when it is no address.
std::string canonical_address(std::string_view text) {
  const std::string copy(text);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    ::inet_ntop(AF_INET, &v4, out, sizeof out);
    return out;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    ::inet_ntop(AF_INET6, &v6, out, sizeof out);
    return out;
  }
  return copy;
}

std::string random_token() {
  unsigned char bytes[16] = {};
  size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (n <= 0) break;  // interrupted before any byte, or no source: the clock fills the rest
    have += static_cast<size_t>(n);
  }
  if (have < sizeof bytes) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (size_t i = have; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(now) >> (8 * (i % 8)));
    }
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  // The high half of each byte comes first and a leading zero is kept (0x0a gives "0a"), so 16
  // bytes make exactly 32 digits.
  for (const unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xf];
  }
  return token;
}

WebReply refused(std::string_view text) {
  return make_reply(403, std::string(text), kPlain);
}

std::string page_state_reply() {
  std::string app = web_state_text();
  // The app's state is spliced in as text, not parsed. Text that does not start with '{' after
  // white space, empty text included, would break the whole JSON reply, so an object with no
  // folders takes its place.
  if (!trim_ascii_space(app).starts_with('{')) app = R"({"folders":[]})";
  std::string out = R"({"clock":)";
  out += clock_status_json();
  out += R"(,"app":)";
  out += app;
  out += '}';
  return out;
}

std::string timecode_reply() {
  const ClockSnapshot snapshot = clock_snapshot();
  // An offset in the snapshot wins over the transport's. The sum may be negative; `timecode_text`
  // turns that into zero.
  const int64_t base =
      snapshot.off ? *snapshot.off : static_cast<int64_t>(transport().offset.load());
  return timecode_text(base + snapshot.frame, snapshot.fps);
}

}  // namespace

// 90061 frames at 25 are 3602 seconds and 11 frames, giving "01:00:02:11". Hours do not wrap at 24
// and may grow past two digits; even the largest input fits the buffer.
std::string timecode_text(int64_t frames, uint64_t fps) {
  const uint64_t total = frames < 1 ? 0 : static_cast<uint64_t>(frames);
  const uint64_t rate = fps == 0 ? 1 : fps;
  const uint64_t seconds = total / rate;
  char text[64];
  std::snprintf(text, sizeof text, R"({"tc":"%02llu:%02llu:%02llu:%02llu"})",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>((seconds / 60) % 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(total % rate));
  return text;
}

// Splits at '&' before decoding, so an escaped "%26" stays inside its value:
// "/cmd?action=a%26b&x=1&action=c" gives "a&b" and "c". The key is compared undecoded and with
// regard to case.
std::vector<std::string> cmd_actions(std::string_view url) {
  std::vector<std::string> actions;
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return actions;
  std::string_view query = url.substr(mark + 1);
  // A second '?' ends the query; what follows it is ignored.
  query = query.substr(0, query.find('?'));
  constexpr std::string_view kKey = "action=";
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.size() >= kKey.size() && piece.starts_with(kKey)) {
      std::string action = decode_action_value(piece.substr(kKey.size()));
      // The limit counts decoded bytes, so escapes do not use it up.
      if (!action.empty() && action.size() <= kRemoteActionMaxBytes) {
        actions.push_back(std::move(action));
      }
    }
    // Tested after the piece is handled, because the last piece has no '&' behind it.
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return actions;
}

// Each header that is present must pass by itself. The expected origin is built from the request's
// own Host header, port included, so the page works under whichever of the machine's names it was
// opened.
bool same_origin_request(const WebRequestContext& context) {
  const std::string expected = "http://" + context.host;
  if (context.origin && !origin_matches(*context.origin, expected)) return false;
  if (context.referer && !referer_matches(*context.referer, expected)) return false;
  if (context.sec_fetch_site) {
    const std::string site = ascii_lower(trim_ascii_space(*context.sec_fetch_site));
    // Browsers send "none" when the user opens the address directly. "same-site" and "cross-site"
    // are both turned down.
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

// Paths match exactly and with regard to case. The span points at the program's read-only data,
// which stays valid for the whole run, so nothing is copied here.
std::optional<std::span<const uint8_t>> font_asset(std::string_view url) {
  const std::string_view path = path_of(url);
  const auto span = [](const uint8_t* begin, const uint8_t* end) {
    return std::span<const uint8_t>(begin, static_cast<size_t>(end - begin));
  };
  if (path == "/font/montserrat-latin.woff2") return span(orv_font_latin, orv_font_latin_end);
  if (path == "/font/montserrat-latin-ext.woff2") {
    return span(orv_font_latin_ext, orv_font_latin_ext_end);
  }
  if (path == "/font/montserrat-vietnamese.woff2") {
    return span(orv_font_vietnamese, orv_font_vietnamese_end);
  }
  return std::nullopt;
}

const std::string& remote_token() {
  // A function-local static is initialised once even when several threads make the first call
  // together, so they all see the same token.
  static const std::string token = random_token();
  return token;
}

std::string served_remote_page() {
  std::string page(remote_page());
  constexpr std::string_view kEmptyToken = R"(<meta name="orv-token" content="">)";
  // The tag must match to the byte. If its markup changes in the page, nothing is found and the
  // page goes out without the token.
  if (const size_t at = page.find(kEmptyToken); at != std::string::npos) {
    page.replace(at, kEmptyToken.size(),
                 R"(<meta name="orv-token" content=")" + remote_token() + R"(">)");
  }
  return page;
}

// Returns a copy, since a later call may replace the cached lists once the lock is released.
MachineNames machine_names() {
  static std::mutex mutex;
  static std::optional<std::chrono::steady_clock::time_point> read_at;
  static MachineNames names;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  // `now` is taken before the lock, so a thread that waited may hold a time earlier than
  // `read_at`; the difference is then negative and the fresh entry is reused.
  if (!read_at || now - *read_at > std::chrono::seconds(3)) {
    MachineNames fresh;
    for (const LocalIface& iface : local_ipv4_ifaces()) {
      fresh.addresses.push_back(canonical_address(iface.ip));
    }
    char host[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even if a long name is cut.
    // If the call fails, the addresses are still kept.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
      std::string name = ascii_lower(host);
      if (name.ends_with('.')) name.pop_back();
      fresh.names.push_back(name);
      // A host called "Studio.lan" is listed as "studio.lan" and "studio.local", followed by its
      // mDNS label. Repeats do no harm, as the list is only searched.
      const std::string label = name.substr(0, name.find('.'));
      fresh.names.push_back(label + ".local");
      fresh.names.push_back(ascii_lower(mdns_host_label(host)) + ".local");
    }
    names = std::move(fresh);
    read_at = now;
  }
  return names;
}

bool host_names_this_machine(std::string_view host, std::string_view local_ip,
                             const MachineNames& names) {
  if (trim_ascii_space(host).empty()) return true;
  const std::optional<HostPart> part = host_part_of(trim_ascii_space(host));
  if (!part) return false;
  const auto holds = [](const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  // An address literal is settled here and never tried as a name. The first two tests do not need
  // `names`, which lets the caller begin with an empty one.
  if (const std::optional<AddressLiteral> address = address_literal(*part)) {
    if (address->loopback) return true;
    if (!local_ip.empty() && address->text == canonical_address(local_ip)) return true;
    return holds(names.addresses, address->text);
  }
  if (part->bracketed) return false;  // brackets hold an IPv6 address, never a name
  // A name counts only as one of this machine's own, whole: case aside and one final dot.
  std::string name = ascii_lower(part->text);
  if (name.ends_with('.')) name.pop_back();
  if (name.empty()) return false;
  // `names.names` must already be in lower case, because only the header's side is folded here.
  return name == "localhost" || holds(names.names, name);
}

std::string review_page() {
  std::string page = served_remote_page();
  constexpr std::string_view kBody = "<body>";
  if (const size_t at = page.find(kBody); at != std::string::npos) {
    page.replace(at, kBody.size(), R"(<body class="review">)");
  }
  return page;
}

// Prefixes are tested in order and most are open-ended, so "/clock" also takes "/clock?x=1" and
// "/clocks". A new route must come before any shorter prefix that would catch it.
WebReply route_request(std::string_view url, EventSink* events, const WebRequestContext& context) {
  // The local address of the connection answers most requests without a look at the system.
  if (!host_names_this_machine(context.host, context.local_ip, MachineNames{}) &&
      !host_names_this_machine(context.host, context.local_ip, machine_names())) {
    return refused(kForeignHostText);
  }
  if (url.starts_with("/win/")) {
    const std::string script_path = "/win/" + std::string(kFirewallScriptName);
    // The script's path is matched without regard to case, although the "/win/" prefix is not.
    if (equals_ascii_nocase(path_of(url), script_path)) return firewall_script_reply();
    return make_reply(404, std::string(), kPlain);
  }
  // Matched more tightly than the other routes, so that "/window" falls through to the remote
  // page.
  if (url.starts_with("/win?") || url == "/win") {
    return make_reply(200, firewall_help_page(context), kHtml);
  }
  if (url.starts_with("/cmd")) {
    // Only the page this server served knows the token: a page from elsewhere (an <img>, a
    // form, a fetch pointed here) cannot drive the show.
    if (context.token != remote_token() || !same_origin_request(context)) {
      // A missing token compares unequal to any string, so it is refused just like a wrong one.
      return refused(kNoTokenText);
    }
    // Actions are delivered in the order of the query. The reply is "ok" even when no usable
    // action was found.
    for (std::string& action : cmd_actions(url)) deliver_remote_action(events, std::move(action));
    return make_reply(200, "ok", kPlain);
  }
  if (url.starts_with("/tc")) return make_reply(200, timecode_reply(), kJson);
  if (url.starts_with("/clock")) return make_reply(200, clock_status_json(), kJson);
  if (url.starts_with("/state")) return make_reply(200, page_state_reply(), kJson);
  if (url.starts_with("/review")) return make_reply(200, review_page(), kHtml);
  // Without this branch a browser asking for an icon would get the whole remote page from the last
  // line.
  if (url.starts_with("/favicon")) return make_reply(404, std::string(), kPlain);
  if (url.starts_with("/font/")) {
    if (const auto font = font_asset(url)) {
      WebReply reply;
      reply.status = 200;
      reply.content_type = "font/woff2";
      // Setting `embedded` makes `is_embedded()` true, so the server sends these bytes instead of
      // `body` and lets the client cache them for a day.
      reply.embedded = *font;
      return reply;
    }
    return make_reply(404, std::string(), kPlain);
  }
  return make_reply(200, served_remote_page(), kHtml);
}

}  // namespace orv
