#include "midi/midi_out.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/env_port.h"
#include "base/files.h"
#include "midi/midi_input.h"

namespace orv {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string bytes_text(std::span<const uint8_t> message) {
  std::string out = "[";
  for (size_t i = 0; i < message.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(message[i]);
  }
  return out + "]";
}

// The first cached output whose key holds `key` (equal or containing it).
std::vector<CachedOutput>::iterator find_cached(MidiOutputCache& cache, std::string_view key) {
  return std::ranges::find_if(cache.entries, [&](const CachedOutput& entry) {
    return midi_output_key(entry.name).find(key) != std::string::npos;
  });
}

// The listed port a device name means: the first whose key equals the device's key; failing
// that the first whose key contains it or, not being empty, is contained in it.
const std::string* choose_port(const std::vector<std::string>& names, std::string_view key) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const auto& name : names) keys.push_back(midi_output_key(name));
  for (size_t i = 0; i < names.size(); ++i) {
    if (keys[i] == key) return &names[i];
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const bool holds = keys[i].find(key) != std::string::npos;
    const bool held = !keys[i].empty() && key.find(keys[i]) != std::string_view::npos;
    if (holds || held) return &names[i];
  }
  return nullptr;
}

// One datagram to 127.0.0.1:`port` from a socket of its own on the loopback address.
Status send_test_datagram(uint16_t port, const std::string& datagram) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Error{errno_text(errno)};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return Error{errno_text(errno)};
  }
  addr.sin_port = htons(port);
  const ssize_t sent = ::sendto(fd.get(), datagram.data(), datagram.size(), 0,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (sent < 0) return Error{errno_text(errno)};
  return {};
}

}  // namespace

std::string midi_output_key(std::string_view name) {
  std::string key = normalize_midi_port_name(name);
  std::erase_if(key, [](char c) { return !is_ascii_alnum(c); });
  return key;
}

bool is_light_message(std::span<const uint8_t> message) {
  if (message.size() != 3) return false;
  const uint8_t kind = message[0] & 0xF0;
  if (kind != 0x80 && kind != 0x90 && kind != 0xB0) return false;
  return message[1] < 0x80 && message[2] < 0x80;
}

Status check_light_batch(const std::vector<MidiBytes>& msgs) {
  if (msgs.size() > kMaxLightMessages) return Error{"too many MIDI messages"};
  for (const auto& message : msgs) {
    if (!is_light_message(message)) return Error{"not a light message: " + bytes_text(message)};
  }
  return {};
}

std::string light_test_datagram(std::string_view device, const std::vector<MidiBytes>& msgs) {
  std::string out;
  out.reserve(2 + device.size() + 3 * msgs.size());
  out += '@';
  out += device;
  out += '\0';
  for (const auto& message : msgs) out.append(message.begin(), message.end());
  return out;
}

Result<size_t> send_through_cache(MidiOutputCache& cache, MidiPortLayer& ports,
                                  std::string_view device, const std::vector<MidiBytes>& msgs) {
  const std::string key = midi_output_key(device);
  // An empty key is contained in every cached key and would hand the batch to whichever
  // output happened to be cached first.
  if (key.empty()) return Error{"no MIDI port name"};

  for (int attempt = 0; attempt < 2; ++attempt) {
    auto entry = find_cached(cache, key);
    if (entry == cache.entries.end()) {
      const auto names = ports.output_names();
      const std::string* chosen = choose_port(names, key);
      if (!chosen) return Error{"no MIDI output named " + std::string(device)};
      auto connection = ports.open_output(*chosen, kLightsConnectionName);
      if (!connection) return Error{connection.error()};
      cache.entries.push_back({*chosen, std::move(*connection)});
      entry = std::prev(cache.entries.end());
    }
    const bool all_sent = std::ranges::all_of(
        msgs, [&](const MidiBytes& message) { return entry->connection->send(message).ok(); });
    if (all_sent) return msgs.size();
    // The output is gone or broken: forget it, so the next try looks it up and opens it anew.
    cache.entries.erase(entry);
  }
  return Error{"MIDI output " + std::string(device) + " not reachable"};
}

Result<size_t> send_light_messages(LightOutputs& outputs, std::string_view device,
                                   const std::vector<MidiBytes>& msgs) {
  if (Status checked = check_light_batch(msgs); !checked) return Error{checked.error()};
  if (msgs.empty()) return size_t{0};
  if (auto port = port_from_env("ORVA_TEST_MIDI_OUT_UDP")) {
    if (Status sent = send_test_datagram(*port, light_test_datagram(device, msgs)); !sent) {
      return Error{sent.error()};
    }
    return msgs.size();
  }
  std::lock_guard lock(outputs.mutex);
  return send_through_cache(outputs.cache, outputs.ports, device, msgs);
}

LightOutputs& process_light_outputs() {
  // Never destroyed: a batch on a pool worker may still hold the lock while the process exits.
  static auto* outputs = new LightOutputs(system_midi_ports());
  return *outputs;
}

}  // namespace orv
