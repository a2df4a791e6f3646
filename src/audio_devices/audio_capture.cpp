#include "audio_devices/audio_capture.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace orv {
namespace {

std::mutex g_host_mutex;
std::shared_ptr<AudioHost> g_host;  // null until first use or after a reset

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  return "?";
}

std::size_t sample_format_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  return 1;
}

CaptureCallbacks pause_on_capture_failure(CaptureCallbacks callbacks,
                                          std::chrono::milliseconds pause) {
  struct Shared {
    std::atomic<std::thread::id> capture_thread{};
    std::atomic<bool> failed{false};
  };
  auto shared = std::make_shared<Shared>();
  CaptureCallbacks guarded;
  // The pause is taken in the data callback, where the library holds none of its locks: it
  // reports a failed read with its stream lock held, and a pause there would keep a caller that
  // stops or closes the stream waiting behind a loop that takes the lock again at once.
  guarded.on_data = [shared, pause,
                     on_data = std::move(callbacks.on_data)](const CaptureBuffer& buffer) {
    shared->capture_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (shared->failed.exchange(false)) {
      std::this_thread::sleep_for(pause);
      return;  // the buffer of the failed read, again
    }
    if (on_data) on_data(buffer);
  };
  guarded.on_error = [shared, on_error = std::move(callbacks.on_error)](const std::string& text) {
    if (on_error) on_error(text);
    if (shared->capture_thread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      shared->failed.store(true);
    }
  };
  return guarded;
}

std::shared_ptr<AudioHost> audio_host() {
  std::lock_guard lock(g_host_mutex);
  if (!g_host) g_host = make_rtaudio_host();
  return g_host;
}

void set_audio_host(std::shared_ptr<AudioHost> host) {
  std::lock_guard lock(g_host_mutex);
  g_host = std::move(host);
}

}  // namespace orv
