// The cost of one event emission on the emitting thread: the GTK host's EventQueue::push,
// while a GLib main loop on another thread drains the queue as the window's loop does.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hosts/gtk/event_queue.h"

namespace {

// A timecode tick, the event the clock thread emits up to 60 times a second.
const std::string kTickPayload =
    R"({"timecode":{"hours":1,"minutes":2,"seconds":3,"frames":4,"fps":25},"total_frames":93079,"running":true})";

// The window's loop, on a thread of its own: it drains `queue` whenever it is woken.
struct LoopThread {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  orv::gtk::EventQueue* queue = nullptr;
  std::vector<orv::gtk::QueuedEvent> taken;
  std::atomic<size_t> delivered{0};
  std::thread thread{[this] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  }};

  // As the host does: one idle source per drain.
  void wake() {
    attach_idle(+[](LoopThread* self) { self->drain(); });
  }

  void drain() {
    queue->take_all(taken);
    delivered += taken.size();
  }

  void attach_idle(void (*fn)(LoopThread*)) {
    struct Call {
      LoopThread* self;
      void (*fn)(LoopThread*);
    };
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          call->fn(call->self);
          return G_SOURCE_REMOVE;
        },
        new Call{this, fn}, [](gpointer data) { delete static_cast<Call*>(data); });
    g_source_attach(idle, context);
    g_source_unref(idle);
  }

  ~LoopThread() {
    // Quitting through the loop itself also works when it has not started running yet.
    attach_idle(+[](LoopThread* self) { g_main_loop_quit(self->loop); });
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

void BM_EmitFromWorker(benchmark::State& state) {
  LoopThread loop;
  orv::gtk::EventQueue queue([&loop] { loop.wake(); });
  loop.queue = &queue;

  for (auto _ : state) {
    benchmark::DoNotOptimize(queue.push({"", "timecode-tick", kTickPayload}));
  }
  state.SetItemsProcessed(state.iterations());
  // Let the loop take the rest before the queue goes away.
  while (loop.delivered.load() < static_cast<size_t>(state.iterations())) std::this_thread::yield();
}
BENCHMARK(BM_EmitFromWorker);

}  // namespace

BENCHMARK_MAIN();
