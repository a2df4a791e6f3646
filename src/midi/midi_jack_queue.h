// MIDI messages from JACK's real-time thread to a thread of normal priority. JACK calls an input's
// callback inside its process cycle, where nothing may lock, allocate or wait: there the bytes go
// into a fixed ring of the input, and one delivery thread ("midi-in-jack") hands them on in
// order, per input, to the input's handler.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "midi/midi_ports.h"

namespace orv {

// A single-producer, single-consumer ring of MIDI messages of at most three bytes (every MIDI
// message but system exclusive, which the inputs do not deliver; longer ones keep their first
// three bytes).
class MidiByteRing {
 public:
  static constexpr size_t kSlots = 1024;

  struct Message {
    uint8_t size = 0;
    std::array<uint8_t, 3> bytes{};
    std::span<const uint8_t> view() const { return {bytes.data(), size}; }
  };

  // The producer's side: false, and nothing stored, when the ring is full or the message empty.
  bool push(std::span<const uint8_t> message) noexcept;
  // The consumer's side: false when the ring is empty.
  bool pop(Message& out) noexcept;

 private:
  std::array<Message, kSlots> slots_{};
  std::atomic<uint64_t> head_{0};  // next slot the consumer reads
  std::atomic<uint64_t> tail_{0};  // next slot the producer writes
};

// The queue of one JACK input: its ring and its handler, registered with the delivery thread for
// as long as the input is open.
class JackInputQueue {
 public:
  explicit JackInputQueue(MidiBytesHandler handler);
  ~JackInputQueue();
  JackInputQueue(const JackInputQueue&) = delete;
  JackInputQueue& operator=(const JackInputQueue&) = delete;

  // On JACK's real-time thread: queues the message and wakes the delivery thread. Takes no
  // lock and allocates nothing.
  void push(std::span<const uint8_t> message) noexcept;
  // Messages lost to a full ring.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  // The part the delivery thread holds on to (opaque).
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace orv
