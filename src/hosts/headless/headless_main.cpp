#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/headless/headless_host.h"
#include "main/app.h"
#include "midi/midi_ports.h"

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
