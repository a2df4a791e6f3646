/*
 * Turns decoded OSC packets into "rec-osc" JSON records and leaves out triggers, releases and
 * parameter changes that echo this program's own recent sends. record walks the bundles,
 * record_message sorts each message into trigger, release, state or parameter change, and build
 * stamps it with the clock. A parameter change without MIDI activity waits in a queue until flush
 * emits it or its wait runs out; the other records go out at once. The emitter and the clock and
 * MIDI sources are process-wide pointers set once. The queue and the table of last-seen parameters
 * have a lock each.
 */
#include "osc_engine/osc_record.h"

#include <array>
#include <atomic>
#include <cmath>
#include <span>
#include <variant>

#include "base/event_sink.h"
#include "base/json_write.h"
#include "base/text.h"
#include "osc_engine/resolume_track.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Compared with the end of a lower-cased address, so entries must be lower case.
// ".../clips/2/connect" matches, ".../clips/2/connected" does not.
constexpr std::array<std::string_view, 16> kTriggerSuffixes = {
    "/connect",           "/clear",
    "/tempotap",          "/resync",
    "/connectnextcolumn", "/connectprevcolumn",
    "/disconnectall",     "/disconnectlayers",
    "/connectnextclip",   "/connectprevclip",
    "/tempoinc",          "/tempodec",
    "/tempopush",         "/tempopull",
    "/tempodividetwo",    "/tempomultiplytwo"};

// Addresses that change too often, or only in the interface, to be recorded as parameters.
constexpr std::array<std::string_view, 6> kNonParamSuffixes = {
    "/connect", "/connected", "/position", "/select", "/selected", "/name"};

// Expects lower case. The closing slash of the 13-character prefix keeps out "/composition" itself
// and longer first words such as "/compositions/".
bool is_composition_address(std::string_view lc) {
  return lc.size() >= 13 && lc.starts_with("/composition/");
}

// Whole milliseconds from `then` to `now`; an instant after `now` counts as now.
uint64_t whole_ms_since(OscRecorder::Instant then, OscRecorder::Instant now) {
  if (now <= then) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - then).count());
}

// A parameter value and its type, for the first-argument types a parameter can have.
struct ParamValue {
  double value;
  const char* vtype;
};

// Looks at the first argument only. No argument, a number that is not finite or another type gives
// nothing, and record_message then drops the message.
std::optional<ParamValue> param_value(const OscMessage& message) {
  if (message.args.empty()) return std::nullopt;
  const auto& v = message.args.front().value;
  if (auto* i = std::get_if<int32_t>(&v)) return ParamValue{static_cast<double>(*i), "int"};
  // Whole numbers beyond 2^53 are rounded to the nearest double.
  if (auto* h = std::get_if<int64_t>(&v)) return ParamValue{static_cast<double>(*h), "int"};
  if (auto* f = std::get_if<float>(&v)) {
    if (!std::isfinite(*f)) return std::nullopt;
    return ParamValue{static_cast<double>(*f), "float"};
  }
  if (auto* d = std::get_if<double>(&v)) {
    if (!std::isfinite(*d)) return std::nullopt;
    return ParamValue{*d, "float"};
  }
  if (auto* b = std::get_if<bool>(&v)) return ParamValue{*b ? 1.0 : 0.0, "bool"};
  return std::nullopt;
}

bool ends_with_any(std::string_view text, std::span<const std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (text.ends_with(suffix)) return true;
  }
  return false;
}

// Null until installed. The function behind it is not changed after it is published, so listener
// threads can call it without a lock.
std::atomic<const std::function<void(std::string)>*> g_rec_osc_emitter{nullptr};

// Both functions sit behind one pointer, so a reader sees them together or not at all. Either may
// be empty, and osc_recorder checks before calling.
struct RecSources {
  std::function<RecClockSnapshot()> clock_snapshot;
  std::function<bool()> midi_recently_active;
};
std::atomic<const RecSources*> g_rec_sources{nullptr};

}  // namespace

// Expects a lower-cased address; letters in another case would not match.
bool is_resolume_trigger(std::string_view lc_address) {
  if (lc_address.size() <= 12 || !lc_address.starts_with("/composition/")) return false;
  // The jump test searches inside the address, so whatever follows "jump", such as a number, still
  // matches.
  return ends_with_any(lc_address, kTriggerSuffixes) ||
         lc_address.find("/cuepoints/jumpparams/jump") != std::string_view::npos;
}

std::string rec_osc_json(const RecOscRecord& record) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "address", record.address);
  json_field_str(obj, "from", record.from);
  json_field_i64(obj, "frame", record.frame);
  json_field_opt_str(obj, "folder", record.folder);
  json_field_bool(obj, "running", record.running);
  json_field_str(obj, "src", record.src);
  json_field_bool(obj, "param", record.param);
  if (record.value) {
    json_field_f64(obj, "value", *record.value);  // a value that is not finite writes null
  } else {
    // Written out so that the key is present even without a value.
    json_field_raw(obj, "value", "null");
  }
  json_field_str(obj, "kind", record.kind);
  json_field_str(obj, "vtype", record.vtype);
  json_field_opt_u64(obj, "prev_ms", record.prev_ms);
  json_field_u64(obj, "age_ms", record.age_ms);
  json_field_f64(obj, "pos", record.pos);
  json_field_f64(obj, "t_ms", record.t_ms);
  // The object has no helper call here for a list of pairs, so the array is appended by hand after
  // the key: [["/composition/layers/1/clear",12]] means sent 12 ms before. Records other than
  // triggers have an empty list.
  std::string& own = obj.member("own");
  own += '[';
  for (size_t i = 0; i < record.own.size(); ++i) {
    if (i > 0) own += ',';
    own += '[';
    json_write_str(own, record.own[i].first);
    own += ',';
    json_write_u64(own, record.own[i].second);
    own += ']';
  }
  own += ']';
  obj.end();
  return out;
}

// The elements of a bundle share one `now`, so their records carry the same time. Whatever lies
// deeper than kMaxDepth is dropped.
void OscRecorder::record(const OscPacket& packet, const std::string& source, Instant now,
                         int depth) {
  if (depth > kMaxDepth) return;
  if (const OscBundle* bundle = packet.bundle()) {
    for (const OscPacket& element : bundle->elements) record(element, source, now, depth + 1);
    return;
  }
  record_message(*packet.message(), source, now);
}

void OscRecorder::record_message(const OscMessage& message, const std::string& source,
                                 Instant now) {
  // Used for matching only; the record keeps the address as it was sent.
  const std::string lc = ascii_lower(message.address);
  const std::optional<double> number = osc_first_number(message);

  if (is_resolume_trigger(lc)) {
    // NaN is not 0: a trigger whose value cannot be read still fires.
    bool active = !number || *number != 0.0;
    // Compares the address alone, so a message with value 0 that follows our own send of 1 within
    // the window is dropped as well.
    if (own_echo(lc, std::nullopt, false, now)) return;
    if (active) {
      RecOscRecord record = build(message, source, now, "trigger", number, "int", std::nullopt);
      record.own = own_triggers(now);
      env_.emit(record);
    } else {
      // A release is recorded as 0.0 and, unlike a trigger, without the list of our own recent
      // triggers.
      env_.emit(build(message, source, now, "release", 0.0, "int", std::nullopt));
    }
    return;
  }

  if (is_composition_address(lc) && lc.ends_with("/connected")) {
    // A state without a readable number says nothing and is dropped. States are not checked
    // against our own sends.
    if (number) env_.emit(build(message, source, now, "state", number, "int", std::nullopt));
    return;
  }

  if (!is_composition_address(lc) || ends_with_any(lc, kNonParamSuffixes) ||
      lc.find("/transport/") != std::string::npos) {
    return;
  }
  auto param = param_value(message);
  if (!param) return;
  // Noted also for echoes, so that the next real change measures from the echo.
  std::optional<uint64_t> prev_ms = param_prev_ms(message.address, now);
  // Here the value counts too: after our own send of 0.5, an incoming 0.5 is an echo, while a
  // clearly different value is recorded unless another recent send matches it.
  if (own_echo(lc, param->value, true, now)) return;
  RecOscRecord record = build(message, source, now, "param", param->value, param->vtype, prev_ms);
  // A parameter change that comes with MIDI activity is the user's own move; one that comes
  // without it waits briefly for a MIDI message, since Resolume may report the change before
  // the controller's message reaches us.
  if (env_.midi_recently_active()) {
    env_.emit(record);
  } else {
    queue_param_record(std::move(record), now);
  }
}

RecOscRecord OscRecorder::build(const OscMessage& message, const std::string& source, Instant now,
                                std::string kind, std::optional<double> value, std::string vtype,
                                std::optional<uint64_t> prev_ms) const {
  // One snapshot for the whole record, so that frame, folder, source and position come from a
  // single call.
  RecClockSnapshot snapshot = env_.clock_snapshot();
  RecOscRecord record;
  record.address = message.address;
  record.from = source;
  record.frame = snapshot.frame;
  record.folder = std::move(snapshot.folder);
  record.running = snapshot.running;
  record.src = std::move(snapshot.src);
  // Has to read `kind` before it is moved into the record below.
  record.param = kind == "param";
  record.value = value;
  record.kind = std::move(kind);
  record.vtype = std::move(vtype);
  record.prev_ms = prev_ms;
  // Right for a record emitted at once; flush replaces it for one that waited.
  record.age_ms = 0;
  record.pos = snapshot.pos;
  // Taken from the arrival time, not the time of emission, so waiting in the queue does not shift
  // it.
  record.t_ms = std::chrono::duration<double, std::milli>(now - env_.origin).count();
  return record;
}

// `lc` must be lower-cased, as the log's addresses are. A send logged after `now` was taken counts
// as inside the window.
bool OscRecorder::own_echo(const std::string& lc, std::optional<double> value, bool compare_value,
                           Instant now) const {
  bool echo = false;
  env_.visit_own_sends([&](const OwnSendEntry& entry) {
    // The log runs from the newest send back: past the window nothing older can match.
    if (entry.at < now && now - entry.at > kEchoWindow) return false;
    if (entry.address != lc) return true;
    // A different value moves on to older sends instead of ending the search: after sends of 0.1,
    // 0.2 and 0.3, a late echo of 0.2 is still found. If either side has no value, the address
    // decides. The negated comparison makes a NaN difference a mismatch.
    if (compare_value && entry.value && value &&
        !(std::fabs(*entry.value - *value) <= kEchoTolerance)) {
      return true;
    }
    echo = true;
    return false;
  });
  return echo;
}

// The newest triggers we sent within the window, each address once. The walk goes from new to old,
// so the age kept is that of the latest send.
std::vector<std::pair<std::string, uint64_t>> OscRecorder::own_triggers(Instant now) const {
  std::vector<std::pair<std::string, uint64_t>> own;
  env_.visit_own_sends([&](const OwnSendEntry& entry) {
    if (entry.at < now && now - entry.at > kOwnListWindow) return false;
    if (is_resolume_trigger(entry.address)) {
      bool listed = false;
      for (const auto& pair : own) listed = listed || pair.first == entry.address;
      if (!listed) own.emplace_back(entry.address, whole_ms_since(entry.at, now));
    }
    // Ends the walk, and with it the hold on the log's lock, once the list is full.
    return own.size() < kOwnListLimit;
  });
  return own;
}

std::optional<uint64_t> OscRecorder::param_prev_ms(const std::string& address, Instant now) {
  std::lock_guard lock(last_seen_mutex_);
  // Purging changes no result: the entries removed are at least kPrevWindow old, for which the
  // code below returns nothing anyway.
  if (param_last_seen_.size() > kLastSeenPurgeAbove) {
    std::erase_if(param_last_seen_, [&](const auto& entry) {
      return entry.second <= now && now - entry.second >= kPrevWindow;
    });
  }
  // Keyed by the address as sent, so spellings that differ in case are timed apart.
  auto [it, inserted] = param_last_seen_.try_emplace(address, now);
  if (inserted) return std::nullopt;
  Instant previous = std::exchange(it->second, now);
  uint64_t ms = whole_ms_since(previous, now);
  // A gap as long as the window counts like a first sighting.
  if (ms >= static_cast<uint64_t>(kPrevWindow.count())) return std::nullopt;
  return ms;
}

void OscRecorder::queue_param_record(RecOscRecord record, Instant now) {
  std::lock_guard lock(pending_mutex_);
  // Expired records are cleared from the front first, so that they do not use up the limit.
  while (!param_pending_.empty() && param_pending_.front().first < now &&
         now - param_pending_.front().first > kParamWait) {
    param_pending_.pop_front();
  }
  // When the queue is full the new record is dropped and the waiting ones are kept.
  if (param_pending_.size() >= kParamQueueLimit) return;
  param_pending_.emplace_back(now, std::move(record));
}

void OscRecorder::flush(Instant now) {
  std::deque<std::pair<Instant, RecOscRecord>> taken;
  {
    std::lock_guard lock(pending_mutex_);
    // Empties the queue in one step, so the emitter runs without the lock and listeners can go on
    // queuing.
    taken.swap(param_pending_);
  }
  for (auto& [queued, record] : taken) {
    // Waited too long without a flush, so it is dropped without being emitted.
    if (queued < now && now - queued > kParamWait) continue;
    // Tells how long the record was held; its frame, position and time remain those of its
    // arrival.
    record.age_ms = whole_ms_since(queued, now);
    env_.emit(record);
  }
}

void install_rec_osc_emitter(std::function<void(std::string json)> emitter) {
  // Quick way out for later calls. If two first calls race past it, the exchange below lets one
  // win and the other deletes its own copy.
  if (g_rec_osc_emitter.load()) return;
  auto* candidate = new std::function<void(std::string)>(std::move(emitter));
  const std::function<void(std::string)>* expected = nullptr;
  // Installed once for the life of the process and never removed, so never freed either.
  if (!g_rec_osc_emitter.compare_exchange_strong(expected, candidate)) delete candidate;
}

void install_rec_osc_sources(std::function<RecClockSnapshot()> clock_snapshot,
                             std::function<bool()> midi_recently_active) {
  if (g_rec_sources.load()) return;
  auto* candidate = new RecSources{std::move(clock_snapshot), std::move(midi_recently_active)};
  const RecSources* expected = nullptr;
  // Like the emitter: installed once for the life of the process, never freed.
  if (!g_rec_sources.compare_exchange_strong(expected, candidate)) delete candidate;
}

// Once true it stays true, so a caller may check first and record afterwards.
bool rec_osc_emitter_installed() {
  return g_rec_osc_emitter.load() != nullptr;
}

// The functions below read the installed pointers at each call, so the recorder can be built
// before the sources exist and picks them up later.
OscRecorder& osc_recorder() {
  static OscRecorder recorder(OscRecorder::Env{
      .visit_own_sends =
          [](const OscRecorder::OwnSendVisitor& visit) { visit_own_send_log(visit); },
      .midi_recently_active =
          [] {
            const RecSources* sources = g_rec_sources.load();
            // Without a source the answer is no, so parameter changes wait in the queue.
            return sources && sources->midi_recently_active && sources->midi_recently_active();
          },
      .clock_snapshot =
          [] {
            const RecSources* sources = g_rec_sources.load();
            return sources && sources->clock_snapshot ? sources->clock_snapshot()
                                                      : RecClockSnapshot{};
          },
      .origin = process_start(),
      .emit =
          [](const RecOscRecord& record) {
            if (auto* emitter = g_rec_osc_emitter.load()) (*emitter)(rec_osc_json(record));
          },
  });
  return recorder;
}

// Takes the time once for the whole packet.
void record_osc_packet(const OscPacket& packet, const std::string& source) {
  osc_recorder().record(packet, source, std::chrono::steady_clock::now());
}

void flush_param_records() {
  // With recording off the queue is left alone; what has expired by the next flush or queued
  // change is dropped then.
  if (!osc_record_on.load()) return;
  osc_recorder().flush(std::chrono::steady_clock::now());
}

}  // namespace orv
