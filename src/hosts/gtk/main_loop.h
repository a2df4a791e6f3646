// The GTK main loop as the host's other threads reach it: GTK may be called on the thread that
// runs the loop only, so work from elsewhere is posted there, and callers that need an answer
// wait for it.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace orv::gtk {

// Runs `fn` once on the main loop. g_idle_add is safe from any thread, and unlike
// g_main_context_invoke it never runs the function on the calling thread.
void post_to_main(std::function<void()> fn);

// The thread that constructed it is the main thread.
class MainThread {
 public:
  bool here() const { return std::this_thread::get_id() == id_; }

  // Runs `fn` on the main thread and waits for its result; directly when already there.
  template <class Fn>
  auto run(Fn fn) const -> decltype(fn()) {
    using Result = decltype(fn());
    if (here()) return fn();
    auto done = std::make_shared<std::promise<Result>>();
    auto result = done->get_future();
    post_to_main([fn = std::move(fn), done]() mutable {
      if constexpr (std::is_void_v<Result>) {
        fn();
        done->set_value();
      } else {
        done->set_value(fn());
      }
    });
    return result.get();
  }

 private:
  std::thread::id id_ = std::this_thread::get_id();
};

}  // namespace orv::gtk
