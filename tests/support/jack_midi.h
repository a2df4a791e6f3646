// Real JACK MIDI for the tests and benchmarks: a private jackd with the dummy driver (no sound
// card needed), and a peer client of the test's own, written against libjack directly, so that
// the program's MIDI code (over RtMidi) meets an independent implementation.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orv::test {

// A jackd of this test alone, under a server name no other test uses, so that tests running at
// once never see each other's ports. Sets JACK_DEFAULT_SERVER in this process; pass env_entry()
// to a child (the headless host) so it finds the same server.
class JackServer {
 public:
  JackServer() {
    name_ = "orv-test-" + std::to_string(::getpid());
    const std::string jackd = find_jackd();
    if (jackd.empty()) {
      why_not_ = "no jackd (package jackd2)";
      return;
    }
    // A busy test machine can hold a client past jackd's usual half second, after which the
    // server drops it and its ports go dead mid-test: allow it ten seconds.
    std::vector<std::string> args = {jackd, "--no-realtime", "-t", "10000", "-n", name_,
                                     "-d",  "dummy",         "-r", "48000", "-p", "128"};
    // A test that crashes takes its server with it.
    if (::access("/usr/bin/setpriv", X_OK) == 0) {
      args.insert(args.begin(), {"/usr/bin/setpriv", "--pdeathsig", "KILL"});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // jackd's banner and log would fill the test's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      why_not_ = "jackd could not be started";
      return;
    }
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (jack_client_t* probe = jack_client_open("orv-test-probe", JackNoStartServer, nullptr)) {
        jack_client_close(probe);
        running_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_not_ = "jackd did not answer within 10 s";
  }
  ~JackServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool running() const { return running_; }
  const std::string& why_not() const { return why_not_; }
  std::string env_entry() const { return "JACK_DEFAULT_SERVER=" + name_; }

 private:
  static std::string find_jackd() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
      std::string path = std::string(dir) + "/jackd";
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
  }

  std::string name_;
  pid_t pid_ = -1;
  bool running_ = false;
  std::string why_not_;
};

// A JACK client with MIDI output ports (the test's devices that play notes) and MIDI input ports
// (the test's devices that receive lights). Messages of up to three bytes.
class JackMidiPeer {
 public:
  using Clock = std::chrono::steady_clock;

  JackMidiPeer(const std::string& client_name, const std::vector<std::string>& outputs,
               const std::vector<std::string>& inputs) {
    client_ = jack_client_open(client_name.c_str(), JackNoStartServer, nullptr);
    if (!client_) return;
    for (const auto& name : outputs) {
      jack_port_t* port =
          jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
      outputs_.push_back({port, jack_ringbuffer_create(kRingBytes)});
    }
    for (const auto& name : inputs) {
      jack_port_t* port =
          jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
      inputs_.push_back({port, jack_ringbuffer_create(kRingBytes)});
    }
    jack_set_process_callback(client_, &JackMidiPeer::process, this);
    ok_ = jack_activate(client_) == 0 &&
          std::all_of(outputs_.begin(), outputs_.end(), [](const Port& p) { return p.port; }) &&
          std::all_of(inputs_.begin(), inputs_.end(), [](const Port& p) { return p.port; });
  }
  ~JackMidiPeer() {
    if (client_) jack_client_close(client_);
    for (auto& p : outputs_) jack_ringbuffer_free(p.ring);
    for (auto& p : inputs_) jack_ringbuffer_free(p.ring);
  }
  JackMidiPeer(const JackMidiPeer&) = delete;
  JackMidiPeer& operator=(const JackMidiPeer&) = delete;

  bool ok() const { return ok_; }

  // Waits up to `limit` until output `index` is connected in the graph JACK runs. A message
  // written before that reaches nobody; the program waits for the connection too, but only
  // briefly, and a loaded machine can take longer to start running a new connection.
  bool wait_output_connected(size_t index, std::chrono::milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (jack_port_connected(outputs_[index].port) == 0) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Queues a message for output `index`; it goes out at the start of the next process cycle.
  void send(size_t index, std::vector<uint8_t> bytes) {
    Record record{static_cast<uint8_t>(std::min<size_t>(bytes.size(), 3)), {}};
    std::copy_n(bytes.begin(), record.size, record.bytes);
    jack_ringbuffer_write(outputs_[index].ring, reinterpret_cast<const char*>(&record),
                          sizeof record);
  }

  // The next message received on input `index`, waiting up to `limit`.
  std::optional<std::vector<uint8_t>> receive(size_t index, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      Record record{};
      if (jack_ringbuffer_read_space(inputs_[index].ring) >= sizeof record) {
        jack_ringbuffer_read(inputs_[index].ring, reinterpret_cast<char*>(&record), sizeof record);
        return std::vector<uint8_t>(record.bytes, record.bytes + record.size);
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // When the last sent message was written into JACK's buffer, on JACK's thread.
  Clock::time_point last_sent_at() const {
    return Clock::time_point(Clock::duration(last_sent_ns_.load()));
  }

 private:
  static constexpr size_t kRingBytes = 64 * 1024;

  struct Record {
    uint8_t size;
    uint8_t bytes[3];
  };
  struct Port {
    jack_port_t* port;
    jack_ringbuffer_t* ring;
  };

  static int process(jack_nframes_t frames, void* self_ptr) {
    auto* self = static_cast<JackMidiPeer*>(self_ptr);
    for (auto& out : self->outputs_) {
      void* buffer = jack_port_get_buffer(out.port, frames);
      jack_midi_clear_buffer(buffer);
      Record record{};
      while (jack_ringbuffer_read_space(out.ring) >= sizeof record) {
        jack_ringbuffer_read(out.ring, reinterpret_cast<char*>(&record), sizeof record);
        jack_midi_event_write(buffer, 0, record.bytes, record.size);
        self->last_sent_ns_.store(Clock::now().time_since_epoch().count());
      }
    }
    for (auto& in : self->inputs_) {
      void* buffer = jack_port_get_buffer(in.port, frames);
      const uint32_t count = jack_midi_get_event_count(buffer);
      for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        Record record{static_cast<uint8_t>(std::min<size_t>(event.size, 3)), {}};
        std::copy_n(event.buffer, record.size, record.bytes);
        if (jack_ringbuffer_write_space(in.ring) >= sizeof record) {
          jack_ringbuffer_write(in.ring, reinterpret_cast<const char*>(&record), sizeof record);
        }
      }
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::vector<Port> outputs_;
  std::vector<Port> inputs_;
  bool ok_ = false;
  std::atomic<int64_t> last_sent_ns_{0};
};

}  // namespace orv::test
