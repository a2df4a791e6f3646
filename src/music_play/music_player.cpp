#include "music_play/music_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/event_sink.h"
#include "base/json_write.h"
#include "base/os.h"
#include "music_play/music_mix.h"
#include "music_play/pulse_out.h"
#include "music_play/song_decode.h"
#include "music_play/song_pcm.h"
#include "project_io/audio_store.h"
#include "timecode/clock_snapshot.h"
#include "timecode/ltc_live.h"

namespace orv {

const RecordDesc<MusicClip>& RecordTraits<MusicClip>::desc() {
  static const RecordDesc<MusicClip> d{
      "MusicClip",
      {field("id", &MusicClip::id, kRequired), field("folder", &MusicClip::folder, kRequired),
       field("audio", &MusicClip::audio, kRequired), field("start", &MusicClip::start, kRequired),
       field("dur", &MusicClip::dur, kRequired), field("offset", &MusicClip::offset),
       field("name", &MusicClip::name)}};
  return d;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWorkerPass = 100ms;
// A song that failed to load is tried once more this long after.
constexpr auto kRetryAfter = 700ms;
constexpr auto kReconnectAfter = 3s;
// A song no clip uses any more is kept this long, so that an undo brings it back at once.
constexpr auto kKeepUnused = 120s;
constexpr auto kReadAheadEvery = 500ms;
constexpr int64_t kReadAheadFrames = int64_t{10} * kMusicRate;
constexpr int64_t kMaxSongFrames = int64_t{6} * 3600 * kMusicRate;

enum class SongState { Queued, Decoding, Ready, Failed };

const char* state_name(SongState state) {
  switch (state) {
    case SongState::Queued:
      return "queued";
    case SongState::Decoding:
      return "decoding";
    case SongState::Ready:
      return "ready";
    case SongState::Failed:
      return "failed";
  }
  return "";
}

// One decoding of one stored song. A retry is a new Song, so that the samples a plan points at
// never change owner while the output reads them.
class Song final : public DecodedSong {
 public:
  Song(std::string audio_id, int attempt_number)
      : audio(std::move(audio_id)), attempt(attempt_number) {}

  const int16_t* pcm() const override {
    const SongPcm* cache = cache_.load(std::memory_order_acquire);
    return cache ? cache->frames() : nullptr;
  }
  int64_t ready() const override {
    const SongPcm* cache = cache_.load(std::memory_order_acquire);
    return cache ? cache->ready() : 0;
  }
  const SongPcm* cache() const { return cache_.load(std::memory_order_acquire); }
  // The decoder's, once.
  SongPcm& adopt(std::unique_ptr<SongPcm> cache) {
    owned_ = std::move(cache);
    cache_.store(owned_.get(), std::memory_order_release);
    return *owned_;
  }

  const std::string audio;
  const int attempt;
  std::atomic<bool> stop{false};
  // Under the player's lock.
  SongState state = SongState::Queued;
  std::string error;
  Clock::time_point ended_at;

 private:
  std::unique_ptr<SongPcm> owned_;
  std::atomic<const SongPcm*> cache_{nullptr};
};

// The running internal clock as the output reads it for every buffer: the transport's words and
// the anchor, nothing else (no LTC state, no lock but the anchor's copy).
std::optional<ClockLine> running_internal_clock() {
  if (ltc_reader_slot().registered()) return std::nullopt;
  if (!transport().running.load()) return std::nullopt;
  const ClockAnchor anchor = clock_anchor().load();
  if (!anchor.instant) return std::nullopt;
  return ClockLine{static_cast<int64_t>(std::min<uint64_t>(anchor.frame, INT64_MAX)),
                   *anchor.instant, anchor.fps};
}

// Where the songs play when the chosen output is not connected: the sink PULSE_SINK names (the
// program's own default, as libpulse takes it), else the server's default.
std::string default_sink(const std::vector<MusicSink>& sinks) {
  if (const char* own = std::getenv("PULSE_SINK"); own != nullptr && *own != '\0') {
    for (const MusicSink& sink : sinks) {
      if (sink.name == own) return sink.name;
    }
  }
  for (const MusicSink& sink : sinks) {
    if (sink.is_default) return sink.name;
  }
  return "";
}

std::filesystem::path cache_folder() {
  std::error_code ec;
  if (auto data = os::data_dir()) {
    std::filesystem::path folder = *data / "music-cache";
    std::filesystem::create_directories(folder, ec);
    if (!ec) return folder;
  }
  return os::temp_dir();
}

// What the page is told of the output.
struct OutputReport {
  std::string chosen;
  std::string sink;
  std::string description;
  bool fallback = false;
  bool gone = false;
  std::string error;
  std::string monitor;  // not told: the LTC reader asks for it
  bool operator==(const OutputReport&) const = default;
};

class Player {
 public:
  Player() : mixer_(running_internal_clock) {}

  void set_clips(std::optional<std::string> folder, std::vector<MusicClip> clips) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    clips_ = std::move(clips);
    start_locked();
  }

  void set_output(std::string name) {
    std::lock_guard lock(mutex_);
    if (name != chosen_) {
      chosen_ = std::move(name);
      chosen_changed_ = true;
    }
    start_locked();
  }

  std::string status();
  void stop();

  std::optional<std::string> output_monitor() {
    std::lock_guard lock(mutex_);
    if (output_report_.monitor.empty()) return std::nullopt;
    return output_report_.monitor;
  }

  void clock_stopped() {
    std::lock_guard lock(output_mutex_);
    if (output_) output_->follow_clock_now();
  }

 private:
  void start_locked() {
    dirty_ = true;
    if (!started_) {
      started_ = true;
      stopping_ = false;
      worker_ = std::thread([this] {
        os::set_current_thread_name("music-play");
        work();
      });
      decoder_ = std::thread([this] {
        os::set_current_thread_name("music-decode");
        decode();
      });
    }
    wake_.notify_all();
  }

  void work();
  void decode();
  void keep_songs(Clock::time_point now);
  void publish_plan();
  void report_faults();
  void tend_output(bool needed, const std::string& chosen, bool chosen_changed,
                   Clock::time_point now);
  void report_output(OutputReport report);
  void read_ahead(Clock::time_point now);
  void close_output() {
    std::lock_guard lock(output_mutex_);
    output_.reset();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable decode_wake_;
  bool started_ = false;
  bool stopping_ = false;
  bool dirty_ = false;
  // The page's wishes.
  std::optional<std::string> folder_;
  std::vector<MusicClip> clips_;
  std::string chosen_;
  bool chosen_changed_ = true;
  // Songs by audio id, with the time each stopped being used.
  std::map<std::string, std::shared_ptr<Song>> songs_;
  std::map<std::string, Clock::time_point> unused_since_;
  std::deque<std::shared_ptr<Song>> queue_;
  std::shared_ptr<Song> decoding_;
  std::vector<MixVoice> plan_voices_;
  std::shared_ptr<MixPlan> plan_;
  std::string faults_json_ = "[]";
  OutputReport output_report_;
  int64_t latency_us_ = 0;
  uint64_t underflows_ = 0;

  MusicMixer mixer_;
  // The worker's own; changed under output_mutex_, so that a command's thread may use it too.
  std::mutex output_mutex_;
  std::unique_ptr<PulseOutput> output_;
  std::atomic<bool> output_event_{false};
  Clock::time_point next_connect_at_{};
  Clock::time_point last_read_ahead_{};
  int64_t read_ahead_from_ = 0;
  bool on_chosen_ = false;

  std::thread worker_;
  std::thread decoder_;
};

void Player::work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto woken = [&] { return stopping_ || dirty_ || output_event_.load(); };
    // A show without songs keeps the worker asleep until the page says something.
    if (clips_.empty() && !output_) {
      wake_.wait(lock, woken);
    } else {
      wake_.wait_for(lock, kWorkerPass, woken);
    }
    if (stopping_) break;
    dirty_ = false;
    const auto now = Clock::now();
    keep_songs(now);
    publish_plan();
    report_faults();
    const bool needed = !clips_.empty();
    const std::string chosen = chosen_;
    const bool chosen_changed = std::exchange(chosen_changed_, false);
    lock.unlock();
    // The output waits for the sound server: never with the lock held, so that the page's
    // commands and the status never wait for it.
    tend_output(needed, chosen, chosen_changed, now);
    read_ahead(now);
    lock.lock();
    if (output_) {
      const MusicOutputInfo info = output_->info();
      latency_us_ = info.latency_us;
      underflows_ = info.underflows;
    }
  }
  lock.unlock();
  std::lock_guard output_lock(output_mutex_);
  output_.reset();
}

void Player::keep_songs(Clock::time_point now) {
  std::map<std::string, bool> used;  // audio id -> used by a clip of the playing folder
  for (const MusicClip& clip : clips_) {
    if (clip.audio.empty()) continue;
    bool& here = used[clip.audio];
    here = here || (folder_ && clip.folder == *folder_);
  }
  for (const auto& [audio, here] : used) {
    unused_since_.erase(audio);
    auto found = songs_.find(audio);
    if (found == songs_.end()) {
      songs_.emplace(audio, std::make_shared<Song>(audio, 1));
    } else if (const Song& song = *found->second; song.state == SongState::Failed &&
                                                  song.attempt == 1 &&
                                                  now - song.ended_at >= kRetryAfter) {
      found->second = std::make_shared<Song>(audio, 2);
    }
  }
  for (auto it = songs_.begin(); it != songs_.end();) {
    if (used.contains(it->first)) {
      ++it;
      continue;
    }
    const auto since = unused_since_.try_emplace(it->first, now).first->second;
    if (now - since < kKeepUnused) {
      ++it;
      continue;
    }
    it->second->stop.store(true);
    unused_since_.erase(it->first);
    it = songs_.erase(it);
  }
  // The songs of the playing folder are decoded first.
  queue_.clear();
  for (const bool first : {true, false}) {
    for (const auto& [audio, here] : used) {
      const auto& song = songs_.at(audio);
      if (here == first && song->state == SongState::Queued) queue_.push_back(song);
    }
  }
  if (!queue_.empty()) decode_wake_.notify_all();
}

void Player::publish_plan() {
  std::vector<MixVoice> voices;
  if (folder_) {
    for (const MusicClip& clip : clips_) {
      if (clip.folder != *folder_) continue;
      std::shared_ptr<const DecodedSong> song;
      if (auto found = songs_.find(clip.audio); found != songs_.end()) song = found->second;
      voices.push_back({clip, std::move(song)});
    }
  }
  const bool same = voices.size() == plan_voices_.size() &&
                    std::equal(voices.begin(), voices.end(), plan_voices_.begin(),
                               [](const MixVoice& a, const MixVoice& b) {
                                 return a.clip == b.clip && a.song == b.song;
                               });
  if (same && plan_) return;
  plan_voices_ = voices;
  plan_ = std::make_shared<MixPlan>();
  plan_->voices = std::move(voices);
  mixer_.publish(plan_);
}

void Player::report_faults() {
  std::string out = "[";
  for (const MusicClip& clip : clips_) {
    std::string error;
    if (clip.audio.empty()) {
      error = "the clip has no song";
    } else if (auto found = songs_.find(clip.audio); found != songs_.end()) {
      const Song& song = *found->second;
      // A first failure is tried again before it counts.
      if (song.state == SongState::Failed && song.attempt > 1) error = song.error;
    }
    if (error.empty()) continue;
    if (out.size() > 1) out += ',';
    JsonObj obj(out);
    json_field_str(obj, "id", clip.id);
    json_field_str(obj, "name", clip.name);
    json_field_str(obj, "error", error);
    obj.end();
  }
  out += ']';
  if (out == faults_json_) return;
  faults_json_ = out;
  emit_event("music-state", "{\"faults\":" + out + "}");
}

void Player::report_output(OutputReport report) {
  std::lock_guard lock(mutex_);
  if (report == output_report_) return;
  output_report_ = report;
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "chosen", report.chosen);
  json_field_str(obj, "sink", report.sink);
  json_field_str(obj, "description", report.description);
  json_field_bool(obj, "fallback", report.fallback);
  json_field_bool(obj, "gone", report.gone);
  json_field_str(obj, "error", report.error);
  obj.end();
  emit_event("music-output", std::move(out));
}

void Player::tend_output(bool needed, const std::string& chosen, bool chosen_changed,
                         Clock::time_point now) {
  bool resolve = chosen_changed || output_event_.exchange(false);
  if (!needed) {
    if (output_) {
      close_output();
      on_chosen_ = false;
      report_output({chosen, "", "", false, false, ""});
    }
    return;
  }
  if (output_ && output_->failed()) {
    // The server ended, or the sink went with no other taking the stream: opened again at once,
    // on the chosen sink if it is still there, else on the default.
    close_output();
    next_connect_at_ = now;
  }
  if (!output_) {
    if (now < next_connect_at_) return;
    next_connect_at_ = now + kReconnectAfter;
    auto opened = std::make_unique<PulseOutput>(mixer_, [this] {
      output_event_.store(true);
      wake_.notify_all();
    });
    if (auto connected = opened->connect(); !connected) {
      report_output({chosen, "", "", false, false, connected.error()});
      return;
    }
    auto sinks = opened->sinks();
    const auto target = sinks ? choose_music_sink(chosen, *sinks) : std::nullopt;
    if (auto started = opened->start(target); !started) {
      report_output({chosen, "", "", false, false, started.error()});
      return;
    }
    {
      std::lock_guard output_lock(output_mutex_);
      output_ = std::move(opened);
    }
    resolve = true;
  }
  if (!resolve) return;
  auto sinks = output_->sinks();
  if (!sinks) return;  // the failure shows on the next pass
  const auto target = choose_music_sink(chosen, *sinks);
  std::string want = target.value_or(default_sink(*sinks));
  if (!want.empty() && output_->info().sink != want) {
    if (auto moved = output_->move_to(want); !moved) {
      report_output({chosen, output_->info().sink, "", false, false, moved.error()});
      return;
    }
  }
  OutputReport report;
  report.chosen = chosen;
  report.sink = output_->info().sink;
  for (const MusicSink& sink : *sinks) {
    if (sink.name != report.sink) continue;
    report.description = sink.description;
    report.monitor = sink.monitor;
  }
  report.fallback = !chosen.empty() && !target;
  // Said once: when the output in use was the chosen one and is no more.
  report.gone = report.fallback && on_chosen_ && !chosen_changed;
  on_chosen_ = !chosen.empty() && target.has_value();
  report_output(report);
}

void Player::read_ahead(Clock::time_point now) {
  std::shared_ptr<const MixPlan> plan;
  {
    std::lock_guard lock(mutex_);
    plan = plan_;
  }
  if (!plan || ltc_reader_slot().registered()) return;
  const TransportState& clock = transport();
  const uint64_t fps = std::max<uint64_t>(clock.fps.load(), 1);
  const int64_t here = frame_to_sample(
      static_cast<int64_t>(std::min<uint64_t>(clock.position.load(), INT64_MAX)), fps, kMusicRate);
  // A jump outside what was read ahead is read at this pass, not half a second later: the
  // output thread must not wait on the disk for the samples it lands on.
  const bool jumped = here < read_ahead_from_ || here > read_ahead_from_ + kReadAheadFrames / 2;
  if (!jumped && now - last_read_ahead_ < kReadAheadEvery) return;
  last_read_ahead_ = now;
  read_ahead_from_ = here;
  for (const MixVoice& voice : plan->voices) {
    const auto* song = dynamic_cast<const Song*>(voice.song.get());
    const SongPcm* cache = song ? song->cache() : nullptr;
    if (cache == nullptr) continue;
    const ClipSpan span = clip_span(voice.clip, fps, kMusicRate);
    const int64_t from = std::max(here, span.begin);
    if (from >= span.end || from - here > kReadAheadFrames) continue;
    cache->read_ahead(*song_sample(span, from), kReadAheadFrames);
  }
}

void Player::decode() {
  const std::filesystem::path folder = cache_folder();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    decode_wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::shared_ptr<Song> song = queue_.front();
    queue_.pop_front();
    if (song->state != SongState::Queued) continue;
    song->state = SongState::Decoding;
    decoding_ = song;
    lock.unlock();

    Status result;
    AudioBytes bytes;
    {
      auto store = lock_audio_store();
      if (const AudioEntry* entry = audio_store_get(store.store, song->audio)) bytes = entry->bytes;
    }
    if (!bytes) {
      result = Error{"the song's audio is not in the show"};
    } else if (auto cache = SongPcm::create(folder, kMaxSongFrames); !cache) {
      result = Error{cache.error()};
    } else {
      SongPcm& pcm = song->adopt(std::move(*cache));
      result = decode_song(
          bytes, [&pcm](std::span<const int16_t> samples) { return pcm.append(samples); },
          song->stop);
      if (result && pcm.ready() == 0) result = Error{"the song holds no sound"};
    }
    bytes.reset();

    lock.lock();
    decoding_.reset();
    song->state = result ? SongState::Ready : SongState::Failed;
    song->error = result ? "" : result.error();
    song->ended_at = Clock::now();
    dirty_ = true;
    wake_.notify_all();
  }
}

std::string Player::status() {
  // The instant is taken after the reading: taken before, a thread held up between the two
  // would report a frame published after `now` as the clock's place at `now`.
  const ClockReading reading = read_clock();
  const auto now = Clock::now();
  const ClockSnapshot clock = make_clock_snapshot(reading, now);
  std::lock_guard lock(mutex_);
  std::string out;
  JsonObj obj(out);
  json_field_i64(
      obj, "now_ns",
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
  json_field_raw(obj, "clock", clock_status_json(clock));
  json_field_opt_str(obj, "folder", folder_);
  {
    std::string& member = obj.member("output");
    JsonObj output(member);
    json_field_str(output, "chosen", output_report_.chosen);
    json_field_str(output, "sink", output_report_.sink);
    json_field_str(output, "description", output_report_.description);
    json_field_bool(output, "fallback", output_report_.fallback);
    json_field_str(output, "error", output_report_.error);
    json_field_i64(output, "latency_us", latency_us_);
    json_field_u64(output, "underflows", underflows_);
    output.end();
  }
  {
    std::string& member = obj.member("songs");
    member += '[';
    bool first = true;
    for (const auto& [audio, song] : songs_) {
      if (!first) member += ',';
      first = false;
      JsonObj entry(member);
      json_field_str(entry, "audio", audio);
      json_field_str(entry, "state", state_name(song->state));
      json_field_i64(entry, "frames", song->ready());
      json_field_i64(entry, "attempt", song->attempt);
      json_field_str(entry, "error", song->error);
      entry.end();
    }
    member += ']';
  }
  json_field_raw(obj, "faults", faults_json_);
  // Where the output last placed the songs: the folder sample its buffer began with and the
  // monotonic instant it expected that sample to be heard. Held against what a sink's monitor
  // recorded, it tells the output's own latency reading apart from the clock it follows.
  if (const std::optional<MusicPlacement> placed = mixer_.last_placement()) {
    std::string& member = obj.member("placed");
    JsonObj entry(member);
    json_field_i64(entry, "sample", placed->folder_sample);
    json_field_i64(
        entry, "at_ns",
        std::chrono::duration_cast<std::chrono::nanoseconds>(placed->heard_at.time_since_epoch())
            .count());
    entry.end();
  } else {
    json_field_raw(obj, "placed", "null");
  }
  obj.end();
  return out;
}

void Player::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    stopping_ = true;
    if (decoding_) decoding_->stop.store(true);
    wake_.notify_all();
    decode_wake_.notify_all();
  }
  worker_.join();
  decoder_.join();
  std::lock_guard lock(mutex_);
  mixer_.publish(nullptr);
  plan_.reset();
  plan_voices_.clear();
  queue_.clear();
  songs_.clear();
  unused_since_.clear();
  faults_json_ = "[]";
  output_report_ = {};
  on_chosen_ = false;
  chosen_changed_ = true;
  next_connect_at_ = {};
  started_ = false;
}

// Made once and never destroyed: its threads may outlive the static objects of a process that
// exits without stopping it first.
Player& player() {
  static Player* instance = new Player();
  return *instance;
}

}  // namespace

void music_set_clips(std::optional<std::string> folder, std::vector<MusicClip> clips) {
  player().set_clips(std::move(folder), std::move(clips));
}

void music_set_output(std::string name) {
  player().set_output(std::move(name));
}

std::string music_status_json() {
  return player().status();
}

std::optional<std::string> music_output_monitor() {
  return player().output_monitor();
}

void stop_music_player() {
  player().stop();
}

void music_clock_stopped() {
  player().clock_stopped();
}

}  // namespace orv
