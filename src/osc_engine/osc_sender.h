// Every OSC message of the program leaves through one thread, "osc-send": callers (some of
// them time-critical) only validate, encode and queue, and the thread sends with a short
// bounded retry and reports each outcome to the send statistics.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "osc_engine/osc_arg.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_stats.h"

namespace orv {

// One queued datagram: host already trimmed and not empty, port not 0.
struct OscOutMsg {
  std::string host;
  std::vector<uint8_t> packet;
  uint16_t port = 0;
};

// The answer of one name lookup, handed from a resolver thread to the sender thread.
struct NameAnswer {
  std::string host;
  std::optional<in_addr> address;  // nothing: the name gave no IPv4 address
};

// The sender thread's inbox: many producers, one consumer, unbounded so that a caller never
// waits on a slow network.
//
// Messages travel in slots that come back once sent, buffers and all, so that a message no
// larger than earlier ones is queued without allocating. The lock is held only to move a slot
// and write one message into it, and the sender thread holds it only to swap lists.
class OscSendChannel {
 public:
  // False once the sender thread has ended.
  bool queue(OscOutMsg msg);
  // Encodes the message into a reused slot and queues it; `size` is osc_message_size of it.
  bool queue_message(std::string_view host, uint16_t port, std::string_view address,
                     std::span<const OscArg> args, size_t size);

  void post_answer(NameAnswer answer);
  // Waits for work and takes all of it; `answers` and `msgs` must be empty. `spare` holds
  // emptied slots of earlier rounds; they go to the producers once theirs have run out.
  // Also returns, with nothing taken, when direct sends wait to be counted (send_osc_now).
  void take(std::vector<NameAnswer>& answers, std::vector<OscOutMsg>& msgs,
            std::vector<OscOutMsg>& spare);
  void close();

  // Messages queued and not yet sent or failed by the sender thread, which reports each one
  // with finished(). A direct send goes out only while this is 0, behind nothing queued.
  size_t backlog() const { return backlog_.load(); }
  void finished(size_t count) { backlog_.fetch_sub(count); }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<OscOutMsg> msgs_;
  std::vector<OscOutMsg> spare_;
  std::vector<NameAnswer> answers_;
  bool closed_ = false;
  // The sender thread sleeps in take(): nothing is queued and nothing is being sent.
  bool receiver_idle_ = false;
  std::atomic<size_t> backlog_{0};
};
using OscSenderHandle = std::shared_ptr<OscSendChannel>;

// Creates the socket and the sender thread on first use; afterwards a copy of the same handle.
// The backup machine queues packets of its own through it.
Result<OscSenderHandle> ensure_osc_sender();

// Validates, encodes and queues one message; the size of the packet in bytes. Success means
// queued, not delivered: delivery failures show only in the send statistics.
Result<size_t> send_osc(std::string_view host, uint16_t port, std::string_view address,
                        std::span<const OscArg> args);

// ------------------------------------------------ sending at once from a time source

// send_osc for the time sources' cues. Through the queue a cue waits for two time-critical
// wake-ups in series, its time source's and then the sender thread's; on a kernel that does not
// preempt, each can wait behind ordinary work. So while nothing is queued for the sender (the
// order of messages is kept: a message never overtakes one queued before it), the destination
// is an address literal and recording is off, the calling thread sends the datagram itself on
// the sender's socket, without waiting (MSG_DONTWAIT), taking no lock and allocating nothing
// once its buffer has grown. Its outcome goes to a lock-free log that the sender thread counts
// into the send statistics within kDirectSendsCountedEvery. Anything else, a failed attempt
// included (the sender retries it), takes the road of send_osc.
inline constexpr std::chrono::milliseconds kDirectSendsCountedEvery{50};
Result<size_t> send_osc_now(std::string_view host, uint16_t port, std::string_view address,
                            std::span<const OscArg> args);

// ------------------------------------------------ the log of own sends (while recording)

// The first argument's number as the recorder compares it: Int and Float (non-finite as 0),
// Bool as 1 or 0; a Str or no argument gives nothing.
std::optional<double> own_send_value(std::span<const OscArg> args);

// Recent own sends, oldest first: entries older than kMaxAge go when the next one is noted,
// and at most kMaxEntries stay.
class OwnSendLog {
 public:
  static constexpr auto kMaxAge = std::chrono::seconds(5);
  static constexpr size_t kMaxEntries = 4096;

  void note(std::optional<double> value, std::string address, SteadyTime now);
  void visit(const std::function<bool(const OwnSendEntry&)>& visit) const;

 private:
  mutable std::mutex mutex_;
  std::deque<OwnSendEntry> entries_;
};

// ------------------------------------------------ sending with retries

// Errors that a short wait may cure (a full send buffer, an interrupted call).
bool send_error_is_retryable(int error_code);
// "permission", "host_unreachable", "network_unreachable", "addr_not_available" or "other".
std::string send_error_kind(int error_code);
// The system's message for the error followed by " (os error N)".
std::string os_error_text(int error_code);

// Calls `attempt` (0 on success, else an error code) until it succeeds, fails with an error
// that is not retryable, or has failed seven times, calling `pause` with 1, 2, 4, 8, 16 and
// 16 ms before the retries. 0, or the last error code.
int send_with_retries(const std::function<int()>& attempt,
                      const std::function<void(std::chrono::milliseconds)>& pause);

// ------------------------------------------------ host names

// A lookup of a name's first IPv4 address; nothing when it gives none. Called on several
// resolver threads at once, for different names.
using OscNameResolver = std::function<std::optional<in_addr>(const std::string& host)>;
// The system's name resolution (getaddrinfo), IPv6 answers skipped.
std::optional<in_addr> system_resolve_ipv4(const std::string& host);
// Replaces the lookup the resolver threads use; an empty function restores the system's.
void set_osc_name_resolver(OscNameResolver resolver);

// Names are looked up on up to this many "osc-resolve" threads at once, started as needed:
// a name whose server never answers holds one of them, not the lookups of other names.
inline constexpr size_t kOscResolverThreads = 8;

// What the sender thread knows of the host names it was given, and when to ask again.
//
// A name is never looked up on the sender thread: one misspelt or unreachable name would
// hold every message behind it, to every target, for the seconds a lookup can take. The
// sender reads this cache, the resolver threads answer, and the messages of a name that is
// still being looked up wait aside while every other target goes on. A name is asked for at
// most once at a time. A failed lookup is
// remembered for kFailureMemory, so a bad name costs one lookup every few seconds instead of
// one per message.
class NameCache {
 public:
  static constexpr auto kFresh = std::chrono::seconds(30);
  static constexpr auto kFailureMemory = std::chrono::seconds(5);

  struct Lookup {
    enum class Action { Use, Fail, Wait } action = Action::Wait;
    in_addr address{};
    bool ask = false;  // hand the name to the resolver threads now
  };

  Lookup lookup(const std::string& host, SteadyTime now);
  void answer(const std::string& host, std::optional<in_addr> address, SteadyTime now);

 private:
  struct Entry {
    std::optional<in_addr> address;  // the last good address
    SteadyTime stored{};             // when it was stored or last confirmed
    std::optional<SteadyTime> failed_at;
    bool asking = false;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace orv
