// The self test's line on the audio inputs: the same device list as the interface's, read on a
// prober thread that may hang or fail without holding up the run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "audio_devices/audio_device_list.h"
#include "audio_devices/fake_audio_host.h"
#include "selftest/selftest.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

const std::string kNoAnswer =
    "no answer within 8 s \xE2\x80\x94 the system is asking for the microphone (allow it in "
    "System Settings \xE2\x96\xB8 Privacy & Security \xE2\x96\xB8 Microphone), the inputs are "
    "listed after that";

TEST(SelfTestAudioInputs, ListsTheInputsOfTheDeviceListInItsOrder) {
  FakeAudioHost host;
  host.add_device("Line In", 2);
  host.add_device("Speakers", 0, 2);  // an output: not in the line
  host.add_device("Interface", 8, 8);
  host.default_input = host.devices[2];
  EXPECT_EQ(probe_audio_inputs([&] { return list_audio_devices(host); }, 10min),
            "Interface (8 ch) \xC2\xB7 Line In (2 ch)");

  FakeAudioHost empty;
  EXPECT_EQ(probe_audio_inputs([&] { return list_audio_devices(empty); }, 10min), "none");
}

// A prober that ends without answering closes its channel: the runner stops waiting at once,
// long before the deadline, which this test would otherwise sit out.
TEST(SelfTestAudioInputs, AFailedListingGivesTheNoAnswerTextAtOnce) {
  auto failing = []() -> AudioDeviceList { throw std::runtime_error("listing failed"); };
  EXPECT_EQ(probe_audio_inputs(failing, 10min), kNoAnswer);
}

TEST(SelfTestAudioInputs, AHangingListingGivesTheNoAnswerTextAtTheDeadline) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto hanging = [gate] {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait(lock, [&] { return gate->open; });
    AudioDeviceList late;
    late.inputs.push_back({"Late", 2, true});
    return late;
  };
  EXPECT_EQ(probe_audio_inputs(hanging, 50ms), kNoAnswer);
  // The prober answers after the runner has gone; its answer is dropped.
  std::lock_guard lock(gate->mutex);
  gate->open = true;
  gate->opened.notify_all();
}

}  // namespace
}  // namespace orv
