// The show server and the show identity: fingerprint, alias, percent encoding, routes, and the
// server on a real loopback socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "../support/eventually.h"
#include "backup/config.h"
#include "backup/show_hash.h"
#include "backup/show_server.h"
#include "base/files.h"
#include "base/json_write.h"
#include "base/socket_io.h"
#include "main/session_light.h"
#include "project_io/audio_store.h"
#include "project_io/current_light.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Pastes `project` in unescaped, so a caller can pass any JSON value, such as `{}`. The members
// around it give every test the same surroundings.
std::string light_with(const std::string& project) {
  return R"({"v":3,"at":1,"path":null,"dirty":false,"discarded":false,"project":)" + project + "}";
}

// Every machine-local member set, in one member order.
const std::string kBaseProject =
    R"({"name":"Tour","fps":25,"savedAt":1,"panels":{"a":1},"activeFolderId":"f1",)"
    R"("oscInputs":[1],"offsetFrames":0,"tracks":[{"id":"t"}],)"
    R"("ltc":{"frames":10,"mode":"ltc","audioInput":"x","inputDeviceId":"d","channel":1,)"
    R"("audioOutput":"o","outputDeviceId":"e","multitrackEnable":true,"oscInputPort":9000,)"
    R"("oscInputIp":"10.0.0.1"},"folders":[{"id":"f1","clips":[1,2.5]}]})";

// Each case is compared with one base fingerprint. The first two rows must hash the same as the
// base, the other three must not.
TEST(ShowFingerprint, CountsTheShowAndNotWhatEachMachineKeeps) {
  const uint64_t base = show_fingerprint(light_with(kBaseProject));
  // Zero is the answer for a text without a show. If the base were 0, two failed parses would
  // compare equal and the matching rows would prove nothing.
  ASSERT_NE(base, 0u);
  struct Case {
    const char* what;
    std::string project;
    bool same;
  };
  // The first row drops `tracks` altogether and changes the other local members. Inside `ltc` only
  // `frames` and `mode` stay as they were. The last row puts `channel`, a local name within `ltc`,
  // at the top level, where it must count.
  const Case cases[] = {
      {"local members changed or gone",
       R"({"name":"Tour","fps":25,"savedAt":2,"panels":{},"activeFolderId":"f2",)"
       R"("oscInputs":[],"offsetFrames":900,)"
       R"("ltc":{"frames":10,"mode":"ltc","audioInput":"y","inputDeviceId":"z","channel":2,)"
       R"("audioOutput":"p","outputDeviceId":"q","multitrackEnable":false,"oscInputPort":1,)"
       R"("oscInputIp":"10.0.0.2"},"folders":[{"id":"f1","clips":[1,2.5]}]})",
       true},
      {"members reordered at every depth",
       R"({"folders":[{"clips":[1,2.5],"id":"f1"}],"ltc":{"oscInputIp":"10.0.0.1",)"
       R"("oscInputPort":9000,"multitrackEnable":true,"outputDeviceId":"e","audioOutput":"o",)"
       R"("channel":1,"inputDeviceId":"d","audioInput":"x","mode":"ltc","frames":10},)"
       R"("tracks":[{"id":"t"}],"offsetFrames":0,"oscInputs":[1],"activeFolderId":"f1",)"
       R"("panels":{"a":1},"savedAt":1,"fps":25,"name":"Tour"})",
       true},
      {"ltc frames differ",
       R"({"name":"Tour","fps":25,"ltc":{"frames":11,"mode":"ltc"},)"
       R"("folders":[{"id":"f1","clips":[1,2.5]}]})",
       false},
      {"array order differs",
       R"({"name":"Tour","fps":25,"ltc":{"frames":10,"mode":"ltc"},)"
       R"("folders":[{"id":"f1","clips":[2.5,1]}]})",
       false},
      {"a local name outside ltc is shared",
       R"({"name":"Tour","fps":25,"ltc":{"frames":10,"mode":"ltc"},"channel":1,)"
       R"("folders":[{"id":"f1","clips":[1,2.5]}]})",
       false},
  };
  // Comparing the equality with `c.same` lets one loop check both the matching and the differing
  // rows.
  for (const Case& c : cases) {
    EXPECT_EQ(show_fingerprint(light_with(c.project)) == base, c.same) << c.what;
  }
  // The light's own members around the show do not count.
  EXPECT_EQ(show_fingerprint(R"({"project":)" + kBaseProject + R"(,"v":9,"dirty":true})"), base);
}

// Pins the exact bytes that are hashed: the project alone, without whitespace, members sorted by
// name, arrays in their own order. Machines only agree on a hash if they agree on these bytes.
TEST(ShowFingerprint, CanonicalFormAndHash) {
  struct Case {
    std::string project;
    std::string canonical;
  };
  const Case cases[] = {
      {R"({"b":1.0,"a":1E3})", R"({"a":1000.0,"b":1.0})"},
      {R"({ "a" : 1, "a" : [ 2 , {"z":0,"y":-0.5} ] })", R"({"a":[2,{"y":-0.5,"z":0}]})"},
      {R"({"n":[18446744073709551615,-9223372036854775808,18446744073709551616,1e-7]})",
       R"({"n":[18446744073709551615,-9223372036854775808,1.8446744073709552e+19,1e-7]})"},
      {R"({"s":"\u0001\u001F\b\f\n\r\t\"\\\/\u00e4€"})",
       R"({"s":"\u0001\u001f\b\f\n\r\t\"\\/ä€"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_show_json(light_with(c.project)), c.canonical) << c.project;
  }
  // 64-bit FNV-1a of the canonical bytes.
  EXPECT_EQ(show_fingerprint(light_with(R"({"b":"x","a":1E3})")), 0xd7b35a7b5312e98fULL);
  // An empty show is still a show: its canonical form `{}` has a hash of its own, distinct from
  // the 0 that stands for no show.
  EXPECT_EQ(show_fingerprint(light_with("{}")), 0x08f44b07b5901a25ULL);

  // A project must be an object and the whole text must parse. A number, null or array as the
  // project gives 0, and so does text left over after a complete object.
  for (const std::string no_show :
       {"", "not json", "[]", R"({"v":3})", R"({"project":5})", R"({"project":null})",
        R"({"project":[]})", R"({"project":{}} trailing)"}) {
    EXPECT_EQ(show_fingerprint(no_show), 0u) << no_show;
  }
}

// Encoding goes byte by byte, so `ä`, two bytes in UTF-8, becomes two escapes. Hex digits are
// upper case and a space is `%20`, not `+`. The percent sign is escaped too, so encoding a text
// twice changes it twice.
TEST(ShowFingerprint, PercentEncodeKeepsOnlyUnreservedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"ORVL", "ORVL"},
      {"a b", "a%20b"},
      {"ä", "%C3%A4"},
      {"-_.~09azAZ", "-_.~09azAZ"},
      {"a&b=c/?", "a%26b%3Dc%2F%3F"},
      {"%+", "%25%2B"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode(text), encoded) << text;
}

// A leader's show applied here: its hash is announced while the show stays as applied.
TEST(ShowHashAlias, AnnouncesTheLeaderHashWhileTheAppliedShowStays) {
  // The alias and the cached hash outlive a single test, so they are cleared here and again at the
  // end to keep the tests independent of their order.
  reset_show_hash_for_test();
  const std::string applied = light_with(R"({"name":"applied"})");
  const std::string edited = light_with(R"({"name":"edited"})");
  const uint64_t f_applied = show_fingerprint(applied);
  const uint64_t f_edited = show_fingerprint(edited);
  constexpr uint64_t kLeader = 0x1122334455667788ULL;

  // The hash is refreshed before the text is stored. The other way round, a reader could pair the
  // new text with the hash of the old one.
  auto put = [](const std::string& light, bool backup_on) {
    refresh_show_hash(light, backup_on);
    store_current_light(light);
  };
  // What backup_applied does: the alias is armed and the leader's hash goes out at once.
  set_show_alias_pending(kLeader);
  // With a hash in the cache, `my_show_hash` must return it and leave the alias pending. If that
  // read bound the alias to the text stored at the time, step 0 would announce `f_applied` instead
  // of the leader's hash.
  show_hash_cache.store(kLeader);
  EXPECT_EQ(my_show_hash(), kLeader);

  struct Step {
    const std::string* light;
    uint64_t announced;
  };
  // The steps share one running state, so their order matters: the last row gives `f_applied` only
  // because the edit before it has dropped the alias.
  const Step steps[] = {
      {&applied, kLeader},    // the first text after the apply is taken as the applied show
      {&applied, kLeader},    // and stays aliased while it comes back
      {&edited, f_edited},    // an edit ends the alias
      {&applied, f_applied},  // for good, even when the applied show comes back
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    put(*steps[i].light, true);
    EXPECT_EQ(show_hash_cache.load(), steps[i].announced) << "step " << i;
    EXPECT_EQ(my_show_hash(), steps[i].announced) << "step " << i;
  }

  // The alias takes whatever fingerprint comes first, no show included.
  set_show_alias_pending(kLeader);
  put(R"({"v":3})", true);
  // `{"v":3}` has fingerprint 0, so the alias is now bound to 0.
  EXPECT_EQ(my_show_hash(), kLeader);
  EXPECT_EQ(alias_show_hash(0), kLeader);
  // These calls change state. 0 maps to the leader's hash while the alias holds, a different
  // fingerprint ends it and is returned unchanged, and after that 0 is just 0.
  EXPECT_EQ(alias_show_hash(f_edited), f_edited);
  EXPECT_EQ(alias_show_hash(0), 0u);

  // Backup off: a stored text clears the hash; back on, it is computed from the stored text.
  put(edited, false);
  // Zero in the cache means that no hash is held. `my_show_hash` then works it out from the stored
  // text and leaves it in the cache, as the last check shows.
  EXPECT_EQ(show_hash_cache.load(), 0u);
  EXPECT_EQ(my_show_hash(), f_edited);
  EXPECT_EQ(show_hash_cache.load(), f_edited);
  reset_show_hash_for_test();
}

TEST(ShowHashAlias, SessionStoreRefreshesTheHashBeforeTheTextIsCurrent) {
  // Backup is off in the unit tests' process: the store clears the hash it replaces.
  ASSERT_FALSE(backup_enabled());
  // A nonzero value is planted first, so that the 0 found after the store shows it was cleared and
  // not merely never set.
  show_hash_cache.store(0x1234);
  session_put_light(light_with(R"({"name":"stored"})"), {});
  EXPECT_EQ(show_hash_cache.load(), 0u);
  EXPECT_EQ(read_current_light(), light_with(R"({"name":"stored"})"));
  EXPECT_EQ(my_show_hash(), show_fingerprint(light_with(R"({"name":"stored"})")));
  reset_show_hash_for_test();
}

// Keeps its own copy of the bytes to compare with what is served. `ref()` builds the name used in
// `/audio/` targets and in the `f` member: a hash of 0x1234 with 20 bytes gives
// `0000000000001234-20`.
struct StoredSong {
  std::string id;
  uint64_t hash = 0;
  std::string bytes;
  std::string ref() const { return hex16(hash) + "-" + std::to_string(bytes.size()); }
};

// The copy and the hash are taken before `bytes` is moved into the store, since nothing can be
// relied on in it afterwards. The store chooses the id, and its lock is held until the function
// returns.
StoredSong store_song(std::string bytes, std::string mime) {
  StoredSong song;
  song.bytes = bytes;
  song.hash = audio_content_hash(bytes);
  auto locked = lock_audio_store();
  song.id = audio_store_insert(locked.store, std::move(mime),
                               std::make_shared<const std::string>(std::move(bytes)), song.hash);
  return song;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative values,
  // which a plain char may hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The three songs are stored anew for each test, one for each kind of mime: ASCII, empty and
// non-ASCII. `g` is the query form of `group` and must be changed along with it.
class ShowRoutes : public ::testing::Test {
 protected:
  const std::string group = "My Show ä";
  const std::string g = "g=My%20Show%20%C3%A4";
  StoredSong wav = store_song("show-server wav bytes \x01\x02", "audio/wav");
  StoredSong plain = store_song("show-server song without mime", "");
  StoredSong odd = store_song("show-server song with a non-ASCII mime", "audio/\xC3\xA4");

  // Calls the routing directly, without a socket. `Main` comes back as the `from` member of a show
  // answer.
  ShowAnswer ask(const std::string& target) { return answer_show_request(target, group, "Main"); }
};

TEST_F(ShowRoutes, ShowIsServedOnlyForTheEncodedGroup) {
  // Names one song twice, another once, and an id the store does not know, to check that
  // duplicates collapse and unknown ids are skipped.
  const std::string project = R"({"songs":[")" + std::string("@@AUDIO:") + wav.id +
                              R"(@@","@@AUDIO:)" + plain.id + R"(@@","@@AUDIO:)" + wav.id +
                              R"(@@","@@AUDIO:z999999@@"]})";
  const std::string light = light_with(project);
  store_current_light(light);

  struct Case {
    std::string target;
    int status;
  };
  // The group is compared in its encoded form, so `%c3%a4` and `+` for a space are refused
  // although they could decode to the same name. `g` must follow the first `?` or an `&`. A later
  // `?` ends its value but does not begin a new parameter.
  const Case cases[] = {
      {"/show?" + g, 200},
      {"/show?x=1&" + g, 200},
      {"/show?" + g + "&x=1", 200},
      {"/show?" + g + "?x=1", 200},
      {"/show?x=1?" + g, 404},
      {"/show?g=my%20show%20%C3%A4", 404},
      {"/show?g=My%20Show%20%c3%a4", 404},
      {"/show?g=My+Show+%C3%A4", 404},
      {"/show?xg=My%20Show%20%C3%A4", 404},
      {"/show/?" + g, 404},
      {"/show", 404},
      {"/Show?" + g, 404},
      {"/", 404},
  };
  for (const Case& c : cases) {
    const ShowAnswer a = ask(c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    if (c.status == 404) {
      EXPECT_EQ(a.body, "not found") << c.target;
      EXPECT_EQ(a.content_type, "text/plain; charset=UTF-8") << c.target;
    }
  }

  // Each stored song once, in byte order of its id; the unknown id left out.
  const auto& [first, second] = wav.id < plain.id ? std::pair{wav, plain} : std::pair{plain, wav};
  auto ref = [](const StoredSong& s, const std::string& mime) {
    return "\"" + s.id + R"(":{"f":")" + s.ref() + R"(","mime":")" + mime + "\"}";
  };
  // Which song comes first depends on the ids the store gave out, so each mime is picked by id.
  // The light travels as a quoted JSON string, not as a nested object, which keeps its exact text
  // for the receiver.
  const std::string expected = R"({"audio":{)" + ref(first, first.id == wav.id ? "audio/wav" : "") +
                               "," + ref(second, second.id == wav.id ? "audio/wav" : "") +
                               R"(},"from":"Main","light":)" + json_quote(light) + R"(,"sh":")" +
                               hex16(show_fingerprint(light)) + "\"}";
  const ShowAnswer a = ask("/show?" + g);
  EXPECT_EQ(a.body, expected);
  EXPECT_EQ(a.content_type, "application/json");

  // A text without a show is still served, with sixteen zeros and its songs.
  const std::string no_show = R"({"v":3,"x":"@@AUDIO:)" + wav.id + R"(@@"})";
  store_current_light(no_show);
  // The song is named under `x`, outside any project, so references must be found in the whole
  // text and not just in the show.
  EXPECT_EQ(ask("/show?" + g).body, R"({"audio":{)" + ref(wav, "audio/wav") +
                                        R"(},"from":"Main","light":)" + json_quote(no_show) +
                                        R"(,"sh":"0000000000000000"})");
}

TEST_F(ShowRoutes, SongsAreFoundByHashAndExactLength) {
  const std::string hex = hex16(wav.hash);
  const std::string len = std::to_string(wav.bytes.size());
  struct Case {
    std::string target;
    int status;
  };
  // Both numbers may have a leading `+`, and the hash may be in either case, but each must be
  // present and parse to its end. A `1` before the sixteen digits means 2^64 plus the hash: it
  // must be refused, not wrapped round to a match. The twenty nines overflow in the same way.
  const Case cases[] = {
      {"/audio/" + wav.ref(), 200},
      {"/audio/+" + hex + "-+" + len, 200},
      {"/audio/" + upper(hex) + "-" + len, 200},
      {"/audio/" + wav.ref() + "?x=1", 200},
      {"/audio/" + hex + "-" + std::to_string(wav.bytes.size() + 1), 404},
      {"/audio/" + hex + "-" + len + "-", 404},
      {"/audio/" + hex + "-", 404},
      {"/audio/" + hex + "-+", 404},
      {"/audio/" + hex + "-0x1", 404},
      {"/audio/" + hex + len, 404},
      {"/audio/-" + len, 404},
      {"/audio/+-" + len, 404},
      {"/audio/1" + hex + "-" + len, 404},
      {"/audio/" + hex + "-99999999999999999999", 404},
      {"/audio/", 404},
      {"/audio", 404},
  };
  for (const Case& c : cases) {
    const ShowAnswer a = ask(c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    if (c.status == 200) {
      // An ASSERT, because the next line dereferences `song`.
      ASSERT_TRUE(a.song) << c.target;
      EXPECT_EQ(*a.song, wav.bytes);
      EXPECT_EQ(a.content_type, "audio/wav");
    }
  }
  // The mime goes out only when it is ASCII text.
  EXPECT_EQ(ask("/audio/" + plain.ref()).content_type, "");
  EXPECT_EQ(ask("/audio/" + odd.ref()).content_type, "");
  EXPECT_EQ(ask("/audio/" + odd.ref()).status, 200);
}

// ------------------------------------------------------------ the server on a real socket

uint16_t free_port() {
  // Port 0 lets the kernel pick an unused port, which is then read back from the socket. The probe
  // closes on return, leaving the port for the test to bind.
  Result<UniqueFd> probe = listen_tcp_exclusive(INADDR_LOOPBACK, 0, 1);
  EXPECT_TRUE(probe);
  std::string ip;
  int port = 0;
  local_address_text(probe->get(), ip, port);
  return static_cast<uint16_t>(port);
}

// Sends `request` to 127.0.0.1:port and reads the reply to the server's close; empty when
// nothing answers.
std::string http_exchange(uint16_t port, const std::string& request) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  // The request goes out in a single send, and a short write counts as no answer.
  if (send_some(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size()))
    return {};
  std::string reply;
  char buffer[4096];
  // Ends when the server closes, on an error, or after three seconds of silence, and returns
  // whatever has arrived by then. A server that kept the connection open would cost that full
  // wait.
  while (wait_for_socket(fd.get(), POLLIN, 3000ms)) {
    const ssize_t n = recv_some(fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  return reply;
}

using test::eventually;

TEST(ShowServerSocket, TakenPortIsRetriedAndBackupOffReleasesIt) {
  const StoredSong song = store_song("show-server socket song", "");
  const uint16_t port = free_port();
  // Another program holds the port, willing to share it: the server must not join it.
  UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Both options are set before the bind, because that is when the kernel decides whether an
  // address may be shared.
  const int on = 1;
  ::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder.get(), 16), 0);

  // The server thread reads both flags by reference while the test changes them, hence the
  // atomics. It has to be joined before they go out of scope.
  std::atomic<bool> enabled{true};
  std::atomic<bool> stop{false};
  std::thread server(
      [&] { run_show_server([&] { return enabled.load(); }, [port] { return port; }, stop); });

  // Every connection lands on the holder while it holds the port.
  std::this_thread::sleep_for(300ms);
  // If the server had joined the port through SO_REUSEPORT, the kernel would spread connections
  // over both listeners. With an even split, eight in a row on the holder would happen by luck
  // about once in 256 runs.
  for (int i = 0; i < 8; ++i) {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to = addr;
    // The holder listens on every address, which includes loopback, so the client only needs the
    // address swapped.
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // Waiting first turns a connection that went elsewhere into a failed check, where a bare
    // accept would block for good.
    ASSERT_TRUE(wait_for_socket(holder.get(), POLLIN, 1000ms));
    UniqueFd accepted(::accept4(holder.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(accepted.valid());
  }
  holder.reset();

  // The server binds on a later attempt and answers any method by the raw target.
  const std::string song_request = "POST /audio/" + song.ref() + " HTTP/1.0\r\n\r\n";
  std::string reply;
  // An empty reply means the server is not up yet, so the request is repeated until one arrives.
  // The lambda stores it in `reply` for the checks below.
  ASSERT_TRUE(
      eventually([&] { return !(reply = http_exchange(port, song_request)).empty(); }, 6000ms));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n" + song.bytes)) << reply;
  // The library would name it "text/plain"; the peer must see no type and apply its own.
  EXPECT_EQ(reply.find("Content-Type"), std::string::npos) << reply;
  const StoredSong typed = store_song("show-server typed socket song", "audio/wav");
  reply = http_exchange(port, "GET /audio/" + typed.ref() + " HTTP/1.0\r\n\r\n");
  EXPECT_NE(reply.find("\r\nContent-Type: audio/wav\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n" + typed.bytes)) << reply;

  // A malformed escape gets the same 404 as any other wrong group.
  reply = http_exchange(port, "GET /show?g=%zz HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 Not Found\r\n")) << reply;
  EXPECT_NE(reply.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  EXPECT_TRUE(reply.ends_with("\r\n\r\nnot found")) << reply;

  // Backup off: the port is released, so another socket can take it.
  enabled = false;
  // The probing listener is a temporary that closes at once, so the port is free again when the
  // server is switched back on.
  EXPECT_TRUE(eventually([&] { return bool(listen_tcp_exclusive(INADDR_ANY, port, 1)); }, 2000ms));
  // Back on: bound again.
  enabled = true;
  // There is no route for `/`, but even a 404 proves that the server is listening again.
  EXPECT_TRUE(
      eventually([&] { return !http_exchange(port, "GET / HTTP/1.0\r\n\r\n").empty(); }, 3000ms));

  stop = true;
  server.join();
}

}  // namespace
}  // namespace orv
