// When the MIDI input last handled a message, as the OSC recorder needs to know it.
#pragma once

#include <chrono>
#include <optional>

namespace orv {

using MidiInstant = std::chrono::steady_clock::time_point;

// How long after a MIDI message the OSC recorder counts MIDI as active.
inline constexpr std::chrono::milliseconds kMidiActiveWindow{500};

// Notes that a message was handled at `at` (the MIDI handler calls it for every message it
// keeps).
void note_midi_message_at(MidiInstant at);
// When the last message was handled; nothing before the first.
std::optional<MidiInstant> last_midi_message_at();

// Whether a message handled at `last` still counts as recent at `now`: at most 500 ms before
// (500 ms exactly still counts), or later than `now`. Never recent without a message.
bool midi_active_at(std::optional<MidiInstant> last, MidiInstant now);

// True when the MIDI message handler handled a message at most 500 ms ago.
bool midi_recently_active();

}  // namespace orv
