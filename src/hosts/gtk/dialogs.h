// The native dialogs: a message with one or two buttons and the open and save file choosers.
// Asked for on the main thread they run nested; from any other thread they are shown on the
// main loop while the calling thread waits for the answer.
#pragma once

#include <optional>
#include <string>

#include "hosts/gtk/main_loop.h"
#include "main/app_host.h"

namespace orv::gtk {

class Dialogs {
 public:
  explicit Dialogs(const MainThread& main) : main_(main) {}

  // True for the affirmative button.
  bool message(const MessageDialogSpec& spec);
  std::optional<std::string> open_file(const FileDialogSpec& spec);
  std::optional<std::string> save_file(const FileDialogSpec& spec);

 private:
  const MainThread& main_;
};

}  // namespace orv::gtk
