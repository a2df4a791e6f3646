// The command table as the front end sees it: each command's name and argument keys. The table
// is written to ui/tests/golden/commands.json, against which the front end's test checks the
// bridge; a change to either side that the other does not follow fails one of the two tests.
// After a deliberate change: ORV_UPDATE_GOLDEN=1 orv_unit_tests --gtest_filter=CommandTable.*
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/test_files.h"
#include "main/dispatch.h"

namespace orv {
namespace {

using Json = nlohmann::json;

const std::filesystem::path kGolden =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "ui" / "tests" /
    "golden" / "commands.json";

Json table_json() {
  Json out = Json::object();
  for (const CommandSignature& command : command_signatures()) {
    Json keys = Json::array();
    for (std::string_view key : command.keys) keys.push_back(std::string(key));
    out[std::string(command.name)] = std::move(keys);
  }
  return out;
}

// A declared key that the body never reads, or a read of an undeclared one, would make the
// table (and so the golden file) lie about what the command takes.
TEST(CommandTable, EveryBodyReadsExactlyTheKeysItsRowDeclares) {
  for (const CommandSignature& command : command_signatures()) {
    const std::vector<std::string> declared(command.keys.begin(), command.keys.end());
    EXPECT_EQ(probe_command_reads(command.name), declared) << command.name;
  }
}

TEST(CommandTable, MatchesTheGoldenFileTheFrontEndIsCheckedAgainst) {
  const Json table = table_json();
  if (const char* update = std::getenv("ORV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    test::write_file(kGolden, table.dump(2) + "\n");
  }
  const std::string text = test::read_file(kGolden);
  ASSERT_FALSE(text.empty()) << "missing " << kGolden;
  const Json golden = Json::parse(text);
  for (const auto& [name, keys] : table.items()) {
    if (!golden.contains(name)) {
      ADD_FAILURE() << name << " is not in " << kGolden;
    } else {
      EXPECT_EQ(golden[name], keys) << "argument keys of " << name;
    }
  }
  for (const auto& [name, keys] : golden.items()) {
    EXPECT_TRUE(table.contains(name)) << name << " is in " << kGolden << " but not a command";
  }
}

}  // namespace
}  // namespace orv
