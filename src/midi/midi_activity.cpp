/*
 * Keeps the latest handled message's time in one mutex-guarded slot; readers copy it out and test
 * its age without the lock.
 */
#include "midi/midi_activity.h"

#include <mutex>

namespace orv {
namespace {

struct LastMessage {
  std::mutex mutex;
  std::optional<MidiInstant> at;
};

LastMessage& last_message() {
  static auto* last = new LastMessage();  // never destroyed: MIDI threads outlive main()
  return *last;
}

}  // namespace

void note_midi_message_at(MidiInstant at) {
  LastMessage& last = last_message();
  std::lock_guard lock(last.mutex);
  last.at = at;
}

std::optional<MidiInstant> last_midi_message_at() {
  LastMessage& last = last_message();
  std::lock_guard lock(last.mutex);
  return last.at;
}

bool midi_active_at(std::optional<MidiInstant> last, MidiInstant now) {
  if (!last) return false;
  return *last > now || now - *last <= kMidiActiveWindow;
}

bool midi_recently_active() {
  // The two arguments are evaluated in no fixed order, so another thread may note a message later
  // than `now`; midi_active_at counts that as active.
  return midi_active_at(last_midi_message_at(), std::chrono::steady_clock::now());
}

}  // namespace orv
