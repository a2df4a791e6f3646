// orvtime-headless: the back end without a window, driven by JSON lines on stdin and answering
// on stdout. The self test, --help and --version run as the desktop program's do.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "main/app.h"
#include "midi/midi_ports.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: orvtime-headless [SHOW]\n"
    "       orvtime-headless --selftest\n"
    "Orvalis without a window: reads one JSON command a line on standard input and answers\n"
    "one JSON line each on standard output; end of input quits. Every start runs its own.\n"
    "\n"
    "  SHOW          a show file to open (its name ends in .orvl or .json)\n"
    "  --selftest    check this machine, print the report and exit: 0 when every check\n"
    "                passed, 1 otherwise\n"
    "  --help        print this and exit\n"
    "  --version     print the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  orv::StartupRequest request = orv::parse_startup_args(args);
  if (request.selftest) {
    // The OSC sender and the listing probes may still run: end without destructors under them.
    const int code = orv::run_selftest_switch();
    std::fflush(nullptr);
    orv::hold_jack_until_exit(std::chrono::seconds(1));
    std::_Exit(code);
  }
  if (request.help) {
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (request.version) {
    std::printf("%s\n", orv::version_line().c_str());
    return 0;
  }
  // The window passes unknown options over; the headless host drives tests and benchmarks,
  // where a mistyped option is a mistake to stop at.
  if (!request.unknown_options.empty()) {
    std::fprintf(stderr, "orvtime-headless: unknown option %s\n\n%s",
                 request.unknown_options.front().c_str(), kUsage.data());
    return 2;
  }
  if (request.open_path) orv::set_pending_open_file(*request.open_path);
  static orv::HeadlessHost host;  // lives until the process ends; threads hold it
  int code = host.run();
  std::fflush(stdout);
  std::fflush(stderr);
  // Long-lived service threads are never joined: end the process without running destructors
  // under their feet.
  orv::hold_jack_until_exit(std::chrono::seconds(1));
  std::_Exit(code);
}
