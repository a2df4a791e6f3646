/*
 * Builds the self test's text report and writes a finished report to a file. A run goes through
 * the machine checks in a fixed order on the calling thread, and all of them append to one string
 * and share one failure counter. The two device listings instead run on detached threads, which
 * hand their answer back through a channel guarded by a mutex, so a listing that hangs costs the
 * run its deadline and no more. Listings add INFO lines and leave the counter alone, so the
 * closing result line depends on the checks.
 */
#include "selftest/selftest.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

#include "base/app_identity.h"
#include "base/files.h"
#include "base/os.h"
#include "midi/midi_ports.h"
#include "selftest/selftest_cue_engine.h"

namespace orv {
namespace {

// Applies to the audio and the MIDI listing separately, so together they can take 16 s. Both
// no-answer texts below spell out the 8 s and have to change with it.
constexpr std::chrono::seconds kProbeWait{8};
constexpr const char* kAudioNoAnswer =
    "no answer within 8 s \xE2\x80\x94 the system is asking for the microphone (allow it in "
    "System Settings \xE2\x96\xB8 Privacy & Security \xE2\x96\xB8 Microphone), the inputs are "
    "listed after that";
constexpr const char* kMidiNoAnswer = "(no answer within 8 s)";
constexpr const char* kMiddleDot = " \xC2\xB7 ";

// The build target's own names, as the report's header shows them.
constexpr std::string_view kOsWord = "linux";
#if defined(__x86_64__)
constexpr std::string_view kArchWord = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchWord = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArchWord = "x86";
#elif defined(__arm__)
constexpr std::string_view kArchWord = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kArchWord = "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::string_view kArchWord = "powerpc64le";
#elif defined(__s390x__)
constexpr std::string_view kArchWord = "s390x";
#else
#error "name this architecture for the self test's report"
#endif

// Starts `body` with the sending end of a new channel on an unnamed thread that is never
// joined, and waits for its message until `deadline` after the start. Nothing when no message
// came by then, when the thread ended without one, or when it could not be started.
template <class T>
std::optional<T> run_probe(std::function<void(ProbeSender<T>)> body,
                           std::chrono::milliseconds deadline) {
  using Channel = typename ProbeSender<T>::Channel;
  // Taken before the thread exists, so the time spent starting it counts against the deadline too.
  const auto started = std::chrono::steady_clock::now();
  auto channel = std::make_shared<Channel>();
  try {
    // The lambda is mutable because the sender can be moved but not copied, and it has to move on
    // into the body. Once the body lets go of it, its destructor closes the channel even if
    // nothing was sent.
    std::thread([body = std::move(body), sender = ProbeSender<T>(channel)]() mutable {
      body(std::move(sender));
    }).detach();
  } catch (const std::system_error&) {
    // With no thread there is nobody to answer, so this returns at once instead of sitting out the
    // deadline.
    return std::nullopt;
  }
  std::unique_lock lock(channel->mutex);
  // Waits for the sender to be gone, not for a message, so a thread that ends without an answer
  // also ends the wait early. The predicate covers spurious wake-ups and an answer that came
  // before the wait began.
  channel->changed.wait_until(lock, started + deadline, [&] { return channel->sender_gone; });
  // Whatever comes later is dropped: the sender finds the channel already answered for.
  channel->sender_gone = true;
  // The lock is still held while the message is moved out, as it is a local that is released after
  // the return value is made.
  return std::move(channel->message);
}

}  // namespace

void self_test_line(std::string& report, uint32_t& failures, std::string_view name,
                    const CheckOutcome& outcome) {
  if (!outcome.ok) ++failures;
  // Both words are padded to six characters, like the INFO lines, so that the names start in the
  // same column.
  report += outcome.ok ? "OK    " : "FAIL  ";
  report += name;
  report += "  ";
  report += outcome.detail;
  report += '\n';
}

std::string self_test_header(std::chrono::system_clock::time_point now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (seconds < 0) seconds = 0;
  std::tm utc{};
  // The conversion fails when the year does not fit its field. The header then falls back to the
  // epoch, as it does for a negative time.
  if (::gmtime_r(&seconds, &utc) == nullptr) {
    seconds = 0;
    (void)::gmtime_r(&seconds, &utc);
  }
  // The usual form takes 19 characters and a terminator; even a ten-digit year needs just 26.
  std::array<char, 32> when{};
  std::strftime(when.data(), when.size(), "%Y-%m-%d %H:%M:%S", &utc);
  std::string header(kAppName);
  header += ' ';
  header += kAppVersion;
  header += " selftest \xE2\x80\x94 ";
  header += kOsWord;
  header += ' ';
  header += kArchWord;
  header += " \xE2\x80\x94 ";
  header += when.data();
  header += " UTC";
  return header;
}

std::string audio_inputs_text(const std::vector<AudioDeviceInfo>& inputs) {
  if (inputs.empty()) return "none";
  std::string text;
  for (const AudioDeviceInfo& input : inputs) {
    // Each entry adds at least its channel count, so the text is no longer empty after the first
    // one, even if that device has no name.
    if (!text.empty()) text += kMiddleDot;
    text += input.name + " (" + std::to_string(input.channels) + " ch)";
  }
  return text;
}

std::string midi_inputs_text(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += kMiddleDot;
    text += name;
  }
  return text;
}

// A listing library that throws ends its probe without an answer; the run goes on.
void self_test_audio_probe(ProbeSender<std::string> sender,
                           const std::function<AudioDeviceList()>& list) {
  try {
    // The listing and its formatting both run on the probe thread inside the try, since an
    // exception that left a thread's function would end the whole program.
    sender.send(audio_inputs_text(list().inputs));
  } catch (...) {
  }
}

void self_test_midi_probe(ProbeSender<std::vector<std::string>> sender,
                          const std::function<std::vector<std::string>()>& list) {
  try {
    // Sends the bare names, so an empty list still counts as an answer and shows as "none", unlike
    // a probe that sent nothing.
    sender.send(list());
  } catch (...) {
  }
}

std::string probe_audio_inputs(std::function<AudioDeviceList()> list,
                               std::chrono::milliseconds deadline) {
  // The listing function is moved into the closure because the thread may still be using it after
  // this call has given up waiting.
  std::optional<std::string> text = run_probe<std::string>(
      [list = std::move(list)](ProbeSender<std::string> sender) {
        self_test_audio_probe(std::move(sender), list);
      },
      deadline);
  return text ? std::move(*text) : std::string(kAudioNoAnswer);
}

std::string probe_midi_inputs(std::function<std::vector<std::string>()> list,
                              std::chrono::milliseconds deadline) {
  std::optional<std::vector<std::string>> names = run_probe<std::vector<std::string>>(
      [list = std::move(list)](ProbeSender<std::vector<std::string>> sender) {
        self_test_midi_probe(std::move(sender), list);
      },
      deadline);
  // A missing answer is passed on as if it were a single input name, which the formatter returns
  // unchanged.
  return midi_inputs_text(names ? *names : std::vector<std::string>{kMidiNoAnswer});
}

Status write_self_test_report(const std::filesystem::path& path, std::string_view text) {
  // The temporary folder is shared with every local user: the temporary file gets a name no one
  // can have prepared (created exclusively, never an existing file or link), and the rename
  // replaces whatever stands at `path` instead of writing through it.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // Fills in the X characters in place, so from here on `temp` holds the real file name that the
  // rename and the unlink need.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return Error{errno_text(errno)};
  // Each later step runs only while `written` is still good, so the first error is the one
  // returned.
  Status written = write_all(fd.get(), text);
  // The data is flushed before the rename, so that a crash cannot leave the final name on a file
  // whose content never reached the disk.
  if (written && ::fsync(fd.get()) != 0) written = Error{errno_text(errno)};
  // The descriptor is released first so that UniqueFd does not close it a second time. It is
  // closed by hand because close can report a late write error.
  if (written && ::close(fd.release()) != 0) written = Error{errno_text(errno)};
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = Error{errno_text(errno)};
  // The error text was taken earlier, so whatever unlink does to errno no longer matters.
  if (!written) (void)::unlink(temp.c_str());
  return written;
}

SelfTestReport run_self_test() {
  SelfTestReport report;
  report.text = self_test_header(std::chrono::system_clock::now()) + '\n';
  auto check = [&](std::string_view name, const CheckOutcome& outcome) {
    self_test_line(report.text, report.failures, name, outcome);
  };
  check("ltc decode", self_test_ltc_decode());
  check("cue engine", self_test_cue_engine());
  check("autosave write", self_test_autosave_write(os::temp_dir()));
  check("osc send", self_test_osc_send());
  check("backup socket", self_test_backup_socket());
  check("network", network_outcome(machine_addresses()));

  // A steady clock keeps the measured time right if the system clock is set during the listing.
  const auto audio_started = std::chrono::steady_clock::now();
  const std::string audio_inputs =
      probe_audio_inputs([] { return list_audio_devices(); }, kProbeWait);
  const auto audio_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - audio_started)
                            .count();
  report.text += "INFO  audio inputs (" + std::to_string(audio_ms) + " ms): " + audio_inputs + '\n';
  // Starts after the audio probe has answered or run out of time; in the second case the audio
  // thread may still be running beside it.
  report.text +=
      "INFO  midi inputs: " + probe_midi_inputs([] { return list_midi_inputs(); }, kProbeWait) +
      '\n';
  report.text += report.failures == 0 ? "RESULT: ALL OK\n" : "RESULT: FAILURES\n";
  return report;
}

}  // namespace orv
