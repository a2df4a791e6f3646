// The follower's show fetch against a scripted leader on real loopback TCP sockets: the HTTP
// client's answers and bounds, the fetch's status steps, payload and failure texts, and the
// front end's confirmation through the dispatcher.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "autosave/autosave.h"
#include "backup/config.h"
#include "backup/show_fetch.h"
#include "backup/show_hash.h"
#include "base/json_write.h"
#include "project_io/audio_store.h"
#include "project_io/current_light.h"
#include "test_support.h"

// A namespace of its own: the unit tests are compiled in batches that share one translation
// unit, and these helpers' names are common ones.
namespace orv::fetch_test {
namespace {

using namespace std::chrono_literals;

// ------------------------------------------------------------ the scripted leader

// What the leader does with a request for one path.
struct Script {
  enum class Mode { Answer, Endless, Drip, Silent };
  Mode mode = Mode::Answer;
  std::string bytes;  // Answer: the whole response, then close; Endless, Drip: sent first
};

struct Seen {
  std::string request;  // every byte up to and including the blank line
  std::string path;
  std::string status;  // the sync status at the moment the request arrived
};

// A one-connection-at-a-time HTTP leader on 127.0.0.1 (or ::1) answering scripted bytes per
// request path (the target up to "?"); unscripted paths get a Not Found status line.
class FakeLeader {
 public:
  explicit FakeLeader(int family = AF_INET) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof(sockaddr_in);
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      size = sizeof(sockaddr_in6);
    }
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), size) == 0 &&
          ::listen(fd_, 8) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &size) == 0;
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~FakeLeader() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  void script(const std::string& path, Script s) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(s);
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void serve() {
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      handle(conn);
      ::close(conn);
    }
  }

  void handle(int conn) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(conn, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    const std::string path = target.substr(0, target.find('?'));
    Script s{Script::Mode::Answer, "HTTP/1.1 404 Not Found\r\ncontent-length: 9\r\n\r\nnot found"};
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({request, target, sync_status_json()});
      if (auto it = scripts_.find(path); it != scripts_.end()) s = it->second;
    }
    if (!send_all(conn, s.bytes)) return;
    const std::string chunk(s.mode == Script::Mode::Drip ? 1 : 16 * 1024, 'x');
    while (s.mode != Script::Mode::Answer && !stop_.load()) {
      if (s.mode == Script::Mode::Silent) {
        pollfd p{conn, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) return;  // the client gave up
        continue;
      }
      if (!send_all(conn, chunk)) return;
      if (s.mode == Script::Mode::Drip) std::this_thread::sleep_for(20ms);
    }
  }

  static bool send_all(int conn, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Script> scripts_;
  std::vector<Seen> seen_;
};

Script ok_reply(const std::string& body) {
  return {Script::Mode::Answer, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + body};
}

std::string hex_text(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016" PRIx64, v);
  return text;
}

// A song's "f": content hash, "-", length.
std::string song_ref(const std::string& bytes) {
  return hex_text(audio_content_hash(bytes)) + "-" + std::to_string(bytes.size());
}

// Bytes no other test has stored, so the store does not hold them yet.
std::string fresh_song(const std::string& tag) {
  static std::atomic<int> counter{0};
  std::string bytes = "ID3 song " + tag + " #" + std::to_string(counter.fetch_add(1)) + " ";
  for (int i = 0; i < 3000; ++i)
    bytes += static_cast<char>((i * 7 + static_cast<int>(tag.size())) % 256);
  return bytes;
}

// A compact object with its members in byte order of their keys, as the system writes them.
std::string object_json(const std::vector<std::pair<std::string, std::string>>& texts,
                        const std::vector<std::pair<std::string, uint64_t>>& numbers = {}) {
  nlohmann::json v = nlohmann::json::object();
  for (const auto& [k, t] : texts) v[k] = t;
  for (const auto& [k, n] : numbers) v[k] = n;
  return json_compact(v);
}

// The leader's light naming its songs by its own ids.
std::string light_naming(const std::vector<std::string>& ids) {
  std::string light = R"({"v":1,"project":{"clips":[)";
  for (size_t i = 0; i < ids.size(); ++i) {
    light += (i ? "," : "") + std::string(R"({"audio":"@@AUDIO:)") + ids[i] + R"(@@"})";
  }
  return light + R"(],"other":"@@AUDIO:z9@@"}})";
}

std::string reply_json(const std::string& sh, const std::string& light,
                       const std::vector<std::pair<std::string, nlohmann::json>>& audio,
                       const std::string& from) {
  nlohmann::json a = nlohmann::json::object();
  for (const auto& [id, ref] : audio) a[id] = ref;
  nlohmann::json v = {{"sh", sh}, {"light", light}, {"audio", a}};
  if (!from.empty()) v["from"] = from;
  return v.dump();
}

class ShowFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::shared_host();
    reset_show_fetch_for_test();
    ASSERT_TRUE(leader.ok());
  }
  void TearDown() override { reset_show_fetch_for_test(); }

  Result<std::string> fetch(const std::string& announced = "00000000000000aa") {
    return fetch_leader_show("127.0.0.1", leader.port(), "A-handed", announced);
  }

  FakeLeader leader;
};

// The stored song that the payload light's placeholder number `index` names.
std::optional<AudioEntry> local_song(const std::string& payload_light, size_t index) {
  const auto ids = collect_audio_refs(payload_light);
  if (index >= ids.size()) return std::nullopt;
  LockedAudioStore held = lock_audio_store();
  const AudioEntry* e = audio_store_get(held.store, ids[index]);
  if (!e) return std::nullopt;
  return *e;
}

// ------------------------------------------------------------ fetches that succeed

TEST_F(ShowFetch, EmptyAudioGivesReceivedWithNoSongsAndTheLightUnchanged) {
  ASSERT_TRUE(backup_set_config(R"({"group":"Show A/\u00e4"})"));
  const std::string light = light_naming({"a1"});
  leader.script("/show", ok_reply(reply_json("00000000000000aa", light, {}, "A")));
  auto payload = fetch();
  reset_backup_config_for_test();
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(*payload, object_json({{"from", "A"}, {"light", light}, {"sh", "00000000000000aa"}},
                                  {{"songs", 0}}));
  EXPECT_EQ(sync_status_json(),
            object_json({{"from", "A"}, {"state", "received"}}, {{"songs", 0}}));
  const auto seen = leader.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].request.starts_with("GET " + seen[0].path + " HTTP/1.1\r\n"))
      << seen[0].request;
  EXPECT_NE(seen[0].request.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << seen[0].request;
  EXPECT_EQ(seen[0].path, "/show?g=Show%20A%2F%C3%A4");
  EXPECT_EQ(seen[0].status, object_json({{"from", "A-handed"}, {"state", "fetching"}}));
}

TEST_F(ShowFetch, DownloadsOnlyTheSongsNotHeldAndRenamesThemInTheLight) {
  const std::string s1 = fresh_song("one"), s2 = fresh_song("two"), s3 = fresh_song("three");
  {
    LockedAudioStore held = lock_audio_store();
    audio_store_insert(held.store, "audio/wav", std::make_shared<const std::string>(s2),
                       audio_content_hash(s2));
  }
  const std::string light = light_naming({"a1", "a2", "a3"});
  leader.script("/show", ok_reply(reply_json("00000000000000aa", light,
                                             {{"a1", {{"f", song_ref(s1)}, {"mime", "audio/ogg"}}},
                                              {"a2", {{"f", song_ref(s2)}, {"mime", "audio/ogg"}}},
                                              {"a3", {{"f", song_ref(s3)}, {"mime", "audio/ogg"}}}},
                                             "A")));
  leader.script("/audio/" + song_ref(s1), ok_reply(s1));
  leader.script("/audio/" + song_ref(s3), ok_reply(s3));

  auto payload = fetch();
  ASSERT_TRUE(payload) << payload.error();
  const auto v = nlohmann::json::parse(*payload);
  EXPECT_EQ(v["songs"], 2);
  EXPECT_EQ(sync_status_json(),
            object_json({{"from", "A"}, {"state", "received"}}, {{"songs", 2}}));

  const auto seen = leader.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].status,
            object_json({{"from", "A-handed"}, {"state", "fetching"}}, {{"audio", 1}, {"of", 3}}));
  EXPECT_EQ(seen[2].status,
            object_json({{"from", "A-handed"}, {"state", "fetching"}}, {{"audio", 2}, {"of", 3}}));

  // Each placeholder now names a local entry holding that song; the unlisted one is untouched.
  const std::string local_light = v["light"];
  const std::string songs[] = {s1, s2, s3};
  for (size_t i = 0; i < 3; ++i) {
    const auto e = local_song(local_light, i);
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(*e->bytes, songs[i]) << i;
    EXPECT_EQ(e->mime, i == 1 ? "audio/wav" : "audio/ogg") << i;
  }
  EXPECT_NE(local_light.find(R"("other":"@@AUDIO:z9@@")"), std::string::npos);
}

TEST_F(ShowFetch, MissingFromAndMimeTakeTheHandedNameAndAudioMpeg) {
  const std::string s1 = fresh_song("nomime");
  // The array form, in the order sh, light, audio, from; the song's ref as an object without
  // mime.
  nlohmann::json reply = nlohmann::json::array(
      {"00000000000000aa", light_naming({"a1"}), {{"a1", {{"f", song_ref(s1)}}}}});
  leader.script("/show", ok_reply(reply.dump()));
  leader.script("/audio/" + song_ref(s1), ok_reply(s1));
  auto payload = fetch();
  ASSERT_TRUE(payload) << payload.error();
  const auto v = nlohmann::json::parse(*payload);
  EXPECT_EQ(v["from"], "A-handed");
  EXPECT_EQ(sync_status_json(),
            object_json({{"from", "A-handed"}, {"state", "received"}}, {{"songs", 1}}));
  const auto e = local_song(v["light"], 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->mime, "audio/mpeg");
}

// A leader that applied its show from another machine announces that machine's hash but
// replies with its own fingerprint. Confirming the reply's hash made the follower announce a
// hash that never matched the leader's, so it fetched and applied the show again every 10 s.
TEST_F(ShowFetch, PayloadCarriesTheAnnouncedHashSoAnAliasedLeaderIsNotRefetchedEveryTenSeconds) {
  leader.script("/show", ok_reply(reply_json("1111111111111111", light_naming({}), {}, "B")));
  auto payload = fetch("2222222222222222");
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(nlohmann::json::parse(*payload)["sh"], "2222222222222222");
}

// A forged leader announcing a song of 1 TB (or 2^64-1 bytes) crashed the follower: the download
// was held in one buffer capped only by the announced length. A song is refused at once beyond
// the largest song a fetch takes or beyond the free disk, before anything is downloaded.
TEST_F(ShowFetch, SongLongerThanTheDiskOrTheMaximumIsRefusedBeforeItIsFetched) {
  const std::vector<uint64_t> lengths = {kMaxFetchedSong + 1, uint64_t{1} << 40, UINT64_MAX};
  for (const uint64_t length : lengths) {
    SCOPED_TRACE(length);
    FakeLeader one;
    ASSERT_TRUE(one.ok());
    const std::string f = "00000000000000ab-" + std::to_string(length);
    one.script("/show", ok_reply(reply_json("00000000000000aa", light_naming({"a1"}),
                                            {{"a1", {{"f", f}}}}, "A")));
    one.script("/audio/" + f, {Script::Mode::Endless, "HTTP/1.1 200 OK\r\n\r\n"});
    show_fetch_busy.store(true);
    backup_show_main("A-handed", "127.0.0.1", one.port(), "00000000000000aa");
    const std::string error = nlohmann::json::parse(sync_status_json())["error"];
    // One song alone is refused by the bound of the whole fetch, before the song's own.
    EXPECT_TRUE(
        error.starts_with("the show's songs take " + std::to_string(length) + " bytes, room for "))
        << error;
    for (const Seen& seen : one.seen()) EXPECT_EQ(seen.path.find("/audio/"), std::string::npos);
  }
}

// A song arrives through a file beside the autosave's stored songs and stays there under the
// name the autosave gives it, so the next save need not write it again; nothing else is left.
TEST_F(ShowFetch, FetchedSongIsKeptAsTheAutosavesStoredFile) {
  const std::string song = fresh_song("kept");
  leader.script("/show", ok_reply(reply_json("00000000000000aa", light_naming({"a1"}),
                                             {{"a1", {{"f", song_ref(song)}}}}, "A")));
  leader.script("/audio/" + song_ref(song), ok_reply(song));
  ASSERT_TRUE(fetch());
  const auto folder = autosave_audio_dir();
  ASSERT_TRUE(folder);
  const auto stored = *folder / stored_audio_name(audio_content_hash(song), song.size());
  EXPECT_EQ(test::read_file(stored), song);
  for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
  }
}

// A forged leader that moved to another show of 3 songs of 200 MB each time, under the bound of
// one fetch, grew the follower by 572 MB a show, in memory and among the autosave's songs (with
// shows of 3 GB it ran out of memory at the fourth). A follower holds the songs of the show it
// follows: a show whose reply passes its bounds is taken on before its songs are fetched, and
// lets go of the songs earlier fetches brought that it does not list, from the store and from
// the disk, but not of those the window still names, nor of the operator's own; a reply refused
// lets nothing go.
TEST_F(ShowFetch, AdoptingAnotherShowLetsThePreviousShowsSongsGo) {
  const auto folder = autosave_audio_dir();
  ASSERT_TRUE(folder);
  const auto held = [&](const std::string& song) {
    const uint64_t hash = audio_content_hash(song);
    LockedAudioStore store = lock_audio_store();
    return audio_store_find_by_hash(store.store, hash, song.size()).has_value();
  };
  const auto on_disk = [&](const std::string& song) {
    return std::filesystem::exists(*folder /
                                   stored_audio_name(audio_content_hash(song), song.size()));
  };
  // Fetches a show of `songs` (all served) as announced hash `sh`; the payload's light.
  const auto follow = [&](const std::string& sh, const std::vector<std::string>& songs) {
    FakeLeader one;
    std::vector<std::pair<std::string, nlohmann::json>> audio;
    std::vector<std::string> ids;
    for (size_t i = 0; i < songs.size(); ++i) {
      ids.push_back("a" + std::to_string(i + 1));
      audio.push_back({ids.back(), {{"f", song_ref(songs[i])}}});
      one.script("/audio/" + song_ref(songs[i]), ok_reply(songs[i]));
    }
    one.script("/show", ok_reply(reply_json(sh, light_naming(ids), audio, "A")));
    auto payload = fetch_leader_show("127.0.0.1", one.port(), "A-handed", sh);
    EXPECT_TRUE(payload) << payload.error();
    return payload ? nlohmann::json::parse(*payload)["light"].get<std::string>() : std::string();
  };
  const std::optional<std::string> light_before = read_current_light();
  store_current_light(R"({"v":1,"project":{}})");
  const std::string own = fresh_song("own");
  {
    LockedAudioStore store = lock_audio_store();
    audio_store_insert(store.store, "audio/wav", std::make_shared<const std::string>(own),
                       audio_content_hash(own));
  }
  const std::string a = fresh_song("a"), shared = fresh_song("shared"), b = fresh_song("b");
  follow("00000000000000a1", {a, shared, own});
  ASSERT_TRUE(held(a) && held(shared) && on_disk(a));
  // Another show: the song only the first one listed goes, from memory and disk.
  follow("00000000000000b2", {shared, b});
  EXPECT_FALSE(held(a));
  EXPECT_FALSE(on_disk(a));
  EXPECT_TRUE(held(shared) && on_disk(shared));
  EXPECT_TRUE(held(b) && on_disk(b));
  EXPECT_TRUE(held(own)) << "the operator's own song";
  // The window applied that show and names its songs; they stay when the next show comes.
  const std::string c = fresh_song("c");
  const std::string applied = follow("00000000000000c3", {c});
  EXPECT_FALSE(held(shared) || held(b));
  store_current_light(applied);
  const std::string d = fresh_song("d");
  follow("00000000000000d4", {d});
  EXPECT_TRUE(held(c) && on_disk(c)) << "named by the window's show";
  EXPECT_TRUE(held(d));
  // A reply refused lets nothing go; one taken on whose song then fails lets the earlier ones go
  // all the same, and keeps none of its own.
  const std::string e = fresh_song("e");
  const auto fail_with = [&](uint64_t bound) {
    FakeLeader failing;
    failing.script("/show", ok_reply(reply_json("00000000000000e5", light_naming({"a1"}),
                                                {{"a1", {{"f", song_ref(e)}}}}, "A")));
    set_max_fetched_show_for_test(bound);
    EXPECT_FALSE(fetch_leader_show("127.0.0.1", failing.port(), "A-handed", "00000000000000e5"));
    set_max_fetched_show_for_test(kMaxFetchedShow);
  };
  fail_with(e.size() - 1);
  EXPECT_TRUE(held(d) && on_disk(d));
  fail_with(kMaxFetchedShow);
  EXPECT_FALSE(held(d) || on_disk(d));
  EXPECT_FALSE(held(e) || on_disk(e));
  EXPECT_TRUE(held(c) && on_disk(c)) << "named by the window's show";
  store_current_light(light_before.value_or(R"({"v":1,"project":{}})"));
}

// A reply of 60 MB of "[" grew the follower to 2.3 GB and killed it; one listing 100,000 songs
// kept the fetch parsing for minutes. Replies beyond the reader's bounds are refused at once:
// the follower stays on its show (no "backup-show") and the status says "error".
TEST_F(ShowFetch, RefusedReplyLeavesTheFollowerOnItsShowWithTheErrorStatus) {
  const auto songs = [](int count) {
    std::string reply = R"({"sh":"1","light":"{}","audio":{)";
    for (int i = 0; i < count; ++i) {
      reply += (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"f":"01-1"})";
    }
    return reply + "}}";
  };
  const struct {
    const char* what;
    std::string reply;
    std::string error;
  } cases[] = {
      {"brackets", std::string(4 << 20, '['), "nested deeper than 16 levels"},
      {"more songs than a show has", songs(5000), "the show lists more than 4096 songs"},
      {"more values than such a show has", songs(9000), "more than 16448 values"},
      {"nested member",
       R"({"sh":"1","light":"{}","x":)" + std::string(20, '[') + "1" + std::string(20, ']') + "}",
       "nested deeper than 16 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLeader one;
    ASSERT_TRUE(one.ok());
    one.script("/show", ok_reply(c.reply));
    const size_t before = test::shared_host().events_named("backup-show").size();
    show_fetch_busy.store(true);
    backup_show_main("A-handed", "127.0.0.1", one.port(), "00000000000000aa");
    EXPECT_FALSE(show_fetch_busy.load());
    EXPECT_EQ(test::shared_host().events_named("backup-show").size(), before);
    EXPECT_EQ(sync_status_json(),
              object_json({{"error", c.error}, {"from", "A-handed"}, {"state", "error"}}));
  }
}

// A forged leader listing 8 songs of 500 MB, each under the song's bound, grew the follower to
// 3.3 GB until it aborted on a failed allocation, with 3.8 GB left among the autosave's songs.
// What one fetch brings is bounded in all before any song is fetched (here the bound is lowered
// to 10,000 bytes); a fetch that fails part way leaves the store as it was and removes the songs
// it placed. The follower stays on its show with the error status either way.
TEST_F(ShowFetch, RegressionManySongsUnderTheirBoundCannotTakeMoreThanOneFetchMay) {
  set_max_fetched_show_for_test(10'000);
  struct Case {
    const char* what;
    std::vector<int> listed;  // of the case's four fresh songs of about 3,000 bytes
    std::vector<int> served;
    bool refused_unfetched = false;
    const char* error = nullptr;  // the start of the error; none: the fetch succeeds
  };
  const std::vector<Case> cases = {
      {"four songs over the bound together",
       {0, 1, 2, 3},
       {0, 1, 2, 3},
       true,
       "the show's songs take "},
      {"a song listed twice counts once", {0, 1, 2, 0}, {0, 1, 2}},
      {"the third song missing", {0, 1, 3}, {0, 1}, false, "HTTP/1.1 404 Not Found"},
  };
  const auto folder = autosave_audio_dir();
  ASSERT_TRUE(folder);
  for (const Case& one_case : cases) {
    SCOPED_TRACE(one_case.what);
    std::vector<std::string> songs;
    for (int i = 0; i < 4; ++i) songs.push_back(fresh_song("sum"));
    ASSERT_LT(songs[0].size() * 3, 10'000u);
    ASSERT_GT(songs[0].size() * 4, 10'000u);
    FakeLeader one;
    ASSERT_TRUE(one.ok());
    std::vector<std::pair<std::string, nlohmann::json>> audio;
    std::vector<std::string> ids;
    for (size_t i = 0; i < one_case.listed.size(); ++i) {
      ids.push_back("a" + std::to_string(i));
      audio.push_back({ids.back(), {{"f", song_ref(songs[one_case.listed[i]])}}});
    }
    one.script("/show", ok_reply(reply_json("00000000000000aa", light_naming(ids), audio, "A")));
    for (int i : one_case.served) one.script("/audio/" + song_ref(songs[i]), ok_reply(songs[i]));
    const size_t before = test::shared_host().events_named("backup-show").size();
    show_fetch_busy.store(true);
    backup_show_main("A-handed", "127.0.0.1", one.port(), "00000000000000aa");
    EXPECT_FALSE(show_fetch_busy.load());
    size_t asked = 0;
    for (const Seen& seen : one.seen()) asked += seen.path.starts_with("/audio/") ? 1 : 0;
    size_t files = 0;
    size_t stored = 0;
    for (const std::string& song : songs) {
      const uint64_t hash = audio_content_hash(song);
      files += std::filesystem::exists(*folder / stored_audio_name(hash, song.size())) ? 1 : 0;
      LockedAudioStore held = lock_audio_store();
      stored += audio_store_find_by_hash(held.store, hash, song.size()) ? 1 : 0;
    }
    for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
    const size_t distinct = one_case.served.size();
    if (!one_case.error) {
      EXPECT_EQ(test::shared_host().events_named("backup-show").size(), before + 1);
      EXPECT_EQ(asked, distinct);
      EXPECT_EQ(files, distinct);
      EXPECT_EQ(stored, distinct);
      continue;
    }
    EXPECT_EQ(test::shared_host().events_named("backup-show").size(), before);
    const auto status = nlohmann::json::parse(sync_status_json());
    EXPECT_EQ(status["state"], "error");
    EXPECT_TRUE(status["error"].get<std::string>().starts_with(one_case.error)) << status;
    EXPECT_EQ(asked, one_case.refused_unfetched ? 0u : one_case.listed.size());
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(stored, 0u);
  }
}

TEST_F(ShowFetch, WorkerEmitsTheShowAndClearsBusy) {
  leader.script("/show", ok_reply(reply_json("00000000000000aa", light_naming({}), {}, "A")));
  const size_t before = test::shared_host().events_named("backup-show").size();
  show_fetch_busy.store(true);
  backup_show_main("A-handed", "127.0.0.1", leader.port(), "00000000000000aa");
  EXPECT_FALSE(show_fetch_busy.load());
  const auto events = test::shared_host().events_named("backup-show");
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().payload,
            object_json({{"from", "A"}, {"light", light_naming({})}, {"sh", "00000000000000aa"}},
                        {{"songs", 0}}));
}

// ------------------------------------------------------------ fetches that fail

TEST_F(ShowFetch, FailuresEndInTheErrorStatusWithTheirText) {
  const std::string good = fresh_song("good");
  const std::string whole = fresh_song("whole");
  std::string altered = whole;
  altered[100] = static_cast<char>(altered[100] ^ 1);
  const std::string endless_ref = hex_text(audio_content_hash("0123456789")) + "-10";

  struct Case {
    const char* name;
    std::string reply;                    // the /show body ("" = Not Found)
    std::map<std::string, Script> songs;  // by path
    std::string error;                    // exact, or the start of the reader's text
    bool prefix = false;
  };
  auto one_song = [](const std::string& f) {
    return reply_json("00000000000000aa", light_naming({"a1"}), {{"a1", {{"f", f}}}}, "A");
  };
  const std::vector<Case> cases = {
      {"not found", "", {}, "HTTP/1.1 404 Not Found"},
      {"no dash", one_song("abc"), {}, "bad audio ref"},
      {"bad hex digit", one_song("xyz-10"), {}, "invalid digit found in string"},
      {"sign alone", one_song("+-10"), {}, "invalid digit found in string"},
      {"empty hash", one_song("-10"), {}, "cannot parse integer from empty string"},
      {"hash over 64 bits",
       one_song("10000000000000000-1"),
       {},
       "number too large to fit in target type"},
      {"empty length", one_song("00ff-"), {}, "bad length"},
      {"length with a sign alone", one_song("00ff-+"), {}, "bad length"},
      {"length over 64 bits", one_song("00ff-18446744073709551616"), {}, "bad length"},
      {"song one byte short",
       one_song(song_ref(whole)),
       {{"/audio/" + song_ref(whole), ok_reply(whole.substr(1))}},
       "song " + song_ref(whole) + " incomplete"},
      {"song one byte long",
       one_song(song_ref(whole)),
       {{"/audio/" + song_ref(whole), ok_reply(whole + "x")}},
       "song " + song_ref(whole) + " incomplete"},
      {"song with a changed byte",
       one_song(song_ref(whole)),
       {{"/audio/" + song_ref(whole), ok_reply(altered)}},
       "song " + song_ref(whole) + " damaged"},
      {"song not found", one_song(song_ref(good)), {}, "HTTP/1.1 404 Not Found"},
      {"endless song",
       one_song(endless_ref),
       {{"/audio/" + endless_ref, {Script::Mode::Endless, "HTTP/1.1 200 OK\r\n\r\n"}}},
       "song " + endless_ref + " incomplete"},
      {"no light", R"({"sh":"00000000000000aa"})", {}, "missing field `light`"},
      {"ref without f",
       R"({"sh":"1","light":"","audio":{"a1":{"mime":"x"}}})",
       {},
       "missing field `f`"},
      {"repeated member", R"({"sh":"1","light":"","sh":"2"})", {}, "duplicate field `sh`"},
      {"text after the reply",
       R"({"sh":"1","light":""} x)",
       {},
       "[json.exception.parse_error",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLeader one;
    ASSERT_TRUE(one.ok());
    if (!c.reply.empty()) one.script("/show", ok_reply(c.reply));
    for (const auto& [path, s] : c.songs) one.script(path, s);
    show_fetch_busy.store(true);
    backup_show_main("A-handed", "127.0.0.1", one.port(), "00000000000000aa");
    EXPECT_FALSE(show_fetch_busy.load());
    const auto status = nlohmann::json::parse(sync_status_json());
    EXPECT_EQ(status["state"], "error");
    EXPECT_EQ(status["from"], "A-handed");
    const std::string error = status["error"];
    if (c.prefix) {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(sync_status_json(),
              object_json({{"error", error}, {"from", "A-handed"}, {"state", "error"}}));
  }
}

// ------------------------------------------------------------ the HTTP client

FetchLimits quick_limits() {
  FetchLimits limits;
  limits.connect_timeout = 300ms;
  limits.receive_timeout = 2s;
  limits.deadline = 2s;
  limits.max_body = 1000;
  return limits;
}

TEST(BackupHttpGet, ReadsTheBodyOfA200AndTheStatusLineOfAnythingElse) {
  struct Case {
    const char* name;
    std::string response;
    bool ok;
    std::string text;  // body or failure
  };
  const std::string binary("a\0b\r\n\r\nc", 8);
  const std::vector<Case> cases = {
      {"1.1 with a length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nbody", true, "bo"},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nbo\r\n2\r\ndy\r\n0\r\n\r\n", true,
       "body"},
      {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\nb", false,
       "reply longer than 1000 bytes"},
      {"1.0 bare status", "HTTP/1.0 200\r\n\r\n" + binary, true, binary},
      {"empty body", "HTTP/1.1 200 OK\r\n\r\n", true, ""},
      {"no blank line", "HTTP/1.1 200 OK\r\nX: y\r\n", false, "bad reply"},
      {"too short", "HTTP", false, "bad reply"},
      {"nothing", "", false, "bad reply"},
      {"empty head", "\r\n\r\nbody", false, "error"},
      {"other status", "HTTP/1.1 500 Internal Server Error\r\nX: y\r\n\r\nbody", false,
       "HTTP/1.1 500 Internal Server Error"},
      {"head of one line", "HTTP/1.1 204", false, "bad reply"},
      {"status of one line", "HTTP/1.1 204\r\n\r\n", false, "HTTP/1.1 204"},
      {"status only begun with 200", "HTTP/1.1 2000\r\n\r\nb", false, "HTTP/1.1 2000"},
      {"200 of another version", "HTTP/2.0 200 OK\r\n\r\nbody", false, "HTTP/2.0 200 OK"},
      {"line end of a bare newline", "odd head\nsecond\r\n\r\n", false, "odd head"},
      {"head not UTF-8", "HTTP/1.1 404 \xff\r\n\r\n", false, "HTTP/1.1 404 \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLeader leader;
    ASSERT_TRUE(leader.ok());
    leader.script("/x", {Script::Mode::Answer, c.response});
    auto r = backup_http_get("127.0.0.1", leader.port(), "/x?q=1", quick_limits());
    ASSERT_EQ(r.ok(), c.ok) << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.text);
  }
}

TEST(BackupHttpGet, SpeaksToAnIpv6Leader) {
  FakeLeader leader(AF_INET6);
  if (!leader.ok()) GTEST_SKIP() << "no IPv6 loopback address here";
  leader.script("/x", {Script::Mode::Answer, "HTTP/1.1 200 OK\r\n\r\nsix"});
  auto r = backup_http_get("::1", leader.port(), "/x", quick_limits());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "six");
  EXPECT_NE(leader.seen().at(0).request.find("\r\nHost: ::1\r\n"), std::string::npos);
}

// Responses were read to the peer's close without a limit: anything answering on the leader's
// address could fill the memory.
TEST(BackupHttpGet, EndlessBodyStopsAtTheCap) {
  FakeLeader leader;
  ASSERT_TRUE(leader.ok());
  leader.script("/x", {Script::Mode::Endless, "HTTP/1.1 200 OK\r\n\r\n"});
  auto r = backup_http_get("127.0.0.1", leader.port(), "/x", quick_limits());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "reply longer than 1000 bytes");
}

// Each receive could wait its full time-out, so a leader dripping a byte now and then kept the
// fetch, and with it show_fetch_busy, alive for ever.
TEST(BackupHttpGet, DrippingLeaderCannotHoldTheFetchPastItsDeadline) {
  FakeLeader leader;
  ASSERT_TRUE(leader.ok());
  leader.script("/x", {Script::Mode::Drip, "HTTP/1.1 200 OK\r\n\r\n"});
  FetchLimits limits = quick_limits();
  limits.max_body = 1 << 20;
  limits.deadline = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = backup_http_get("127.0.0.1", leader.port(), "/x", limits);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "download not complete after 300 ms");
  EXPECT_LT(took, 1500ms);  // the deadline, not the 2 s receive time-out, ended it
}

TEST(BackupHttpGet, SilentLeaderFailsWithTheReceiveTimeOut) {
  FakeLeader leader;
  ASSERT_TRUE(leader.ok());
  leader.script("/x", {Script::Mode::Silent, ""});
  FetchLimits limits = quick_limits();
  limits.receive_timeout = 200ms;
  auto r = backup_http_get("127.0.0.1", leader.port(), "/x", limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), errno_text(EAGAIN));
}

TEST(BackupHttpGet, RefusedConnectionGivesTheSystemText) {
  uint16_t port = 0;
  {
    FakeLeader gone;  // a port that was just free and is closed again
    ASSERT_TRUE(gone.ok());
    port = gone.port();
  }
  auto r = backup_http_get("127.0.0.1", port, "/x", quick_limits());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), errno_text(ECONNREFUSED));
}

// A listener whose accept queue is full drops further connection requests, so a connect waits.
TEST(BackupHttpGet, UnansweredConnectGivesConnectionTimedOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(a);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), size), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 8; ++i) {
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    fillers.push_back(f);
    if (::connect(f, reinterpret_cast<sockaddr*>(&a), size) == 0) continue;
    pollfd p{f, POLLOUT, 0};
    if (::poll(&p, 1, 100) == 0) break;  // this one already waits: the queue is full
  }
  const auto start = std::chrono::steady_clock::now();
  FetchLimits limits = quick_limits();
  limits.connect_timeout = 200ms;
  auto r = backup_http_get("127.0.0.1", ntohs(a.sin_port), "/x", limits);
  const auto took = std::chrono::steady_clock::now() - start;
  for (const int f : fillers) ::close(f);
  ::close(listener);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "connection timed out");
  EXPECT_GE(took, 190ms);
}

TEST(SongFetchLimits, CapAtTheAnnouncedLengthAndAllowASecondPerMegabyte) {
  const FetchLimits song = song_fetch_limits(5'000'000);
  EXPECT_EQ(song.max_body, 5'000'000u);
  EXPECT_EQ(song.deadline, 125s);
  EXPECT_EQ(song.receive_timeout, 120s);
  // A length no song has still gives a deadline the clock can hold.
  const auto far = std::chrono::steady_clock::now() + song_fetch_limits(UINT64_MAX).deadline;
  EXPECT_GT(far, std::chrono::steady_clock::now());
  const FetchLimits show = show_fetch_limits();
  EXPECT_EQ(show.max_body, uint64_t{64} << 20);
  EXPECT_EQ(show.deadline, 30s);
  EXPECT_EQ(show.receive_timeout, 10s);
}

// ------------------------------------------------------------ the front end's confirmation

TEST(BackupApplied, ReadableHashBecomesTheAnnouncedOneAndEveryCallRecordsApplied) {
  struct Case {
    nlohmann::json sh;
    std::optional<uint64_t> hash;  // nothing: unchanged
  };
  const std::vector<Case> cases = {
      {"+00ff", 255},     {"00000000000000AB", 0xab}, {"ffffffffffffffff", UINT64_MAX},
      {"", std::nullopt}, {"0g", std::nullopt},       {"10000000000000000", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sh.dump());
    reset_show_fetch_for_test();
    reset_show_hash_for_test();
    applied_show_hash.store(7);
    show_hash_cache.store(7);
    auto reply = test::call_command("backup_applied", {{"sh", c.sh}, {"from", "A"}});
    ASSERT_EQ(reply.kind, CapturedReply::Kind::Json) << reply.data;
    EXPECT_EQ(reply.data, "null");
    EXPECT_EQ(applied_show_hash.load(), c.hash.value_or(7));
    EXPECT_EQ(show_hash_cache.load(), c.hash.value_or(7));
    // The next stored show is taken as the applied one: its fingerprint gives the leader's hash.
    EXPECT_EQ(alias_show_hash(0x1234), c.hash.value_or(0x1234));
    EXPECT_EQ(sync_status_json(), R"({"from":"A","state":"applied"})");
  }
  reset_show_fetch_for_test();
  reset_show_hash_for_test();
}

TEST(BackupApplied, MissingOrNonTextArgumentsAreRejected) {
  reset_show_fetch_for_test();
  for (const auto& args : {nlohmann::json{{"sh", "00ff"}}, nlohmann::json{{"from", "A"}},
                           nlohmann::json{{"sh", 255}, {"from", "A"}}}) {
    SCOPED_TRACE(args.dump());
    auto reply = test::call_command("backup_applied", args);
    EXPECT_EQ(reply.kind, CapturedReply::Kind::Error);
    EXPECT_EQ(sync_status_json(), "null");
  }
}

}  // namespace
}  // namespace orv::fetch_test
