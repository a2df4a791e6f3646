// The self test's checks of the machine: each turns every error into its failure outcome.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>

#include "base/atomic_write.h"
#include "base/files.h"
#include "osc_engine/osc_arg.h"
#include "osc_engine/osc_sender.h"
#include "selftest/selftest.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

// ------------------------------------------------ the LTC test signal

constexpr int kLtcFrames = 100;
// The sizes depend on each other: 80 bits of 24 samples make 1,920 samples per frame, and 48,000 /
// 1,920 gives the 25 frames per second. Changing one alone shifts the rate a decoder measures.
constexpr int kLtcFps = 25;
constexpr int kBitsPerFrame = 80;
constexpr int kSamplesPerBit = 24;
constexpr uint32_t kLtcRate = 48'000;
constexpr float kLevel = 0.5F;

// The 80 bits of frame n (01:00:SS:FF), bit 0 first.
std::array<bool, kBitsPerFrame> ltc_test_frame_bits(int n) {
  // Starts with every bit false, so the fields not set below, such as the minutes, read as zero.
  std::array<bool, kBitsPerFrame> bits{};
  // Frame 37 becomes second 1, frame 12.
  const int frames = n % kLtcFps;
  const int seconds = n / kLtcFps;
  // Writes a decimal digit with its lowest bit first, as the code carries it: digit 2 in a field
  // starting at bit 0 sets bit 1.
  auto put_bcd = [&](int first_bit, int count, int digit) {
    for (int i = 0; i < count; ++i) bits[first_bit + i] = ((digit >> i) & 1) != 0;
  };
  put_bcd(0, 4, frames % 10);
  put_bcd(8, 2, frames / 10);
  put_bcd(16, 4, seconds);  // seconds units; the tens stay 0 for 0..3
  bits[48] = true;          // hours units 1
  for (int i = 66; i <= 77; ++i) bits[i] = true;
  bits[79] = true;  // the sync word: 0 0, twelve 1, 0 1
  int ones = 0;
  for (bool bit : bits) ones += bit ? 1 : 0;
  // Has to come last, since it counts the bits set above while bit 27 is still 0. For frame 37
  // these are bits 1, 8, 16 and 48 and the 13 ones of the sync word, 17 in all, so bit 27 is set
  // to make 18. An even count also makes the number of level changes per frame even, so each frame
  // starts from the same level.
  bits[27] = (ones % 2) != 0;  // every frame holds an even number of ones
  return bits;
}

// ------------------------------------------------ sockets

class CheckSocket {
 public:
  // Opens an IPv4 datagram socket. A failure shows through valid(), with errno left for the caller
  // to report.
  CheckSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  int get() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

// Takes the address in host order because the INADDR constants are defined that way; both values
// are turned to network order here.
sockaddr_in ipv4_address(uint32_t host_order_ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host_order_ip);
  address.sin_port = htons(port);
  return address;
}

// On failure errno still holds the reason, which the callers read straight away.
bool bind_to(const CheckSocket& socket, const sockaddr_in& address) {
  return ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A failure to set the time-out leaves the socket blocking; it is not an error of the check.
void set_receive_timeout(const CheckSocket& socket, std::chrono::seconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count());
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// After a bind to port 0 the system has picked a free port, and this is how the checks learn which
// one.
std::optional<uint16_t> own_port(const CheckSocket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;
  }
  return ntohs(address.sin_port);
}

// The length received, or the errno of the failure.
Result<size_t> receive_one(const CheckSocket& socket, std::span<char> buffer) {
  ssize_t received;
  do {
    // A signal can interrupt the wait, which is no failure, so the call is repeated. A time-out
    // comes back as an ordinary error. One call takes one datagram and cuts off what does not fit
    // the buffer.
    received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) return Error{errno_text(errno)};
  return static_cast<size_t>(received);
}

// Used by both checks that receive; with 8 s for each of the two listings it adds up to the run's
// bound of about 20 s.
constexpr std::chrono::seconds kReceiveTimeout{2};
constexpr uint32_t kLoopback = INADDR_LOOPBACK;

}  // namespace

std::vector<float> ltc_test_signal() {
  std::vector<float> samples;
  // The cast comes first so that the product, 192,000, is computed as a size.
  samples.reserve(static_cast<size_t>(kLtcFrames) * kBitsPerFrame * kSamplesPerBit);
  // The level carries over from bit to bit and frame to frame, since the code lies in the changes
  // and not in the sign. It stands for the state before the first sample, so the first bit starts
  // by dropping to -0.5.
  float level = kLevel;
  for (int n = 0; n < kLtcFrames; ++n) {
    for (bool bit : ltc_test_frame_bits(n)) {
      level = -level;  // every bit starts with a transition
      for (int i = 0; i < kSamplesPerBit; ++i) {
        // A zero holds one level for 24 samples, while a one changes after 12.
        if (bit && i == kSamplesPerBit / 2) level = -level;  // a one has a second in its middle
        samples.push_back(level);
      }
    }
  }
  return samples;
}

CheckOutcome ltc_decode_outcome(const std::vector<LtcFrame>& frames) {
  // Numbers a timecode in frames since midnight, so that neighbours differ by one across a
  // second's end too: 01:00:00:24 gives 90,024 and 01:00:01:00 gives 90,025.
  auto index = [](const LtcFrame& frame) {
    return ((static_cast<int64_t>(frame.h) * 3600 + frame.m * 60 + frame.s) * kLtcFps) + frame.f;
  };
  bool sequential = true;
  // Starts at the second frame; a list of none or one therefore counts as sequential and fails on
  // its size instead.
  for (size_t i = 1; i < frames.size(); ++i) {
    sequential = sequential && index(frames[i]) == index(frames[i - 1]) + 1;
  }
  const std::string count = std::to_string(frames.size()) + " frames, ";
  // Leaves room for up to five of the 100 frames to go missing at the ends, but not in between,
  // where a gap breaks the sequence. The size test also makes sure that back() has a frame to
  // read.
  if (sequential && frames.size() > 94) {
    std::array<char, 32> fps{};
    std::snprintf(fps.data(), fps.size(), "%.2f", static_cast<double>(frames.back().fps));
    return CheckOutcome::success(count + "measured " + fps.data() + " fps");
  }
  return CheckOutcome::failure(count + "sequential " + (sequential ? "true" : "false"));
}

CheckOutcome self_test_ltc_decode() {
  const std::vector<float> samples = ltc_test_signal();
  LtcDecoder decoder(kLtcRate);
  std::vector<LtcFrame> frames;
  std::span<const float> rest(samples);
  while (!rest.empty()) {
    // A call may stop before the end of its input to hand over a frame, so the loop goes on from
    // the samples it has used. It ends only if the decoder makes progress on every call.
    LtcDecodeRun run = ltc_decode_samples(decoder, rest);
    if (run.frame) frames.push_back(*run.frame);
    rest = rest.subspan(run.used);
  }
  return ltc_decode_outcome(frames);
}

CheckOutcome self_test_autosave_write(const fs::path& temp_folder) {
  // A folder made afresh for this run, never one that already exists: in a shared temporary
  // folder another user could have prepared it.
  std::string pattern =
      (temp_folder / ("orvl-selftest-" + std::to_string(::getpid()) + "-XXXXXX")).string();
  // Replaces the X characters in `pattern` itself, which is why the folder's path is taken from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return CheckOutcome::failure(errno_text(errno));
  const fs::path folder = pattern;
  const fs::path target = folder / "x.json";
  if (Status first = write_file_atomic(target, "one", true); !first) {
    return CheckOutcome::failure(first.error());
  }
  // The second write is the one that gives the check an earlier version to find: "one" must then
  // be readable at the previous path.
  if (Status second = write_file_atomic(target, "two", true); !second) {
    return CheckOutcome::failure(second.error());
  }
  Result<std::string> current = read_whole_file(target);
  if (!current) return CheckOutcome::failure(current.error());
  Result<std::string> previous = read_whole_file(prev_path(target));
  if (!previous) return CheckOutcome::failure(previous.error());
  // Both texts are already in memory, so a folder that cannot be removed does not change the
  // outcome.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (*current == "two" && *previous == "one") {
    return CheckOutcome::success(temp_folder.string());
  }
  // Shows both texts, the current one first, to tell which of the two is wrong.
  return CheckOutcome::failure(*current + "/" + *previous);
}

CheckOutcome self_test_osc_send() {
  constexpr std::string_view kAddress = "/orvl/selftest";
  CheckSocket socket;
  // The socket is bound before anything is sent, so the datagram waits in its queue and sending
  // and receiving can share one thread.
  if (!socket.valid() || !bind_to(socket, ipv4_address(kLoopback, 0))) {
    return CheckOutcome::failure(errno_text(errno));
  }
  set_receive_timeout(socket, kReceiveTimeout);
  const std::optional<uint16_t> port = own_port(socket);
  if (!port) return CheckOutcome::failure(errno_text(errno));

  const std::array<OscArg, 1> args = {OscArg::Int(1)};
  if (Result<size_t> sent = send_osc("127.0.0.1", *port, kAddress, args); !sent) {
    return CheckOutcome::failure(sent.error());
  }
  std::array<char, 512> buffer{};
  Result<size_t> received = receive_one(socket, buffer);
  if (!received) return CheckOutcome::failure("nothing received: " + received.error());
  const std::string_view datagram(buffer.data(), *received);
  // An OSC message begins with its address, so the prefix shows that the right message arrived;
  // the integer behind it is not compared.
  if (datagram.size() >= kAddress.size() && datagram.starts_with(kAddress)) {
    return CheckOutcome::success(std::to_string(*received) + " bytes");
  }
  return CheckOutcome::failure("garbled");
}

CheckOutcome self_test_backup_socket(uint16_t probe_port) {
  constexpr std::string_view kProbe = "orvl";
  const int on = 1;
  CheckSocket socket;
  // Address reuse has to be set before the bind to have an effect on it. The chain stops at the
  // first failing call, so errno belongs to that one.
  if (!socket.valid() ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      !bind_to(socket, ipv4_address(INADDR_ANY, 0))) {
    return CheckOutcome::failure(errno_text(errno));
  }
  set_receive_timeout(socket, kReceiveTimeout);
  const std::optional<uint16_t> port = own_port(socket);
  if (!port) return CheckOutcome::failure(errno_text(errno));

  // The socket listens on every local address, which is no destination to send to, so the datagram
  // goes to loopback with the port the system chose.
  const sockaddr_in self = ipv4_address(kLoopback, *port);
  if (::sendto(socket.get(), kProbe.data(), kProbe.size(), 0,
               reinterpret_cast<const sockaddr*>(&self), sizeof self) < 0) {
    return CheckOutcome::failure(errno_text(errno));
  }
  std::array<char, 16> buffer{};
  Result<size_t> received = receive_one(socket, buffer);
  if (!received) return CheckOutcome::failure(received.error());

  // A plain socket without address reuse: its bind fails while anyone holds the port. It is
  // closed again at once.
  bool free = false;
  {
    CheckSocket probe;
    free = probe.valid() && bind_to(probe, ipv4_address(INADDR_ANY, probe_port));
  }
  const std::string status = free ? "free" : "in use (another Orvalis running?)";

  // The probe port's state goes into the detail alone: a port in use still passes, and the echoed
  // datagram decides.
  if (std::string_view(buffer.data(), *received) == kProbe) {
    return CheckOutcome::success("ok, UDP " + std::to_string(probe_port) + " " + status);
  }
  return CheckOutcome::failure("garbled");
}

Result<std::vector<IfaceAddress>> machine_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Error{errno_text(errno)};
  std::vector<IfaceAddress> addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Some interfaces are listed without an address, and their pointer is null.
    if (!entry->ifa_addr || !entry->ifa_name) continue;
    const int family = entry->ifa_addr->sa_family;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (family == AF_INET) {
      // The text conversion wants the bare address inside the socket address, and where that lies
      // depends on the family.
      raw = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    } else {
      // Other families, such as link-layer entries, have no IP address to show.
      continue;
    }
    if (::inet_ntop(family, raw, text.data(), text.size()) == nullptr) continue;
    // Copies the name and the text, so nothing in the result points into the list freed below.
    addresses.push_back({entry->ifa_name, text.data()});
  }
  ::freeifaddrs(list);
  return addresses;
}

CheckOutcome network_outcome(const Result<std::vector<IfaceAddress>>& addresses) {
  if (!addresses) return CheckOutcome::failure(addresses.error());
  std::string entries;
  for (const IfaceAddress& entry : addresses.value()) {
    const bool loopback = entry.address.starts_with("127.") || entry.address == "::1";
    if (loopback) continue;
    if (!entries.empty()) entries += ", ";
    entries += entry.iface + "=" + entry.address;
  }
  if (entries.empty()) return CheckOutcome::failure("no network (cable?)");
  return CheckOutcome::success(entries);
}

}  // namespace orv
