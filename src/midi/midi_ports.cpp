#include "midi/midi_ports.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/os.h"
#include "midi/midi_jack_queue.h"

namespace orv {

ListedPort split_listed_port(std::string_view listed, MidiBackend backend) {
  if (backend == MidiBackend::Alsa) {
    // ALSA's listing ends in " <client>:<port>" numbers, which change when a device is
    // plugged in again.
    const size_t blank = listed.rfind(' ');
    if (blank != std::string_view::npos) {
      const std::string_view numbers = listed.substr(blank + 1);
      const size_t colon = numbers.find(':');
      auto all_digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
      };
      if (colon != std::string_view::npos && all_digits(numbers.substr(0, colon)) &&
          all_digits(numbers.substr(colon + 1))) {
        listed = listed.substr(0, blank);
      }
    }
  }
  const size_t colon = listed.find(':');
  if (colon == std::string_view::npos) return {"", std::string(listed)};
  return {std::string(listed.substr(0, colon)), std::string(listed.substr(colon + 1))};
}

std::string stable_port_name(const ListedPort& port) {
  if (port.client.empty() || port.port.starts_with(port.client)) return port.port;
  return port.client + ":" + port.port;
}

std::vector<std::string> number_repeated_names(std::vector<std::string> names) {
  std::set<std::string, std::less<>> taken(names.begin(), names.end());
  std::set<std::string, std::less<>> seen;
  for (std::string& name : names) {
    if (seen.insert(name).second) continue;
    for (unsigned k = 2;; ++k) {
      std::string numbered = std::to_string(k) + "- " + name;
      if (taken.insert(numbered).second) {
        name = std::move(numbered);
        break;
      }
    }
  }
  return names;
}

std::string own_midi_client_name() {
  return "Orvalis " + std::to_string(::getpid());
}

bool is_own_midi_client(std::string_view client, std::string_view own_name) {
  if (!client.starts_with(own_name)) return false;
  const std::string_view rest = client.substr(own_name.size());
  // JACK gives a second client of a taken name the name with "-01", "-02", ... appended.
  return rest.empty() || (rest.size() >= 2 && rest[0] == '-' &&
                          rest.substr(1).find_first_not_of("0123456789") == std::string::npos);
}

namespace {

// Our end of an input connection.
constexpr const char* kInputConnectionName = "Orvalis in";

// RtMidi reports through this instead of throwing: the last error of one RtMidi object.
struct ErrorNote {
  std::mutex mutex;
  std::string last;

  static void record(RtMidiError::Type, const std::string& text, void* self) {
    auto* note = static_cast<ErrorNote*>(self);
    std::lock_guard lock(note->mutex);
    note->last = text;
  }
  std::string take() {
    std::lock_guard lock(mutex);
    return std::exchange(last, std::string());
  }
};

// JACK's own messages ("Cannot connect to server socket", ...) would repeat on every look for a
// server that is not running; only the first error is shown, as a hint.
void jack_error_once(const char* text) {
  static std::atomic<bool> shown{false};
  if (!shown.exchange(true)) std::fprintf(stderr, "JACK: %s (later JACK errors not shown)\n", text);
}
void jack_info_quiet(const char*) {}

bool jack_forced() {
  const char* api = std::getenv("ORVA_TEST_MIDI_API");
  return api && std::string_view(api) == "jack";
}

// The ALSA sequencer is tried once: without sound devices or the sequencer module it cannot be
// opened, and it does not appear while the program runs. (The failed try prints its reason
// once.)
bool alsa_usable() {
  static const bool usable = [] {
    try {
      RtMidiIn probe(RtMidi::LINUX_ALSA, own_midi_client_name());
      return true;
    } catch (...) {
      return false;
    }
  }();
  return usable;
}

// JACK's client library can deadlock this whole process when one of its JACK clients closes
// while another opens: closing stops the client's notification thread by cancelling it wherever
// it is, and a thread cancelled while it answered the other client's arrival leaves the
// library's process-wide locks taken, so that every later open or close waits forever. So no
// two of this process's JACK clients open or close at once: each holds this lock to open and to
// close, and a probe holds it for its short life.
std::timed_mutex& jack_open_close_mutex() {
  static auto* mutex = new std::timed_mutex();  // never destroyed: MIDI threads outlive main()
  return *mutex;
}

// JACK's client library keeps one lock for all JACK clients of the user in shared memory, and
// takes it in every open. A JACK program killed in the middle of an open leaves it taken, and
// every later open on the machine then waits forever, whether a server runs or not. A MIDI
// listing runs on the window's main thread, so no caller waits for an open without a bound: the
// open runs on a thread of its own, and one that has not returned in time is left to wait alone
// while JACK counts as absent.
constexpr auto kJackOpenLimit = std::chrono::seconds(5);
// Opens inside JACK's library, for the process's end to wait for.
std::atomic<int> g_jack_opens_running{0};
// An abandoned open still waits: no other is tried until it returns.
std::atomic<bool> g_jack_open_stuck{false};

struct PendingJackOpen {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool abandoned = false;
  jack_client_t* client = nullptr;
};

jack_client_t* open_jack_client_bounded() {
  if (g_jack_open_stuck.load()) return nullptr;
  auto pending = std::make_shared<PendingJackOpen>();
  g_jack_opens_running.fetch_add(1);
  const bool started = os::start_thread("jack-open", [pending] {
    jack_client_t* client =
        jack_client_open(own_midi_client_name().c_str(), JackNoStartServer, nullptr);
    g_jack_opens_running.fetch_sub(1);
    std::unique_lock lock(pending->mutex);
    if (!pending->abandoned) {
      pending->client = client;
      pending->done = true;
      pending->done_cv.notify_all();
      return;
    }
    lock.unlock();
    if (client) {
      std::lock_guard open_close(jack_open_close_mutex());
      jack_client_close(client);
    }
    std::fprintf(stderr, "JACK: the late client open returned; JACK is asked again\n");
    g_jack_open_stuck.store(false);
  });
  if (!started) {
    g_jack_opens_running.fetch_sub(1);
    return nullptr;
  }
  std::unique_lock lock(pending->mutex);
  if (pending->done_cv.wait_for(lock, kJackOpenLimit, [&] { return pending->done; })) {
    return pending->client;
  }
  pending->abandoned = true;
  g_jack_open_stuck.store(true);
  std::fprintf(stderr,
               "JACK: opening a client has not returned in %lld s (a JACK program killed while "
               "it opened one leaves JACK's shared lock taken); MIDI over JACK is off until it "
               "returns\n",
               static_cast<long long>(kJackOpenLimit.count()));
  return nullptr;
}

// A JACK client of this process that is never activated, so that opening it changes nothing
// in the running graph; nothing when no server answers. JACK's own messages are quieted first:
// without a server they would repeat at every look. Holds the open/close lock while it lives.
class JackProbe {
 public:
  JackProbe() : open_close_(jack_open_close_mutex()) {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
      jack_set_error_function(jack_error_once);
      jack_set_info_function(jack_info_quiet);
    });
    client_ = open_jack_client_bounded();
  }
  ~JackProbe() {
    if (client_) jack_client_close(client_);
  }
  JackProbe(const JackProbe&) = delete;
  JackProbe& operator=(const JackProbe&) = delete;

  jack_client_t* client() const { return client_; }

  // The full names of the MIDI ports with these flags, in the order RtMidi lists them (it asks
  // the same question): JackPortIsOutput for the inputs we may open, JackPortIsInput for the
  // outputs.
  std::vector<std::string> midi_ports(unsigned long flags) const {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
      for (const char** port = ports; *port; ++port) names.emplace_back(*port);
      jack_free(ports);
    }
    return names;
  }

 private:
  std::lock_guard<std::timed_mutex> open_close_;
  jack_client_t* client_ = nullptr;
};

std::optional<MidiBackend> current_backend() {
  if (!jack_forced() && alsa_usable()) return MidiBackend::Alsa;
  // RtMidi's JACK clients print warnings when no server runs, before an error callback can be
  // set: the server is asked quietly first.
  if (JackProbe().client()) return MidiBackend::Jack;
  return std::nullopt;
}

RtMidi::Api rt_api(MidiBackend backend) {
  return backend == MidiBackend::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

// Ports as the port library lists them, named and filtered: `names[i]` is the library's port
// `index[i]`, listed as `listed[i]`.
struct Listing {
  std::vector<std::string> names;
  std::vector<unsigned> index;
  std::vector<std::string> listed;
};

Listing make_listing(const std::vector<std::string>& listed_ports, MidiBackend backend) {
  Listing listing;
  const std::string own = own_midi_client_name();
  for (unsigned i = 0; i < listed_ports.size(); ++i) {
    const std::string& listed = listed_ports[i];
    if (listed.empty()) continue;  // gone since the count
    ListedPort port = split_listed_port(listed, backend);
    if (is_own_midi_client(port.client, own)) continue;
    listing.names.push_back(stable_port_name(port));
    listing.index.push_back(i);
    listing.listed.push_back(listed);
  }
  listing.names = number_repeated_names(std::move(listing.names));
  return listing;
}

Listing list_ports(RtMidi& rt, MidiBackend backend) {
  std::vector<std::string> listed;
  const unsigned count = rt.getPortCount();
  for (unsigned i = 0; i < count; ++i) listed.push_back(rt.getPortName(i));
  return make_listing(listed, backend);
}

struct FoundPort {
  unsigned index = 0;
  std::string listed;
};
std::optional<FoundPort> find_port(const Listing& listing, const std::string& name) {
  for (size_t i = 0; i < listing.names.size(); ++i) {
    if (listing.names[i] == name) return FoundPort{listing.index[i], listing.listed[i]};
  }
  return std::nullopt;
}

// JACK adds a new connection to the graph it runs at the start of a later cycle than the one in
// which jack_connect returns; a message sent before that reaches nobody, so the first light
// batch to a fresh output, or the first press on a fresh input, would be lost. Waits (briefly)
// until the running graph connects `listed_port` to one of this process's ports.
void wait_for_jack_connection(const std::string& listed_port) {
  const std::string own = own_midi_client_name();
  const JackProbe jack;
  jack_client_t* probe = jack.client();
  if (!probe) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  for (;;) {
    bool connected = false;
    if (jack_port_t* port = jack_port_by_name(probe, listed_port.c_str())) {
      if (const char** peers = jack_port_get_all_connections(probe, port)) {
        for (const char** peer = peers; *peer; ++peer) {
          connected = connected ||
                      is_own_midi_client(split_listed_port(*peer, MidiBackend::Jack).client, own);
        }
        jack_free(peers);
      }
    } else {
      break;  // gone again
    }
    if (connected || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// An RtMidi object of either direction with its error callback set, or the constructor's error.
// A JACK object is a JACK client of its own from construction to destruction, so both happen
// under the open/close lock.
template <class Rt>
struct RtObject {
  std::unique_ptr<ErrorNote> errors = std::make_unique<ErrorNote>();
  std::unique_ptr<Rt> rt;
  MidiBackend backend = MidiBackend::Alsa;

  RtObject() = default;
  RtObject(RtObject&&) noexcept = default;
  RtObject& operator=(RtObject&&) = delete;
  ~RtObject() { release(); }

  void release() {
    if (!rt) return;
    std::unique_lock open_close(jack_open_close_mutex(), std::defer_lock);
    if (backend == MidiBackend::Jack) open_close.lock();
    rt.reset();
  }
};
template <class Rt>
Result<RtObject<Rt>> make_rt(MidiBackend backend) {
  RtObject<Rt> object;
  object.backend = backend;
  try {
    std::unique_lock open_close(jack_open_close_mutex(), std::defer_lock);
    if (backend == MidiBackend::Jack) open_close.lock();
    object.rt = std::make_unique<Rt>(rt_api(backend), own_midi_client_name());
  } catch (const RtMidiError& e) {
    return Error{e.getMessage()};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  object.rt->setErrorCallback(&ErrorNote::record, object.errors.get());
  return object;
}

// The names of the inputs (`inputs`) or outputs. JACK's are listed by the probe: an RtMidi
// client would be activated, and every activation reorders the graph of every JACK program.
template <class Rt>
std::vector<std::string> port_names(bool inputs) {
  if (jack_forced() || !alsa_usable()) {
    const JackProbe probe;
    if (!probe.client()) return {};
    return make_listing(probe.midi_ports(inputs ? JackPortIsOutput : JackPortIsInput),
                        MidiBackend::Jack)
        .names;
  }
  auto object = make_rt<Rt>(MidiBackend::Alsa);
  if (!object) return {};
  return list_ports(*object->rt, MidiBackend::Alsa).names;
}

// What an input's RtMidi callback reaches: its handler directly (ALSA calls back on a thread
// of its own), or the queue to the delivery thread (JACK calls back on its real-time thread).
struct InputTarget {
  MidiBytesHandler handler;
  std::unique_ptr<JackInputQueue> jack_queue;
};

void on_input(double, std::vector<unsigned char>* message, void* target_ptr) {
  if (!message || message->empty()) return;
  auto* target = static_cast<InputTarget*>(target_ptr);
  const std::span<const uint8_t> bytes(message->data(), message->size());
  if (target->jack_queue) {
    target->jack_queue->push(bytes);
    return;
  }
  try {
    target->handler(bytes);
  } catch (...) {
    // Loses this one message; RtMidi's thread goes on.
  }
}

class RtInputConnection : public MidiInputConnection {
 public:
  RtInputConnection(RtObject<RtMidiIn> object, std::unique_ptr<InputTarget> target)
      : object_(std::move(object)), target_(std::move(target)) {}
  ~RtInputConnection() override {
    // The port closes (and its callbacks end) before the target they call goes away.
    object_.rt->closePort();
    object_.release();
  }

 private:
  RtObject<RtMidiIn> object_;
  std::unique_ptr<InputTarget> target_;
};

class RtOutputConnection : public MidiOutputConnection {
 public:
  explicit RtOutputConnection(RtObject<RtMidiOut> object) : object_(std::move(object)) {}
  ~RtOutputConnection() override {
    object_.rt->closePort();
    object_.release();
  }

  Status send(std::span<const uint8_t> message) override {
    object_.errors->take();
    object_.rt->sendMessage(message.data(), message.size());
    std::string error = object_.errors->take();
    if (!error.empty()) return Error{std::move(error)};
    return {};
  }

 private:
  RtObject<RtMidiOut> object_;
};

class SystemMidiPorts : public MidiPortLayer {
 public:
  std::vector<std::string> input_names() override { return port_names<RtMidiIn>(true); }
  std::vector<std::string> output_names() override { return port_names<RtMidiOut>(false); }

  Result<std::unique_ptr<MidiInputConnection>> open_input(const std::string& name,
                                                          MidiBytesHandler handler) override {
    const std::optional<MidiBackend> backend = current_backend();
    if (!backend) return Error{"no MIDI system"};
    auto object = make_rt<RtMidiIn>(*backend);
    if (!object) return Error{object.error()};
    RtMidiIn& in = *object->rt;
    const std::optional<FoundPort> found = find_port(list_ports(in, *backend), name);
    if (!found) return Error{"no MIDI input named " + name};
    auto target = std::make_unique<InputTarget>();
    if (*backend == MidiBackend::Jack) {
      target->jack_queue = std::make_unique<JackInputQueue>(std::move(handler));
    } else {
      target->handler = std::move(handler);
    }
    in.ignoreTypes(true, true, true);
    in.setCallback(&on_input, target.get());
    in.openPort(found->index, kInputConnectionName);
    std::string error = object->errors->take();
    if (!error.empty() || !in.isPortOpen()) {
      object->release();  // no callback may come after the target is gone
      return Error{error.empty() ? "MIDI input " + name + " could not be opened" : error};
    }
    if (*backend == MidiBackend::Jack) wait_for_jack_connection(found->listed);
    return std::unique_ptr<MidiInputConnection>(
        new RtInputConnection(std::move(*object), std::move(target)));
  }

  Result<std::unique_ptr<MidiOutputConnection>> open_output(
      const std::string& name, std::string_view connection_name) override {
    const std::optional<MidiBackend> backend = current_backend();
    if (!backend) return Error{"no MIDI system"};
    auto object = make_rt<RtMidiOut>(*backend);
    if (!object) return Error{object.error()};
    RtMidiOut& out = *object->rt;
    const std::optional<FoundPort> found = find_port(list_ports(out, *backend), name);
    if (!found) return Error{"no MIDI output named " + name};
    out.openPort(found->index, std::string(connection_name));
    std::string error = object->errors->take();
    if (!error.empty() || !out.isPortOpen()) {
      return Error{error.empty() ? "MIDI output " + name + " could not be opened" : error};
    }
    if (*backend == MidiBackend::Jack) wait_for_jack_connection(found->listed);
    return std::unique_ptr<MidiOutputConnection>(new RtOutputConnection(std::move(*object)));
  }
};

}  // namespace

MidiPortLayer& system_midi_ports() {
  static auto* ports = new SystemMidiPorts();  // never destroyed: MIDI threads outlive main()
  return *ports;
}

void hold_jack_until_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Never let go: the process ends holding it.
  if (!jack_open_close_mutex().try_lock_until(deadline)) return;
  // An abandoned open waits on a lock that is taken for good already; nothing to keep for it.
  while (g_jack_opens_running.load() > 0 && !g_jack_open_stuck.load() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orv
