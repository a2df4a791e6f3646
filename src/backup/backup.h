// What the rest of the program needs of the backup machine: this machine's identity and the
// goodbye on quitting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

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
// When backup is on: stop sending cues and say goodbye to the peers. Else nothing.
void backup_leave();

}  // namespace orv
