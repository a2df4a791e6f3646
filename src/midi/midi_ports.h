// The MIDI ports of the machine, over RtMidi: the ALSA sequencer, or JACK where no sequencer can
// be opened (or where ORVA_TEST_MIDI_API=jack asks for it). Nothing of RtMidi shows through this
// interface, and RtMidi never throws into the caller: without a working MIDI system the lists
// are empty and opens fail with a text.
//
// Names are stable across replugging: no ALSA client or port numbers, and a port listed under
// its own name alone when that name already starts with its client's ("Launchpad X:Launchpad X
// MIDI 1" is "Launchpad X MIDI 1"), else as "client:port". A second port of the same name is
// listed as "2- " + the name, a third as "3- " + the name, so every name opens one port. The
// ports of this process's own MIDI clients (its inputs, the light outputs) are never listed:
// opening them would feed the program its own messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orv {

// An open input; destroying it closes the port, after which its handler is no longer called.
class MidiInputConnection {
 public:
  virtual ~MidiInputConnection() = default;
};

// An open output; destroying it closes the connection.
class MidiOutputConnection {
 public:
  virtual ~MidiOutputConnection() = default;
  // Sends one message; the port library's error text when it could not.
  virtual Status send(std::span<const uint8_t> message) = 0;
};

// Receives the bytes of each message of one input, in order, on a thread of normal priority
// (never on JACK's real-time thread). System exclusive, timing clock and active sensing
// messages are not delivered.
using MidiBytesHandler = std::function<void(std::span<const uint8_t> message)>;

// The machine's MIDI ports. Every member enumerates afresh and may be called from any thread.
class MidiPortLayer {
 public:
  virtual ~MidiPortLayer() = default;
  virtual std::vector<std::string> input_names() = 0;
  virtual std::vector<std::string> output_names() = 0;
  // Opens the first input listed under `name`.
  virtual Result<std::unique_ptr<MidiInputConnection>> open_input(const std::string& name,
                                                                  MidiBytesHandler handler) = 0;
  // Opens the first output listed under `name`; `connection_name` names this program's end of
  // the connection ("Orvalis lights").
  virtual Result<std::unique_ptr<MidiOutputConnection>> open_output(
      const std::string& name, std::string_view connection_name) = 0;
};

// The ports of the machine.
MidiPortLayer& system_midi_ports();

// Called just before the process ends, by the thread that ends it: waits at most `limit` for the
// JACK clients this process is opening or closing, and lets no other begin. A process that ends
// in the middle of an open leaves JACK's lock for all programs of the user taken for good.
void hold_jack_until_exit(std::chrono::milliseconds limit);

// The names of all MIDI input (output) ports, in the port library's order.
inline std::vector<std::string> list_midi_inputs() {
  return system_midi_ports().input_names();
}
inline std::vector<std::string> list_midi_outputs() {
  return system_midi_ports().output_names();
}

// ------------------------------------------------------------- naming, for the layer and tests

enum class MidiBackend : uint8_t { Alsa, Jack };

// A port as the port library lists it: its client's name and its own.
struct ListedPort {
  std::string client;
  std::string port;
};
// Splits a listed name: ALSA's "client:port 24:0" (the numbers dropped), JACK's "client:port".
// A name without a colon is a port of an unnamed client.
ListedPort split_listed_port(std::string_view listed, MidiBackend backend);

// The port's name alone when it starts with its client's name, else "client:port".
std::string stable_port_name(const ListedPort& port);

// The names with the second and later copies of a name numbered "2- name", "3- name", ...
// (skipping a number whose name is already taken), so that all are distinct.
std::vector<std::string> number_repeated_names(std::vector<std::string> names);

// The client name this process gives each of its MIDI clients, unique to it ("Orvalis 4242").
std::string own_midi_client_name();
// Whether a client is one of this process's: its name, or JACK's renaming of it ("-01").
bool is_own_midi_client(std::string_view client, std::string_view own_name);

}  // namespace orv
