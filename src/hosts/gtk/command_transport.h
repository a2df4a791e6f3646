// The command transport: a page's POST to orv://app/__cmd/NAME becomes one CommandCall, its
// body read without blocking the loop, and its reply, from whichever thread gives it, finishes
// the request on the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "hosts/gtk/main_loop.h"
#include "main/command.h"

namespace orv::gtk {

class CommandTransport {
 public:
  // `handler` gets every command, on the main thread.
  CommandTransport(const MainThread& main, std::function<void(CommandCall&&)> handler)
      : main_(main), handler_(std::move(handler)) {}
  CommandTransport(const CommandTransport&) = delete;
  CommandTransport& operator=(const CommandTransport&) = delete;

  // A request whose path begins with "/__cmd/", from one of our own pages in one of our own
  // windows (the caller checked).
  void on_request(WebKitURISchemeRequest* request, const std::string& path);

 private:
  struct PendingCall;
  class SchemeResponder;

  static void read_body(std::unique_ptr<PendingCall> pending);
  void dispatch(std::unique_ptr<PendingCall> pending);

  const MainThread& main_;
  std::function<void(CommandCall&&)> handler_;
};

}  // namespace orv::gtk
