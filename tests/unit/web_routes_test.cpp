// The remote web server's routes, the "/cmd" decoder and its same-origin rule, the client table
// and the page-state and action channels, without a socket.
#include "web_server/web_routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "web_server/remote_actions.h"
#include "web_server/remote_page.h"
#include "web_server/web_clients.h"

namespace orv {
namespace {

// An event sink that keeps what it is given, or refuses everything.
class WebRecordingSink final : public EventSink {
 public:
  // Accepting is the default; a sink built with false stands for a failed delivery, which sends
  // actions into the queue that web_poll_commands() reads.
  explicit WebRecordingSink(bool accept = true) : accept_(accept) {}
  // Refusal comes before the recording, so a refused event leaves no trace in events, and the
  // false result tells the caller that nobody took it.
  bool emit_all(std::string_view event, std::string payload_json) override {
    if (!accept_) return false;
    events.emplace_back(std::string(event), std::move(payload_json));
    return true;
  }
  // Targeted events are refused and not recorded, so an action sent this way instead of through
  // emit_all would be missing from events and fail the counts below.
  bool emit_to(std::string_view, std::string_view, std::string) override { return false; }

  // Pairs of event name and payload in order of delivery. The payload is JSON text, so the action
  // play is kept with its quotes, as "\"play\"".
  std::vector<std::pair<std::string, std::string>> events;

 private:
  bool accept_;
};

// Picks the check made on a reply's content. Font and Script also decide two checks made for every
// row: only a font reply is embedded, and only the script has an attachment name.
enum class Body { RemotePage, Review, FirewallPage, Script, Empty, Ok, Tc, Clock, State, Font };

struct RouteCase {
  const char* url;
  uint16_t status;
  const char* content_type;
  Body body;
  // Read only for Body::Font rows, where it is the exact size of the embedded file; the other rows
  // leave it 0.
  size_t font_bytes = 0;
};

TEST(WebRoutes, EachTargetGetsItsRouteByPrefixOnTheRawUrl) {
  // The rows pin how loosely each route matches. "/cmd", "/tc", "/clock" and "/review" take any
  // longer target ("/tcp" is answered as "/tc"), while "/win" needs its end or a "?" after it, so
  // "/winx" falls through to the remote page. Route prefixes are case-sensitive, yet the script's
  // file name is not. The target is not parsed as a URL: the absolute form in the last row matches
  // no prefix and gets the remote page too.
  const RouteCase cases[] = {
      {"/win/Orvalis-Resolume-Firewall.bat", 200, "application/octet-stream", Body::Script},
      {"/win/orvalis-resolume-firewall.bat?dl=1", 200, "application/octet-stream", Body::Script},
      {"/win/other.bat", 404, "text/plain", Body::Empty},
      {"/win/", 404, "text/plain", Body::Empty},
      {"/WIN/Orvalis-Resolume-Firewall.bat", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"/Win", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"/win", 200, "text/html; charset=utf-8", Body::FirewallPage},
      {"/win?lang=de", 200, "text/html; charset=utf-8", Body::FirewallPage},
      {"/winx", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"/cmd", 200, "text/plain", Body::Ok},
      {"/cmdx?action=", 200, "text/plain", Body::Ok},
      {"/tc", 200, "application/json", Body::Tc},
      {"/tcp", 200, "application/json", Body::Tc},
      {"/clock?x=1", 200, "application/json", Body::Clock},
      {"/clockwork", 200, "application/json", Body::Clock},
      {"/state", 200, "application/json", Body::State},
      {"/review", 200, "text/html; charset=utf-8", Body::Review},
      {"/reviews", 200, "text/html; charset=utf-8", Body::Review},
      {"/favicon.ico", 404, "text/plain", Body::Empty},
      {"/font/montserrat-latin.woff2", 200, "font/woff2", Body::Font, 37956},
      {"/font/montserrat-latin.woff2?v=2", 200, "font/woff2", Body::Font, 37956},
      {"/font/montserrat-latin-ext.woff2", 200, "font/woff2", Body::Font, 70688},
      {"/font/montserrat-vietnamese.woff2", 200, "font/woff2", Body::Font, 12928},
      {"/font/Montserrat-Latin.woff2", 404, "text/plain", Body::Empty},
      {"/font/", 404, "text/plain", Body::Empty},
      {"/", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"/?x=1", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"/anything/else", 200, "text/html; charset=utf-8", Body::RemotePage},
      {"http://10.0.0.1:8080/clock", 200, "text/html; charset=utf-8", Body::RemotePage},
  };
  // One sink serves all rows. The "/cmd" rows carry no usable action, so it must still be empty
  // after the loop.
  WebRecordingSink sink;
  // The Host is a loopback address, which passes the host rule on any machine. The token is needed
  // for the "/cmd" rows, which would otherwise answer 403 instead of "ok".
  WebRequestContext context{"127.0.0.1:8080", "127.0.0.1"};
  context.token = remote_token();
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.url);
    const WebReply reply = route_request(c.url, &sink, context);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.content_type, c.content_type);
    // A font travels in reply.embedded and not in reply.body, so a sender has to ask is_embedded()
    // to know which of the two to send.
    EXPECT_EQ(reply.is_embedded(), c.body == Body::Font);
    EXPECT_EQ(reply.attachment.has_value(), c.body == Body::Script);
    switch (c.body) {
      case Body::RemotePage:
        // The comparison is with served_remote_page(), which holds the token, and not with the
        // bare remote_page().
        EXPECT_EQ(reply.body, served_remote_page());
        break;
      case Body::Review:
        EXPECT_EQ(reply.body, review_page());
        EXPECT_NE(reply.body.find(R"(<body class="review">)"), std::string::npos);
        break;
      case Body::FirewallPage:
        // The firewall page has the same status and content type as the remote page, so only the
        // differing body shows that the "/win" route was taken and not the fallback.
        EXPECT_FALSE(reply.body.empty());
        EXPECT_NE(reply.body, served_remote_page());
        break;
      case Body::Script:
        // The download name has one fixed spelling: the row that asks for the lower-case file name
        // gets this same name back.
        EXPECT_EQ(reply.attachment.value_or(""), "Orvalis-Resolume-Firewall.bat");
        EXPECT_FALSE(reply.body.empty());
        break;
      case Body::Empty:
        EXPECT_EQ(reply.body, "");
        break;
      case Body::Ok:
        EXPECT_EQ(reply.body, "ok");
        break;
      case Body::Tc:
        // Only the start is compared, because the time that follows depends on the clock's state;
        // the same holds for the clock and state replies below.
        EXPECT_TRUE(reply.body.starts_with(R"({"tc":")")) << reply.body;
        break;
      case Body::Clock:
        EXPECT_TRUE(reply.body.starts_with(R"({"frame":)")) << reply.body;
        break;
      case Body::State:
        EXPECT_TRUE(reply.body.starts_with(R"({"clock":{"frame":)")) << reply.body;
        break;
      case Body::Font:
        EXPECT_EQ(reply.embedded.size(), c.font_bytes);
        // WOFF2 files begin with the signature "wOF2".
        ASSERT_GE(reply.embedded.size(), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.embedded.data()), 4), "wOF2");
        break;
    }
  }
  EXPECT_TRUE(sink.events.empty());
}

TEST(WebRoutes, ReviewPageMarksOnlyTheFirstBodyTag) {
  const std::string page = served_remote_page();
  const std::string review = review_page();
  const size_t at = page.find("<body>");
  ASSERT_NE(at, std::string::npos);
  // The two pages must agree byte for byte around the tag. "<body>" has 6 characters and its
  // replacement 21, so the rest starts at at + 6 in one and at + 21 in the other. A later "<body>"
  // in the text, in a script for example, must therefore stay as it is.
  EXPECT_EQ(review.substr(0, at), page.substr(0, at));
  EXPECT_EQ(review.substr(at, 21), R"(<body class="review">)");
  EXPECT_EQ(review.substr(at + 21), page.substr(at + 6));
}

TEST(WebRoutes, TimecodeTextFromFramesAndRate) {
  struct Case {
    int64_t frames;
    uint64_t fps;
    const char* body;
  };
  // 90000 frames at 25 are 3600 seconds, hence 01:00:00:00. A rate of 0 counts as 1, so 5 frames
  // become 5 seconds, and negative frames give zero. Hours do not wrap at a day: 9000000 / 25 is
  // 360000 seconds, shown as 100 hours. 86399 * 30 + 29 is the last frame before 24:00:00:00.
  const Case cases[] = {
      {90000, 25, R"({"tc":"01:00:00:00"})"},      {29, 30, R"({"tc":"00:00:00:29"})"},
      {5, 0, R"({"tc":"00:00:05:00"})"},           {-5, 25, R"({"tc":"00:00:00:00"})"},
      {0, 25, R"({"tc":"00:00:00:00"})"},          {1, 25, R"({"tc":"00:00:00:01"})"},
      {9000000, 25, R"({"tc":"100:00:00:00"})"},   {86399 * 30 + 29, 30, R"({"tc":"23:59:59:29"})"},
      {86400 * 30, 30, R"({"tc":"24:00:00:00"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timecode_text(c.frames, c.fps), c.body) << c.frames << " at " << c.fps;
  }
}

TEST(WebRoutes, PageStateTakesTheAppTextOnlyWhenItIsAnObject) {
  // An empty context has no Host and no token, and the sink passed below is null: reading the
  // state needs none of them.
  const WebRequestContext context;
  // An array is valid JSON but no object, so the reply carries the fallback with an empty folder
  // list instead.
  web_set_state("  [1,2]");
  std::string body = route_request("/state", nullptr, context).body;
  EXPECT_TRUE(body.ends_with(R"(,"app":{"folders":[]}})")) << body;
  // Leading blanks are skipped in the search for the "{" but are still sent, which is why the
  // expected text has a blank and a line break after "app":.
  web_set_state(" \n{\"fps\":25}");
  body = route_request("/state?t=1", nullptr, context).body;
  EXPECT_TRUE(body.ends_with(",\"app\": \n{\"fps\":25}}")) << body;
  // The state text is shared by the whole process, so putting the default back also keeps this
  // test's text from reaching later tests.
  web_set_state(kDefaultWebState);
  body = route_request("/state", nullptr, context).body;
  EXPECT_TRUE(body.ends_with(std::string(R"(,"app":)") + kDefaultWebState + "}")) << body;
}

TEST(WebCmdDecoder, ActionsComeFromTheQueryInOrder) {
  struct Case {
    std::string url;
    std::vector<std::string> actions;
  };
  // 256 characters is the longest action accepted. One more drops the action whole instead of
  // cutting it short.
  const std::string max(256, 'x');
  std::string encoded_257;
  // Each "%41" decodes to one "A", so this makes an action of 257 characters, one over the limit,
  // out of 771 characters of URL.
  for (int i = 0; i < 257; ++i) encoded_257 += "%41";
  // A broken escape stays as literal text and does not spoil the action. The key must be exactly
  // "action", in lower case. A second "?" ends the query: "play?action=stop" yields play alone,
  // and after "x=1?" nothing is found. The lone byte FF is not valid UTF-8 and becomes the
  // three-byte replacement character U+FFFD, while the valid pair C3 A9 passes unchanged.
  const Case cases[] = {
      {"/cmd?action=sel%3A3&action=play", {"sel:3", "play"}},
      {"/cmd?action=", {}},
      {"/cmd", {}},
      {"/cmdaction=play", {}},
      {"/cmd?action=a%2", {"a%2"}},
      {"/cmd?action=a%", {"a%"}},
      {"/cmd?action=a%zz", {"a%zz"}},
      {"/cmd?action=%g1b", {"%g1b"}},
      {"/cmd?action=a+b", {"a b"}},
      {"/cmd?action=%2B", {"+"}},
      {"/cmd?action=%+1x", {"% 1x"}},  // a sign is no hex digit; the "+" is a blank
      {"/cmd?action=jump%3Af1%3A120", {"jump:f1:120"}},
      {"/cmd?Action=play&x=1&action=stop", {"stop"}},
      {"/cmd?&&action=x&", {"x"}},
      {"/cmd?action=play?action=stop", {"play"}},
      {"/cmd?x=1?action=stop", {}},
      {"/cmd?action=%FF", {"\xEF\xBF\xBD"}},
      {"/cmd?action=%C3%A9", {"\xC3\xA9"}},
      {"/cmd?action=" + max, {max}},
      {"/cmd?action=" + max + "y", {}},
      {"/cmd?action=" + encoded_257, {}},
  };
  for (const Case& c : cases) {
    // The message shows only the first 60 characters, since the rows on the length limit have URLs
    // of hundreds.
    EXPECT_EQ(cmd_actions(c.url), c.actions) << c.url.substr(0, 60);
  }
}

TEST(WebCmdDecoder, PostAndHeadAreRoutedLikeGetAndDeliverAsEvents) {
  WebRecordingSink sink;
  // Only the token is set. An empty Host and absent browser headers both pass their rules, so the
  // token alone is enough for delivery.
  WebRequestContext context;
  context.token = remote_token();
  const WebReply reply = route_request("/cmd?action=sel%3A3&action=play", &sink, context);
  EXPECT_EQ(reply.body, "ok");
  ASSERT_EQ(sink.events.size(), 2u);
  // One request gives one event per action, in query order. "%3A" is decoded before the action is
  // quoted as a JSON string.
  EXPECT_EQ(sink.events[0],
            std::make_pair(std::string("web-remote-cmd"), std::string("\"sel:3\"")));
  EXPECT_EQ(sink.events[1], std::make_pair(std::string("web-remote-cmd"), std::string("\"play\"")));
}

// Any web page open on a phone could stop the show with <img src="http://<server>/cmd?...">:
// besides the token, a request whose browser headers name another page is refused.
TEST(WebCmdRegression, CrossSitePageCannotDriveTheShow) {
  // An unset optional means the browser sent no such header, which is a different case from a
  // header with an empty value.
  struct Case {
    const char* name;
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    std::optional<std::string> site;
    bool delivered;
  };
  const Case cases[] = {
      {"no browser headers", {}, {}, {}, true},
      {"same-origin referer", {}, "http://10.0.0.5:8080/", {}, true},
      {"same-origin referer of the review page", {}, "http://10.0.0.5:8080/review?x=1", {}, true},
      {"same origin", "http://10.0.0.5:8080", {}, "same-origin", true},
      {"origin in other case", "HTTP://10.0.0.5:8080", {}, {}, true},
      {"typed into the address bar", {}, {}, "none", true},
      {"foreign origin", "http://evil.example", {}, {}, false},
      {"opaque origin", "null", {}, {}, false},
      {"same host, other port", "http://10.0.0.5:9090", {}, {}, false},
      {"https origin", "https://10.0.0.5:8080", {}, {}, false},
      {"foreign referer", {}, "http://evil.example/page", {}, false},
      {"referer of a longer host", {}, "http://10.0.0.5:8080.evil.example/", {}, false},
      {"cross-site fetch", {}, {}, "cross-site", false},
      {"same-site fetch", {}, {}, "same-site", false},
      {"same-origin fetch with a foreign referer",
       {},
       "http://evil.example/",
       "same-origin",
       false},
      {"matching origin with a cross-site fetch", "http://10.0.0.5:8080", {}, "cross-site", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Origin and Referer are measured against this Host. Setting local_ip to the same address
    // makes the Host itself acceptable on whatever machine runs the test, so a 403 can only come
    // from the headers.
    WebRequestContext context{"10.0.0.5:8080", "10.0.0.9"};
    context.local_ip = "10.0.0.5";
    // Every row has the valid token, which shows that a good token does not outweigh a foreign
    // header.
    context.token = remote_token();
    context.origin = c.origin;
    context.referer = c.referer;
    context.sec_fetch_site = c.site;
    // The rule is asked directly first and then through the route, so a failure tells whether the
    // rule or its use in "/cmd" has changed.
    EXPECT_EQ(same_origin_request(context), c.delivered);
    WebRecordingSink sink;
    const WebReply reply = route_request("/cmd?action=stop", &sink, context);
    EXPECT_EQ(reply.status, c.delivered ? 200 : 403);
    // A refusal for foreign headers carries the same text as one for a missing token.
    EXPECT_EQ(reply.body, c.delivered ? "ok" : kNoTokenText);
    EXPECT_EQ(sink.events.size(), c.delivered ? 1u : 0u);
  }
}
// "/cmd" was guarded only by the browser's Origin and Referer, which a page elsewhere on the LAN
// can leave out (an <img referrerpolicy="no-referrer">, a no-cors fetch): it now delivers only
// with the token of the page this server served, and refuses every other request with a clear
// 403, nothing delivered.
TEST(WebCmdRegression, CmdWithoutThePagesTokenIsRefusedAndDeliversNothing) {
  const std::string& token = remote_token();
  // The token is 32 lower-case hexadecimal digits. The refused values below are built on that
  // form, such as the one of equal length made of zeros.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string upper = token;
  // The cast to unsigned char is needed because toupper is undefined for negative values, and char
  // may be signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An absent token and an empty one are separate rows, so neither may count as a match. The last
  // row adds one character to the right token, which a comparison of only the first 32 characters
  // would let through.
  const std::pair<const char*, std::optional<std::string>> refused[] = {
      {"no token", std::nullopt},
      {"empty token", ""},
      {"another token", std::string(32, '0')},
      {"the token in capitals", upper},
      {"the token and more", token + "0"},
  };
  for (const auto& [what, presented] : refused) {
    SCOPED_TRACE(what);
    // No browser headers are set, so the same-origin rule is satisfied. That matters because both
    // refusals look alike, and here the token has to be the cause.
    WebRequestContext context{"10.0.0.5:8080", "10.0.0.9"};
    context.local_ip = "10.0.0.5";
    context.token = presented;
    WebRecordingSink sink;
    const WebReply reply = route_request("/cmd?action=stop", &sink, context);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.content_type, "text/plain");
    EXPECT_EQ(reply.body, kNoTokenText);
    EXPECT_TRUE(sink.events.empty());
  }
  // The page as served carries the token, in its review form too; the file itself does not.
  const std::string tag = R"(<meta name="orv-token" content=")" + token + R"(">)";
  EXPECT_NE(served_remote_page().find(tag), std::string::npos);
  EXPECT_NE(review_page().find(tag), std::string::npos);
  // The token is put in when the page is served: remote_page() is the text without it, and code
  // that sent that text directly would give the browser a page whose commands are refused.
  EXPECT_EQ(std::string(remote_page()).find(token), std::string::npos);
}

// A page on another site that the attacker's DNS points at this machine (DNS rebinding) is
// same-origin with itself, so the Host header is the only thing that tells: a Host that is none
// of this machine's addresses or names is refused on every route.
TEST(WebHostRegression, HostMustNameThisMachine) {
  // The names are given by hand, so the results do not depend on the machine that runs the test.
  // Loopback addresses and "localhost" are in neither list and must pass all the same.
  MachineNames names;
  names.addresses = {"10.0.0.5", "192.168.1.20"};
  names.names = {"stage", "stage.local", "orvalis-stage.local"};
  // Addresses are compared by value and not by spelling: "[fe80::1]" matches a local_ip of
  // "fe80:0::1". Names ignore letter case and one final dot. A port must be all digits, so "80x"
  // spoils an otherwise good address, and a port without a host is refused.
  const struct {
    const char* host;
    std::string local_ip;
    bool allowed;
  } cases[] = {
      {"", "", true},  // no Host header: not a browser
      {"10.0.0.5:8080", "", true},
      {"192.168.1.20", "", true},
      {"10.0.0.6:8080", "10.0.0.6", true},  // the address the client reached
      {"localhost:8080", "", true},
      {"LocalHost", "", true},
      {"127.0.0.1:8080", "", true},
      {"127.8.9.1", "", true},
      {"[::1]:8080", "", true},
      {"[fe80::1]:8080", "fe80:0::1", true},
      {"Stage.local.:8080", "", true},
      {"orvalis-stage.local", "", true},
      {"stage", "", true},
      {"evil.example", "10.0.0.5", false},
      {"evil.example:8080", "10.0.0.5", false},
      {"10.0.0.5.evil.example", "10.0.0.5", false},
      {"10.0.0.7:8080", "10.0.0.5", false},
      {"::1", "", false},  // an IPv6 address without brackets
      {"10.0.0.5:80x", "", false},
      {"[::1", "", false},
      {":8080", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_names_this_machine(c.host, c.local_ip, names), c.allowed) << c.host;
  }

  // Every route refuses a foreign name, "127.<name>" too, even with the token.
  for (const char* host : {"evil.example:8080", "127.rebind.x:8080", "127.0.0.1.nip.io"}) {
    // "/favicon.ico" would answer 404 by its own route, so a 403 here shows that the Host is
    // checked before any route is chosen.
    for (const char* url : {"/", "/cmd?action=stop", "/state", "/win",
                            "/font/montserrat-latin.woff2", "/favicon.ico"}) {
      SCOPED_TRACE(std::string(host) + url);
      WebRequestContext context{host, "10.0.0.9"};
      // The address reached and the token are both good, which leaves the foreign Host as the only
      // reason for the refusal.
      context.local_ip = "10.0.0.5";
      context.token = remote_token();
      WebRecordingSink sink;
      const WebReply reply = route_request(url, &sink, context);
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.body, kForeignHostText);
      EXPECT_FALSE(reply.is_embedded());
      EXPECT_TRUE(sink.events.empty());
    }
  }
}

// Any Host beginning with "127." counted as this machine, so a page at "127.rebind.<name>",
// "127.evil.example" or "127.0.0.1.nip.io" (a name its owner's DNS points here) was served the
// token and drove the show: only a literal address is tested as an address, and a name must be
// exactly one of this machine's own.
TEST(WebHostRegression, NamesThatBeginLikeALoopbackAddressAreRefused) {
  MachineNames names;
  names.addresses = {"10.77.0.1"};
  names.names = {"stage", "stage.local", "orvalis-stage.local"};
  // The local address passed below is empty, so a row passes only through loopback or the two
  // lists. One final dot is allowed after a name but not after an address, and two are too many
  // even for "localhost". The IPv4 loopback address mapped into IPv6 counts as loopback, while
  // "[::2]" does not.
  const struct {
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.evil.example:8080", false},
      {"127.0.0.1.nip.io:8080", false},
      {"127.rebind.x", false},
      {"127.0.0.1.", false},
      {"127.1", false},  // not a dotted quad: a browser sends the address whole
      {"0x7f.0.0.1", false},
      {"127.000.000.001", false},
      {"[127.0.0.1]", false},  // brackets hold an IPv6 address only
      {"[localhost]:8080", false},
      {"[::2]", false},
      {"localhost.", true},
      {"localhost.:8080", true},
      {"LOCALHOST", true},
      {"localhost..", false},
      {"localhost.evil.example", false},
      {"evil-localhost", false},
      {"STAGE.", true},
      {"stage:8080", true},
      {"stage:80x", false},
      {"stage.evil.example", false},
      {"xstage", false},
      {"127.0.0.1", true},
      {"127.0.0.1:8081", true},
      {"[::1]", true},
      {"[::ffff:127.0.0.1]:8080", true},
      {"10.77.0.1:8080", true},  // one of this machine's addresses
      {"10.77.0.2:8080", false},
      {"10.77.0.1.nip.io", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_names_this_machine(c.host, "", names), c.allowed) << c.host;
  }
  // As the system tells them: the host name it reports passes, a name built on it does not.
  const MachineNames system = machine_names();
  // The array starts zeroed and the call is told of one byte less, so the text ends in a NUL even
  // if a long name is cut, where gethostname need not write one.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_TRUE(host_names_this_machine(host, "", system)) << host;
  EXPECT_TRUE(host_names_this_machine(std::string(host) + ".:8080", "", system)) << host;
  EXPECT_FALSE(host_names_this_machine("127." + std::string(host), "", system)) << host;
  EXPECT_FALSE(host_names_this_machine(std::string(host) + ".evil.example", "", system)) << host;
  // The port is appended without brackets, so this loop relies on the listed addresses being IPv4
  // text.
  for (const std::string& address : system.addresses) {
    EXPECT_TRUE(host_names_this_machine(address + ":8080", "", system)) << address;
  }
}

TEST(WebRemoteActions, FailedEmitsQueueTheFirst64InOrder) {
  (void)web_poll_commands();
  // The queue belongs to the whole process, so the poll above first throws away what earlier tests
  // may have left in it.
  WebRecordingSink refusing(false);
  // A full queue drops the newcomer and not the oldest: of 70 actions, sel:0 to sel:63 stay and
  // the last six are lost.
  for (int i = 0; i < 70; ++i) deliver_remote_action(&refusing, "sel:" + std::to_string(i));
  std::string expected = "[";
  for (int i = 0; i < 64; ++i) {
    if (i > 0) expected += ',';
    expected += "\"sel:" + std::to_string(i) + "\"";
  }
  expected += "]";
  EXPECT_EQ(web_poll_commands(), expected);
  // A poll hands over the queue and empties it, so the second one finds nothing.
  EXPECT_EQ(web_poll_commands(), "[]");

  // A null sink counts as a failed delivery, so play is queued. The accepted stop is not, or the
  // page would receive it twice.
  deliver_remote_action(nullptr, "play");
  WebRecordingSink accepting;
  deliver_remote_action(&accepting, "stop");
  EXPECT_EQ(accepting.events.size(), 1u);
  EXPECT_EQ(web_poll_commands(), R"(["play"])");
}

TEST(WebRemoteActions, StateTextIsStoredUnchecked) {
  // Nothing is checked on storing; the "/state" route decides on reading whether the text can be
  // used. Setting the same text again must leave it as it is.
  web_set_state("not json");
  EXPECT_EQ(web_state_text(), "not json");
  web_set_state("not json");
  EXPECT_EQ(web_state_text(), "not json");
  web_set_state(kDefaultWebState);
  // The default is written out here, so a change to kDefaultWebState has to be made in this test
  // as well.
  EXPECT_EQ(web_state_text(), R"({"fps":30,"off":0,"mode":"stopped","folders":[]})");
  EXPECT_EQ(web_state_text().size(), 48u);
}

TEST(WebClients, UserAgentClassesFollowTheOrderOfTheTests) {
  // More specific words must be tested first: an iPhone also says "Mac OS X", this iPad also says
  // "Macintosh", and Android also says "Linux". With the order reversed they would be taken for
  // mac or linux. Letter case does not matter, as "MAC OS X" shows.
  const std::pair<const char*, const char*> cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iphone"},
      {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Macintosh", "ipad"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8)", "android"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "mac"},
      {"something MAC OS X", "mac"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "linux"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "linux"},
      {"curl/8.0", "other"},
      {"", "other"},
  };
  for (const auto& [ua, device] : cases) EXPECT_EQ(classify_user_agent(ua), device) << ua;
}

TEST(WebClients, KnownClassSurvivesUnknownAgentsAndPathDropsTheQuery) {
  WebClientMap clients;
  // Times are passed in and never read from the clock, so the order in which clients are seen is
  // exact and the test needs no waiting.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  record_web_client(clients, "10.0.0.7", "Mozilla/5.0 (iPhone)", "/state?t=1", t0);
  // The empty user agent classes as "other", which must not replace the known "iphone". The hit
  // count, path and time are still updated.
  record_web_client(clients, "10.0.0.7", "", "/clock", t0 + std::chrono::seconds(1));
  ASSERT_EQ(clients.size(), 1u);
  const WebClient& client = clients.at("10.0.0.7");
  EXPECT_EQ(client.device, "iphone");
  EXPECT_EQ(client.hits, 2u);
  EXPECT_EQ(client.path, "/clock");
  EXPECT_EQ(client.last_seen, t0 + std::chrono::seconds(1));
  // A different known class does replace the old one. The path ends at the first "?", so "/?a?b"
  // is kept as "/".
  record_web_client(clients, "10.0.0.7", "Mozilla/5.0 (Windows NT 10.0)", "/?a?b", t0);
  EXPECT_EQ(clients.at("10.0.0.7").device, "windows");
  EXPECT_EQ(clients.at("10.0.0.7").path, "/");
  // One IPv6 address, two spellings: one client.
  record_web_client(clients, "FE80:0:0:0:0:0:0:1", "", "/", t0);
  record_web_client(clients, "fe80::1", "", "/", t0);
  EXPECT_EQ(clients.size(), 2u);
}

TEST(WebClients, The66thAddressEvictsTheClientSeenLongestAgo) {
  WebClientMap clients;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const auto at = [&](int i) { return t0 + std::chrono::seconds(i); };
  // Seen in an order unlike the addresses' order: 10.0.1.30 is the oldest.
  for (int i = 0; i < 65; ++i) {
    // Adding 30 modulo 65 visits each host from 0 to 64 once, starting at 30: i = 34 gives 64, i =
    // 35 gives 0 and i = 64 gives 29. Evicting by address order or by smallest key would then pick
    // the wrong client.
    const int host = (i + 30) % 65;
    record_web_client(clients, "10.0.1." + std::to_string(host), "", "/", at(i));
  }
  // The table is now exactly full, at its limit of 65 clients.
  ASSERT_EQ(clients.size(), 65u);
  // A known address evicts no one.
  record_web_client(clients, "10.0.1.30", "", "/", at(100));
  EXPECT_EQ(clients.size(), 65u);
  EXPECT_TRUE(clients.contains("10.0.1.30"));
  // Now 10.0.1.31 is the oldest, and the 66th address takes its place.
  record_web_client(clients, "10.0.2.1", "", "/", at(101));
  EXPECT_EQ(clients.size(), 65u);
  EXPECT_FALSE(clients.contains("10.0.1.31"));
  EXPECT_TRUE(clients.contains("10.0.2.1"));
  EXPECT_TRUE(clients.contains("10.0.1.30"));
}

}  // namespace
}  // namespace orv
