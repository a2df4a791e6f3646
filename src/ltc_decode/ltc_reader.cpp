#include "ltc_decode/ltc_reader.h"

#include <algorithm>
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
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_capture.h"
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
  std::unique_ptr<AudioInputStream> stream;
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
    if (locked_ && (!last_rx_ || now - *last_rx_ > kOffAfter + allowance)) {
      set_ltc_signal(in_.session, false);
      status_at_ = now - std::chrono::seconds(1);
      update_ltc_live(in_.session, [&](LtcLive& live) {
        if (live.running) {
          const double held_for =
              std::chrono::duration<double>(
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

    std::optional<std::string> error = in_.stats->error();
    if (error != last_error_) {
      last_error_ = std::move(error);
      status_at_ = now - std::chrono::seconds(1);
    }
    if (now - status_at_ >= kStatusEvery) {
      status_at_ = now;
      emit_ltc_status(in_.emit,
                      LtcStatus{in_.session, locked_, in_.stats->level(), last_fps_, last_error_});
    }
  }

  void end_of_run() {
    in_.stream.reset();  // no callback runs after this
    in_.queue->close_receiver();
    publish_ltc_live(in_.session, std::nullopt);
    release_held_cues();
    set_ltc_signal(in_.session, false);
    emit_ltc_status(in_.emit, LtcStatus{in_.session, false, 0.0F, 0.0F, std::nullopt});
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
  const std::string label = name ? *name : std::string("audio input");
  Result<StreamConfig> config = pick_input_config(device, channel_index);
  if (!config) {
    start.reply.send(Error{label + ": " + config.error()});
    return;
  }

  auto queue = std::make_shared<LtcMessageQueue>();
  auto stats = std::make_shared<CaptureStats>();
  const Clock::time_point start_instant = Clock::now();
  if (!ltc_format_supported(config->format)) {
    start.reply.send(Error{label + ": unsupported sample format " +
                           std::string(sample_format_name(config->format))});
    return;
  }
  auto context =
      std::make_shared<LtcCaptureContext>(queue, stats, start_instant, config->channels,
                                          channel_index, static_cast<float>(config->sample_rate));
  Result<std::unique_ptr<AudioInputStream>> stream = host->build_input_stream(
      device, *config,
      [context](const CaptureBuffer& buffer) { ltc_input_buffer(*context, buffer); },
      [stats](const std::string& text) { store_stream_error(*stats, text); });
  context.reset();  // the stream's callback owns it now
  if (!stream) {
    start.reply.send(Error{label + ": cannot open the input stream: " + stream.error()});
    return;
  }
  if (Status started = (*stream)->start(); !started) {
    start.reply.send(Error{label + ": cannot start capture: " + started.error()});
    return;
  }

  LtcStartReport report;
  report.device = label;
  report.requested_device = start.cfg.audio_input;
  report.session = start.session;
  report.sample_rate = config->sample_rate;
  report.channels = config->channels;
  report.channel = static_cast<uint16_t>(std::min<uint64_t>(channel_index + 1, UINT16_MAX));
  report.fallback = found->fallback;
  start.reply.send(std::move(report));
  start.reply.close();
  os::set_current_thread_time_critical();

  LoopInputs in;
  in.session = start.session;
  in.project_fps = project_fps;
  in.stream_rate = config->sample_rate;
  in.queue = std::move(queue);
  in.stats = std::move(stats);
  in.start_instant = start_instant;
  in.flag = start.flag;
  in.emit = std::move(start.emit);
  in.stream = std::move(*stream);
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
