#include "hosts/gtk/command_transport.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "hosts/gtk/scheme.h"

namespace orv::gtk {

// One command request while its body is read.
struct CommandTransport::PendingCall {
  CommandTransport* transport = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // one reference, handed to the responder
  GInputStream* stream = nullptr;             // the request body, while it is read
  std::string name;
  Headers headers;
  std::string body;
  std::unique_ptr<char[]> chunk;  // the step being read, left unfilled until read into

  PendingCall() = default;
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    if (stream) g_object_unref(stream);
    if (request) g_object_unref(request);
  }
};

// Finishes its request on the main loop, whichever thread answers.
class CommandTransport::SchemeResponder final : public Responder {
 public:
  SchemeResponder(const MainThread& main, WebKitURISchemeRequest* request)
      : main_(main), request_(request) {}
  ~SchemeResponder() override {
    // Reply guarantees an answer, so this only matters if a responder is dropped unused.
    if (request_) finish(500, "text/plain; charset=utf-8", "command ended without a reply");
  }
  void send_json(std::string compact_json) override {
    finish(200, "application/json", std::move(compact_json));
  }
  void send_bytes(std::string bytes) override {
    finish(200, "application/octet-stream", std::move(bytes));
  }
  void send_error(std::string text) override {
    finish(400, "text/plain; charset=utf-8", std::move(text));
  }

 private:
  void finish(guint status, const char* type, std::string body) {
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (request == nullptr) return;
    auto respond = [request, status, type, body = std::move(body)]() mutable {
      finish_request(request, status, type, bytes_from_string(std::move(body)));
      g_object_unref(request);
    };
    if (main_.here()) {
      respond();
    } else {
      post_to_main(std::move(respond));
    }
  }
  const MainThread& main_;
  WebKitURISchemeRequest* request_;
};

void CommandTransport::on_request(WebKitURISchemeRequest* request, const std::string& path) {
  char* unescaped = g_uri_unescape_string(path.c_str() + kCommandPrefix.size(), nullptr);
  if (unescaped == nullptr) return finish_text(request, 400, "invalid command name");
  auto pending = std::make_unique<PendingCall>();
  pending->transport = this;
  pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  pending->name = unescaped;
  g_free(unescaped);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<Headers*>(out)->emplace_back(name, value);
        },
        &pending->headers);
  }

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return dispatch(std::move(pending));
  // The body may be many megabytes (uploads): read it in large asynchronous steps so the
  // loop keeps running meanwhile.
  pending->stream = body;
  read_body(std::move(pending));
}

namespace {
constexpr size_t kBodyChunk = 1 << 20;
}  // namespace

void CommandTransport::read_body(std::unique_ptr<PendingCall> pending) {
  PendingCall* call = pending.release();
  // Read into a step buffer that is never cleared: zeroing a megabyte twice for every call
  // (the input scope alone calls fourteen times a second) was most of the idle program's work.
  if (!call->chunk) call->chunk = std::make_unique_for_overwrite<char[]>(kBodyChunk);
  g_input_stream_read_async(
      call->stream, call->chunk.get(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> next(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (got < 0) {
          std::string text = std::string("could not read the request body: ") + error->message;
          g_error_free(error);
          finish_text(next->request, 400, std::move(text));
          return;
        }
        next->body.append(next->chunk.get(), static_cast<size_t>(got));
        if (got > 0) return read_body(std::move(next));
        next->chunk.reset();
        CommandTransport* transport = next->transport;
        transport->dispatch(std::move(next));
      },
      call);
}

void CommandTransport::dispatch(std::unique_ptr<PendingCall> pending) {
  std::string body = std::move(pending->body);
  CommandCall call;
  call.name = std::move(pending->name);
  call.headers = std::move(pending->headers);
  call.reply =
      Reply(std::make_shared<SchemeResponder>(main_, std::exchange(pending->request, nullptr)));
  auto type = call.header("content-type");
  if (type && type->starts_with("application/octet-stream")) {
    call.args = nullptr;
    call.body = std::move(body);
  } else {
    auto args =
        body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
    if (!args.is_object())
      return call.reply.reject("invalid args for command " + call.name + ": expected an object");
    call.args = std::move(args);
  }
  try {
    handler_(std::move(call));
  } catch (const std::exception& e) {
    call.reply.reject(e.what());  // a no-op when the handler took the reply
  } catch (...) {
    call.reply.reject("command failed");
  }
}

}  // namespace orv::gtk
