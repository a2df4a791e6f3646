// The one rule for port numbers in environment variables: an optional "+" and decimal digits
// that fit 0 to 65535, nothing else, no blanks trimmed.
#include "base/env_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "resolume_test_env.h"

namespace orv {
namespace {

TEST(EnvPort, TextTable) {
  struct Case {
    std::string text;
    std::optional<uint16_t> port;
  };
  const Case cases[] = {
      {"47404", 47404}, {"+47404", 47404}, {"0", 0},         {"65535", 65535},
      {"000080", 80},   {"+0", 0},         {"65536", {}},    {"99999999999999999999", {}},
      {"", {}},         {"+", {}},         {"-", {}},        {"-5", {}},
      {" 80", {}},      {"80 ", {}},       {"80a", {}},      {"++80", {}},
      {"0x50", {}},     {"8 0", {}},       {"\xD9\xA3", {}},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_port_text(c.text), c.port) << '"' << c.text << '"';
  }
}

TEST(EnvPort, VariableReadAnewAtEachCall) {
  constexpr const char* kName = "ORVA_TEST_ENV_PORT";
  test::ScopedEnv env(kName, std::nullopt);
  EXPECT_EQ(port_from_env(kName), std::nullopt);
  env.set("+7000");
  EXPECT_EQ(port_from_env(kName), 7000);
  env.set("7000\xFF");  // not text at all
  EXPECT_EQ(port_from_env(kName), std::nullopt);
  env.set("0");
  EXPECT_EQ(port_from_env(kName), 0);
}

}  // namespace
}  // namespace orv
