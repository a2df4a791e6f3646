#include "audio_probe/scope.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json_write.h"

namespace orv {

std::string scope_result_json(const ScopeResult& result) {
  std::string out;
  out.reserve(64 + result.wave.size() * 24);
  JsonObj obj(out);
  json_field_bool(obj, "ok", result.ok);
  json_field_f32(obj, "level", result.level);
  std::string& wave = obj.member("wave");
  wave += '[';
  for (std::size_t i = 0; i < result.wave.size(); ++i) {
    if (i > 0) wave += ',';
    wave += '[';
    json_write_f32(wave, result.wave[i].first);
    wave += ',';
    json_write_f32(wave, result.wave[i].second);
    wave += ']';
  }
  wave += ']';
  json_field_f32(obj, "edges", result.edges);
  json_field_bool(obj, "looksLtc", result.looksLtc);
  json_field_opt_str(obj, "tc", result.tc);
  json_field_str(obj, "device", result.device);
  json_field_opt_str(obj, "error", result.error);
  json_struct_end(obj);
  return out;
}

namespace {

// Appends at least two decimal digits; the storage holds four ten-digit fields and separators.
void put_two_digits(ScopeTimeText& text, std::uint32_t value) {
  char* at = text.chars.data() + text.size;
  if (value < 10) *at++ = '0';
  const auto written = std::to_chars(at, text.chars.data() + text.chars.size(), value);
  text.size = static_cast<std::size_t>(written.ptr - text.chars.data());
}

void put_char(ScopeTimeText& text, char c) {
  text.chars[text.size++] = c;
}

std::chrono::nanoseconds not_negative(std::chrono::nanoseconds age) {
  return std::max(age, std::chrono::nanoseconds::zero());
}

}  // namespace

ScopeTimeText scope_time_text(const LtcFrame& frame) {
  ScopeTimeText text;
  put_two_digits(text, frame.h);
  put_char(text, ':');
  put_two_digits(text, frame.m);
  put_char(text, ':');
  put_two_digits(text, frame.s);
  put_char(text, frame.drop ? ';' : ':');
  put_two_digits(text, frame.f);
  return text;
}

ScopeResult scope_analyse(const ScopeView& view, std::string label) {
  const bool fresh_tap = view.tap_age && not_negative(*view.tap_age) <= kScopeStaleAfter;
  const std::span<const float> samples =
      fresh_tap ? view.samples : std::span<const float>(view.samples.data(), 0);
  const std::size_t h = samples.size();
  const float sr = view.sample_rate == 0 ? 1.0F : static_cast<float>(view.sample_rate);

  // About 10 ms of signal, never fewer than one sample per column.
  const std::size_t w = std::max<std::size_t>(kScopeColumns, static_cast<std::size_t>(0.01F * sr));

  // Trigger on the latest rising zero crossing after which a whole window still fits, so that a
  // steady signal keeps its phase from one picture to the next.
  std::size_t s = 0;
  if (h > 2 * w) {
    s = h - w;
    for (std::size_t at = h - w - 1; at >= h - 2 * w + 1; --at) {
      if (samples[at - 1] <= 0.0F && samples[at] > 0.0F) {
        s = at;
        break;
      }
    }
  } else if (h > w) {
    s = h - w;
  }
  const std::size_t m = std::min(h, s + w) - s;
  const std::span<const float> window = samples.subspan(s, m);

  ScopeResult result;
  float peak = 0.0F;
  if (m > 0) {
    result.wave.reserve(kScopeColumns);
    for (std::size_t i = 0; i < kScopeColumns; ++i) {
      // Every column covers at least one sample; a short window repeats samples.
      const std::size_t from = i * m / kScopeColumns;
      const std::size_t to = std::min(m, std::max((i + 1) * m / kScopeColumns, from + 1));
      float lo = 1.0F;
      float hi = -1.0F;
      for (std::size_t k = from; k < to; ++k) {
        const float x = window[k];
        if (x < lo) lo = x;  // NaN passes both tests
        if (x > hi) hi = x;
      }
      peak = std::max({peak, std::fabs(lo), std::fabs(hi)});
      result.wave.emplace_back(std::max(lo, -1.0F), std::min(hi, 1.0F));
    }
  }

  // Schmitt-trigger transitions over the whole buffer; the first swing away from rest does not
  // count.
  const float threshold = std::max(0.2F * peak, 0.01F);
  int state = 0;
  std::uint64_t changes = 0;
  for (const float x : samples) {
    int next = state;
    if (x > threshold) {
      next = 1;
    } else if (x < -threshold) {
      next = -1;
    }
    if (next != state && state != 0) ++changes;
    state = next;
  }
  const float seconds = static_cast<float>(h) / sr;

  result.ok = m > 0;
  result.level = std::min(peak, 1.0F);
  result.edges = seconds > 0.0F ? static_cast<float>(changes) / seconds : 0.0F;
  if (view.time_text && not_negative(view.time_text_age) < kScopeStaleAfter) {
    result.tc = std::string(*view.time_text);
    result.looksLtc = peak > 0.005F;
  }
  result.device = std::move(label);
  return result;
}

std::size_t scope_buffer_keep(std::uint32_t rate) {
  return std::max<std::size_t>(rate / 8, 1024);
}

void scope_buffer_append(std::vector<float>& buffer, std::span<const float> samples,
                         std::uint32_t rate) {
  const std::size_t keep = scope_buffer_keep(rate);
  const std::size_t total = buffer.size() + samples.size();
  if (total <= 2 * keep) {
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    return;
  }
  // Cut before appending, so the buffer never grows past twice the keep on the way.
  const std::size_t drop = total - keep;
  if (drop >= buffer.size()) {
    buffer.assign(samples.end() - static_cast<std::ptrdiff_t>(keep), samples.end());
    return;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
  buffer.insert(buffer.end(), samples.begin(), samples.end());
}

}  // namespace orv
