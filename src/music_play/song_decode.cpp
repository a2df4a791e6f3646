#include "music_play/song_decode.h"

#include <gio/gio.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "music_play/music_place.h"

namespace orv {
namespace {

// A decoder that delivers nothing for this long has stalled.
constexpr auto kStallLimit = std::chrono::seconds(30);
constexpr GstClockTime kPullWait = 200 * GST_MSECOND;

Status gstreamer_ready() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure =
          std::string("GStreamer cannot start: ") + (error ? error->message : "no reason given");
      if (error) g_error_free(error);
    }
  });
  if (!failure.empty()) return Error{failure};
  return {};
}

// Links the decoder's first audio pad to the converter; other pads (a video track) stay unlinked.
void link_audio_pad(GstElement* /*decoder*/, GstPad* pad, gpointer converter) {
  GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(converter), "sink");
  if (!gst_pad_is_linked(sink)) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* first = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    if (first != nullptr && g_str_has_prefix(gst_structure_get_name(first), "audio/")) {
      (void)gst_pad_link(pad, sink);
    }
    if (caps) gst_caps_unref(caps);
  }
  gst_object_unref(sink);
}

// The source asks downstream for an allocator whenever the decoder relinks its pads (a
// reconfigure), and that question is serialized: it waits in the queue behind the data. When
// the parser has had all it wants, the queue drops what it holds and never answers the question
// it dropped, so the source waited forever before its last buffer and the decoder never reached
// its end (one decode in several hundred, on a loaded machine). No element here offers an
// allocator, so the question is refused at the source's own pad, at once: the source then
// allocates as it does when nobody answers.
GstPadProbeReturn refuse_allocation_query(GstPad* /*pad*/, GstPadProbeInfo* info,
                                          gpointer /*data*/) {
  GstQuery* query = gst_pad_probe_info_get_query(info);
  if (query != nullptr && GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION) return GST_PAD_PROBE_DROP;
  return GST_PAD_PROBE_OK;
}

// The first error on the bus, or nothing.
std::optional<std::string> bus_error(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (message == nullptr) return std::nullopt;
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = error ? error->message : "the decoder failed";
  if (error) g_error_free(error);
  g_free(debug);
  gst_message_unref(message);
  return text;
}

// The pipeline's elements, released in any case.
struct Pipeline {
  GstElement* bin = nullptr;
  ~Pipeline() {
    if (bin == nullptr) return;
    gst_element_set_state(bin, GST_STATE_NULL);
    gst_object_unref(bin);
  }
};

}  // namespace

Status decode_song(const AudioBytes& bytes, const DecodedSamples& on_samples,
                   const std::atomic<bool>& stop) {
  if (auto ready = gstreamer_ready(); !ready) return ready;
  if (!bytes || bytes->empty()) return Error{"the song has no audio data"};

  // The decoder reads the stored bytes in place; its memory stream holds a share of them.
  auto* holder = new AudioBytes(bytes);
  GBytes* wrapped = g_bytes_new_with_free_func(
      holder->get()->data(), holder->get()->size(),
      [](gpointer data) { delete static_cast<AudioBytes*>(data); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(wrapped);
  g_bytes_unref(wrapped);

  Pipeline pipeline;
  pipeline.bin = gst_pipeline_new("song-decode");
  GstElement* source = gst_element_factory_make("giostreamsrc", nullptr);
  // The queue keeps the parsers in push mode. Pulling, a parser of raw audio (AIFF, WAV) or of
  // MP3 may push its first buffer before the decoder has exposed its pad, which then fails as
  // "not linked" and is swallowed by the decoder: the song would never come (seen on one busy
  // core in 4 of 10 AIFF files). Seeks (an M4A's index at its end) still reach the source.
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
  GstElement* converter = gst_element_factory_make("audioconvert", nullptr);
  GstElement* resampler = gst_element_factory_make("audioresample", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (!source || !queue || !decoder || !converter || !resampler || !sink) {
    for (GstElement* made : {source, queue, decoder, converter, resampler, sink}) {
      if (made) gst_object_unref(made);
    }
    g_object_unref(stream);
    return Error{"GStreamer's decoding elements are missing (gstreamer1.0-plugins-base)"};
  }
  g_object_set(source, "stream", stream, nullptr);
  g_object_unref(stream);
  GstCaps* caps =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                          static_cast<int>(kMusicRate), "channels", G_TYPE_INT, 2, "layout",
                          G_TYPE_STRING, "interleaved", nullptr);
  // No clock: the song is decoded as fast as it goes; a few buffers queued at most.
  g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 8u, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline.bin), source, queue, decoder, converter, resampler, sink,
                   nullptr);
  if (!gst_element_link_many(source, queue, decoder, nullptr) ||
      !gst_element_link_many(converter, resampler, sink, nullptr)) {
    return Error{"cannot build the decoder"};
  }
  g_signal_connect(decoder, "pad-added", G_CALLBACK(link_audio_pad), converter);
  GstPad* source_pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(source_pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, refuse_allocation_query,
                    nullptr, nullptr);
  gst_object_unref(source_pad);
  if (gst_element_set_state(pipeline.bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (auto error = bus_error(pipeline.bin)) return Error{*error};
    return Error{"cannot start the decoder"};
  }

  auto last_data = std::chrono::steady_clock::now();
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return Error{"stopped"};
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullWait);
    if (sample == nullptr) {
      if (auto error = bus_error(pipeline.bin)) return Error{*error};
      if (gst_app_sink_is_eos(GST_APP_SINK(sink))) return {};
      if (std::chrono::steady_clock::now() - last_data > kStallLimit) {
        return Error{"the decoder gave no sound (no audio track?)"};
      }
      continue;
    }
    last_data = std::chrono::steady_clock::now();
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    Status delivered;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      delivered = on_samples(std::span<const int16_t>(reinterpret_cast<const int16_t*>(map.data),
                                                      map.size / sizeof(int16_t)));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (!delivered) return delivered;
  }
}

}  // namespace orv
