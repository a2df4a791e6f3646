// The OSC listeners on real UDP sockets over loopback, fed by liblo's oscsend and by raw
// datagrams, driven through the commands of the dispatcher.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.h"
#include "base/os.h"
#include "osc_engine/osc_codec.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_listener.h"
#include "osc_engine/resolume_track.h"
#include "test_support.h"

// Drives a running listener from outside and checks what it makes observable. The tests start the
// input listener on a port that was just free, send from a UdpSocket or a spawned oscsend, then
// poll the shared host's events, the status commands or the process's thread list. Delivery is
// asynchronous, so a test that expects silence sends a valid message last and waits for that one
// before it looks for unwanted events. Host, listener and consumer flags are shared by the whole
// process, which is why addresses carry the port number and flags are put back after use.
extern char** environ;

namespace orv {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::call_command;
using Kind = CapturedReply::Kind;

// ------------------------------------------------------------ peers

sockaddr_in address_of(uint32_t host, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Callers pass port and host in host byte order, INADDR_LOOPBACK included; the conversion to
  // network order happens here alone.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host);
  return addr;
}

// A UDP socket bound on loopback (or on every address), closed with the object.
class UdpSocket {
 public:
  // Port 0 lets the kernel choose a free port, which port() then reads back.
  explicit UdpSocket(uint32_t host = INADDR_LOOPBACK, uint16_t port = 0)
      : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr = address_of(host, port);
    // A failed bind is kept as a result instead of being raised, because the tests also use it to
    // ask whether a port is still taken.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~UdpSocket() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool bound() const { return bound_; }
  uint16_t port() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }
  // Nothing is reported back to the caller; whether a datagram got through shows only in the
  // host's events. An empty string goes out as a datagram of length zero.
  void send(uint16_t to_port, const std::string& bytes) const {
    sockaddr_in to = address_of(INADDR_LOOPBACK, to_port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

 private:
  int fd_;
  bool bound_ = false;
};

// A port on every address that was free a moment ago, as the listeners bind it.
uint16_t free_udp_port() {
  UdpSocket probe(INADDR_ANY, 0);
  // The number is read before the probe's destructor closes the socket, and that closing is what
  // lets a listener bind the port afterwards. 0 means that the probe could not bind.
  return probe.bound() ? probe.port() : 0;
}

// Runs oscsend to 127.0.0.1 and waits for it; its exit status.
int oscsend(uint16_t port, const std::vector<std::string>& rest) {
  std::vector<std::string> args = {"oscsend", "127.0.0.1", std::to_string(port)};
  args.insert(args.end(), rest.begin(), rest.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change from here until the
  // child is spawned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp looks the program up in PATH and returns an error number instead of setting
  // errno. The -1 cannot be mistaken for an exit status, which lies between 0 and 255.
  if (posix_spawnp(&pid, "oscsend", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The buffer is sized by osc_message_size first and then cut to what the encoder wrote. The
// encoder's result is dereferenced directly, so pass only arguments it can encode.
std::string wire_message(const std::string& address, const std::vector<OscArg>& args = {}) {
  std::vector<uint8_t> buffer(osc_message_size(address, args));
  auto size = encode_osc_message(address, args, buffer);
  return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*size));
}

// Top byte first, as OSC stores its integers: 20 becomes 00 00 00 14.
std::string big_endian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string wire_bundle(const std::vector<std::string>& elements) {
  // The explicit length keeps the closing zero byte, which a plain literal would lose.
  std::string out("#bundle\0", 8);
  out += big_endian(0) + big_endian(1);  // "immediately"
  // Each element follows its own size, so a single element of 8 bytes gives 8 + 8 + 4 + 8 = 28
  // bytes in all.
  for (const auto& e : elements) out += big_endian(static_cast<uint32_t>(e.size())) + e;
  return out;
}

// levels counts the bundles around the message: 0 returns it unchanged, 2 gives a bundle within a
// bundle.
std::string nested_in_bundles(std::string inner, int levels) {
  for (int i = 0; i < levels; ++i) inner = wire_bundle({inner});
  return inner;
}

// ------------------------------------------------------------ observing

using test::eventually;

// The payloads of the events of this name whose JSON satisfies `match`.
std::vector<Json> payloads(std::string_view event, const std::function<bool(const Json&)>& match) {
  std::vector<Json> out;
  // The whole record is searched on each call and nothing here clears it, so `match` has to rule
  // out events of earlier tests.
  for (const auto& e : test::shared_host().events_named(event)) {
    Json j = Json::parse(e.payload);
    if (match(j)) out.push_back(std::move(j));
  }
  return out;
}

std::vector<Json> osc_in_at(const std::string& address) {
  return payloads("osc-in", [&](const Json& j) { return j["address"] == address; });
}

std::vector<Json> osc_in_from_port(uint16_t source_port) {
  // The colon keeps port 5123 from matching a search for port 123.
  const std::string suffix = ":" + std::to_string(source_port);
  return payloads("osc-in", [&](const Json& j) {
    std::string from = j["from"];
    return from.size() > suffix.size() && from.ends_with(suffix);
  });
}

// Threads of this process that carry the listener name of `port`.
int listener_threads(uint16_t port) {
  // Linux keeps at most 15 characters of a thread name, and "osc-listen-" with a five-digit port
  // has 16, so the comparison needs the name in its kernel form.
  const std::string name = os::thread_name_for_kernel("osc-listen-" + std::to_string(port));
  int count = 0;
  DIR* dir = ::opendir("/proc/self/task");
  // If the directory cannot be opened the loop does not run and the count is 0.
  while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    std::string comm = test::read_file(std::string("/proc/self/task/") + entry->d_name + "/comm");
    // The kernel ends the comm text with a newline that is not part of the name.
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) ++count;
  }
  if (dir) ::closedir(dir);
  return count;
}

// Sets a consumer flag for one test and puts back what it was.
class FlagOn {
 public:
  // exchange sets the flag and fetches its old value in one step; restoring that value instead of
  // false keeps a flag on that was on before.
  explicit FlagOn(std::atomic<bool>& flag) : flag_(flag), was_(flag.exchange(true)) {}
  ~FlagOn() { flag_.store(was_); }
  FlagOn(const FlagOn&) = delete;
  FlagOn& operator=(const FlagOn&) = delete;

 private:
  std::atomic<bool>& flag_;
  bool was_;
};

// Starts the input listener on a fresh port through the command.
uint16_t start_input_listener() {
  const uint16_t port = free_udp_port();
  auto reply = call_command("osc_start_listener", {{"port", port}});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns the port.
  EXPECT_EQ(reply.kind, Kind::Json) << reply.data;
  EXPECT_EQ(reply.data, "null");
  return port;
}

// ------------------------------------------------------------ tests

TEST(OscListenerLoopback, OscsendMessagesArriveAsOscInWithArgumentTexts) {
  const uint16_t port = start_input_listener();
  // Forwarding goes through its command here, while the other tests set the flag directly with
  // FlagOn.
  ASSERT_EQ(call_command("osc_set_forward", {{"on", true}}).data, "null");
  struct Case {
    std::string types;
    std::vector<std::string> values;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"ifsT", {"5", "0.5", "a"}, {"5", "0.5", "a", "1"}},
      {"hd", {"-9000000000", "-0.25"}, {"-9000000000", "-0.25"}},
      {"ff", {"1e20", "0.0000001"}, {"100000000000000000000", "0.0000001"}},
      {"FNI", {}, {"0", "nil", "infinitum"}},
      {"S", {"sym bol"}, {"sym bol"}},
      {"c", {"A"}, {"char(65)"}},
      {"s", {"caf\xC3\xA9 \xFF!"}, {"caf\xC3\xA9 \xEF\xBF\xBD!"}},  // not UTF-8: U+FFFD
      {"", {}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.types);
    // Port and case index make the address unique, so the count of one below concerns this case
    // alone.
    const std::string address = "/orv/forward/" + std::to_string(port) + "/" + std::to_string(i);
    std::vector<std::string> rest = {address};
    // The last case leaves the type string out altogether and expects an empty argument list.
    if (!c.types.empty()) rest.push_back(c.types);
    rest.insert(rest.end(), c.values.begin(), c.values.end());
    ASSERT_EQ(oscsend(port, rest), 0) << "oscsend (package liblo-tools) is needed";
    ASSERT_TRUE(eventually([&] { return osc_in_at(address).size() == 1; }));
    const Json payload = osc_in_at(address).front();
    EXPECT_EQ(payload["args"], Json(c.texts));
    EXPECT_TRUE(payload["from"].get<std::string>().starts_with("127.0.0.1:")) << payload;
  }
  call_command("osc_set_forward", {{"on", false}});
}

TEST(OscListenerLoopback, BundlesForwardEachMessageInOrderDownToEightLevels) {
  const uint16_t port = start_input_listener();
  FlagOn forward(osc_forward_on);
  UdpSocket peer;
  const std::string base = "/orv/bundle/" + std::to_string(port);

  peer.send(port, wire_bundle({wire_message(base + "/a", {OscArg::Int(1)}),
                               wire_message(base + "/b", {OscArg::Float(2.5f)}),
                               wire_bundle({wire_message(base + "/c", {OscArg::Str("x")})})}));
  // Nine levels go out before eight on purpose: once "/eight" has arrived, "/nine" has been
  // handled too, and its absence from the list proves that it was dropped.
  peer.send(port, nested_in_bundles(wire_message(base + "/nine"), 9));
  peer.send(port, nested_in_bundles(wire_message(base + "/eight"), 8));

  // Datagrams from one socket are handled in order: once the last one is through, so are all.
  ASSERT_TRUE(eventually([&] { return !osc_in_at(base + "/eight").empty(); }));
  std::vector<std::string> addresses;
  // Selecting by the sender's port instead of by address also catches messages that nobody
  // expected.
  for (const auto& p : osc_in_from_port(peer.port())) addresses.push_back(p["address"]);
  EXPECT_EQ(addresses,
            (std::vector<std::string>{base + "/a", base + "/b", base + "/c", base + "/eight"}));
  EXPECT_EQ(osc_in_at(base + "/b").at(0)["args"], Json::array({"2.5"}));
}

TEST(OscListenerLoopback, MalformedDatagramsAreDroppedAndTheListenerGoesOn) {
  const uint16_t port = start_input_listener();
  // With all three consumers on, whatever the decoder let through would reach each of them.
  FlagOn forward(osc_forward_on);
  FlagOn record(osc_record_on);
  FlagOn tracking(resolume_tracking_on);
  UdpSocket peer;

  const std::string valid = wire_message("/composition/layers/1/clips/1/connect", {OscArg::Int(1)});
  // The valid message ends in its 4-byte integer, so cutting 4 bytes leaves a type tag without
  // data. The bundle cut to 20 bytes keeps the 16-byte head and the element's size but nothing of
  // the element.
  std::vector<std::string> garbage = {
      "",
      valid.substr(0, valid.size() - 4),  // truncated argument
      valid.substr(0, 5),                 // unterminated address
      std::string("composition/no/slash\0\0\0\0,i\0\0\0\0\0\1", 32),
      wire_bundle({valid}).substr(0, 20),                  // element size past the end
      nested_in_bundles(valid, kOscMaxBundleNesting + 1),  // deeper than the decoder follows
      std::string("#bundle\0", 8),                         // no time tag
  };
  // A fixed seed gives the same bytes in every run, so a failure can be repeated. Lengths run from
  // 0 to 199.
  std::mt19937 random(20240611);
  for (int i = 0; i < 300; ++i) {
    std::string bytes(random() % 200, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    garbage.push_back(bytes);
  }
  // Sent in small runs, each closed by a valid message, so that the socket's buffer never
  // overflows: once a run's closing message is through, so is the run.
  constexpr size_t kRun = 40;
  std::vector<std::string> closers;
  // The 7 handmade and 300 random datagrams make 307, hence eight runs starting at 0, 40 and so on
  // to 280, the last with 27 datagrams.
  for (size_t first = 0; first < garbage.size(); first += kRun) {
    for (size_t i = first; i < std::min(garbage.size(), first + kRun); ++i) {
      peer.send(port, garbage[i]);
    }
    closers.push_back("/orv/garbage/" + std::to_string(port) + "/" + std::to_string(first));
    peer.send(port, wire_message(closers.back()));
    ASSERT_TRUE(eventually([&] { return !osc_in_at(closers.back()).empty(); }));
  }
  std::vector<std::string> forwarded;
  for (const auto& p : osc_in_from_port(peer.port())) forwarded.push_back(p["address"]);
  // Equality with the closers shows both that they came in order and that no garbage was forwarded
  // between them.
  EXPECT_EQ(forwarded, closers);
}

TEST(OscListenerLoopback, SwitchingPortsIsMakeBeforeBreak) {
  const uint16_t first = start_input_listener();
  FlagOn forward(osc_forward_on);
  UdpSocket peer;
  // Each call needs a new tag for its port, since an event left by an earlier call would satisfy
  // the wait at once.
  auto delivered = [&](uint16_t port, const std::string& tag) {
    const std::string address = "/orv/switch/" + std::to_string(port) + "/" + tag;
    peer.send(port, wire_message(address));
    return eventually([&] { return !osc_in_at(address).empty(); }, 2s);
  };

  // Again on the same port: nothing is rebound, one thread serves it.
  EXPECT_EQ(call_command("osc_start_listener", {{"port", first}}).data, "null");
  EXPECT_TRUE(eventually([&] { return listener_threads(first) == 1; }));

  // A port held by another socket: every attempt fails and the old listener keeps serving.
  const uint16_t second = free_udp_port();
  // Held by pointer so that the port can be released in the middle of the test.
  auto holder = std::make_unique<UdpSocket>(INADDR_ANY, second);
  ASSERT_TRUE(holder->bound());
  const auto before = std::chrono::steady_clock::now();
  auto failed = call_command("osc_start_listener", {{"port", second}});
  const auto spent = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(failed.kind, Kind::Error);
  EXPECT_EQ(failed.data,
            "cannot listen on UDP port " + std::to_string(second) + ": Address already in use");
  // Only a lower bound is checked, as a busy machine may take longer.
  EXPECT_GE(spent, kListenerBindAttempts * kListenerBindPause) << "each attempt pauses 60 ms";
  EXPECT_EQ(input_listener_port(), first);
  EXPECT_TRUE(delivered(first, "still"));

  // Once the port is free the switch goes through and the old listener ends by itself.
  holder.reset();
  EXPECT_EQ(call_command("osc_start_listener", {{"port", second}}).data, "null");
  EXPECT_EQ(input_listener_port(), second);
  EXPECT_TRUE(delivered(second, "new"));
  EXPECT_TRUE(eventually([&] { return listener_threads(second) == 1; }));
  // The old thread may outlive the command that replaced it, so its end is polled for and not
  // expected at once.
  EXPECT_TRUE(eventually([&] { return listener_threads(first) == 0; }, 3s));
  // Each probe is a temporary that closes again at the end of the expression, so polling does not
  // hold the port itself.
  EXPECT_TRUE(eventually([&] { return UdpSocket(INADDR_ANY, first).bound(); }, 3s))
      << "the old listener closes its socket";
}

TEST(OscListenerLoopback, ResolumeListenerSharesOrYieldsItsPort) {
  const uint16_t input = start_input_listener();
  // The status is an array: input port, then null or a string, then the Resolume listener's port,
  // with 0 when that listener does not run.
  auto status = [] { return Json::parse(call_command("osc_status").data); };

  EXPECT_EQ(call_command("osc_start_listener", {{"port", 0}}).data,
            "OSC input port 0 is not valid");
  EXPECT_EQ(input_listener_port(), input);

  // The input port serves both roles: no second listener.
  EXPECT_EQ(call_command("osc_res_listen", {{"port", input}}).data, "0");
  EXPECT_TRUE(eventually([&] { return listener_threads(input) == 1; }));
  EXPECT_EQ(status()[2], 0);

  const uint16_t resolume = free_udp_port();
  EXPECT_EQ(call_command("osc_res_listen", {{"port", resolume}}).data, std::to_string(resolume));
  // Asking again for the port already in use gives the same answer and, as the next check shows,
  // no second thread.
  EXPECT_EQ(call_command("osc_res_listen", {{"port", resolume}}).data, std::to_string(resolume));
  EXPECT_TRUE(eventually([&] { return listener_threads(resolume) == 1; }));
  Json both = status();
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0], input);
  EXPECT_TRUE(both[1].is_null() || both[1].is_string());
  EXPECT_EQ(both[2], resolume);

  // The input listener takes the Resolume listener's port over.
  EXPECT_EQ(call_command("osc_start_listener", {{"port", resolume}}).data, "null");
  EXPECT_EQ(status()[0], resolume);
  EXPECT_EQ(status()[2], 0);
  // One thread must remain on the port: the input listener's, after the Resolume listener has
  // gone.
  EXPECT_TRUE(eventually([&] { return listener_threads(resolume) == 1; }, 3s));

  const uint16_t other = free_udp_port();
  EXPECT_EQ(call_command("osc_res_listen", {{"port", other}}).data, std::to_string(other));
  // Port 0 stops the Resolume listener, whereas osc_start_listener refuses it as an error.
  EXPECT_EQ(call_command("osc_res_listen", {{"port", 0}}).data, "0");
  EXPECT_EQ(status()[2], 0);
  EXPECT_TRUE(eventually([&] { return listener_threads(other) == 0; }, 3s));
}

TEST(OscListenerLoopback, ConsumersRunOnlyWhileTheirFlagIsSet) {
  const uint16_t port = start_input_listener();
  UdpSocket peer;
  // The port serves as clip number, which keeps this clip's state apart from that of other tests.
  const std::string clip = "/composition/layers/7/clips/" + std::to_string(port);
  const std::string connected = wire_message(clip + "/connected", {OscArg::Int(3)});
  // Sources are counted by IP address, so earlier tests on loopback have added to this number and
  // only its growth means anything. Without a row it is 0.
  auto source_count = [] {
    for (const auto& row : Json::parse(call_command("osc_sources").data)) {
      if (row["ip"] == "127.0.0.1") return row["count"].get<uint64_t>();
    }
    return uint64_t{0};
  };
  auto settle = [&](const std::string& tag) {
    // The forwarder shows when the listener has handled everything sent before.
    FlagOn forward(osc_forward_on);
    const std::string address = "/orv/consumers/" + std::to_string(port) + "/" + tag;
    peer.send(port, wire_message(address));
    return eventually([&] { return !osc_in_at(address).empty(); });
  };

  // Every flag off: the datagrams are counted as a source and nothing else happens. Once the
  // second one is counted, the listener is done with the first.
  const uint64_t count_before = source_count();
  peer.send(port, connected);
  peer.send(port, wire_message("/orv/consumers/" + std::to_string(port) + "/off"));
  ASSERT_TRUE(eventually([&] { return source_count() >= count_before + 2; }));
  // The clip reads 2 while no message for it has been tracked; the same datagram turns that into 1
  // below, once tracking is on.
  EXPECT_EQ(clip_connect_state(clip), 2);
  EXPECT_TRUE(osc_in_from_port(peer.port()).empty());

  {
    FlagOn tracking(resolume_tracking_on);
    peer.send(port, connected);
    // The wait has to stay inside this block: leaving it clears the flag, perhaps before the
    // listener has reached the datagram.
    EXPECT_TRUE(eventually([&] { return clip_connect_state(clip) == 1; }));
  }

  const std::string trigger = clip + "/connect";
  auto recorded = [&] {
    return payloads("rec-osc", [&](const Json& j) { return j["address"] == trigger; });
  };
  ASSERT_EQ(call_command("rec_osc_set", {{"on", true}}).data, "null");
  peer.send(port, wire_message(trigger, {OscArg::Int(1)}));
  ASSERT_TRUE(eventually([&] { return recorded().size() == 1; }));
  const Json record = recorded().front();
  EXPECT_EQ(record["kind"], "trigger");
  EXPECT_EQ(record["from"], "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(record["src"], "clock");
  ASSERT_EQ(call_command("rec_osc_set", {{"on", false}}).data, "null");

  peer.send(port, wire_message(trigger, {OscArg::Int(1)}));
  // Without this marker the count below could be read before the second trigger was handled, and
  // would be 1 for the wrong reason.
  ASSERT_TRUE(settle("after"));
  EXPECT_EQ(recorded().size(), 1u);
}

}  // namespace
}  // namespace orv
