// libFuzzer target: arbitrary bytes as a peer's datagram. The reader is bounded (nesting, values)
// and the cheap pre-check never refuses what the reader takes; whatever reads must write and read
// back unchanged, and index its claims.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup/peers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto msg = orv::read_peer_msg(bytes);
  if (!msg) return 0;
  const std::string written = orv::write_peer_msg(*msg);
  const auto back = orv::read_peer_msg(written);
  if (!back || orv::write_peer_msg(*back) != written) __builtin_trap();
  if (msg->m == orv::kPeerMarker && !orv::may_be_peer_datagram(bytes, msg->g)) __builtin_trap();
  const auto claims = orv::make_peer_claims(*msg);
  if (claims->targets.size() > msg->t.size() || claims->fired.size() > msg->lf.size()) {
    __builtin_trap();
  }
  const auto check = orv::check_peer_datagram(bytes, msg->g, 1, "00000000000000aa");
  if (check.outcome == orv::PeerCheck::Outcome::Accept && check.id == 0) __builtin_trap();
  return 0;
}
