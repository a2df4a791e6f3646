#include "music_play/pulse_out.h"

#include <pulse/pulseaudio.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "base/app_identity.h"
#include "base/os.h"

namespace orv {
namespace {

// The stream's queue: long enough that a writer held back by a busy machine rarely lets the
// server run dry. Its length never delays what is heard: every stop, start and jump empties it,
// and every buffer is placed by the server's timing reports.
constexpr pa_usec_t kQueueUs = 250'000;
// How much the server asks for at a time, and (early requests) what the sink itself holds ahead
// of what it plays. What the sink holds is the part of the queue a flush cannot drop: after a
// stop it is still heard, and a start or jump is heard after however much of it is held at
// that moment, which no report can tell. With the sink holding half the queue (about 0.1 s) a
// start landed up to 80 ms off; with 20 ms it is at most that.
constexpr pa_usec_t kRequestUs = 20'000;
// The most one write carries; the server asks for at most the queue's length.
constexpr size_t kMostFrames = kMusicRate;

const pa_sample_spec kSpec{PA_SAMPLE_S16LE, kMusicRate, kMusicChannels};
constexpr int64_t kBytesPerSecond = int64_t{kMusicRate} * kMusicChannels * sizeof(int16_t);
// A report older than this (a wall clock that was set since) places nothing.
constexpr std::chrono::seconds kOldestReport{5};
// A report whose request took longer than this to be answered may have been taken anywhere in
// that time.
constexpr std::chrono::milliseconds kMostReportTransport{10};

}  // namespace

struct PulseOutput::Impl {
  Impl(MusicRenderer& r, std::function<void()> c, std::atomic<bool>& f)
      : renderer(r), changed(std::move(c)), failed(f), buffer(kMostFrames * kMusicChannels) {}

  MusicRenderer& renderer;
  std::function<void()> changed;
  std::atomic<bool>& failed;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // The output thread's.
  std::vector<int16_t> buffer;
  bool raised = false;
  // When the sample after the last one written is heard, while the stream knows no latency.
  std::optional<std::chrono::steady_clock::time_point> next_heard;
  // The last timing report that could place the songs: the sink's read index and latency then,
  // and when (monotonic) it was taken. A stream moved to another sink keeps none.
  struct TrustedReport {
    int64_t read_index = 0;
    std::chrono::microseconds sink_latency{0};
    std::chrono::steady_clock::time_point taken;
  };
  std::optional<TrustedReport> trusted;
  std::atomic<int64_t> latency_us{0};
  std::atomic<uint64_t> underflows{0};

  // libpulse calls these on its thread with its lock held.
  static void on_context_state(pa_context* c, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) impl->fail();
    pa_threaded_mainloop_signal(impl->loop, 0);
  }
  static void on_stream_state(pa_stream* s, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) impl->fail();
    pa_threaded_mainloop_signal(impl->loop, 0);
  }
  static void on_event(pa_context* /*c*/, pa_subscription_event_type_t /*type*/, uint32_t /*index*/,
                       void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->changed) impl->changed();
  }
  static void on_moved(pa_stream* /*s*/, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // Another sink keeps another time.
    impl->trusted.reset();
    if (impl->changed) impl->changed();
  }
  static void on_underflow(pa_stream* /*s*/, void* self) {
    static_cast<Impl*>(self)->underflows.fetch_add(1, std::memory_order_relaxed);
  }
  static void on_write(pa_stream* s, size_t /*nbytes*/, void* self) {
    static_cast<Impl*>(self)->write(s);
  }

  void fail() {
    if (!failed.exchange(true) && changed) changed();
  }

  void write(pa_stream* s) {
    if (!raised) {
      // libpulse's thread: it renders what the show hears, and on a busy machine a late buffer
      // is a drop-out.
      raised = true;
      os::set_current_thread_time_critical();
    }
    const size_t writable = pa_stream_writable_size(s);
    if (writable == static_cast<size_t>(-1) || writable < sizeof(int16_t) * kMusicChannels) return;
    render_and_write(s, std::min(writable / (sizeof(int16_t) * kMusicChannels), kMostFrames));
  }

  // Renders `frames` (none: only looks at the clock) and writes them; drops what is queued first
  // when the renderer asks for a cut.
  void render_and_write(pa_stream* s, size_t frames) {
    const auto now = std::chrono::steady_clock::now();
    std::span<int16_t> out(buffer.data(), frames * kMusicChannels);
    // A look at the clock alone places nothing, so it needs no reading of the stream's timing.
    if (renderer.render(out, frames == 0 ? now : heard_at(s, now))) {
      if (pa_operation* op = pa_stream_flush(s, nullptr, nullptr)) pa_operation_unref(op);
      // Bytes the server asked for must still come after the flush: left unwritten, the stream
      // would fall silent for good, as the server asks for no more until they come. The buffer
      // that begins afresh is heard after the sink's own latency alone, the queue before it
      // being gone.
      pa_usec_t sink_latency = 0;
      if (const pa_timing_info* timing = pa_stream_get_timing_info(s)) {
        sink_latency = timing->sink_usec;
      }
      next_heard = std::chrono::steady_clock::now() + std::chrono::microseconds(sink_latency);
      (void)renderer.render(out, *next_heard);
    }
    if (frames == 0) return;
    (void)pa_stream_write(s, out.data(), out.size_bytes(), nullptr, 0, PA_SEEK_RELATIVE);
    if (next_heard) *next_heard += frames_duration(frames);
  }

  static std::chrono::nanoseconds frames_duration(size_t frames) {
    return std::chrono::nanoseconds(static_cast<int64_t>(frames) * 1'000'000'000 / kMusicRate);
  }

  // When the next sample written is heard, from the server's timing reports. The sink's read
  // index never waits for the writer (no prebuffering): a writer that fell behind places its
  // buffer in the past, and what it writes for the instants already past is dropped by the
  // server, so the rest lands on time. Reports are used as they were taken, not through the
  // stream's interpolated latency, which stops at zero for a late writer and, thrown off by a
  // stall, stayed some milliseconds off for the rest of a run. A report that cannot place (see
  // report_can_place) leaves the last one that could in use: the sink keeps its time between
  // them. Before any, or while a flush leaves the write index unknown until the server's next
  // report, each buffer follows the one before it.
  std::chrono::steady_clock::time_point heard_at(pa_stream* s,
                                                 std::chrono::steady_clock::time_point now) {
    const pa_timing_info* timing = pa_stream_get_timing_info(s);
    if (timing != nullptr && !timing->write_index_corrupt && !timing->read_index_corrupt) {
      // The report's instant is on the wall clock, the one libpulse stamps it with.
      timeval wall{};
      ::gettimeofday(&wall, nullptr);
      const auto age = std::chrono::microseconds(
          (static_cast<int64_t>(wall.tv_sec) - timing->timestamp.tv_sec) * 1'000'000 +
          (static_cast<int64_t>(wall.tv_usec) - timing->timestamp.tv_usec));
      const auto sink_latency = std::chrono::microseconds(timing->sink_usec);
      if (report_can_place(sink_latency, std::chrono::microseconds(timing->transport_usec), age)) {
        trusted = TrustedReport{timing->read_index, sink_latency,
                                now - std::max(age, std::chrono::microseconds(0))};
      }
      if (trusted) {
        const StreamTiming report{timing->write_index, trusted->read_index, trusted->sink_latency,
                                  now - trusted->taken};
        const auto at = next_sample_heard_at(report, now, kBytesPerSecond);
        latency_us.store(std::chrono::duration_cast<std::chrono::microseconds>(at - now).count(),
                         std::memory_order_relaxed);
        next_heard.reset();
        return at;
      }
    }
    if (!next_heard) {
      // No timing from the server yet: the last latency the stream reported.
      next_heard = now + std::chrono::microseconds(latency_us.load(std::memory_order_relaxed));
    }
    return *next_heard;
  }

  // Waits, with the loop's lock held, until the operation has ended.
  void wait(pa_operation* op) {
    if (op == nullptr) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !failed.load()) {
      pa_threaded_mainloop_wait(loop);
    }
    pa_operation_unref(op);
  }

  void close() {
    if (loop == nullptr) return;
    pa_threaded_mainloop_lock(loop);
    if (stream) {
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_moved_callback(stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
};

PulseOutput::PulseOutput(MusicRenderer& renderer, std::function<void()> changed)
    : impl_(std::make_unique<Impl>(renderer, std::move(changed), failed_)) {}

PulseOutput::~PulseOutput() {
  impl_->close();
}

Status PulseOutput::connect() {
  Impl& impl = *impl_;
  if (impl.loop != nullptr) return Error{"the output is already connected"};
  impl.loop = pa_threaded_mainloop_new();
  if (impl.loop == nullptr) return Error{"cannot start the sound server's connection"};
  pa_threaded_mainloop_set_name(impl.loop, "music-out");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, std::string(kAppName).c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  impl.context =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(impl.loop), "music", props);
  if (impl.context == nullptr) {
    pa_proplist_free(props);
    return Error{"cannot start the sound server's connection"};
  }
  pa_context_set_state_callback(impl.context, &Impl::on_context_state, &impl);
  pa_threaded_mainloop_lock(impl.loop);
  auto give_up = [&](std::string text) -> Status {
    pa_threaded_mainloop_unlock(impl.loop);
    pa_proplist_free(props);
    return Error{std::move(text)};
  };
  if (pa_threaded_mainloop_start(impl.loop) < 0) return give_up("cannot start the output thread");
  // A sound server is never started on the program's behalf: no server is an error to report.
  if (pa_context_connect(impl.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return give_up(std::string("no sound server: ") + pa_strerror(pa_context_errno(impl.context)));
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(impl.context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      return give_up(std::string("no sound server: ") +
                     pa_strerror(pa_context_errno(impl.context)));
    }
    pa_threaded_mainloop_wait(impl.loop);
  }
  pa_context_set_subscribe_callback(impl.context, &Impl::on_event, &impl);
  if (pa_operation* op =
          pa_context_subscribe(impl.context,
                               static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                   PA_SUBSCRIPTION_MASK_SERVER),
                               nullptr, nullptr)) {
    pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(impl.loop);
  pa_proplist_free(props);
  return {};
}

Status PulseOutput::start(const std::optional<std::string>& sink) {
  Impl& impl = *impl_;
  if (impl.context == nullptr) return Error{"the output is not connected"};
  if (impl.stream != nullptr) return Error{"the output is already started"};
  pa_threaded_mainloop_lock(impl.loop);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
  impl.stream = pa_stream_new_with_proplist(impl.context, "songs", &kSpec, nullptr, props);
  pa_proplist_free(props);
  if (impl.stream == nullptr) {
    pa_threaded_mainloop_unlock(impl.loop);
    return Error{std::string("cannot make the output stream: ") +
                 pa_strerror(pa_context_errno(impl.context))};
  }
  pa_stream_set_state_callback(impl.stream, &Impl::on_stream_state, &impl);
  pa_stream_set_write_callback(impl.stream, &Impl::on_write, &impl);
  pa_stream_set_moved_callback(impl.stream, &Impl::on_moved, &impl);
  pa_stream_set_underflow_callback(impl.stream, &Impl::on_underflow, &impl);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kQueueUs, &kSpec));
  // No prebuffering: a stream that ran dry or was flushed plays on at once from what comes,
  // its read index keeping time with the sink, so that the latency read back stays true.
  attr.prebuf = 0;
  attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &kSpec));
  attr.fragsize = static_cast<uint32_t>(-1);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_EARLY_REQUESTS);
  if (pa_stream_connect_playback(impl.stream, sink ? sink->c_str() : nullptr, &attr, flags, nullptr,
                                 nullptr) < 0) {
    pa_threaded_mainloop_unlock(impl.loop);
    return Error{std::string("cannot open the output: ") +
                 pa_strerror(pa_context_errno(impl.context))};
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(impl.stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      pa_threaded_mainloop_unlock(impl.loop);
      return Error{std::string("cannot open the output: ") +
                   pa_strerror(pa_context_errno(impl.context))};
    }
    pa_threaded_mainloop_wait(impl.loop);
  }
  pa_threaded_mainloop_unlock(impl.loop);
  return {};
}

Result<std::vector<MusicSink>> PulseOutput::sinks() {
  Impl& impl = *impl_;
  if (impl.loop == nullptr || impl.context == nullptr) return Error{"the output is not open"};
  struct Listing {
    Impl* impl;
    std::vector<MusicSink> sinks;
    std::vector<std::string> monitor_names;  // beside sinks
    std::map<std::string, std::string> source_descriptions;
    std::string default_name;
  } listing{&impl, {}, {}, {}, {}};
  pa_threaded_mainloop_lock(impl.loop);
  if (failed_.load()) {
    pa_threaded_mainloop_unlock(impl.loop);
    return Error{"the sound server is gone"};
  }
  impl.wait(pa_context_get_server_info(
      impl.context,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* l = static_cast<Listing*>(data);
        if (info && info->default_sink_name) l->default_name = info->default_sink_name;
        pa_threaded_mainloop_signal(l->impl->loop, 0);
      },
      &listing));
  impl.wait(pa_context_get_sink_info_list(
      impl.context,
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* l = static_cast<Listing*>(data);
        if (eol == 0 && info != nullptr) {
          l->sinks.push_back({info->name ? info->name : "",
                              info->description ? info->description : "", false, ""});
          l->monitor_names.emplace_back(info->monitor_source_name ? info->monitor_source_name : "");
        }
        pa_threaded_mainloop_signal(l->impl->loop, 0);
      },
      &listing));
  impl.wait(pa_context_get_source_info_list(
      impl.context,
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* l = static_cast<Listing*>(data);
        if (eol == 0 && info != nullptr && info->name != nullptr) {
          l->source_descriptions[info->name] = info->description ? info->description : "";
        }
        pa_threaded_mainloop_signal(l->impl->loop, 0);
      },
      &listing));
  const bool gone = failed_.load();
  pa_threaded_mainloop_unlock(impl.loop);
  if (gone) return Error{"the sound server is gone"};
  for (size_t i = 0; i < listing.sinks.size(); ++i) {
    MusicSink& sink = listing.sinks[i];
    sink.is_default = sink.name == listing.default_name;
    if (auto found = listing.source_descriptions.find(listing.monitor_names[i]);
        found != listing.source_descriptions.end()) {
      sink.monitor = found->second;
    }
  }
  return std::move(listing.sinks);
}

Status PulseOutput::move_to(const std::string& sink) {
  Impl& impl = *impl_;
  if (impl.loop == nullptr || impl.stream == nullptr) return Error{"the output is not open"};
  struct Moving {
    Impl* impl;
    int success = 0;
  } moving{&impl};
  pa_threaded_mainloop_lock(impl.loop);
  impl.wait(pa_context_move_sink_input_by_name(
      impl.context, pa_stream_get_index(impl.stream), sink.c_str(),
      [](pa_context*, int success, void* data) {
        auto* m = static_cast<Moving*>(data);
        m->success = success;
        pa_threaded_mainloop_signal(m->impl->loop, 0);
      },
      &moving));
  const std::string reason = pa_strerror(pa_context_errno(impl.context));
  pa_threaded_mainloop_unlock(impl.loop);
  if (!moving.success) return Error{"cannot move the songs to \"" + sink + "\": " + reason};
  return {};
}

void PulseOutput::follow_clock_now() {
  Impl& impl = *impl_;
  if (impl.loop == nullptr || impl.stream == nullptr) return;
  pa_threaded_mainloop_lock(impl.loop);
  if (pa_stream_get_state(impl.stream) == PA_STREAM_READY) impl.render_and_write(impl.stream, 0);
  pa_threaded_mainloop_unlock(impl.loop);
}

MusicOutputInfo PulseOutput::info() const {
  const Impl& impl = *impl_;
  MusicOutputInfo out;
  out.latency_us = impl.latency_us.load(std::memory_order_relaxed);
  out.underflows = impl.underflows.load(std::memory_order_relaxed);
  if (impl.loop == nullptr || impl.stream == nullptr) return out;
  pa_threaded_mainloop_lock(impl.loop);
  if (pa_stream_get_state(impl.stream) == PA_STREAM_READY) {
    out.open = true;
    if (const char* name = pa_stream_get_device_name(impl.stream)) out.sink = name;
  }
  pa_threaded_mainloop_unlock(impl.loop);
  return out;
}

bool report_can_place(std::chrono::microseconds sink_latency, std::chrono::microseconds transport,
                      std::chrono::nanoseconds age) {
  return sink_latency > std::chrono::microseconds(0) && transport <= kMostReportTransport &&
         age > -kOldestReport && age < kOldestReport;
}

ClockInstant next_sample_heard_at(const StreamTiming& timing, ClockInstant now,
                                  int64_t bytes_per_second) {
  const int64_t ahead = timing.write_index - timing.read_index;
  const int64_t rate = std::max<int64_t>(bytes_per_second, 1);
  // Whole seconds apart from the rest, so that no product of bytes and nanoseconds overflows.
  const auto ahead_ns = std::chrono::seconds(ahead / rate) +
                        std::chrono::nanoseconds((ahead % rate) * 1'000'000'000 / rate);
  return now - timing.age + timing.sink_latency + ahead_ns;
}

std::optional<std::string> choose_music_sink(std::string_view chosen,
                                             const std::vector<MusicSink>& sinks) {
  if (chosen.empty()) return std::nullopt;
  for (const MusicSink& sink : sinks) {
    if (sink.description == chosen || sink.name == chosen) return sink.name;
  }
  for (const MusicSink& sink : sinks) {
    const std::string_view head =
        std::string_view(sink.description).substr(0, sink.description.find(" ("));
    if (!head.empty() && chosen.find(head) != std::string_view::npos) return sink.name;
  }
  return std::nullopt;
}

}  // namespace orv
