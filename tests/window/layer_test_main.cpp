// orvtime-layer-test: the GTK host with a handful of test commands instead of the product's
// dispatcher, so the window tests can drive the host's command, byte and event paths alone.
#include <gtk/gtk.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "hosts/gtk/assets.h"
#include "hosts/gtk/gtk_host.h"

namespace {

// The window's own page; every other path is the embedded front end. Its inline script is none
// of the embedded pages' own, so the window's policy refuses it.
constexpr std::string_view kLayerPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>layer test</title>
<script>window.inlineScriptRan = true;</script>
</head><body><p id="ready">layer test</p></body></html>
)html";

void handle(orv::AppHost& host, orv::CommandCall&& call) {
  const std::string& name = call.name;
  if (name == "echo") return call.reply.json(call.args.dump());
  if (name == "echo_bytes") {
    if (!call.body) return call.reply.reject("echo_bytes takes a raw body");
    return call.reply.bytes(std::move(*call.body));
  }
  if (name == "upload_info") {
    nlohmann::json info = {{"size", call.body ? call.body->size() : 0},
                           {"upload", call.header("x-upload").value_or("")},
                           {"type", call.header("content-type").value_or("")}};
    return call.reply.json(info.dump());
  }
  if (name == "emit_burst") {
    auto count = call.args.value("count", nlohmann::json());
    if (!count.is_number_unsigned()) return call.reply.reject("emit_burst needs a count");
    // From a worker thread, as the back end's clock and listener threads emit.
    std::thread([&host, n = count.get<uint64_t>()] {
      for (uint64_t i = 0; i < n; ++i) host.emit_all("burst", std::to_string(i));
    }).detach();
    return call.reply.json("null");
  }
  if (name == "emit_to") {
    auto label = call.args.value("label", std::string());
    auto payload = call.args.value("payload", std::string());
    return call.reply.json(host.emit_to(label, "note", payload) ? "true" : "false");
  }
  if (name == "dialog") {
    // A native dialog asked for from a worker thread; the answer comes from that thread too.
    std::string kind = call.args.value("kind", std::string());
    std::string title = call.args.value("title", std::string());
    std::thread([&host, kind, title, reply = std::move(call.reply)]() mutable {
      if (kind == "message") {
        orv::MessageDialogSpec spec{title, "Go on?", orv::MessageKind::Warning, "Go", "Stay"};
        return reply.json(host.message_dialog(spec) ? "true" : "false");
      }
      orv::FileDialogSpec spec{title, {{"Shows", {"orvl", "json"}}}, "show.orvl"};
      auto path = kind == "save" ? host.save_file_dialog(spec) : host.open_file_dialog(spec);
      reply.json(path ? nlohmann::json(*path).dump() : "null");
    }).detach();
    return;
  }
  if (name == "fail") return call.reply.reject("it failed");
  call.reply.reject("Command " + name + " not found");
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    automation = automation || std::string_view(argv[i]) == "--automation";
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "orvtime-layer-test: no display available\n");
    return 1;
  }

  orv::gtk::GtkHost* host = nullptr;
  orv::gtk::GtkHostHooks hooks;
  hooks.command = [&host](orv::CommandCall&& call) { handle(*host, std::move(call)); };
  hooks.window_event = [](orv::AppHost&, std::string_view, orv::WindowEvent) { return false; };
  hooks.exit_requested = [](orv::AppHost&, std::optional<int>) { return false; };
  hooks.find_asset = [](std::string_view path) -> std::optional<std::string_view> {
    if (path == "/layer.html") return kLayerPage;
    return orv::find_asset(path);
  };
  orv::gtk::GtkHost gtk_host(std::move(hooks), automation);
  host = &gtk_host;

  orv::WindowOptions options = orv::gtk::GtkHost::main_window_options();
  options.page = "layer.html";
  options.title = "orvtime layer test";
  options.width = 800;
  options.height = 600;
  options.min_width = 0;
  options.min_height = 0;
  if (orv::Status created = gtk_host.create_window(options); !created) {
    std::fprintf(stderr, "orvtime-layer-test: %s\n", created.error().c_str());
    return 1;
  }
  return gtk_host.run();
}
