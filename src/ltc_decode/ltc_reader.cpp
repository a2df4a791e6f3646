#include "ltc_decode/ltc_reader.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "audio_devices/audio_capture.h"
#include "audio_devices/input_choice.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_capture.h"
#include "ltc_decode/ltc_input_watch.h"
#include "ltc_decode/ltc_track.h"
#include "timecode/follow.h"
#include "timecode/follow_trace.h"
#include "timecode/ltc_engine.h"
#include "timecode/ltc_live.h"
#include "timecode/transport.h"

namespace orv {

const RecordDesc<LtcConfig>& RecordTraits<LtcConfig>::desc() {
  static const RecordDesc<LtcConfig> d{
      "LtcConfig",
      {field("audio_output", &LtcConfig::audio_output),
       field("audio_input", &LtcConfig::audio_input), field("channel", &LtcConfig::channel),
       field("frames", &LtcConfig::frames),
       field("multitrack_enable", &LtcConfig::multitrack_enable),
       field("osc_input_port", &LtcConfig::osc_input_port),
       field("osc_output_port", &LtcConfig::osc_output_port),
       field("osc_output_ip", &LtcConfig::osc_output_ip)}};
  return d;
}

std::string ltc_start_report_json(const LtcStartReport& report) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "session", report.session);
  json_field_str(obj, "device", report.device);
  json_field_str(obj, "requestedDevice", report.requested_device);
  json_field_bool(obj, "fallbackToDefault", report.fallback);
  json_field_u16(obj, "channels", report.channels);
  json_field_u16(obj, "channel", report.channel);
  json_field_u32(obj, "sampleRate", report.sample_rate);
  json_struct_end(obj);
  return out;
}

std::string ltc_status_json(const LtcStatus& status) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "session", status.session);
  json_field_bool(obj, "locked", status.locked);
  json_field_f32(obj, "level", status.level);
  json_field_f32(obj, "measuredFps", status.measured_fps);
  json_field_opt_str(obj, "error", status.error);
  json_field_opt_str(obj, "device", status.device);
  json_field_str(obj, "requestedDevice", status.requested_device);
  json_field_bool(obj, "fallbackToDefault", status.fallback);
  json_field_bool(obj, "ownOutput", status.own_output);
  json_struct_end(obj);
  return out;
}

std::string ltc_cues_json(uint64_t session, const CueReport& report) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "session", session);
  write_cue_report_members(obj, report);
  json_struct_end(obj);
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The receive waits at most this long, so the stop flag and the timeouts below are looked at
// at least this often while no frame comes.
constexpr milliseconds kLtcReceiveWait{20};
constexpr milliseconds kLtcPollStep{1};
// Without frames for 150 ms the timecode has stopped; for 300 ms the signal is gone. Held cues
// are let go when the count has not moved for 300 ms.
constexpr milliseconds kStopAfter{150};
constexpr milliseconds kOffAfter{300};
constexpr milliseconds kHoldRelease{300};
// Callbacks more than 100 ms late mean the audio side stalls: the timeouts get 250 ms more.
constexpr uint64_t kStallUs = 100000;
constexpr milliseconds kStallAllowance{250};
constexpr milliseconds kStatusEvery{250};
constexpr auto kSettle = milliseconds{700};
// A frame arriving later than 2.2 frame periods after the previous one came after a hiccup.
constexpr double kLateFrames = 2.2;
constexpr auto kFreezeLimit = milliseconds{400};

constexpr uint32_t kDefaultFps = 30;
constexpr uint32_t kMaxFps = 120;

uint32_t project_fps_of(uint32_t frames) {
  if (frames == 0) return kDefaultFps;
  return std::min(frames, kMaxFps);
}

// --------------------------------------------------------------- the start reply
// One message from the reader thread to its starter. The thread's end without a reply is
// seen by the starter as well.
struct StartReply {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<LtcStartReport>> value;
  bool sender_gone = false;
};

class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<StartReply> reply) : reply_(std::move(reply)) {}
  ReplySender(ReplySender&&) = default;
  ReplySender& operator=(ReplySender&&) = delete;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender() { close(); }

  void send(Result<LtcStartReport> result) {
    if (!reply_) return;
    {
      std::lock_guard lock(reply_->mutex);
      if (!reply_->value) reply_->value = std::move(result);
    }
    reply_->cv.notify_all();
  }
  void close() {
    if (!reply_) return;
    {
      std::lock_guard lock(reply_->mutex);
      reply_->sender_gone = true;
    }
    reply_->cv.notify_all();
    reply_.reset();
  }

 private:
  std::shared_ptr<StartReply> reply_;
};

// What a start hands to its reader thread.
struct LtcReaderStart {
  LtcEmit emit;
  LtcConfig cfg;
  ReplySender reply;
  std::shared_ptr<LtcStopFlag> flag;
  uint64_t session = 0;
};

// --------------------------------------------------------------- events
void emit_to(const LtcEmit& emit, std::string_view event, std::string payload) {
  if (emit) emit(event, std::move(payload));
}

void emit_ltc_status(const LtcEmit& emit, const LtcStatus& status) {
  emit_to(emit, "ltc-status", ltc_status_json(status));
}

void emit_ltc_cues(const LtcEmit& emit, uint64_t session, const CueReport& report) {
  emit_to(emit, "ltc-cues", ltc_cues_json(session, report));
}

CueReport release_report(std::vector<std::string> up, std::vector<std::string> paused) {
  CueReport report;
  report.up = std::move(up);
  report.paused = std::move(paused);
  return report;
}

std::string format_fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// The smoothed position as the trace shows it: Some(x) with x to three decimals, or None.
std::string trace_option(const std::optional<double>& value) {
  if (!value) return "None";
  const double rounded = std::round(*value * 1000.0) / 1000.0;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded);
  std::string text = ec == std::errc() ? std::string(buf, end) : "NaN";
  if (std::isfinite(rounded) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return "Some(" + text + ")";
}

const char* flag_text(bool value) {
  return value ? "true" : "false";
}

bool follow_needs_upkeep(const CueEngineState& engine) {
  return std::any_of(
      engine.follow_states.begin(), engine.follow_states.end(),
      [](const auto& entry) { return entry.second.stopped_at || entry.second.msgs_at; });
}

// --------------------------------------------------------------- the input
std::atomic<LtcOwnOutputMonitor> g_own_output_monitor{nullptr};

std::optional<std::string> own_output_monitor() {
  const LtcOwnOutputMonitor monitor = g_own_output_monitor.load(std::memory_order_acquire);
  return monitor != nullptr ? monitor() : std::nullopt;
}

// A capture stream that runs, with what its callbacks share with the loop.
struct OpenedInput {
  std::string label;
  StreamConfig config;
  std::shared_ptr<LtcMessageQueue> queue;
  std::shared_ptr<CaptureStats> stats;
  Clock::time_point start_instant;
  std::unique_ptr<AudioInputStream> stream;
};

// Opens and starts a capture of `channel_index` on `device`; the error is the text the start
// replies with.
Result<OpenedInput> open_ltc_input(AudioHost& host, const AudioDevice& device,
                                   uint64_t channel_index) {
  OpenedInput opened;
  Result<std::string> name = device.name();
  opened.label = name ? *name : std::string("audio input");
  Result<StreamConfig> config = pick_input_config(device, channel_index);
  if (!config) return Error{opened.label + ": " + config.error()};
  opened.config = *config;
  opened.queue = std::make_shared<LtcMessageQueue>();
  opened.stats = std::make_shared<CaptureStats>();
  opened.start_instant = Clock::now();
  if (!ltc_format_supported(config->format)) {
    return Error{opened.label + ": unsupported sample format " +
                 std::string(sample_format_name(config->format))};
  }
  auto context = std::make_shared<LtcCaptureContext>(
      opened.queue, opened.stats, opened.start_instant, config->channels, channel_index,
      static_cast<float>(config->sample_rate));
  Result<std::unique_ptr<AudioInputStream>> stream = host.build_input_stream(
      device, *config,
      [context](const CaptureBuffer& buffer) { ltc_input_buffer(*context, buffer); },
      [stats = opened.stats](const std::string& text) { store_stream_error(*stats, text); });
  context.reset();  // the stream's callback owns it now
  if (!stream) return Error{opened.label + ": cannot open the input stream: " + stream.error()};
  if (Status started = (*stream)->start(); !started) {
    return Error{opened.label + ": cannot start capture: " + started.error()};
  }
  opened.stream = std::move(*stream);
  return opened;
}

// What the watcher hands the loop: the input it read next, and its stream (none when nothing
// is read).
struct InputSwitch {
  LtcInput input;
  std::optional<OpenedInput> opened;
};

// Looks for the asked input on a thread of its own at normal priority, and opens the input the
// reader moves to there, so that neither the device list nor the sound server ever holds up
// the reader loop; the loop takes the new stream between two receives and hands the old one
// back to be closed here.
class InputWatcher {
 public:
  InputWatcher(std::shared_ptr<AudioHost> host, std::string requested, uint64_t channel_index,
               LtcInput reading)
      : host_(std::move(host)),
        requested_(std::move(requested)),
        channel_index_(channel_index),
        watch_(std::move(reading), Clock::now()) {}
  InputWatcher(const InputWatcher&) = delete;
  InputWatcher& operator=(const InputWatcher&) = delete;
  ~InputWatcher() { stop(); }

  void start() {
    thread_ = std::thread([this] {
      os::set_current_thread_name("ltc-input");
      run();
    });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The loop's side: cheap while nothing waits.
  std::optional<InputSwitch> take() {
    if (!pending_flag_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    pending_flag_.store(false, std::memory_order_relaxed);
    return std::exchange(pending_, std::nullopt);
  }
  void retire(std::unique_ptr<AudioInputStream> stream) {
    if (!stream) return;
    {
      std::lock_guard lock(mutex_);
      retired_.push_back(std::move(stream));
    }
    wake_.notify_all();
  }
  // Why the input the reader should move to could not be opened, until one opens.
  std::optional<std::string> error() {
    if (!error_flag_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_until(lock, watch_.next_look(), [&] { return stopping_ || !retired_.empty(); });
      std::vector<std::unique_ptr<AudioInputStream>> closing = std::exchange(retired_, {});
      if (stopping_) break;
      const bool due = watch_.due(Clock::now());
      lock.unlock();
      closing.clear();  // ends those captures, outside the lock
      if (due) look();
      lock.lock();
    }
    // A switch the loop did not take, and the streams it let go, end here.
    std::optional<InputSwitch> untaken = std::exchange(pending_, std::nullopt);
    std::vector<std::unique_ptr<AudioInputStream>> closing = std::exchange(retired_, {});
    lock.unlock();
  }

  void look() {
    const Clock::time_point now = Clock::now();
    auto listed = host_->input_devices();
    if (!listed) {
      watch_.failed(now);
      return;
    }
    const AudioDeviceHandle asked = match_input_device(*listed, requested_);
    bool reading_listed = false;
    if (const std::optional<std::string>& reading = watch_.reading().device) {
      for (const AudioDeviceHandle& device : *listed) {
        Result<std::string> name = device->name();
        if (name && *name == *reading) reading_listed = true;
      }
    }
    AudioDeviceHandle fallback = asked ? nullptr : host_->default_input_device();
    const AudioDeviceHandle& next = asked ? asked : fallback;
    std::optional<std::string> next_name;
    if (next) {
      Result<std::string> name = next->name();
      next_name = name ? *name : std::string("audio input");
    }
    const std::optional<std::string> own = own_output_monitor();
    const LtcInput target =
        ltc_input_target(asked ? next_name : std::nullopt, asked ? std::nullopt : next_name, own);
    std::optional<LtcInput> move = watch_.look(now, target, reading_listed, own);
    if (!move) return;
    InputSwitch change{*move, std::nullopt};
    if (move->device) {
      Result<OpenedInput> opened = open_ltc_input(*host_, *next, channel_index_);
      if (!opened) {
        watch_.failed(Clock::now());
        set_error(opened.error());
        return;
      }
      change.opened = std::move(*opened);
    }
    watch_.opened(*move, Clock::now());
    std::optional<InputSwitch> replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(pending_, std::move(change));
      pending_flag_.store(true, std::memory_order_release);
      error_.reset();
      error_flag_.store(false, std::memory_order_release);
    }
    // `replaced` (a switch the loop had not taken yet) ends here, outside the lock.
  }

  void set_error(std::string text) {
    std::lock_guard lock(mutex_);
    error_ = std::move(text);
    error_flag_.store(true, std::memory_order_release);
  }

  std::shared_ptr<AudioHost> host_;
  std::string requested_;
  uint64_t channel_index_;
  LtcInputWatch watch_;  // the watcher thread's
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<InputSwitch> pending_;
  std::atomic<bool> pending_flag_{false};
  std::vector<std::unique_ptr<AudioInputStream>> retired_;
  std::optional<std::string> error_;
  std::atomic<bool> error_flag_{false};
  std::thread thread_;
};

// --------------------------------------------------------------- the reader loop
struct LoopInputs {
  uint64_t session = 0;
  uint32_t project_fps = kDefaultFps;
  uint32_t stream_rate = 0;
  std::shared_ptr<LtcMessageQueue> queue;
  std::shared_ptr<CaptureStats> stats;
  Clock::time_point start_instant;
  std::shared_ptr<LtcStopFlag> flag;
  LtcEmit emit;
  std::unique_ptr<AudioInputStream> stream;  // none while nothing is read
  std::string requested_device;
  LtcInput input;
  std::unique_ptr<InputWatcher> watcher;  // none when the default input was asked for
};

class ReaderLoop {
 public:
  explicit ReaderLoop(LoopInputs in)
      : in_(std::move(in)),
        engine_(new_engine_state()),
        tracker_(Clock::now()),
        sample_rate_(std::max<double>(in_.stream_rate, 1.0)),
        status_at_(Clock::now() - std::chrono::seconds(1)) {}

  void run() {
    set_ltc_signal(in_.session, false);
    while (!in_.flag->raised()) {
      take_new_input();
      std::optional<LtcMessage> message;
      if (!receive(message)) break;  // the capture side is gone
      if (message && !message->lost) {
        if (!on_frame(*message)) continue;  // a jump candidate: straight back to receiving
      } else if (message) {
        on_lost();
      }
      periodic_checks();
    }
    end_of_run();
  }

 private:
  // False when the sending side has gone; `message` stays empty on a timeout.
  bool receive(std::optional<LtcMessage>& message) {
    const Clock::time_point until = Clock::now() + kLtcReceiveWait;
    for (;;) {
      message = in_.queue->try_pop();
      if (message) return true;
      if (in_.queue->sender_closed()) return false;
      if (Clock::now() >= until || in_.flag->raised()) return true;
      std::this_thread::sleep_for(kLtcPollStep);
    }
  }

  void on_lost() {
    if (locked_ && !stopped_) {
      stopped_ = true;
      signal_stopped();
    }
  }

  // False when the frame became the jump candidate.
  bool on_frame(const LtcMessage& message) {
    const Clock::time_point now = Clock::now();
    last_fps_ = message.fps;
    frame_drop_ = message.drop;
    std::optional<Clock::duration> since_previous;
    if (last_rx_) since_previous = now - *last_rx_;
    last_rx_ = now;

    LtcFrameInputs inputs;
    inputs.project_fps = in_.project_fps;
    inputs.sample_rate = sample_rate_;
    inputs.comp_us = ltc_compensation_us();
    inputs.now = now;
    std::optional<LtcAccepted> taken = tracker_.take(message, inputs);
    if (!taken) return false;
    const LtcAccepted& frame = *taken;

    if (locked_ && !stopped_ && !frame.jump && !frame.resume && since_previous) {
      const double late = kLateFrames / std::max<double>(frame.rate, 1.0);
      if (std::chrono::duration<double>(*since_previous).count() > late) {
        engine_.settle_until = now + kSettle;
      }
    }
    if (frame.resume) engine_.force_jump = true;
    trace(message, frame, now);

    std::shared_ptr<const Schedule> schedule = current_schedule();
    publish(frame, schedule.get(), now);
    if (!locked_) {
      set_ltc_signal(in_.session, true);
      status_at_ = now - std::chrono::seconds(1);
    }
    drive_engine(frame, current_schedule());
    emit_frame(message, frame);

    locked_ = true;
    stopped_ = false;
    stop_pos_ = frame.label_pos;
    return true;
  }

  void trace(const LtcMessage& message, const LtcAccepted& frame, Clock::time_point now) {
    const double queued =
        std::max(std::chrono::duration<double>(now - message.created_at).count(), 0.0);
    write_follow_trace("L pos=" + format_fixed(frame.pos, 3) +
                       " age=" + format_fixed(message.age, 4) + " q=" + format_fixed(queued, 4) +
                       " sm=" + trace_option(frame.smoothed) + " rep=" + flag_text(frame.held) +
                       " jump=" + flag_text(frame.jump) + " res=" + flag_text(frame.resume) +
                       " n=" + std::to_string(frame.points));
  }

  void publish(const LtcAccepted& frame, const Schedule* schedule, Clock::time_point now) {
    LtcLive live;
    const SchedFolder* folder =
        schedule ? pick_ltc_folder(*schedule, saturating_frame(std::floor(frame.pos))) : nullptr;
    if (folder) {
      live.folder = folder->id;
      live.offset = std::max<int64_t>(folder->offset, 0);
    } else {
      live.offset = static_cast<int64_t>(std::min<uint64_t>(transport().offset.load(), INT64_MAX));
    }
    live.updated_at = now;
    live.pos = frame.pos - static_cast<double>(live.offset);
    live.comp = static_cast<double>(ltc_compensation_us()) / 1000.0 / 1000.0 * in_.project_fps;
    live.fps = in_.project_fps;
    live.running = true;
    live.drop = frame_drop_;
    publish_ltc_live(in_.session, std::move(live));
  }

  void drive_engine(const LtcAccepted& frame, const std::shared_ptr<const Schedule>& schedule) {
    if (schedule && schedule->mode == "ltc") {
      if (frame.held) {
        std::vector<std::string> ids = engine_stop(engine_, *schedule, frame.pos);
        if (!ids.empty()) {
          engine_.paused_follows.clear();
          emit_ltc_cues(in_.emit, in_.session, release_report({}, std::move(ids)));
        }
        return;
      }
      std::optional<CueReport> report =
          engine_tick_ltc(engine_, schedule, frame.pos, frame.jump, frame.frame_instant,
                          frame.speed, frame.smoothed);
      if (report) emit_ltc_cues(in_.emit, in_.session, *report);
      return;
    }
    std::vector<std::string> up = engine_release_all(engine_);
    if (!up.empty() || !engine_.paused_follows.empty()) {
      emit_ltc_cues(in_.emit, in_.session,
                    release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
    }
  }

  void emit_frame(const LtcMessage& message, const LtcAccepted& frame) {
    std::string out;
    JsonObj obj(out);
    json_field_u64(obj, "session", in_.session);
    json_field_u32(obj, "h", message.h);
    json_field_u32(obj, "m", message.m);
    json_field_u32(obj, "s", message.s);
    json_field_u32(obj, "f", message.f);
    json_field_bool(obj, "drop", message.drop);
    json_field_u64(obj, "frames", frame.label_count);
    json_field_f64(obj, "pos", frame.pos);
    json_field_f32(obj, "measuredFps", message.fps);
    json_field_bool(obj, "jump", frame.jump);
    json_field_bool(obj, "resume", frame.resume);
    json_field_bool(obj, "held", frame.held);
    json_struct_end(obj);
    emit_to(in_.emit, "ltc-frame", std::move(out));
  }

  // The timecode stopped: the followed clips stop where it stopped, the live position freezes
  // at the last label and the front end hears "ltc-stop".
  void signal_stopped() {
    if (!tracker_.accepted_any) return;
    {
      std::shared_ptr<const Schedule> schedule = current_schedule();
      if (schedule && schedule->mode == "ltc") {
        std::vector<std::string> ids = engine_stop(engine_, *schedule, stop_pos_);
        std::vector<std::string> paused = pause_follows(engine_);
        ids.insert(ids.end(), paused.begin(), paused.end());
        engine_.paused_follows.clear();
        if (!ids.empty()) {
          std::sort(ids.begin(), ids.end());
          ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
          emit_ltc_cues(in_.emit, in_.session, release_report({}, std::move(ids)));
        }
      }
    }
    const double pos = stop_pos_;
    const Clock::time_point now = Clock::now();
    update_ltc_live(in_.session, [&](LtcLive& live) {
      live.pos = pos - static_cast<double>(live.offset);
      live.running = false;
      live.updated_at = now;
    });
    std::string out;
    JsonObj obj(out);
    json_field_u64(obj, "session", in_.session);
    json_field_f64(obj, "pos", pos);
    json_struct_end(obj);
    emit_to(in_.emit, "ltc-stop", std::move(out));
  }

  void release_held_cues() {
    std::vector<std::string> up = release_holds(engine_);
    if (!up.empty() || !engine_.paused_follows.empty()) {
      emit_ltc_cues(in_.emit, in_.session,
                    release_report(std::move(up), std::exchange(engine_.paused_follows, {})));
    }
  }

  void periodic_checks() {
    const Clock::time_point now = Clock::now();
    const auto since_start =
        std::chrono::duration_cast<std::chrono::microseconds>(now - in_.start_instant).count();
    const uint64_t last_callback = in_.stats->last_callback_us.load(std::memory_order_relaxed);
    const bool stalled =
        since_start > 0 && static_cast<uint64_t>(since_start) > last_callback + kStallUs;
    const Clock::duration allowance =
        stalled ? Clock::duration(kStallAllowance) : Clock::duration(0);

    if (locked_ && !stopped_ && last_rx_ && now - *last_rx_ > kStopAfter + allowance) {
      stopped_ = true;
      signal_stopped();
    }
    if (follow_needs_upkeep(engine_)) follow_upkeep(engine_, now);
    if (locked_ && engine_holds_anything(engine_) && now - tracker_.last_change > kHoldRelease) {
      release_held_cues();
    }
    if (locked_ && (!last_rx_ || now - *last_rx_ > kOffAfter + allowance)) signal_off(now);

    std::optional<std::string> error = in_.stats->error();
    if (!error && in_.watcher) error = in_.watcher->error();
    if (error != last_error_) {
      last_error_ = std::move(error);
      status_at_ = now - std::chrono::seconds(1);
    }
    if (now - status_at_ >= kStatusEvery) {
      status_at_ = now;
      emit_ltc_status(in_.emit, status(locked_, in_.stats->level(), last_fps_, last_error_));
    }
  }

  LtcStatus status(bool locked, float level, float fps, std::optional<std::string> error) const {
    return LtcStatus{in_.session,
                     locked,
                     level,
                     fps,
                     std::move(error),
                     in_.input.device,
                     in_.requested_device,
                     !in_.input.asked,
                     in_.input.own_output};
  }

  // The signal is gone: the live position freezes, held cues are let go and the run waits for
  // the next frame.
  void signal_off(Clock::time_point now) {
    set_ltc_signal(in_.session, false);
    status_at_ = now - std::chrono::seconds(1);
    update_ltc_live(in_.session, [&](LtcLive& live) {
      if (live.running) {
        const double held_for = std::chrono::duration<double>(
                                    std::min<Clock::duration>(now - live.updated_at, kFreezeLimit))
                                    .count();
        live.pos += std::max(held_for, 0.0) * live.fps;
      }
      live.running = false;
      live.updated_at = now;
    });
    release_held_cues();
    locked_ = false;
  }

  // Another input, from the watcher: what was read of the old one ends as a lost signal, and
  // the new one is taken up as a run takes up its first input.
  void take_new_input() {
    if (!in_.watcher) return;
    std::optional<InputSwitch> change = in_.watcher->take();
    if (!change) return;
    const Clock::time_point now = Clock::now();
    if (locked_) {
      if (!stopped_) {
        stopped_ = true;
        signal_stopped();
      }
      signal_off(now);
    }
    in_.queue->close_receiver();
    in_.watcher->retire(std::move(in_.stream));
    if (change->opened) {
      OpenedInput& opened = *change->opened;
      in_.queue = std::move(opened.queue);
      in_.stats = std::move(opened.stats);
      in_.start_instant = opened.start_instant;
      in_.stream = std::move(opened.stream);
      in_.stream_rate = opened.config.sample_rate;
      sample_rate_ = std::max<double>(in_.stream_rate, 1.0);
    } else {
      in_.queue = std::make_shared<LtcMessageQueue>();  // nothing ever sends on it
      in_.stats = std::make_shared<CaptureStats>();
      in_.start_instant = now;
    }
    in_.input = change->input;
    engine_ = new_engine_state();
    tracker_ = LtcTracker(now);
    stopped_ = false;
    last_rx_.reset();
    last_fps_ = 0.0F;
    status_at_ = now - std::chrono::seconds(1);
  }

  void end_of_run() {
    if (in_.watcher) in_.watcher->stop();  // it closes what it opened and the loop did not take
    in_.stream.reset();                    // no callback runs after this
    in_.queue->close_receiver();
    publish_ltc_live(in_.session, std::nullopt);
    release_held_cues();
    set_ltc_signal(in_.session, false);
    emit_ltc_status(in_.emit, status(false, 0.0F, 0.0F, std::nullopt));
  }

  LoopInputs in_;
  CueEngineState engine_;
  LtcTracker tracker_;
  double sample_rate_;
  bool locked_ = false;
  bool stopped_ = false;
  bool frame_drop_ = false;
  std::optional<Clock::time_point> last_rx_;
  float last_fps_ = 0.0F;
  std::optional<std::string> last_error_;
  Clock::time_point status_at_;
  double stop_pos_ = 0.0;
};

// --------------------------------------------------------------- the reader thread
// The opening phase: device, channel, configuration, stream. Replies once; the loop follows
// only after a report.
void ltc_reader_main(LtcReaderStart start) {
  // The stream is opened and started at normal priority: the threads the audio library starts
  // for it (its capture loop, its server connection) inherit the starter's scheduling, and none
  // of them is time-critical. A capture loop at real-time priority whose server dies spins a
  // core until the reader stops. The loop below runs time-critical.
  os::set_current_thread_normal_priority();
  const uint32_t project_fps = project_fps_of(start.cfg.frames);
  const uint64_t channel_index = parse_channel_index(start.cfg.channel);
  std::shared_ptr<AudioHost> host = audio_host();
  std::optional<FoundInputDevice> found =
      host ? find_input_device(*host, start.cfg.audio_input) : std::nullopt;
  if (!found || !found->device) {
    start.reply.send(Error{"no audio input device found"});
    return;
  }
  const AudioDevice& device = *found->device;
  Result<std::string> name = device.name();
  LtcInput input{name ? *name : std::string("audio input"), !found->fallback, false};
  if (found->fallback) {
    input = ltc_input_target(std::nullopt, input.device, own_output_monitor());
  }

  std::optional<OpenedInput> opened;
  if (input.device) {
    Result<OpenedInput> made = open_ltc_input(*host, device, channel_index);
    if (!made) {
      start.reply.send(Error{made.error()});
      return;
    }
    opened = std::move(*made);
  }

  LtcStartReport report;
  report.device = opened ? opened->label : std::string();
  report.requested_device = start.cfg.audio_input;
  report.session = start.session;
  report.sample_rate = opened ? opened->config.sample_rate : 0;
  report.channels = opened ? opened->config.channels : 0;
  report.channel = static_cast<uint16_t>(std::min<uint64_t>(channel_index + 1, UINT16_MAX));
  report.fallback = found->fallback;
  start.reply.send(std::move(report));
  start.reply.close();

  LoopInputs in;
  in.session = start.session;
  in.project_fps = project_fps;
  if (opened) {
    in.stream_rate = opened->config.sample_rate;
    in.queue = std::move(opened->queue);
    in.stats = std::move(opened->stats);
    in.start_instant = opened->start_instant;
    in.stream = std::move(opened->stream);
  } else {
    in.queue = std::make_shared<LtcMessageQueue>();  // nothing ever sends on it
    in.stats = std::make_shared<CaptureStats>();
    in.start_instant = Clock::now();
  }
  in.flag = start.flag;
  in.emit = std::move(start.emit);
  in.requested_device = start.cfg.audio_input;
  in.input = input;
  // The default input asked for is read as it is; an input asked by name is watched for.
  if (!trim_ascii_space(start.cfg.audio_input).empty()) {
    // Started at normal priority, as the stream was: the threads the audio library starts
    // for the inputs it opens inherit it.
    in.watcher = std::make_unique<InputWatcher>(host, start.cfg.audio_input, channel_index, input);
    in.watcher->start();
  }
  os::set_current_thread_time_critical();
  ReaderLoop loop(std::move(in));
  loop.run();
}

void ltc_reader_entry(LtcReaderStart start) {
  std::shared_ptr<LtcStopFlag> flag = start.flag;
  try {
    ltc_reader_main(std::move(start));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ltc-reader: %s\n", e.what());
  }
  flag->mark_ended();
}

// Starts are serialised, so a later start always replaces an earlier one.
std::mutex& start_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The run the last start began (kept past its removal from the slot), for the next start to
// wait for.
std::shared_ptr<LtcStopFlag>& previous_run() {
  static std::shared_ptr<LtcStopFlag> run;
  return run;
}

// A start that did not deliver a running reader: the run is told to stop and is no longer
// registered, so nothing believes a reader runs and the internal clock fires again.
Error failed_start(const std::shared_ptr<LtcStopFlag>& flag, std::string text) {
  flag->raise();
  ltc_reader_slot().take_if(flag);
  return Error{std::move(text)};
}

}  // namespace

void install_ltc_own_output_monitor(LtcOwnOutputMonitor monitor) {
  g_own_output_monitor.store(monitor, std::memory_order_release);
}

void stop_ltc_reader() {
  if (std::shared_ptr<LtcStopFlag> flag = ltc_reader_slot().take()) flag->raise();
  publish_ltc_live(std::nullopt);
  clear_ltc_signal();
}

Result<LtcStartReport> ltc_start_read(const LtcConfig& cfg, LtcEmit emit,
                                      const LtcStartLimits& limits) {
  std::lock_guard serial(start_mutex());
  stop_ltc_reader();
  // The old reader's last steps (its final release and status) come before the new run, so
  // two readers never tick engines at once.
  if (std::shared_ptr<LtcStopFlag> old = std::exchange(previous_run(), nullptr)) {
    old->raise();
    old->wait_ended(limits.old_reader_wait);
  }

  const uint64_t session = next_ltc_session();
  auto flag = std::make_shared<LtcStopFlag>();
  ltc_reader_slot().store(flag);
  auto reply = std::make_shared<StartReply>();
  try {
    std::thread([start = LtcReaderStart{std::move(emit), cfg, ReplySender(reply), flag,
                                        session}]() mutable {
      os::set_current_thread_name("ltc-reader");
      ltc_reader_entry(std::move(start));
    }).detach();
  } catch (const std::system_error& e) {
    return failed_start(flag, "cannot start LTC thread: " + e.code().message());
  }
  previous_run() = flag;

  const Clock::time_point deadline = Clock::now() + limits.open_wait;
  std::unique_lock lock(reply->mutex);
  reply->cv.wait_until(lock, deadline, [&] { return reply->value || reply->sender_gone; });
  if (!reply->value) {
    lock.unlock();
    return failed_start(flag, "the audio input did not open within 6 s");
  }
  Result<LtcStartReport> result = std::move(*reply->value);
  lock.unlock();
  if (!result) return failed_start(flag, result.error());
  return result;
}

}  // namespace orv
