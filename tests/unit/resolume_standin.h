// A scripted video server on loopback for the clip-follow tests: a real UDP socket that records
// every OSC message it receives, in order, and answers the "/connected" and
// "/ignorecolumntrigger" questions the way a script says (silent, late, confirming, refusing),
// sending its answers to the program's Resolume listener port like the real server does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "osc_engine/osc_codec.h"
#include "udp_peer.h"

namespace orv::test {

class ResolumeStandIn {
 public:
  enum class Answer {
    Silent,   // never answers
    Confirm,  // the clip is connected (value 3)
    Refuse,   // the clip is not connected (value 1)
  };

  struct Heard {
    std::string address;
    std::vector<OscValue> args;
    std::optional<double> number() const {
      if (args.empty()) return std::nullopt;
      const auto& v = args.front().value;
      if (auto* i = std::get_if<int32_t>(&v)) return *i;
      if (auto* f = std::get_if<float>(&v)) return *f;
      return std::nullopt;
    }
  };

  // Answers go to 127.0.0.1:`reply_port` (0: answers nothing).
  explicit ResolumeStandIn(uint16_t reply_port = 0)
      : reply_port_(reply_port), thread_([this] { run(); }) {}
  ~ResolumeStandIn() {
    stop_ = true;
    thread_.join();
  }
  ResolumeStandIn(const ResolumeStandIn&) = delete;
  ResolumeStandIn& operator=(const ResolumeStandIn&) = delete;

  uint16_t port() const { return socket_.port(); }

  // How a "<clip path>/connected" question is answered, `delay` after it arrives.
  void script_connected(const std::string& clip_path, Answer answer,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    std::lock_guard lock(mutex_);
    connected_[clip_path] = Script{answer, delay};
  }
  // "<path>/ignorecolumntrigger" is answered with this flag (unscripted paths stay silent).
  void script_ignore_column(const std::string& path, bool ignores) {
    std::lock_guard lock(mutex_);
    ignore_column_[path] = ignores;
  }

  // Waits until at least `count` messages satisfy `match`; returns everything heard so far.
  template <class Match>
  std::vector<Heard> wait_for(size_t count, Match match, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] {
      size_t n = 0;
      for (const Heard& h : heard_) n += match(h) ? 1 : 0;
      return n >= count;
    });
    return heard_;
  }
  std::vector<Heard> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }
  size_t answers_sent() const { return answers_; }

 private:
  struct Script {
    Answer answer = Answer::Silent;
    std::chrono::milliseconds delay{0};
  };
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string address;
    OscArg value;
  };

  void run() {
    while (!stop_) {
      if (auto d = socket_.receive(std::chrono::milliseconds(2))) take(*d);
      send_due();
    }
  }

  void take(const Datagram& d) {
    auto packet = decode_osc_packet(d.bytes);
    if (!packet || !packet->message()) return;
    const OscMessage& m = *packet->message();
    std::lock_guard lock(mutex_);
    heard_.push_back(Heard{m.address, m.args});
    cv_.notify_all();
    const bool question =
        m.args.size() == 1 && std::holds_alternative<std::string>(m.args[0].value);
    if (!question || reply_port_ == 0) return;
    constexpr std::string_view kConnected = "/connected";
    constexpr std::string_view kIgnore = "/ignorecolumntrigger";
    const std::string& a = m.address;
    if (a.ends_with(kConnected)) {
      auto it = connected_.find(a.substr(0, a.size() - kConnected.size()));
      if (it == connected_.end() || it->second.answer == Answer::Silent) return;
      const int32_t value = it->second.answer == Answer::Confirm ? 3 : 1;
      pending_.push_back(Pending{d.at + it->second.delay, a, OscArg::Int(value)});
    } else if (a.ends_with(kIgnore)) {
      auto it = ignore_column_.find(a.substr(0, a.size() - kIgnore.size()));
      if (it == ignore_column_.end()) return;
      pending_.push_back(Pending{d.at, a, OscArg::Int(it->second ? 1 : 0)});
    }
  }

  void send_due() {
    std::vector<Pending> due;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Pending& p : due) {
      socket_.send_to(reply_port_, encode(p.address, {p.value}));
      ++answers_;
    }
  }

  uint16_t reply_port_;
  UdpPeer socket_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
  std::map<std::string, Script, std::less<>> connected_;
  std::map<std::string, bool, std::less<>> ignore_column_;
  std::vector<Pending> pending_;
  std::atomic<size_t> answers_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace orv::test
