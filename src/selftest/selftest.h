// The "--selftest" run: checks the parts of the program that depend on the machine (LTC
// decoding, the cue engine, atomic writes, OSC over loopback, the backup machine's socket, the
// network addresses) and lists the audio and MIDI inputs, without a window, a show or a peer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_devices/audio_device_list.h"
#include "base/result.h"
#include "ltc_decode/ltc_decoder.h"

namespace orv {

// The outcome of one check: passed or failed, with the text its line shows.
struct CheckOutcome {
  bool ok = false;
  std::string detail;

  static CheckOutcome success(std::string detail) { return {true, std::move(detail)}; }
  static CheckOutcome failure(std::string detail) { return {false, std::move(detail)}; }
  bool operator==(const CheckOutcome&) const = default;
};

struct SelfTestReport {
  std::string text;  // every line ends with a line feed; the last is the result line
  uint32_t failures = 0;
};

// Runs every check and listing on the calling thread, one after the other, and returns the
// report. Never fails: an error becomes its check's failure line. Bounded to about 20 s.
SelfTestReport run_self_test();

// Appends "OK    name  detail" or, counting a failure, "FAIL  name  detail", and a line feed.
void self_test_line(std::string& report, uint32_t& failures, std::string_view name,
                    const CheckOutcome& outcome);

// "Orvalis <version> selftest — <os> <arch> — YYYY-MM-DD hh:mm:ss UTC" (no line feed); a time
// before 1970 shows as 1970-01-01 00:00:00.
std::string self_test_header(std::chrono::system_clock::time_point now);

// ------------------------------------------------ "ltc decode"

// 100 frames 01:00:00:00 .. 01:00:03:24 at 25 fps, biphase mark at 24 samples per bit, levels
// +-0.5, starting from +0.5: 192,000 samples, 4 s at 48 kHz.
std::vector<float> ltc_test_signal();
// Judges the frames a decoder made of the test signal: passes with 95 or more frames, each the
// one after its neighbour (counted at 25 fps whatever the measured rate).
CheckOutcome ltc_decode_outcome(const std::vector<LtcFrame>& frames);
// Decodes the test signal with the program's decoder at 48 kHz and judges it.
CheckOutcome self_test_ltc_decode();

// ------------------------------------------------ "autosave write"

// Writes "one" then "two" with the previous version kept in a new folder of its own
// ("orvl-selftest-" + pid + a unique tail) under `temp_folder`, reads both back and removes
// the folder. Passes with `temp_folder`'s path as detail.
CheckOutcome self_test_autosave_write(const std::filesystem::path& temp_folder);

// ------------------------------------------------ "osc send"

// One message "/orvl/selftest" with the integer 1 through the program's OSC sender to a
// socket of its own on 127.0.0.1; passes with "N bytes".
CheckOutcome self_test_osc_send();

// ------------------------------------------------ "backup socket"

// The backup machine's default peer port, probed by the check.
inline constexpr uint16_t kBackupDefaultPort = 40404;
// The backup machine's socket set-up (address reuse, broadcast) with a datagram to itself over
// loopback, then whether `probe_port` is free: "ok, UDP 40404 free" or "ok, UDP 40404 in use
// (another Orvalis running?)".
CheckOutcome self_test_backup_socket(uint16_t probe_port = kBackupDefaultPort);

// ------------------------------------------------ "network"

struct IfaceAddress {
  std::string iface;
  std::string address;  // dotted decimal, or the compressed IPv6 form
};
// Every IPv4 and IPv6 address of the machine's interfaces, in the system's order.
Result<std::vector<IfaceAddress>> machine_addresses();
// Passes with "name=address, ..." of the addresses other than loopback (127.x.x.x, ::1); fails
// with "no network (cable?)" when none is left, or with the listing's error.
CheckOutcome network_outcome(const Result<std::vector<IfaceAddress>>& addresses);

// ------------------------------------------------ the listings of audio and MIDI inputs

// The sending end of a channel that carries at most one message from a probe thread to the
// runner. The runner stops waiting as soon as the sender is gone, answered or not; a message
// sent after the runner stopped waiting is dropped.
template <class T>
class ProbeSender {
 public:
  struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> message;
    bool sender_gone = false;
  };

  explicit ProbeSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ProbeSender(ProbeSender&& other) noexcept = default;
  ProbeSender& operator=(ProbeSender&&) = delete;
  ProbeSender(const ProbeSender&) = delete;
  ProbeSender& operator=(const ProbeSender&) = delete;
  ~ProbeSender() { finish(std::nullopt); }

  void send(T message) { finish(std::move(message)); }

 private:
  void finish(std::optional<T> message) {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    if (!channel_->sender_gone && message) channel_->message = std::move(message);
    channel_->sender_gone = true;
    channel_->changed.notify_all();
    channel_.reset();
  }
  std::shared_ptr<Channel> channel_;
};

// "name (2 ch) · name (8 ch)" in the listing's order, or "none".
std::string audio_inputs_text(const std::vector<AudioDeviceInfo>& inputs);
// "name · name", or "none".
std::string midi_inputs_text(const std::vector<std::string>& names);

// The probe threads' bodies: list with `list` and send the answer; a listing that throws
// sends nothing.
void self_test_audio_probe(ProbeSender<std::string> sender,
                           const std::function<AudioDeviceList()>& list);
void self_test_midi_probe(ProbeSender<std::vector<std::string>> sender,
                          const std::function<std::vector<std::string>()>& list);

// Run `list` on a thread of its own that is never joined, since the system may hold a device
// listing for a long time (while it asks the user for microphone access), and wait for its
// answer until `deadline` after the thread was started. The listing text, or the no-answer
// text when none arrived by then or the thread ended without one.
std::string probe_audio_inputs(std::function<AudioDeviceList()> list,
                               std::chrono::milliseconds deadline);
std::string probe_midi_inputs(std::function<std::vector<std::string>()> list,
                              std::chrono::milliseconds deadline);

// ------------------------------------------------ the report file

// Writes the report to `path` through a temporary file of a fresh name created exclusively
// beside it and renamed over it, so that whatever stands at `path` (a link planted in a shared
// folder included) is replaced, never written through. Fails with the system's text.
Status write_self_test_report(const std::filesystem::path& path, std::string_view text);

}  // namespace orv
