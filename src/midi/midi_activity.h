// When the MIDI input last handled a message, as the OSC recorder needs to know it.
#pragma once

namespace orv {

// True when the MIDI message handler handled a message at most 500 ms ago. The MIDI handler
// will feed it; until it exists no message is ever handled, so the answer is always false.
bool midi_recently_active();

}  // namespace orv
