// MIDI light batches and TouchOSC layouts through the real orvtime-headless: the UDP test
// datagram that stands in for a MIDI output, and the layout commands with their dialog.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "headless.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using orv::test::Headless;
using orv::test::TempDir;
using orv::test::write_file;
using namespace std::chrono_literals;

// A UDP socket on 127.0.0.1 that stands where a MIDI output would be.
class LightsReceiver {
 public:
  // The port stays 0 from the value-initialised address, so the kernel picks a free one and
  // getsockname reads it back. The socket is bound before the program starts, so a datagram sent
  // before receive() is called waits in its queue.
  LightsReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LightsReceiver() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  LightsReceiver(const LightsReceiver&) = delete;
  LightsReceiver& operator=(const LightsReceiver&) = delete;

  uint16_t port() const { return port_; }

  // Takes one datagram per call. A timeout and a socket error both give nullopt, while an empty
  // datagram gives an empty vector.
  std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    // Larger than any UDP payload over IPv4 (at most 65507 bytes), so recv cannot cut a datagram
    // short.
    std::vector<uint8_t> bytes(65536);
    const ssize_t n = ::recv(fd_, bytes.data(), bytes.size(), 0);
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

TEST(HeadlessMidiLights, TestVariableTurnsEachBatchIntoOneDatagram) {
  // Declared before the host because its port goes into the host's environment; it also outlives
  // the host, being destroyed after it.
  LightsReceiver receiver;
  Headless h(std::vector<std::string>{},
             {"ORVA_TEST_MIDI_OUT_UDP=" + std::to_string(receiver.port())});
  int id = 1;
  EXPECT_EQ(h.call(id++, "touchosc_lights", {{"device", "A"}, {"msgs", {{0x90, 1, 2}}}}),
            Json({{"id", 1}, {"ok", 1}}));
  // A leading 0x40, the device name (0x41 is "A"), a zero byte, then the three bytes of the
  // message.
  EXPECT_EQ(receiver.receive(2s), (std::vector<uint8_t>{0x40, 0x41, 0x00, 0x90, 0x01, 0x02}));

  // One message over the largest batch accepted, which the 1024 further down reach exactly.
  const Json too_many = Json(std::vector<Json>(1025, Json{0x90, 1, 1}));
  EXPECT_EQ(h.call(id++, "touchosc_lights", {{"device", "A"}, {"msgs", too_many}})["err"],
            "too many MIDI messages");
  // The first message is valid, yet the short second one refuses the whole batch. The error prints
  // it in decimal: 0x90 is 144.
  EXPECT_EQ(h.call(id++, "touchosc_lights",
                   {{"device", "A"}, {"msgs", {{0x90, 60, 127}, {0x90, 61}}}})["err"],
            "not a light message: [144, 61]");
  // An empty batch is no error: it counts 0 messages, and the wait below shows that it sends
  // nothing either.
  EXPECT_EQ(h.call(id++, "touchosc_lights", {{"device", "nowhere"}, {"msgs", Json::array()}})["ok"],
            0);
  EXPECT_FALSE(receiver.receive(200ms));  // neither refused batch sent anything

  const Json full = Json(std::vector<Json>(1024, Json{0xB0, 7, 127}));
  EXPECT_EQ(h.call(id++, "touchosc_lights", {{"device", "Surface"}, {"msgs", full}})["ok"], 1024);
  auto datagram = receiver.receive(2s);
  ASSERT_TRUE(datagram);
  // 2 framing bytes, 7 for "Surface" and 3 for each message: 3081 in one datagram.
  EXPECT_EQ(datagram->size(), 2 + 7 + 3 * 1024u);

  // Arguments are checked before the body runs.
  Json bad = h.call(id++, "touchosc_lights", {{"device", "A"}, {"msgs", {{0x90, 256, 1}}}});
  // 256 does not fit in a byte; the error has to name the argument at fault.
  EXPECT_NE(bad["err"].get<std::string>().find("`msgs`"), std::string::npos) << bad;
  EXPECT_TRUE(h.call(id++, "midi_out_list")["ok"].is_array());
}

std::string zlib_packed(const std::string& text) {
  // The worst-case size goes in as the buffer's capacity; compress2 overwrites it with the bytes
  // really written, which the resize below cuts to.
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), text.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

TEST(HeadlessTouchOsc, PickReadAndModifiedOfAPackedLayout) {
  TempDir folder("orv-tosc");
  const fs::path layout = folder.path() / "Stage left.tosc";
  const std::string xml = R"(<?xml version="1.0"?><lexml version="3"><node type="GROUP"/></lexml>)";
  write_file(layout, zlib_packed(xml));

  Headless h;
  int id = 1;
  // Sent without waiting, since the reply comes only once the dialog is answered; id moves on when
  // that reply is read.
  h.send({{"id", id}, {"cmd", "touchosc_pick"}, {"args", Json::object()}});
  Json dialog = h.next_where([](const Json& l) { return l.contains("dialog"); })["dialog"];
  h.send({{"dialog_answer", layout.string()}});
  EXPECT_EQ(dialog["kind"], "open");
  EXPECT_EQ(dialog["title"], "Open a TouchOSC layout");
  EXPECT_EQ(dialog["filters"],
            Json::parse(R"([{"name":"TouchOSC layout","extensions":["tosc","xml"]}])"));
  EXPECT_EQ(h.reply(id++)["ok"], layout.string());

  Json read = h.call(id++, "touchosc_read", {{"path", layout.string()}});
  ASSERT_TRUE(read.contains("ok")) << read;
  EXPECT_EQ(read["ok"]["path"], layout.string());
  EXPECT_EQ(read["ok"]["name"], "Stage left.tosc");
  EXPECT_EQ(read["ok"]["xml"], xml);
  const Json modified = h.call(id++, "touchosc_modified", {{"path", layout.string()}})["ok"];
  EXPECT_EQ(read["ok"]["modified"], modified);
  EXPECT_GT(modified.get<uint64_t>(), 0u);

  // The literal is split after \xB6 because a hex escape takes in every hex digit that follows,
  // and the "ff" of "ffnen" would join it.
  h.call(id++, "set_ui_strings",
         {{"strings",
           {{"native.toscTitle",
             "Layout \xC3\xB6"
             "ffnen"},
            {"native.toscFilter", " "}}}});
  h.send({{"id", id}, {"cmd", "touchosc_pick"}, {"args", Json::object()}});
  dialog = h.next_where([](const Json& l) { return l.contains("dialog"); })["dialog"];
  // A null answer is a cancelled dialog: the command still succeeds, with an empty path.
  h.send({{"dialog_answer", nullptr}});
  EXPECT_EQ(dialog["title"],
            "Layout \xC3\xB6"
            "ffnen");
  EXPECT_EQ(dialog["filters"][0]["name"], "TouchOSC layout");  // a blank text falls back
  EXPECT_EQ(h.reply(id++)["ok"], "");

  // Has the right extension but is neither zlib data nor XML, so the content decides.
  write_file(folder.path() / "plain.tosc", "no layout");
  EXPECT_EQ(
      h.call(id++, "touchosc_read", {{"path", (folder.path() / "plain.tosc").string()}})["err"],
      "not a TouchOSC layout (.tosc)");
}

}  // namespace
