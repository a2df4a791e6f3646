// Shared pieces of the unit tests.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/test_files.h"
#include "hosts/fake/fake_host.h"
#include "main/app.h"

namespace orv::test {

// The application handle is set once per process: every test that needs a set-up back end
// shares this host, set up against a private data folder.
inline FakeHost& shared_host() {
  static FakeHost* host = [] {
    static TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    auto* h = new FakeHost();
    setup_app(*h);
    return h;
  }();
  return *host;
}

// Runs one command through the dispatcher and waits for its answer. The wait only catches a
// command that never answers: a loaded machine under the sanitizers can take many seconds.
inline CapturedReply call_command(const std::string& name,
                                  nlohmann::json args = nlohmann::json::object()) {
  shared_host();
  auto [reply, future] = capture_reply();
  CommandCall call = make_call(name, std::move(args));
  call.reply = std::move(reply);
  handle_command(std::move(call));
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return {CapturedReply::Kind::Error, "no answer within 60 s"};
  }
  return future.get();
}

}  // namespace orv::test
