#include "selftest/selftest.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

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

constexpr std::chrono::seconds kAudioProbeWait{8};
constexpr const char* kAudioNoAnswer =
    "no answer within 8 s \xE2\x80\x94 the system is asking for the microphone (allow it in "
    "System Settings \xE2\x96\xB8 Privacy & Security \xE2\x96\xB8 Microphone), the inputs are "
    "listed after that";

// A channel that carries at most one text; the prober marks it closed when it ends, answered
// or not, so the runner stops waiting at once for a prober that failed.
struct ProbeChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> answer;
  bool sender_gone = false;
};

}  // namespace

std::string audio_inputs_text(const std::vector<AudioDeviceInfo>& inputs) {
  if (inputs.empty()) return "none";
  std::string text;
  for (const AudioDeviceInfo& input : inputs) {
    if (!text.empty()) text += " \xC2\xB7 ";
    text += input.name + " (" + std::to_string(input.channels) + " ch)";
  }
  return text;
}

std::string probe_audio_inputs(std::function<AudioDeviceList()> list,
                               std::chrono::milliseconds deadline) {
  const auto started = std::chrono::steady_clock::now();
  auto channel = std::make_shared<ProbeChannel>();
  try {
    std::thread([channel, list = std::move(list)] {
      std::optional<std::string> text;
      try {
        text = audio_inputs_text(list().inputs);
      } catch (const std::exception&) {
        // The prober ends without an answer; the runner sees the channel closed.
      }
      std::lock_guard lock(channel->mutex);
      channel->answer = std::move(text);
      channel->sender_gone = true;
      channel->changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return kAudioNoAnswer;
  }
  std::unique_lock lock(channel->mutex);
  channel->changed.wait_until(lock, started + deadline, [&] { return channel->sender_gone; });
  return channel->answer ? *channel->answer : std::string(kAudioNoAnswer);
}

SelfTestReport run_self_test() {
  std::vector<Check> checks = {autosave_write_check()};
  SelfTestReport report;
  std::ostringstream text;
  text << kAppName << ' ' << kAppVersion << " self test\n";
  for (const auto& c : checks) {
    text << (c.ok ? "[ OK ] " : "[FAIL] ") << c.name << ": " << c.detail << '\n';
    if (!c.ok) ++report.failures;
  }
  const auto audio_started = std::chrono::steady_clock::now();
  const std::string audio_inputs =
      probe_audio_inputs([] { return list_audio_devices(); }, kAudioProbeWait);
  const auto audio_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - audio_started)
                            .count();
  text << "INFO  audio inputs (" << audio_ms << " ms): " << audio_inputs << '\n';
  text << (report.failures == 0 ? "RESULT: ALL OK" : "RESULT: FAILURES");
  report.text = text.str();
  return report;
}

}  // namespace orv
