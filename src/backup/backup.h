// What the rest of the program needs of the backup machine: this machine's identity, its gate
// over the cue engine's messages and the goodbye on quitting.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cue_sched/schedule.h"
#include "timecode/send_gate.h"

namespace orv {

// This machine's id; 0 until setup has read or made it.
uint64_t machine_id();
// A new random id, never 0.
uint64_t new_random_id();
// Reads a "backup-id" text: surrounding white space removed, one optional "+", hexadecimal
// digits with at most 16 significant ones; 0 and anything else give nullopt.
std::optional<uint64_t> parse_machine_id(std::string_view text);
// Reads the id from `file`, or makes a new one and writes it there (16 lower-case hex digits,
// no line end). A write failure is ignored: the new id is used all the same.
uint64_t load_or_create_machine_id(const std::filesystem::path& file);

// Setup's step: the machine id and the paths the backup machine keeps, from the data folder.
void load_backup_state(const std::filesystem::path& data_dir);

bool backup_enabled();

// ------------------------------------------------ the gate over the cue engine's messages
// The backup machine's side of the engine's send gate (timecode/send_gate.h); the application
// installs it at start-up. Around every tick it keeps the frame the peers are told about and
// asks for an announcement when the tick sent or held anything, or jumped back.
SendGate& backup_send_gate();

// The absolute show frame of the last engine tick of either time source.
extern std::atomic<int64_t> last_tick_frame;
// Asks the announcer for an announcement at once.
extern std::atomic<bool> announce_now;

// The backup machine's word on one cue message while backup is on.
SendDecision backup_send_decision(const SchedMsg& msg, std::optional<int64_t> firing_stamp);
// When backup is on: stop sending cues and say goodbye to the peers. Else nothing.
void backup_leave();

}  // namespace orv
