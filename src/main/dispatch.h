// The command dispatcher: finds a command by name, decodes its named arguments, runs it on the
// event-loop thread (sync) or as a task on the pool, and answers the call exactly once.
#pragma once

#include <string>
#include <string_view>

#include "main/command.h"
#include "base/result.h"

namespace orv {

// What a command body answers: compact JSON text, or raw bytes.
struct Answer {
  std::string data;
  bool raw_bytes = false;
};
using CmdResult = Result<Answer>;

inline Answer json_answer(std::string compact_json) {
  return Answer{std::move(compact_json)};
}
inline Answer null_answer() {
  return Answer{"null"};
}
inline Answer bytes_answer(std::string bytes) {
  return Answer{std::move(bytes), true};
}

// Runs the command when its name is in the table and returns true; the call is then answered
// now or later. Returns false, leaving the call untouched, for any other name.
bool dispatch_command(CommandCall& call);

// Whether `name` is one of the commands (exact, case-sensitive).
bool is_command_name(std::string_view name);

}  // namespace orv
