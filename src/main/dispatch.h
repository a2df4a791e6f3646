// The command dispatcher: finds a command by name, decodes its named arguments, runs it on the
// event-loop thread (sync) or as a task on the pool, and answers the call exactly once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "main/command.h"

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

// A command of the table and the argument keys its row declares, in the order its body reads
// them (a raw-body command declares none).
struct CommandSignature {
  std::string_view name;
  std::vector<std::string_view> keys;
};
std::vector<CommandSignature> command_signatures();

// The keys the body of command `name` reads, found without running the command: every read
// answers an empty value, and the read of the last declared key (or of an undeclared one) ends
// the body. Empty for a command that declares no key, whose body is not run. A body that reads
// fewer keys than its row declares runs on with empty values: for tests of the table only.
// (A read past the last declared key cannot be seen here; every real call of such a command
// fails, naming the key.)
std::vector<std::string> probe_command_reads(std::string_view name);

}  // namespace orv
