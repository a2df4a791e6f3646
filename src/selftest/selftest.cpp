#include "selftest/selftest.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "base/app_identity.h"
#include "base/atomic_write.h"
#include "base/files.h"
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
  // A file that cannot be read compares as empty and fails the check.
  auto read = [](const fs::path& p) {
    auto text = read_whole_file(p);
    return text ? std::move(*text) : std::string();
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
