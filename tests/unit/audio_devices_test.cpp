/*
 * Exercises the choice of an audio input by name, the reading of a channel number, the choice of a
 * capture configuration and the listing of devices. Most tests use a fake host whose devices,
 * defaults and failures are set by hand before the call under test. The last group runs the
 * RtAudio host against a private PulseAudio server and skips itself when that server is not ready.
 * There the order is the one a capture needs: find a device, pick a configuration for a zero-based
 * channel, build a stream, start it, then drop it. Stream callbacks write to locals of the test,
 * under a mutex where a capture thread runs them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_devices/audio_capture.h"
#include "audio_devices/audio_device_list.h"
#include "audio_devices/fake_audio_host.h"
#include "audio_devices/input_choice.h"
#include "pulse_test_server.h"

// RtAudio 5.2 leaks a few libpulse main-loop allocations each time it probes PulseAudio
// devices; nothing of ours can free them. LeakSanitizer reads this hook at exit.
extern "C" const char* __lsan_default_suppressions() {
  // The pattern is matched against the frames of a leak's allocation stack, so a leak from our own
  // code is hidden too if it was allocated beneath a libpulse.so frame.
  return "leak:libpulse.so\n";
}

namespace orv {
namespace {

// Folds three outcomes into one string, so a single comparison in a test covers nothing found, a
// device whose name query failed and a real name.
std::string name_of(const std::optional<FoundInputDevice>& found) {
  if (!found) return "<none>";
  auto name = found->device->name();
  return name.ok() ? name.value() : "<unreadable>";
}

// ---------------------------------------------------------------------------------------
// find_input_device

struct FindCase {
  // Printed with each failure, because the generated test names carry just the row number.
  const char* what;
  std::vector<std::string> inputs;  // enumeration order
  // An index into `inputs`, which is also the device's index in the host.
  int default_index;                // -1: no default input
  const char* request;
  const char* expected;  // "<none>" when nothing is found
  bool fallback;
};

// Has no state of its own: it exists to give TEST_P its parameter type, so each table row runs and
// fails as a separate test.
class FindInputDevice : public testing::TestWithParam<FindCase> {};

TEST_P(FindInputDevice, PicksByExactNameThenContainmentThenDefault) {
  const FindCase c = GetParam();
  FakeAudioHost host;
  // The inputs go in first so that inputs[i] is host.devices[i]. The output-only device is
  // appended after them and shifts no index.
  for (const auto& name : c.inputs) host.add_device(name, 2);
  host.add_device("Speakers", 0, 2);  // an output only: never a candidate
  // The guard must come before the cast: -1 turned into a size_t would be a huge index.
  if (c.default_index >= 0)
    host.default_input = host.devices[static_cast<std::size_t>(c.default_index)];
  const auto found = find_input_device(host, c.request);
  EXPECT_EQ(name_of(found), c.expected) << c.what;
  // An empty result has no fallback flag to read.
  if (found) {
    EXPECT_EQ(found->fallback, c.fallback) << c.what;
  }
}

// Each row separates one rule from the next. "USB Mic" is contained in "USB Mic Pro" at index 0,
// yet the exact name at index 1 wins. Containment works both ways: "focusrite" lies inside a
// device name, while "Scarlett" lies inside the request. "mic" takes "Mic A" although the default
// is "Mic B", so the default has no say while something matches. A blank request is not a failed
// match, which is why it gives the default with fallback false.
INSTANTIATE_TEST_SUITE_P(
    Table, FindInputDevice,
    testing::Values(
        FindCase{"exact beats an earlier containing name",
                 {"USB Mic Pro", "USB Mic"},
                 0,
                 "USB Mic",
                 "USB Mic",
                 false},
        FindCase{"exact after trimming", {"Line In", "Mic"}, 0, "  Mic\t", "Mic", false},
        FindCase{"contains the request, other case",
                 {"Built-in", "Focusrite USB Audio"},
                 0,
                 "focusrite",
                 "Focusrite USB Audio",
                 false},
        FindCase{"name is part of the request",
                 {"Built-in", "Scarlett"},
                 0,
                 "scarlett 2i2 (hw:1)",
                 "Scarlett",
                 false},
        FindCase{"first containing device in order", {"Mic A", "Mic B"}, 1, "mic", "Mic A", false},
        FindCase{
            "non-ASCII letters fold too", {"Entrée Ligne"}, 0, "ENTRÉE", "Entrée Ligne", false},
        FindCase{"blank takes the default without fallback", {"A", "B", "C"}, 2, "   ", "C", false},
        FindCase{"unmatched takes the default with fallback", {"A", "B"}, 1, "Zed", "B", true},
        FindCase{"no default input: nothing", {"A"}, -1, "Zed", "<none>", false},
        FindCase{"blank and no default: nothing", {"A"}, -1, "", "<none>", false},
        FindCase{"output-only device is not an input", {"Mic"}, 0, "Speakers", "Mic", true}),
    [](const testing::TestParamInfo<FindCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores here, so the descriptions cannot
      // be used. Inserting a row renumbers the ones after it.
      return "case" + std::to_string(param_info.index);
    });

// Two ways to end at the default input: the wanted device has no readable name, or there is no
// list to search.
TEST(FindInputDeviceFailures, UnreadableNamesAreSkippedAndAFailedListFallsBack) {
  FakeAudioHost host;
  auto unnamed = host.add_device("ghost", 2);
  // With its name cleared the device cannot match "ghost", although it was added under that name
  // and comes first.
  unnamed->device_name.reset();
  host.add_device("Mic", 2);
  host.default_input = host.devices[1];
  const auto found = find_input_device(host, "ghost");
  EXPECT_EQ(name_of(found), "Mic");
  EXPECT_TRUE(found->fallback);

  // The default input is still set, so "Mic" is found again. The flag is true this time even
  // though the name equals the request, because the device came from the default and not from a
  // match.
  host.input_list_fails = true;
  const auto listed_failed = find_input_device(host, "Mic");
  EXPECT_EQ(name_of(listed_failed), "Mic");
  EXPECT_TRUE(listed_failed->fallback);
}

// ---------------------------------------------------------------------------------------
// parse_channel_index

TEST(ParseChannelIndex, FirstNumberCountedFromOne) {
  // The first run of digits is used and one is taken off: "12/13" gives 12 - 1 = 11 and "channel
  // 007" gives 6. No digits, a plain 0 and a number that does not fit all give index 0.
  const struct {
    const char* text;
    // Needs the full 64 bits: the largest value that parses is 2^64 - 1, which gives 2^64 - 2. One
    // more overflows and gives 0, and the search does not go on to a later number, as the last row
    // shows with its trailing 3.
    std::uint64_t index;
  } cases[] = {
      {"Input channel 1", 0},
      {"Ch 2", 1},
      {"L", 0},
      {"", 0},
      {"0", 0},
      {"12/13", 11},
      {"channel 007", 6},
      {"18446744073709551615", 18446744073709551614ULL},
      {"18446744073709551616", 0},  // does not fit in 64 bits
      {"99999999999999999999999 then 3", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_channel_index(c.text), c.index) << c.text;
}

// ---------------------------------------------------------------------------------------
// pick_input_config

struct PickCase {
  // Names the row in failure messages.
  const char* what;
  std::optional<StreamConfig> preset;  // absent: the default configuration query fails
  // Order matters: a later range replaces an earlier candidate only when it is better.
  std::vector<StreamConfigRange> ranges;
  // Counted from zero, so index 2 needs a configuration with at least 3 channels.
  std::uint64_t channel_index;
  std::optional<StreamConfig> expected;  // absent: an error
  // Left empty in rows that expect a configuration, where it is not compared.
  const char* error;
};

class PickInputConfig : public testing::TestWithParam<PickCase> {};

// The fake device is used without a host, since the choice depends on nothing but its default
// configuration and its ranges.
TEST_P(PickInputConfig, ChoosesARangeThatCarriesTheChannel) {
  const PickCase c = GetParam();
  FakeAudioDevice device;
  device.device_name = "Interface";
  device.default_input = c.preset;
  device.inputs = c.ranges;
  const auto picked = pick_input_config(device, c.channel_index);
  // The three fields are compared one by one so that a failure says which of them is wrong.
  if (c.expected) {
    ASSERT_TRUE(picked.ok()) << c.what << ": " << picked.error();
    EXPECT_EQ(picked.value().channels, c.expected->channels) << c.what;
    EXPECT_EQ(picked.value().sample_rate, c.expected->sample_rate) << c.what;
    EXPECT_EQ(picked.value().format, c.expected->format) << c.what;
  } else {
    ASSERT_FALSE(picked.ok()) << c.what;
    // The whole text is compared. It counts channels from one, so index 2 is reported as "channel
    // 3".
    EXPECT_EQ(picked.error(), c.error) << c.what;
  }
}

using F = SampleFormat;
// The default is kept when it has enough channels: index 1 fits a stereo default, so the 8-channel
// float range is ignored. Otherwise a range must have more channels than the index. The default's
// rate is kept if the range covers it; 48000 lies below 88200..96000, so that row gets the
// maximum, 96000. A later range wins if it keeps the rate or is float where the earlier one was
// not: of I32 with 4 channels, F32 with 6 and I16 with 8, the 6-channel one is taken. More
// channels alone give no advantage.
INSTANTIATE_TEST_SUITE_P(
    Table, PickInputConfig,
    testing::Values(
        PickCase{"channel within the default",
                 StreamConfig{2, 48000, F::I16},
                 {{8, 44100, 96000, F::F32}},
                 1,
                 StreamConfig{2, 48000, F::I16},
                 ""},
        PickCase{"channel 3 of a stereo default uses a wider range",
                 StreamConfig{2, 48000, F::F32},
                 {{2, 48000, 48000, F::F32}, {4, 44100, 96000, F::I16}},
                 2,
                 StreamConfig{4, 48000, F::I16},
                 ""},
        PickCase{"a range without the default rate gives its maximum",
                 StreamConfig{2, 48000, F::F32},
                 {{4, 88200, 96000, F::F32}},
                 3,
                 StreamConfig{4, 96000, F::F32},
                 ""},
        PickCase{"a later range keeping the rate replaces one that does not",
                 StreamConfig{2, 48000, F::I16},
                 {{4, 96000, 96000, F::I16}, {4, 44100, 48000, F::I16}},
                 2,
                 StreamConfig{4, 48000, F::I16},
                 ""},
        PickCase{"a later float range replaces a non-float one",
                 StreamConfig{2, 48000, F::I16},
                 {{4, 48000, 48000, F::I32}, {6, 48000, 48000, F::F32}, {8, 48000, 48000, F::I16}},
                 2,
                 StreamConfig{6, 48000, F::F32},
                 ""},
        PickCase{"an unsupported format is still chosen",
                 StreamConfig{2, 48000, F::F32},
                 {{4, 48000, 48000, F::I64}},
                 2,
                 StreamConfig{4, 48000, F::I64},
                 ""},
        PickCase{"no wide enough range",
                 StreamConfig{2, 48000, F::F32},
                 {{2, 48000, 48000, F::F32}},
                 2,
                 std::nullopt,
                 "this input only has 2 channel(s) \xE2\x80\x94 channel 3 is not available"},
        PickCase{"no default configuration",
                 std::nullopt,
                 {{2, 48000, 48000, F::F32}},
                 0,
                 std::nullopt,
                 "no input config: the device has no default input configuration"}),
    [](const testing::TestParamInfo<PickCase>& param_info) {
      return "case" + std::to_string(param_info.index);
    });

// ---------------------------------------------------------------------------------------
// list_audio_devices

TEST(ListAudioDevices, NoDevicesGiveTwoEmptyLists) {
  FakeAudioHost host;
  // Both keys are present even when there is nothing to list, so a reader of the JSON need not
  // handle a missing array.
  EXPECT_EQ(audio_device_list_json(list_audio_devices(host)), R"({"outputs":[],"inputs":[]})");
}

// Defaults are recognised by name, not by identity. Both inputs called "Interface" are therefore
// marked and moved to the front, 8 channels before 4 as they were added, and "Mic A" and "Mic B"
// follow in their own order.
TEST(ListAudioDevices, DefaultsLeadAndTheOthersKeepTheirOrder) {
  FakeAudioHost host;
  host.add_device("Mic A", 1);
  host.add_device("Mic B", 2);
  host.add_device("Interface", 8, 8);
  host.add_device("Speakers", 0, 2);
  host.add_device("Interface", 4);  // a second device with the default's name
  // Indices follow the add_device calls above: 2 is the first "Interface" and 3 is "Speakers".
  // "Interface" is the default for input alone, so it stays unmarked among the outputs.
  host.default_input = host.devices[2];
  host.default_output = host.devices[3];
  // An exact string comparison, so it also pins the order of the keys and of the two lists.
  EXPECT_EQ(audio_device_list_json(list_audio_devices(host)),
            R"({"outputs":[{"name":"Speakers","channels":2,"is_default":true},)"
            R"({"name":"Interface","channels":8,"is_default":false}],)"
            R"("inputs":[{"name":"Interface","channels":8,"is_default":true},)"
            R"({"name":"Interface","channels":4,"is_default":true},)"
            R"({"name":"Mic A","channels":1,"is_default":false},)"
            R"({"name":"Mic B","channels":2,"is_default":false}]})");
}

// Five devices are added and four are listed: the one without a readable name is left out. The
// default "mic" leads and the rest keep the order in which they were added.
TEST(ListAudioDevices, ChannelCountFallsBackAndNamesMustMatchExactly) {
  FakeAudioHost host;
  auto zero_ranges = host.add_device("Zero", 2);
  // A range with 0 channels tells nothing, so the count comes from the default configuration, here
  // 6.
  zero_ranges->inputs = {{0, 48000, 48000, F::F32}};
  zero_ranges->default_input = StreamConfig{6, 48000, F::F32};
  auto nothing_known = host.add_device("Unknown", 2);
  nothing_known->inputs = {{0, 48000, 48000, F::F32}};
  // With neither a usable range nor a default configuration the listing assumes 2 channels.
  nothing_known->default_input.reset();
  auto unnamed = host.add_device("ghost", 2);
  unnamed->device_name.reset();
  // Differs from the default's name in case alone. Unlike the lookup by request, marking a default
  // does not fold case, so this one must stay unmarked.
  auto other_case = host.add_device("MIC", 2);
  auto mic = host.add_device("mic", 2);
  host.default_input = mic;

  const auto list = list_audio_devices(host);
  // Stops the test here if the size is wrong, because the lines below index up to 3.
  ASSERT_EQ(list.inputs.size(), 4U);
  EXPECT_EQ(list.inputs[0].name, "mic");
  EXPECT_TRUE(list.inputs[0].is_default);
  EXPECT_EQ(list.inputs[1].name, "Zero");
  EXPECT_EQ(list.inputs[1].channels, 6);
  EXPECT_EQ(list.inputs[2].name, "Unknown");
  EXPECT_EQ(list.inputs[2].channels, 2);
  EXPECT_EQ(list.inputs[3].name, "MIC");
  EXPECT_FALSE(list.inputs[3].is_default);
}

// A host that lists every device in both directions, whatever its configuration queries
// answer later: a device may fail them after it was enumerated.
struct ListsEveryDeviceHost : FakeAudioHost {
  // Both directions go through every(), which looks neither at the list-failure flags nor at what
  // a device supports.
  Result<std::vector<AudioDeviceHandle>> input_devices() override { return every(); }
  Result<std::vector<AudioDeviceHandle>> output_devices() override { return every(); }
  // Copies the handles one by one through the iterator pair, so the element type of `devices` need
  // not be AudioDeviceHandle itself.
  std::vector<AudioDeviceHandle> every() const { return {devices.begin(), devices.end()}; }
};

// The channel count of one device, the same way in both directions: the widest supported
// configuration, else the default configuration's count, else 2.
TEST(ListAudioDevices, ChannelCountFallbacksInBothDirections) {
  const struct {
    const char* what;
    std::vector<std::uint16_t> ranges;  // channel counts of the supported configurations
    bool ranges_fail;
    std::optional<std::uint16_t> preset;  // absent: the default configuration query fails
    std::uint16_t expected;
  } cases[] = {
      {"widest range wins over the default configuration", {2, 8, 4}, false, 2, 8},
      {"all ranges 0: the default configuration", {0, 0}, false, 6, 6},
      {"ranges query fails: the default configuration", {}, true, 4, 4},
      {"all ranges 0 and default 0: two", {0}, false, 0, 2},
      {"all ranges 0 and default fails: two", {0}, false, std::nullopt, 2},
      {"both queries fail: two", {}, true, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // Each row runs twice on a fresh host, so what was set for one direction cannot leak into the
    // other.
    for (const bool input : {true, false}) {
      ListsEveryDeviceHost host;
      auto device = host.add_device("Dev", 2, 2);
      std::vector<StreamConfigRange> ranges;
      // The format is left at its default, as the channel count does not depend on it.
      for (const std::uint16_t channels : c.ranges) ranges.push_back({channels, 48000, 48000});
      std::optional<StreamConfig> preset;
      // An absent preset stays empty and makes the default query fail, which differs from a preset
      // with 0 channels. The assignments below choose the member by direction: both branches have
      // the same type, so the conditional can be assigned to.
      if (c.preset) preset = StreamConfig{*c.preset, 48000, F::F32};
      (input ? device->inputs : device->outputs) = ranges;
      (input ? device->input_configs_fail : device->output_configs_fail) = c.ranges_fail;
      (input ? device->default_input : device->default_output) = preset;

      const auto list = list_audio_devices(host);
      const auto& listed = input ? list.inputs : list.outputs;
      ASSERT_EQ(listed.size(), 1U) << c.what;
      // For {2, 8, 4} with a default of 2 the answer is 8, the maximum rather than the first or
      // last. A default of 0 is passed over like a range of 0, which leaves 2.
      EXPECT_EQ(listed[0].channels, c.expected) << c.what << (input ? " (input)" : " (output)");
    }
  }
}

// The default device is dropped from the list for want of a name, and without a name to compare no
// other device may be marked in its place.
TEST(ListAudioDevices, AnUnreadableDefaultNameMarksNothing) {
  FakeAudioHost host;
  host.add_device("Mic", 2);
  auto nameless = host.add_device("", 2);
  nameless->device_name.reset();
  host.default_input = nameless;
  const auto list = list_audio_devices(host);
  ASSERT_EQ(list.inputs.size(), 1U);
  EXPECT_EQ(list.inputs[0].name, "Mic");
  EXPECT_FALSE(list.inputs[0].is_default);
}

TEST(ListAudioDevices, OneFailingDirectionLeavesTheOther) {
  FakeAudioHost host;
  host.add_device("Both", 2, 2);
  // The outputs alone fail to enumerate. The caller gets an empty list for them, not an error, and
  // the inputs are still filled in.
  host.output_list_fails = true;
  auto list = list_audio_devices(host);
  EXPECT_TRUE(list.outputs.empty());
  ASSERT_EQ(list.inputs.size(), 1U);
  EXPECT_FALSE(list.inputs[0].is_default);  // no default input set
}

// ---------------------------------------------------------------------------------------
// The fake stream: the test drives the callback and dropping the stream ends it.

TEST(FakeCaptureStream, DeliversOnlyWhileStartedAndNotDropped) {
  FakeAudioHost host;
  auto device = host.add_device("Mic", 2, 0, 48000, F::I16);
  std::vector<float> seen;
  std::string error;
  auto built = host.build_input_stream(
      *device, StreamConfig{2, 48000, F::I16},
      [&](const CaptureBuffer& buffer) {
        // The buffer is untyped; this cast is right because the stream was built for I16.
        const auto* samples = static_cast<const std::int16_t*>(buffer.data);
        // sample_count covers all channels together: the single stereo frame delivered below
        // counts as two samples.
        for (std::size_t i = 0; i < buffer.sample_count; ++i) {
          seen.push_back(sample_to_float(samples[i]));
        }
      },
      [&](const std::string& text) { error = text; });
  ASSERT_TRUE(built.ok());
  // A handle kept apart from the stream itself, which is what lets the test try to deliver after
  // the stream is gone.
  auto control = host.last_stream();
  const std::int16_t samples[] = {-32768, 16384};
  const auto now = CaptureClock::now();
  // Built but not started: the delivery is refused and the callback must not run.
  EXPECT_FALSE(control->deliver(std::span<const std::int16_t>(samples), now, now));
  ASSERT_TRUE(built.value()->start().ok());
  EXPECT_TRUE(control->deliver(std::span<const std::int16_t>(samples), now, now));
  EXPECT_TRUE(control->fail("overrun"));
  // Destroys the stream, after which the next delivery has to be refused.
  built.value().reset();
  EXPECT_FALSE(control->deliver(std::span<const std::int16_t>(samples), now, now));
  // Three deliveries were tried and just the middle one arrived: -32768 / 32768 = -1 and 16384 /
  // 32768 = 0.5.
  EXPECT_EQ(seen, (std::vector<float>{-1.0F, 0.5F}));
  EXPECT_EQ(error, "overrun");
  EXPECT_TRUE(control->closed());
}

TEST(SampleConversion, MidpointsAreSilenceAndExtremesAreFullScale) {
  // Unsigned samples are shifted by their midpoint before scaling: (128 - 128) / 128 = 0 and (0 -
  // 128) / 128 = -1. Signed ones are just divided by 2^(bits - 1), so 2^30 / 2^31 = 0.5. A double
  // is narrowed to float, hence 0.1F as the expected value.
  EXPECT_EQ(sample_to_float(std::uint8_t{128}), 0.0F);
  EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0F);
  EXPECT_EQ(sample_to_float(std::uint8_t{0}), -1.0F);
  EXPECT_EQ(sample_to_float(std::int8_t{-128}), -1.0F);
  EXPECT_EQ(sample_to_float(std::int32_t{INT32_MIN}), -1.0F);
  EXPECT_EQ(sample_to_float(std::int32_t{1 << 30}), 0.5F);
  EXPECT_EQ(sample_to_float(0.1), 0.1F);
}

// ---------------------------------------------------------------------------------------
// The RtAudio host on a private PulseAudio server: a null sink's monitor is listed by the
// name an operator sees, found by that name and captured from.

TEST(RtAudioHostOnPulse, CapturesANullSinkMonitorChosenByName) {
  test::PulseTestServer server("orv_test_sink", "OrvTestSink");
  // Skips rather than fails, so machines without PulseAudio can still run the suite.
  if (!server.ready()) GTEST_SKIP() << "no PulseAudio server could be started";
  auto host = make_rtaudio_host();

  const auto list = list_audio_devices(*host);
  const auto listed =
      std::find_if(list.inputs.begin(), list.inputs.end(),
                   [](const AudioDeviceInfo& d) { return d.name == "Monitor of OrvTestSink"; });
  // On failure the whole listing is printed, which shows what the server offered instead.
  ASSERT_NE(listed, list.inputs.end()) << audio_device_list_json(list);
  EXPECT_EQ(listed->channels, 2);

  // Lower case on purpose: the match has to come from case folding. Checking `fallback` matters
  // because the same monitor could also be reached as the default input.
  const auto found = find_input_device(*host, "monitor of orvtestsink");
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->fallback);
  EXPECT_EQ(name_of(found), "Monitor of OrvTestSink");
  // Index 1 is the second channel, so a mono configuration would not do.
  const auto config = pick_input_config(*found->device, 1);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config.value().channels, 2);
  EXPECT_EQ(config.value().sample_rate, 48000U);

  // Shared with the capture callback, which runs on another thread; the mutex guards the two
  // values declared after the condition variable.
  std::mutex mutex;
  std::condition_variable arrived;
  int buffers = 0;
  bool well_formed = true;
  auto stream = host->build_input_stream(
      *found->device, config.value(),
      [&](const CaptureBuffer& buffer) {
        std::lock_guard lock(mutex);
        ++buffers;
        // Once false it stays false, so one bad buffer among many is still seen at the end. An
        // even sample count means whole stereo frames.
        well_formed = well_formed && buffer.data != nullptr && buffer.sample_count > 0 &&
                      buffer.sample_count % 2 == 0 && buffer.format == config.value().format &&
                      buffer.capture_instant < buffer.callback_instant;
        arrived.notify_all();
      },
      [](const std::string&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  const auto started = stream.value()->start();
  ASSERT_TRUE(started.ok()) << started.error();
  {
    std::unique_lock lock(mutex);
    // Returns as soon as three buffers have arrived; the 30 seconds are only the limit for a
    // stalled stream. The lock is released while waiting, or the callback could not count.
    EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return buffers >= 3; }));
    EXPECT_TRUE(well_formed);
  }
  stream.value().reset();  // joins the capture thread: no callback runs after this
}

// The fault: RtAudio's PulseAudio backend keeps one device list for the whole process, refilled
// by every enumeration and read by index afterwards. Listings that overlapped (the device
// command on a pool worker, the scope's retries, the reader choosing its device) rewrote that
// list under each other: entries went missing or were read after they were freed.
TEST(RtAudioHostOnPulse, OverlappingListingsEachSeeEveryDevice) {
  test::PulseTestServer server("orv_overlap_sink", "OrvOverlapSink");
  if (!server.ready()) GTEST_SKIP() << "no PulseAudio server could be started";

  // Shared with the workers, which are left behind if they hang.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    int incomplete = 0;
    int not_found = 0;
    std::string sample;
  };
  // Each worker holds its own reference, so a detached one still writes to live memory after the
  // test has returned. The host is shared in the same way.
  auto outcome = std::make_shared<Outcome>();
  std::shared_ptr<AudioHost> host = make_rtaudio_host();
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([outcome, host, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Neighbouring threads do opposite work and swap each round, so listings and lookups
        // overlap. In all, 4 threads times 25 rounds give 50 of each.
        if ((round + t) % 2 == 0) {
          const auto list = list_audio_devices(*host);
          // The sink has to appear among the outputs and its monitor among the inputs with the
          // right channel count and default mark; a partly filled entry counts as incomplete.
          const bool complete =
              std::any_of(list.outputs.begin(), list.outputs.end(),
                          [](const AudioDeviceInfo& d) { return d.name == "OrvOverlapSink"; }) &&
              std::any_of(list.inputs.begin(), list.inputs.end(), [](const AudioDeviceInfo& d) {
                return d.name == "Monitor of OrvOverlapSink" && d.channels == 2 && d.is_default;
              });
          if (!complete) {
            std::lock_guard lock(outcome->mutex);
            ++outcome->incomplete;
            // Holds the latest incomplete listing, to be shown if the test fails.
            outcome->sample = audio_device_list_json(list);
          }
        } else {
          const auto found = find_input_device(*host, "Monitor of OrvOverlapSink");
          // The exact name was asked for, so falling back to the default means the device was
          // missing from that enumeration.
          if (!found || found->fallback) {
            std::lock_guard lock(outcome->mutex);
            ++outcome->not_found;
          }
        }
      }
      std::lock_guard lock(outcome->mutex);
      ++outcome->finished;
      outcome->done.notify_all();
    });
  }
  std::unique_lock lock(outcome->mutex);
  // The result is the predicate's value, so it is false only if some worker is still running after
  // 60 seconds.
  const bool all_done = outcome->done.wait_for(lock, std::chrono::seconds(60),
                                               [&] { return outcome->finished == kThreads; });
  // A worker that is still running needs this mutex to record its result, so it is not held beyond
  // the wait.
  lock.unlock();
  for (auto& thread : threads) {
    // Destroying a thread that is neither joined nor detached ends the program. Joining a hung
    // worker would block the test, so in that case all are detached.
    if (all_done) {
      thread.join();
    } else {
      thread.detach();
    }
  }
  // Comes after the threads are dealt with, because a failed ASSERT returns at once. Past this
  // point all workers are joined and the counters can be read without the lock.
  ASSERT_TRUE(all_done) << "overlapping listings hung";
  EXPECT_EQ(outcome->incomplete, 0) << outcome->sample;
  EXPECT_EQ(outcome->not_found, 0);
}

// The fault: with the server killed during a read, RtAudio's capture loop reported the failed
// read and read again at once, spinning a core (at real-time priority when it inherited it)
// until the stream was dropped. The stream's errors now pause its capture thread.
TEST(RtAudioHostOnPulse, AServerKilledMidReadIsReportedWithoutSpinning) {
  test::PulseTestServer server("orv_kill_sink", "OrvKillSink");
  if (!server.ready()) GTEST_SKIP() << "no PulseAudio server could be started";
  auto host = make_rtaudio_host();
  const auto found = find_input_device(*host, "monitor of orvkillsink");
  ASSERT_TRUE(found.has_value());
  const auto config = pick_input_config(*found->device, 0);
  ASSERT_TRUE(config.ok()) << config.error();

  std::mutex mutex;
  std::condition_variable changed;
  int buffers = 0;
  // The time of each report, so that their rate can be measured afterwards.
  std::vector<std::chrono::steady_clock::time_point> errors;
  std::string last_error;
  auto stream = host->build_input_stream(
      *found->device, config.value(),
      [&](const CaptureBuffer&) {
        std::lock_guard lock(mutex);
        ++buffers;
        changed.notify_all();
      },
      [&](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(std::chrono::steady_clock::now());
        last_error = text;
        changed.notify_all();
      });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(stream.value()->start().ok());
  {
    std::unique_lock lock(mutex);
    // Waiting for three buffers makes sure that the capture loop is running when the server goes
    // away.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return buffers >= 3; }));
  }

  server.kill_now();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !errors.empty(); }))
        << "the dead server is reported";
  }
  // Starts after the first error was seen, so the first second of errors is complete when they are
  // counted. The mutex is free meanwhile, or the callback could not record.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(last_error.empty());
    // With a pause of 100 ms per failed read, about ten errors a second; a spinning loop
    // reports thousands.
    const auto first = errors.front();
    // Measured from the first error, not from the kill, so the time taken to notice the dead
    // server does not count.
    const auto in_first_second = std::count_if(errors.begin(), errors.end(), [&](auto at) {
      return at - first < std::chrono::seconds(1);
    });
    EXPECT_LT(in_first_second, 50) << last_error;
  }
  // The mutex has been released by now: dropping the stream joins the capture thread, which may be
  // waiting for that mutex in a callback.
  stream.value().reset();
}

}  // namespace
}  // namespace orv
