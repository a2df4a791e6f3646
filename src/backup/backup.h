// What the rest of the program needs of the backup machine: this machine's identity and the
// goodbye on quitting.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cue_sched/schedule.h"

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

// ------------------------------------------------ around every engine tick
// The absolute show frame of the last engine tick of either time source.
extern std::atomic<int64_t> last_tick_frame;
// Asks the announcer for an announcement at once.
extern std::atomic<bool> announce_now;
// Before a tick, on the time source's thread: the thread's firing stamp becomes the tick's
// frame and its sent and held counts start again at 0.
void backup_tick_begin(int64_t abs_frame);
// After the tick: stores last_tick_frame, asks for an announcement when the tick sent or held
// anything, and returns the number of messages the tick did not send.
uint32_t backup_tick_end(int64_t abs_frame);

// The backup machine's word on one cue message while backup is on.
enum class BackupSend : uint8_t {
  Send,  // this machine sends it
  Skip,  // a peer already fired this target near this frame
  Hold,  // another machine is the sender; kept for a takeover
  Drop,  // this machine is leaving: neither sent nor counted
};
BackupSend backup_send_decision(const SchedMsg& msg, std::optional<int64_t> firing_stamp);
// When backup is on: stop sending cues and say goodbye to the peers. Else nothing.
void backup_leave();

}  // namespace orv
