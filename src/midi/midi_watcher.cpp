/*
 * Keeps the machine's MIDI inputs open while input is wanted and hands their bytes to
 * midi_port_input. One background thread runs a cycle, publishes the names it holds open, then
 * sleeps until its period ends or a flag change wakes it. The setters and the listing meet that
 * thread only through midi_input_state(): atomic flags, a wake flag and a list of names, the
 * latter two each under its own mutex. Injected messages and loopback UDP datagrams enter at the
 * same midi_port_input without needing an open port.
 */
#include "midi/midi_watcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "midi/midi_input.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// How soon the watcher notices a port that appears or vanishes, and how soon it reopens the
// ports after MIDI input is wanted again.
constexpr auto kActivePeriod = 1500ms;
constexpr auto kIdlePeriod = 3000ms;

void publish_open_ports(std::vector<std::string> names) {
  MidiInputState& state = midi_input_state();
  std::lock_guard lock(state.open_ports_mutex);
  state.open_ports = std::move(names);
}

// The connections live in `open` on this thread's stack, so they are opened and closed here alone
// and need no lock; other threads see just the published names.
[[noreturn]] void midi_input_watcher() {
  std::vector<OpenInput> open;
  MidiInputState& state = midi_input_state();
  for (;;) {
    const bool active = state.midi_enabled.load() || state.touchosc_listening.load();
    try {
      publish_open_ports(midi_watcher_cycle(system_midi_ports(), open, active, &midi_port_input));
    } catch (...) {
      // Out of memory while listing or opening: this cycle is lost, the next one tries again.
    }
    std::unique_lock lock(state.wake_mutex);
    // The predicate is tested before sleeping, so a wake that came while the cycle ran starts the
    // next cycle at once.
    state.wake.wait_for(lock, active ? kActivePeriod : kIdlePeriod,
                        [&] { return state.wake_pending; });
    state.wake_pending = false;
  }
}

// Setting the flag under the mutex closes the gap between the watcher's test of it and its sleep,
// where a bare notify would be lost. Several wakes during one cycle merge into one.
void wake_watcher() {
  MidiInputState& state = midi_input_state();
  {
    std::lock_guard lock(state.wake_mutex);
    state.wake_pending = true;
  }
  state.wake.notify_one();
}

void start_watcher_once() {
  if (midi_input_state().watcher_started.exchange(true)) return;
  // A thread that cannot be started is not retried; the command still succeeds.
  (void)os::start_thread("midi-in", [] { midi_input_watcher(); });
}

// The low four bits, the channel, are masked off: 0x93 becomes 0x90 and passes. Data bytes and the
// 0xA0, 0xD0 and 0xF0 groups are refused.
bool is_injectable_status(uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xB0:
    case 0xC0:
    case 0xE0:
      return true;
    default:
      return false;
  }
}

std::string port_name_text(std::span<const uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void run_udp_test_listener(int fd) {
  std::array<uint8_t, kTestDatagramMax> buffer{};
  for (;;) {
    // MSG_TRUNC makes the receive give a longer datagram's full length; Linux would otherwise
    // cut it to the buffer and pass on a message made of its first bytes.
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (static_cast<size_t>(n) > buffer.size()) continue;  // dropped whole
    try {
      const auto datagram =
          split_test_datagram(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
      if (!datagram) continue;
      for (const auto& message : datagram->messages) midi_port_input(datagram->port, message);
    } catch (...) {
      // Out of memory: this datagram is lost, the next is read.
    }
  }
  ::close(fd);
}

}  // namespace

// The flag is stored before the thread starts, so the first cycle already sees it. Switching off
// never starts a watcher.
void midi_set_enabled(bool on) {
  if (midi_input_state().midi_enabled.exchange(on) != on) wake_watcher();
  if (on) start_watcher_once();
}

void touchosc_listen(bool on) {
  if (midi_input_state().touchosc_listening.exchange(on) != on) wake_watcher();
  if (on) start_watcher_once();
}

std::string midi_list_json() {
  std::vector<std::string> open;
  {
    MidiInputState& state = midi_input_state();
    std::lock_guard lock(state.open_ports_mutex);
    // Copied so that the lock is released before the ports are enumerated below. "open" dates from
    // the last published cycle while "ports" is fresh and unfiltered, so the two can differ.
    open = state.open_ports;
  }
  std::string out;
  JsonObj obj(out);
  json_field_str_list(obj, "open", open);
  json_field_str_list(obj, "ports", list_midi_inputs());
  obj.end();
  return out;
}

bool midi_inject(std::string_view port, std::span<const uint8_t> bytes) {
  if (bytes.empty() || !is_injectable_status(bytes[0])) return false;
  midi_port_input(port, bytes);
  return true;
}

bool watcher_skips_port(std::string_view name) {
  return ascii_lower(name).find("orvbpm") != std::string::npos ||
         normalize_midi_port_name(name).starts_with("orv midi pad fb");
}

// Brings `open` in line with the ports listed now: vanished ones are closed first, then missing
// ones opened. When inactive, clearing `open` closes everything.
std::vector<std::string> midi_watcher_cycle(MidiPortLayer& ports, std::vector<OpenInput>& open,
                                            bool active, MidiPortDelivery deliver) {
  if (!active) {
    open.clear();
  } else {
    std::vector<std::string> names = ports.input_names();
    std::erase_if(names, [](const std::string& name) { return watcher_skips_port(name); });
    std::erase_if(open, [&](const OpenInput& input) {
      return std::find(names.begin(), names.end(), input.name) == names.end();
    });
    // The handler below captures its own copy of the name, because `names` ends with this cycle
    // while the connection lives on.
    for (const std::string& name : names) {
      const bool is_open = std::any_of(open.begin(), open.end(),
                                       [&](const OpenInput& input) { return input.name == name; });
      if (is_open) continue;
      // A port that cannot be opened (gone again, or busy) is tried again next cycle.
      auto connection = ports.open_input(
          name, [name, deliver](std::span<const uint8_t> bytes) { deliver(name, bytes); });
      if (connection) open.push_back(OpenInput{name, std::move(*connection)});
    }
  }
  std::vector<std::string> names;
  names.reserve(open.size());
  for (const OpenInput& input : open) names.push_back(input.name);
  return names;
}

// An optional "@name" ended by a zero byte comes before the messages. For 40 41 42 00 90 3C 7F the
// zero is at k = 3, the port is "AB" and messages start at 4. A lone 0x40 is taken as message
// data.
std::optional<TestDatagram> split_test_datagram(std::span<const uint8_t> datagram) {
  TestDatagram out;
  size_t i = 0;
  if (datagram.size() >= 2 && datagram[0] == 0x40) {
    const auto nul = std::find(datagram.begin() + 1, datagram.end(), uint8_t{0});
    if (nul == datagram.end()) return std::nullopt;  // a name and no MIDI bytes
    const size_t k = static_cast<size_t>(nul - datagram.begin());
    out.port = port_name_text(datagram.subspan(1, k - 1));
    i = k + 1;
  } else {
    out.port = "UDP Test";
  }
  while (i < datagram.size()) {
    // 0xC0 to 0xDF take two bytes, all else three: C0 05 90 3C 7F splits into C0 05 and 90 3C 7F.
    // A last message cut short is kept with the bytes it has.
    const size_t length = (datagram[i] & 0xE0) == 0xC0 ? 2 : 3;
    const size_t end = std::min(i + length, datagram.size());
    out.messages.emplace_back(datagram.begin() + static_cast<ptrdiff_t>(i),
                              datagram.begin() + static_cast<ptrdiff_t>(end));
    i += length;
  }
  return out;
}

void start_midi_udp_test_listener(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  // Once started, the thread owns the socket and closes it when receiving fails; otherwise it is
  // closed here.
  if (!os::start_thread("midi-udp-test", [fd] { run_udp_test_listener(fd); })) ::close(fd);
}

}  // namespace orv
