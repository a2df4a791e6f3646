// The way of one message from osc_send / send_osc through the "osc-send" thread to a real
// receiver on loopback: validation, the reply, the bytes on the wire, the target statistics,
// the log of own sends, and the retry schedule of a failing send.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/text.h"
#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"
#include "oscdump.h"
#include "test_support.h"
#include "udp_peer.h"

namespace orv {
namespace {

using test::call_command;
using test::OscDump;
using test::UdpPeer;
using Kind = CapturedReply::Kind;
using namespace std::chrono_literals;

// The status row of `key` once the sender thread has reported `count` datagrams for it, or
// null when that takes more than 10 s.
nlohmann::json wait_for_row(const std::string& key, uint64_t count) {
  // The sender thread updates the statistics some time after send_osc has returned, so the row has
  // to be polled.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    for (const auto& row : nlohmann::json::parse(osc_targets_status_json())) {
      // A failed datagram counts as an outcome too, hence the sum. With 99 sent and 1 error, a
      // wait for 100 ends; a wait on "sent" alone would run into the deadline.
      if (row["target"] == key &&
          row["sent"].get<uint64_t>() + row["errors"].get<uint64_t>() >= count) {
        return row;
      }
    }
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // Becomes a JSON null, so callers check is_object() before they read any member.
  return nullptr;
}

// The checks run in the order host, port, address, and the first failure is the one reported: the
// first case breaks all three rules and gets the host's text. The address is not trimmed as the
// host is, so " /x" is refused and quoted with its blank.
TEST(SendOsc, RejectsBadMessagesInOrderAndLeavesNoTrace) {
  const struct {
    const char* host;
    uint16_t port;
    const char* address;
    const char* error;
  } cases[] = {
      {"   ", 0, "x", "empty OSC host"},
      {"\xC2\xA0\t\n", 7000, "/a", "empty OSC host"},  // no-break space, tab, line feed
      {"a", 0, "bad", "OSC port 0 is not valid"},
      {"reject.test", 7000, "composition/x", "OSC address must start with '/': composition/x"},
      {"reject.test", 7000, " /x", "OSC address must start with '/':  /x"},
      {"reject.test", 7000, "", "OSC address must start with '/': "},
  };
  for (const auto& c : cases) {
    auto r = send_osc(c.host, c.port, c.address, {});
    ASSERT_FALSE(r) << c.host << " " << c.address;
    EXPECT_EQ(r.error(), c.error);
  }
  // These cases have a usable host and port and fail on the address alone. The host's name would
  // appear here if a refused message had already created a target.
  EXPECT_EQ(osc_targets_status_json().find("reject.test"), std::string::npos);
}

TEST(OscSendCommand, RepliesThePacketSizeOrTheSendersText) {
  UdpPeer receiver;
  const int port = receiver.port();
  // OSC pads each part to a multiple of 4 bytes. "/ab" with its end byte takes 4, ",i" padded
  // takes 4 and the integer 4, which makes 12. An argument may be a [type, value] pair or an
  // object with its members in either order.
  const struct {
    const char* address;
    const char* args;
    Kind kind;
    std::string data;
  } cases[] = {
      {"/a", "[]", Kind::Json, "8"},  // "/a" padded to 4, "," padded to 4
      {"/ab", R"([["int", 1]])", Kind::Json, "12"},
      {"/ab", R"([{"value": 1, "type": "int"}])", Kind::Json, "12"},
      {"/ab", "[5]", Kind::Error,
       "invalid args `args` for command `osc_send`: invalid type: integer `5`, expected "
       "adjacently tagged enum OscArg"},
      {"/ab", R"({"type": "int", "value": 1})", Kind::Error,
       "invalid args `args` for command `osc_send`: invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = call_command("osc_send", {{"host", "127.0.0.1"},
                                       {"port", port},
                                       {"address", c.address},
                                       {"args", nlohmann::json::parse(c.args)}});
    EXPECT_EQ(r.kind, c.kind) << c.args;
    EXPECT_EQ(r.data, c.data) << c.args;
  }
  // The arguments are well formed here, so the error is the sender's own text, without the
  // "invalid args" prefix.
  auto r = call_command(
      "osc_send",
      {{"host", " "}, {"port", 1}, {"address", "/a"}, {"args", nlohmann::json::array()}});
  EXPECT_EQ(r.kind, Kind::Error);
  EXPECT_EQ(r.data, "empty OSC host");
}

TEST(OscSendCommand, DatagramArrivesByteExactAtOscdump) {
  uint16_t port;
  {
    // Holds the port only to learn its number. The end of the block closes the socket, so that
    // oscdump can bind the same port.
    UdpPeer probe;
    port = probe.port();
  }
  // oscdump -r writes each datagram it receives to its standard output, byte for byte.
  OscDump dump(port, OscDump::Output::Raw);
  ASSERT_TRUE(dump.running()) << "oscdump (package liblo-tools) is needed";

  // The length is given because the text contains zero bytes, at which the constructor would
  // otherwise stop. "/cue" fills 4 bytes by itself and so needs 4 more zeros; true and false exist
  // only as T and F in the type tags. 8 + 8 + 4 + 4 + 4 = 28.
  const std::string expected(
      "/cue\0\0\0\0"
      ",ifsTF\0\0"
      "\x00\x00\x00\x05"
      "\x3f\x00\x00\x00"
      "go\0\0",
      28);
  const auto args = nlohmann::json::parse(
      R"([["int", 5], {"type": "float", "value": 0.5}, ["string", "go"], ["bool", true],
          ["bool", false]])");
  std::vector<std::string> replies;
  // The test does not rely on how often the callback runs: each run adds its reply, and the checks
  // below go by replies.size().
  const std::string out = dump.read(expected.size(), 10s, [&] {
    replies.push_back(
        call_command("osc_send",
                     {{"host", " 127.0.0.1 "}, {"port", port}, {"address", "/cue"}, {"args", args}})
            .data);
  });
  // More than one copy may have been read if the message was sent again, so only the first 28
  // bytes are compared.
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  for (const auto& reply : replies) EXPECT_EQ(reply, std::to_string(expected.size()));

  // The host was trimmed before it named the target.
  const auto row = wait_for_row("127.0.0.1:" + std::to_string(port), replies.size());
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["sent"], replies.size());
  EXPECT_EQ(row["errors"], 0);
  EXPECT_TRUE(row["lastErrAgoMs"].is_null());
}

TEST(OscSendCommand, OversizedDatagramIsCountedAsAFailureOfKindOther) {
  UdpPeer receiver;
  const std::string key = "127.0.0.1:" + std::to_string(receiver.port());
  // The string alone is longer than 65507 bytes, the most a UDP datagram can carry over IPv4
  // (65535 less 20 for the IP header and 8 for the UDP header). Encoding still works; it is the
  // system call that fails.
  auto r = send_osc("127.0.0.1", receiver.port(), "/big", {{OscArg::Str(std::string(70000, 'x'))}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_GT(*r, 65507u);  // queued; the failure shows only in the statistics
  const auto row = wait_for_row(key, 1);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["errors"], 1);
  EXPECT_EQ(row["kind"], "other");
  EXPECT_EQ(row["lastError"], "Message too long (os error 90)");
  EXPECT_TRUE(target_stats_for(key).failing);
  // The last send error follows the map's record at once, under a lock of its own.
  std::optional<std::string> last;
  for (int i = 0; i < 100 && !last; ++i, std::this_thread::sleep_for(1ms)) last = last_send_error();
  EXPECT_EQ(last, "send to " + key + ": Message too long (os error 90)");

  // The next message to the same target is handled normally.
  ASSERT_TRUE(send_osc("127.0.0.1", receiver.port(), "/small", {}));
  // The first datagram to arrive is the small one: "/small" padded to 8 and "," padded to 4 make
  // 12 bytes. Nothing of the big one was sent.
  auto d = receiver.receive(5s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes.size(), 12u);
  // Two outcomes, one error and one success. The datagram can arrive before the sender thread has
  // reported it, so the failing flag is read only after this wait.
  ASSERT_TRUE(wait_for_row(key, 2).is_object());
  EXPECT_FALSE(target_stats_for(key).failing);
}

TEST(OscSendCommand, AFailingDatagramAmongManyFailsAloneAndTheRestKeepTheirOrder) {
  // Queued faster than the sender sends them, so that they leave in runs of one system call;
  // each still has an outcome of its own.
  UdpPeer receiver;
  const std::string key = "127.0.0.1:" + std::to_string(receiver.port());
  constexpr int32_t kCount = 100;  // within a default receive buffer
  constexpr int32_t kOversized = 37;
  for (int32_t i = 0; i < kCount; ++i) {
    std::vector<OscArg> args = {OscArg::Int(i)};
    // Only message 37 grows too big. Its number stays the first argument, so all messages are
    // built and read alike.
    if (i == kOversized) args.push_back(OscArg::Str(std::string(70000, 'x')));
    ASSERT_TRUE(send_osc("127.0.0.1", receiver.port(), "/n", args));
  }
  std::vector<int32_t> arrived;
  while (auto d = receiver.receive(2s)) {
    auto packet = decode_osc_packet(d->bytes);
    ASSERT_TRUE(packet && packet->message());
    arrived.push_back(std::get<int32_t>(packet->message()->args[0].value));
    // All but the oversized one are in, so the loop ends here without waiting 2 s for a datagram
    // that will not come.
    if (arrived.size() == kCount - 1) break;
  }
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < kCount; ++i) {
    if (i != kOversized) expected.push_back(i);
  }
  EXPECT_EQ(arrived, expected);
  // Waits for all 100 outcomes, the failure included, so that the exact counts below are final.
  const auto row = wait_for_row(key, kCount);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["sent"], kCount - 1);
  EXPECT_EQ(row["errors"], 1);
  EXPECT_EQ(row["kind"], "other");
  EXPECT_EQ(row["lastError"], "Message too long (os error 90)");
  EXPECT_FALSE(target_stats_for(key).failing);  // later datagrams went out
}

TEST(SendRetries, RetriesOnlyPassingTroublesOnAGrowingPause) {
  // The pause doubles from 1 ms up to 16 ms, and after six pauses the seventh failure is final.
  // ENOBUFS, EAGAIN and EINTR share one series of pauses. Any other error ends the attempts at
  // once, even after retries: EACCES on the third attempt is the result.
  const struct {
    std::vector<int> errors;  // what each attempt gives; the last one repeats
    int attempts;
    std::vector<int> pauses_ms;
    int result;
  } cases[] = {
      {{0}, 1, {}, 0},
      {{ENOBUFS}, 7, {1, 2, 4, 8, 16, 16}, ENOBUFS},
      {{EAGAIN, EINTR, 0}, 3, {1, 2}, 0},
      {{EHOSTUNREACH}, 1, {}, EHOSTUNREACH},
      {{ENOBUFS, ENOBUFS, EACCES}, 3, {1, 2}, EACCES},
  };
  for (const auto& c : cases) {
    int attempts = 0;
    std::vector<int> pauses;
    const int result = send_with_retries(
        [&] {
          // Past the end of the list the last error is used again, so {ENOBUFS} fails on every
          // attempt.
          const size_t i = std::min<size_t>(static_cast<size_t>(attempts), c.errors.size() - 1);
          ++attempts;
          return c.errors[i];
        },
        [&](std::chrono::milliseconds pause) {
          pauses.push_back(static_cast<int>(pause.count()));
        });
    EXPECT_EQ(attempts, c.attempts) << c.errors.front();
    EXPECT_EQ(pauses, c.pauses_ms) << c.errors.front();
    EXPECT_EQ(result, c.result) << c.errors.front();
  }
}

TEST(SendRetries, ErrorKindsOfTheLinuxCodes) {
  const struct {
    int code;
    const char* kind;
  } cases[] = {
      {EACCES, "permission"},
      {EPERM, "permission"},
      {EHOSTUNREACH, "host_unreachable"},
      {ENETUNREACH, "network_unreachable"},
      {ENETDOWN, "network_unreachable"},
      {EADDRNOTAVAIL, "addr_not_available"},
      {EMSGSIZE, "other"},
      {ECONNREFUSED, "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(send_error_kind(c.code), c.kind) << c.code;
  EXPECT_EQ(os_error_text(EHOSTUNREACH), "No route to host (os error 113)");
}

TEST(OwnSendLog, KeepsFiveSecondsAndAtMost4096Entries) {
  // The log judges age by the times passed to note, so the test can let six seconds pass without
  // waiting.
  const SteadyTime t0 = SteadyTime() + std::chrono::hours(1);
  auto addresses = [](const OwnSendLog& log) {
    std::vector<std::string> out;
    // The visit runs from the newest entry to the oldest; returning true asks for the next one.
    log.visit([&](const OwnSendEntry& e) {
      out.push_back(e.address);
      return true;
    });
    return out;
  };

  OwnSendLog log;
  log.note(1.0, "/old", t0);
  log.note(2.0, "/edge", t0 + 1s);
  log.note(3.0, "/new", t0 + 6s);  // /old is 6 s old and goes; /edge is exactly 5 s and stays
  EXPECT_EQ(addresses(log), (std::vector<std::string>{"/new", "/edge"}));

  OwnSendLog full;
  // 4097 entries with the same time: none is too old, so only the limit on their number can remove
  // one, and that is the oldest, "/0".
  for (int i = 0; i <= 4096; ++i) full.note(std::nullopt, "/" + std::to_string(i), t0);
  const auto all = addresses(full);
  EXPECT_EQ(all.size(), 4096u);
  EXPECT_EQ(all.front(), "/4096");
  EXPECT_EQ(all.back(), "/1");

  // The visitor stops the walk.
  int seen = 0;
  // Returns true for the first two entries and false at the third, which is still counted.
  full.visit([&](const OwnSendEntry&) { return ++seen < 3; });
  EXPECT_EQ(seen, 3);
}

TEST(OwnSendLog, SendOscNotesMessagesWhileRecording) {
  UdpPeer receiver;
  const uint16_t port = receiver.port();
  const struct {
    const char* address;
    std::vector<OscArg> args;
    bool logged;
    std::optional<double> value;
  } cases[] = {
      {"/Composition/Layers/1/Clips/2/Connect", {OscArg::Int(1)}, true, 1.0},
      {"/composition/layers/1/clips/2/transport/position", {OscArg::Float(0.5f)}, false, {}},
      {"/composition/tempocontroller/tempo", {OscArg::Str("?")}, true, std::nullopt},
      {"/A/B", {OscArg::Float(std::numeric_limits<float>::quiet_NaN())}, true, 0.0},
      {"/a/b", {OscArg::Bool(true), OscArg::Int(7)}, true, 1.0},
      {"/a/c", {}, true, std::nullopt},
  };
  // One switch for the whole process, so it is turned off again below for the last check and for
  // later tests.
  osc_record_on = true;
  for (const auto& c : cases) {
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_osc("127.0.0.1", port, c.address, c.args));
    std::optional<OwnSendEntry> newest;
    // Returning false at once leaves the newest entry in `newest`. There is no wait, because the
    // entry has to be in the log by the time send_osc returns.
    visit_own_send_log([&](const OwnSendEntry& e) {
      newest = e;
      return false;
    });
    // When a message is not logged, the newest entry is that of an earlier case. Its time lies
    // before this send, which tells the two apart.
    const bool fresh = newest && newest->at >= before;
    EXPECT_EQ(fresh, c.logged) << c.address;
    if (fresh && c.logged) {
      EXPECT_EQ(newest->address, ascii_lower(c.address)) << c.address;
      EXPECT_EQ(newest->value, c.value) << c.address;
    }
  }
  osc_record_on = false;
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(send_osc("127.0.0.1", port, "/off", {}));
  bool noted = false;
  // The log still holds the entries of the cases above, so it is the newest entry's time that
  // shows whether "/off" was noted.
  visit_own_send_log([&](const OwnSendEntry& e) {
    noted = e.at >= before;
    return false;
  });
  EXPECT_FALSE(noted);
}

}  // namespace
}  // namespace orv
