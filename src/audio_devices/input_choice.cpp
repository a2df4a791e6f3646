/*
 * Turns the user's choice of microphone and channel into a device and a stream configuration.
 * find_input_device() resolves the requested name through match_input_device() and otherwise takes
 * the host's default, flagging when that replaces a named request. parse_channel_index() turns the
 * channel text into a zero-based index, and pick_input_config() finds a configuration wide enough
 * to contain it. Name matching relies on the UTF-8 lower-casing helpers here.
 */
#include "audio_devices/input_choice.h"

#include <locale.h>
#include <wctype.h>

#include <string>

#include "base/integer_text.h"
#include "base/text.h"

namespace orv {
namespace {

// A UTF-8 aware C locale for case mapping beyond ASCII; made once, never freed.
locale_t case_locale() {
  // A static local is initialized once even when several threads arrive together. The plain C
  // locale stands in where C.UTF-8 is not installed.
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (made == static_cast<locale_t>(nullptr)) {
      made = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
    return made;
  }();
  return locale;
}

// Writes the shortest form for the code point: 0xE9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lower-cases UTF-8 text code point by code point; bytes that are not valid UTF-8 stay.
std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t locale = case_locale();
  std::size_t i = 0;
  while (i < text.size()) {
    // The lead byte gives the sequence length and the top bits of the code point. A stray
    // continuation byte matches no branch and keeps length 0, which marks it invalid.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07;
    }
    // The length check comes first so that a sequence cut off at the end of the text is not read
    // past it. For C3 89 the loop builds 3 << 6 | 9 = 0xC9, which lower-cases to 0xE9.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!valid) {
      // Only one byte is copied, so decoding resumes at the very next one and a valid character
      // after a broken lead is still recognized.
      out += text[i];
      ++i;
      continue;
    }
    append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)));
    i += length;
  }
  return out;
}

std::optional<FoundInputDevice> default_input(AudioHost& host, bool fallback) {
  AudioDeviceHandle device = host.default_input_device();
  if (!device) return std::nullopt;
  return FoundInputDevice{std::move(device), fallback};
}

}  // namespace

// Tries exact names on the whole list before any loose match, so a request for "Mic" is not taken
// by an earlier "Mic Array". The loose pass ignores case and accepts either name inside the other:
// "usb mic" finds "USB Mic Pro", and "USB Mic Pro 2" finds "USB Mic Pro". Within a pass the first
// device listed wins. The handles must not be null.
AudioDeviceHandle match_input_device(const std::vector<AudioDeviceHandle>& listed,
                                     std::string_view requested) {
  const std::string_view wanted = trim_ascii_space(requested);
  if (wanted.empty()) return nullptr;
  std::vector<std::optional<std::string>> names;
  names.reserve(listed.size());
  for (const auto& device : listed) {
    auto name = device->name();
    // An unreadable name still takes a slot, so that names[i] and listed[i] stay the same device.
    names.push_back(name.ok() ? std::optional<std::string>(std::move(name.value())) : std::nullopt);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] && *names[i] == wanted) return listed[i];
  }
  const std::string wanted_lower = lower_case(wanted);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i]) continue;
    const std::string name_lower = lower_case(*names[i]);
    if (name_lower.find(wanted_lower) != std::string::npos ||
        wanted_lower.find(name_lower) != std::string::npos) {
      return listed[i];
    }
  }
  return nullptr;
}

// The flag is false for an empty request, where the default is what was asked for, and true when a
// named device was not found or the list failed. The result is empty only when the default is
// needed and the host has none.
std::optional<FoundInputDevice> find_input_device(AudioHost& host, std::string_view requested) {
  if (trim_ascii_space(requested).empty()) return default_input(host, false);
  auto listed = host.input_devices();
  if (!listed.ok()) return default_input(host, true);
  if (AudioDeviceHandle found = match_input_device(listed.value(), requested)) {
    return FoundInputDevice{std::move(found), false};
  }
  return default_input(host, true);
}

std::optional<FoundInputDevice> find_input_device(std::string_view requested) {
  return find_input_device(*audio_host(), requested);
}

// Reads the first run of digits as a number counted from 1: "Channel 3" gives 2, and "2 of 12"
// gives 1. Text without digits, a 0 or a number that does not parse selects the first channel,
// index 0.
std::uint64_t parse_channel_index(std::string_view channel_text) {
  const auto first = channel_text.find_first_of("0123456789");
  if (first == std::string_view::npos) return 0;
  auto end = channel_text.find_first_not_of("0123456789", first);
  if (end == std::string_view::npos) end = channel_text.size();
  const auto number =
      parse_integer<std::uint64_t>(channel_text.substr(first, end - first), {.sign = false});
  if (!number || *number == 0) return 0;
  return *number - 1;
}

// The default configuration is used unchanged when it has the channel. It is required even if the
// ranges would do, since its sample rate guides the choice among them.
Result<StreamConfig> pick_input_config(const AudioDevice& device, std::uint64_t channel_index) {
  auto fallback = device.default_input_config();
  if (!fallback.ok()) return Error{"no input config: " + fallback.error()};
  const StreamConfig& preset = fallback.value();
  if (channel_index < preset.channels) return preset;

  auto ranges = device.input_configs();
  std::optional<StreamConfig> choice;
  if (ranges.ok()) {
    for (const StreamConfigRange& range : ranges.value()) {
      // The index counts from 0, so index 3 needs at least 4 channels.
      if (range.channels <= channel_index) continue;
      const bool keeps_rate =
          range.min_rate <= preset.sample_rate && preset.sample_rate <= range.max_rate;
      // With a default of 48000, a range of 44100 to 96000 yields 48000, while one of 8000 to
      // 44100 yields its top, 44100.
      const StreamConfig candidate{range.channels, keeps_rate ? preset.sample_rate : range.max_rate,
                                   range.format};
      if (!choice) {
        choice = candidate;
        continue;
      }
      // A later range that improves on neither rate nor format does not replace the choice, so
      // ties go to the earlier one.
      const bool choice_keeps_rate = choice->sample_rate == preset.sample_rate;
      if (candidate.sample_rate == preset.sample_rate && !choice_keeps_rate) {
        choice = candidate;
      } else if (candidate.format == SampleFormat::F32 && choice->format != SampleFormat::F32) {
        choice = candidate;
      }
    }
  }
  // Also reached when the ranges could not be read. The index goes back to counting from 1 for the
  // message.
  if (!choice) {
    return Error{"this input only has " + std::to_string(preset.channels) +
                 " channel(s) \xE2\x80\x94 channel " + std::to_string(channel_index + 1) +
                 " is not available"};
  }
  return *choice;
}

}  // namespace orv
