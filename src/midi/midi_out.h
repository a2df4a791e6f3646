// MIDI light output: batches of note and controller messages that light the buttons of a
// control surface, sent to an output found by a forgiving name match and kept open between
// batches. For tests without MIDI hardware, ORVA_TEST_MIDI_OUT_UDP turns every batch into one
// datagram on the loopback interface instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "midi/midi_ports.h"

namespace orv {

using MidiBytes = std::vector<uint8_t>;

// A batch holds at most this many messages.
inline constexpr size_t kMaxLightMessages = 1024;
// The name our output connections go by, as other MIDI programs see them.
inline constexpr std::string_view kLightsConnectionName = "Orvalis lights";

// An output opened by an earlier batch, under the name it was listed by then.
struct CachedOutput {
  std::string name;
  std::unique_ptr<MidiOutputConnection> connection;
};

// Outputs stay here from their first successful open until a send on them fails.
struct MidiOutputCache {
  std::vector<CachedOutput> entries;
};

// What light batches go out through: the outputs and the cache of those already open, whose
// lock is held across the device work of a batch, so that concurrent batches never open one
// output twice.
struct LightOutputs {
  explicit LightOutputs(MidiPortLayer& system_ports) : ports(system_ports) {}
  MidiPortLayer& ports;
  std::mutex mutex;
  MidiOutputCache cache;
};

// The comparison key of an output name: the normalised port name with everything but ASCII
// letters and digits dropped ("2- TouchOSC Bridge" -> "touchoscbridge").
std::string midi_output_key(std::string_view name);

// Note off, note on or control change, exactly three bytes, data bytes below 128.
bool is_light_message(std::span<const uint8_t> message);

// The checks every batch passes before anything is sent: at most 1024 messages, each one a
// light message ("not a light message: [144, 61]" names the first that is not).
Status check_light_batch(const std::vector<MidiBytes>& msgs);

// The test datagram of a batch: "@", the device text as given, NUL, then every message's bytes.
std::string light_test_datagram(std::string_view device, const std::vector<MidiBytes>& msgs);

// Sends a checked, non-empty batch through the cache: the first cached output whose key holds
// the device's key, else the first listed port that matches, opened and cached. A failed send
// drops the output and the whole batch goes once more, to a freshly found and opened output.
// Returns the number of messages sent. The caller holds whatever guards `cache`.
Result<size_t> send_through_cache(MidiOutputCache& cache, MidiPortLayer& ports,
                                  std::string_view device, const std::vector<MidiBytes>& msgs);

// touchosc_lights: checks the batch, then sends it as the test datagram when
// ORVA_TEST_MIDI_OUT_UDP names a port (touching neither the cache nor the outputs), else
// through the cache. Returns the number of messages sent.
Result<size_t> send_light_messages(LightOutputs& outputs, std::string_view device,
                                   const std::vector<MidiBytes>& msgs);

// The process's own outputs: the system's MIDI outputs and their cache, kept until exit.
LightOutputs& process_light_outputs();

}  // namespace orv
