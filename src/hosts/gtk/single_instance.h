// One running window per user and data folder: the first start owns a name on the session bus
// (GApplication), and a later start hands its show file, or just the wish to see the window,
// to that one and ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

namespace orv::gtk {

// The name the running program is found by: the application identifier, followed for a data
// folder other than the usual one by a digest of that folder's path, so that programs with data
// of their own (the tests, a second set-up on one login) stay apart. The session bus is the
// user's own, which makes the name per user.
std::string instance_id();

// Lives as long as the process: the name on the bus goes with it.
class SingleInstance {
 public:
  SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the name on the session bus. True when this start is the first: it runs the window.
  // Without a session bus (or when the bus refuses) this start runs on its own, as the first.
  bool claim();

  // For a later start: gives the running one `open_path` (made absolute), or asks it to come
  // forward, and waits until the bus has the message.
  void hand_over(const std::optional<std::string>& open_path);

  // For the first start: `later` runs on the main loop for every later start, with its show
  // file when it named one.
  void on_later_start(std::function<void(const std::optional<std::string>& open_path)> later);

 private:
  GtkApplication* app_;
  std::function<void(const std::optional<std::string>&)> later_;
};

}  // namespace orv::gtk
