#include "selftest/selftest.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/app.h"
#include "base/atomic_write.h"
#include "base/os.h"

namespace orv {
namespace {

struct Check {
  std::string name;
  bool ok;
  std::string detail;
};

// Writes "one" then "two" with the previous version kept, and expects both files right.
Check autosave_write_check() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = os::temp_dir() / ("orvalis-selftest-" + std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  fs::path target = dir / "x.json";
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  Check check{"autosave write", false, ""};
  auto first = write_file_atomic(target, "one", true);
  auto second = first ? write_file_atomic(target, "two", true) : first;
  if (!second) {
    check.detail = second.error();
  } else if (read(target) != "two" || read(prev_path(target)) != "one") {
    check.detail = "the file or its previous version holds the wrong content";
  } else {
    check.ok = true;
    check.detail = "ok";
  }
  fs::remove_all(dir, ec);
  return check;
}

}  // namespace

SelfTestReport run_self_test() {
  std::vector<Check> checks = {autosave_write_check()};
  SelfTestReport report;
  std::ostringstream text;
  text << kAppName << ' ' << kAppVersion << " self test\n";
  for (const auto& c : checks) {
    text << (c.ok ? "[ OK ] " : "[FAIL] ") << c.name << ": " << c.detail << '\n';
    if (!c.ok) ++report.failures;
  }
  text << (report.failures == 0 ? "RESULT: ALL OK" : "RESULT: FAILURES");
  report.text = text.str();
  return report;
}

}  // namespace orv
