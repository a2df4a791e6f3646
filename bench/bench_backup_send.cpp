// What the engine's send function costs per cue message with backup off and on. On: three peers
// that each announce 20 schedule targets, 20 "own" keys and 20 recently fired targets; the view
// is built afresh from the current peer table for every message, as the live path does. Two
// rows on: this machine is the main and sends (logged and recorded as fired), or a backup that
// holds every message for the main (queued up to the cap). A third row has the peer table full
// of forged machines, each announcing 500 targets. The wire counts instead of sending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/send_decision.h"
#include "timecode/send_path.h"

namespace {

using namespace orv;

constexpr int kTargets = 20;

std::string target_host(int i) {
  return "10.1.0." + std::to_string(10 + i);
}

// `count` peers from role `lowest_role` up, each announcing `targets` targets.
PeerMap peer_table(BackupInstant now, uint8_t lowest_role, size_t count, int targets) {
  PeerMap table;
  for (uint64_t p = 0; p < count; ++p) {
    PeerMsg msg;
    msg.r = static_cast<uint8_t>(std::min<uint64_t>(lowest_role + p, 255));
    msg.h = true;
    msg.sh = "00000000000000aa";
    for (int i = 0; i < targets; ++i) {
      const std::string key = target_host(i % kTargets) + ":" + std::to_string(7000 + i);
      msg.t.emplace_back(key, false);
      msg.own.push_back(key);
      msg.lf.emplace_back(key, -1000);
    }
    store_peer(table, std::move(msg), 0x1000 + p, "10.0.0.9", now - std::chrono::seconds(10));
    auto entry = std::make_shared<PeerEntry>(*table.at(0x1000 + p));
    entry->last_seen = now;  // every peer keeps announcing
    table[0x1000 + p] = std::move(entry);
  }
  return table;
}

// The backup gate's path with the peer table given instead of the process's.
class TableGate final : public SendGate {
 public:
  TableGate(uint8_t my_role, uint8_t lowest_peer_role, size_t peers = 3, int targets = kTargets)
      : my_role_(my_role), lowest_peer_role_(lowest_peer_role), peers_(peers), targets_(targets) {}
  bool enabled() const override { return true; }
  SendDecision deliver(const SchedMsg& msg, std::optional<int64_t> frame,
                       EngineOutput& wire) override {
    const BackupInstant now = BackupClock::now();
    if (!table_) {
      table_ =
          std::make_shared<const PeerMap>(peer_table(now, lowest_peer_role_, peers_, targets_));
    }
    SendView view = build_send_view_from(table_, now);
    for (PeerView& peer : view.peers) peer.alive = true;  // every peer keeps announcing
    view.live_since = now - std::chrono::seconds(5);
    view.my_role = my_role_;
    return backup_deliver_with(view, msg, frame, wire);
  }
  void tick_begin(int64_t frame) override { backup_tick_begin(frame); }
  uint32_t tick_end(int64_t frame) override { return backup_tick_end(frame); }

 private:
  uint8_t my_role_;
  uint8_t lowest_peer_role_;
  size_t peers_;
  int targets_;
  std::shared_ptr<const PeerMap> table_;
};

std::vector<SchedMsg> messages() {
  std::vector<SchedMsg> out;
  for (int i = 0; i < kTargets; ++i) {
    out.push_back(SchedMsg{target_host(i),
                           7000,
                           "/composition/layers/" + std::to_string(i + 1) + "/clips/1/connect",
                           {OscArg::Int(1)}});
  }
  return out;
}

void run(benchmark::State& state, SendGate* gate) {
  reset_send_records_for_test();
  SendGate* before = installed_send_gate();
  install_send_gate(gate);
  const std::vector<SchedMsg> msgs = messages();
  uint32_t counted = 0;
  CountingOutput wire(counted);
  int64_t frame = 0;
  size_t i = 0;
  for (auto _ : state) {
    if (i % msgs.size() == 0) begin_source_tick(++frame);
    set_message_frame(frame);
    send_sched_msg(msgs[i % msgs.size()], wire);
    ++i;
  }
  set_message_frame(std::nullopt);
  benchmark::DoNotOptimize(counted);
  install_send_gate(before);
  state.counters["sent"] = static_cast<double>(counted);
  state.counters["held_queue"] = static_cast<double>(held_queue_size());
  reset_send_records_for_test();
}

void BM_SendSchedMsgBackupOff(benchmark::State& state) {
  run(state, nullptr);
}
BENCHMARK(BM_SendSchedMsgBackupOff);

void BM_SendSchedMsgBackupOnSending(benchmark::State& state) {
  TableGate gate(1, 2);  // the main, with its two backups: it sends
  run(state, &gate);
}
BENCHMARK(BM_SendSchedMsgBackupOnSending);

void BM_SendSchedMsgBackupOnHolding(benchmark::State& state) {
  TableGate gate(3, 1);  // a stable main lists every target: this backup holds
  run(state, &gate);
}
BENCHMARK(BM_SendSchedMsgBackupOnHolding);

void BM_SendSchedMsgBackupOnForgedPeers(benchmark::State& state) {
  TableGate gate(1, 2, kMaxPeerEntries, 500);  // the main, its peer table full of forgeries
  run(state, &gate);
}
BENCHMARK(BM_SendSchedMsgBackupOnForgedPeers);

}  // namespace

BENCHMARK_MAIN();
