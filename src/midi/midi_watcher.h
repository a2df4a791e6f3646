// The MIDI input watcher (thread "midi-in"), which keeps one connection open to every input port
// of the machine while MIDI input or TouchOSC listening is wanted, the four MIDI input commands,
// and the MIDI-over-UDP test feed (thread "midi-udp-test") for machines without MIDI ports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi/midi_ports.h"

namespace orv {

// ---------------------------------------------------------------------------- commands

// Store the flag; the first `on` of either starts the watcher thread (once per process).
void midi_set_enabled(bool on);
void touchosc_listen(bool on);
// {"open":[...],"ports":[...]}: the ports the watcher holds open, and every input port now.
std::string midi_list_json();
// Passes a note, controller, program or pitch-bend message to the per-port gate as if `port`
// had sent it; false (and nothing done) for anything else.
bool midi_inject(std::string_view port, std::span<const uint8_t> bytes);

// ----------------------------------------------------------------------------- watcher

// One input the watcher holds open.
struct OpenInput {
  std::string name;
  std::unique_ptr<MidiInputConnection> connection;
};

// The ports the watcher never opens: the BPM program's (any name holding "orvbpm" in any case)
// and the pad program's feedback port.
bool watcher_skips_port(std::string_view name);

// One cycle of the watcher over `open`: while `active`, closes the inputs no longer listed and
// opens the listed ones not yet open, each handing its messages to `deliver` with its name;
// while inactive, closes everything. Returns the names now open, in order.
using MidiPortDelivery = void (*)(std::string_view port, std::span<const uint8_t> bytes);
std::vector<std::string> midi_watcher_cycle(MidiPortLayer& ports, std::vector<OpenInput>& open,
                                            bool active, MidiPortDelivery deliver);

// ------------------------------------------------------------------------ UDP test feed

// The messages of one test datagram: an optional "@" + port name + NUL prefix (else the port is
// "UDP Test"), then MIDI messages back to back, two bytes for a status 0xC0-0xDF and three for
// anything else (the last one may be short). Nothing for a prefix without its NUL.
struct TestDatagram {
  std::string port;
  std::vector<std::vector<uint8_t>> messages;
};
std::optional<TestDatagram> split_test_datagram(std::span<const uint8_t> datagram);

// The largest datagram the feed reads; a longer one is dropped whole.
inline constexpr size_t kTestDatagramMax = 256;

// Starts the thread "midi-udp-test" reading datagrams on 127.0.0.1:`port` (0: any free port).
// The thread ends silently when the socket cannot be bound or a receive fails.
void start_midi_udp_test_listener(uint16_t port);

}  // namespace orv
