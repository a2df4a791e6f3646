// The self test's checks, each against the real piece it checks, with faults handed in where
// a check judges what a piece produced.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/files.h"
#include "cue_sched/schedule.h"
#include "ltc_test_signal.h"
#include "selftest/selftest.h"
#include "selftest/selftest_cue_engine.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

// Holds the checks of the self test against exact outcomes, success flag and detail text together.
// Where a check has a part that only judges, the test hands that part made-up input: frame lists
// for the LTC count and order, a tick function and a schedule text for the cue engine, address
// lists for the network. The other checks run as the program runs them, with files kept inside a
// TempDir and sockets on ports the system picks. Detail strings are compared byte for byte, so a
// change of wording in a check has to be made here as well.
const std::string kArrow = "\xE2\x86\x92";
const std::string kDash = "\xE2\x80\x94";

// ------------------------------------------------ lines and header

TEST(SelfTestReportLines, ChecksAlignAfterASixCharacterStatusAndOnlyFailuresCount) {
  // Starts with text already in it, because self_test_line appends to the report and counts in a
  // variable its caller owns; the header must still be there afterwards.
  std::string report = "header\n";
  uint32_t failures = 0;
  self_test_line(report, failures, "osc send", CheckOutcome::success("24 bytes"));
  self_test_line(report, failures, "network", CheckOutcome::failure("no network (cable?)"));
  // An empty detail still gets the two blanks that part it from the name, so the line ends in
  // blanks. "OK" is padded to the width of "FAIL" plus two blanks, which puts the names in one
  // column.
  self_test_line(report, failures, "ltc decode", CheckOutcome::failure(""));
  EXPECT_EQ(report,
            "header\n"
            "OK    osc send  24 bytes\n"
            "FAIL  network  no network (cable?)\n"
            "FAIL  ltc decode  \n");
  EXPECT_EQ(failures, 2U);
}

TEST(SelfTestReportLines, HeaderNamesVersionSystemArchitectureAndUtcTime) {
#if defined(__x86_64__)
  const std::string arch = "x86_64";
#elif defined(__aarch64__)
  const std::string arch = "aarch64";
#else
  GTEST_SKIP() << "the expected architecture word is written down for x86_64 and aarch64";
#endif
  // 1'781'481'605 is five seconds past a UTC midnight, so the zero padding of each time field
  // shows. The last case lies 400 days before 1970 and still prints the epoch: negative times are
  // held at zero.
  const struct {
    std::chrono::system_clock::time_point at;
    std::string when;
  } cases[] = {
      {std::chrono::system_clock::from_time_t(1'781'481'605), "2026-06-15 00:00:05"},
      {std::chrono::system_clock::from_time_t(0), "1970-01-01 00:00:00"},
      {std::chrono::system_clock::from_time_t(-86'400 * 400), "1970-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(self_test_header(c.at), "Orvalis " + std::string(kAppVersion) + " selftest " + kDash +
                                          " linux " + arch + " " + kDash + " " + c.when + " UTC");
  }
}

// ------------------------------------------------ ltc decode

std::vector<LtcFrame> ltc_frames_from(int first, int count, float fps = 25.0F) {
  // Frame n is labelled one hour plus n at 25 frames to the second: n = 60 gives second 2, frame
  // 10. The division is fixed at 25 whatever fps is passed, so fps changes only the measured rate.
  // Seconds do not carry into minutes, so n has to stay below 1500.
  std::vector<LtcFrame> frames;
  for (int n = first; n < first + count; ++n) {
    LtcFrame frame;
    frame.h = 1;
    frame.s = static_cast<uint32_t>(n / 25);
    frame.f = static_cast<uint32_t>(n % 25);
    frame.fps = fps;
    frames.push_back(frame);
  }
  return frames;
}

// An independent decoder reads the synthesised signal as the hundred frames it should carry.
TEST(SelfTestLtcDecode, ReferenceDecoderReadsTheTestSignalAsOneHourOnwards) {
  const std::vector<float> signal = ltc_test_signal();
  // 100 frames of 80 bits at 24 samples a bit make 192,000 samples, and one frame is 80 x 24 =
  // 1920 samples, the length given to the reference decoder.
  ASSERT_EQ(signal.size(), 192'000U);
  EXPECT_EQ(signal.front(), -0.5F);
  // A bit cell ends at the next one's opening edge: one more cell lets the last frame close.
  std::vector<float> closed = signal;
  // 24 samples are one bit cell. The sign is turned round because the edge that closes a cell is a
  // change of level; repeating the last level would add no edge.
  closed.insert(closed.end(), 24, -signal.back());
  const std::vector<test::ReferenceFrame> decoded = test::reference_decode(closed, 1920.0);
  ASSERT_FALSE(decoded.empty());
  std::vector<std::string> labels;
  for (const auto& frame : decoded) {
    labels.push_back(std::to_string(frame.h) + ":" + std::to_string(frame.m) + ":" +
                     std::to_string(frame.s) + ":" + std::to_string(frame.f));
    EXPECT_FALSE(frame.reverse);
  }
  EXPECT_EQ(labels.front(), "1:0:0:0");
  // A hundred frames counted from 1:0:0:0 end with number 99, which is 3 x 25 + 24.
  EXPECT_EQ(labels.back(), "1:0:3:24");
  EXPECT_EQ(labels.size(), 100U);
}

TEST(SelfTestLtcDecode, TheProgramsDecoderPassesAtTwentyFiveFps) {
  const CheckOutcome outcome = self_test_ltc_decode();
  EXPECT_TRUE(outcome.ok) << outcome.detail;
  // Only the end of the text is compared, since a decoder may lose the first frames while it locks
  // and the count may then fall short of 100.
  EXPECT_TRUE(outcome.detail.ends_with(" frames, measured 25.00 fps")) << outcome.detail;
}

TEST(SelfTestLtcDecode, FaultyDecodersFailWithTheirCountAndOrder) {
  // Overwriting entry 50 with entry 49 keeps the count at 100, so nothing but the order can fail
  // this list.
  std::vector<LtcFrame> repeated = ltc_frames_from(0, 100);
  repeated[50] = repeated[49];
  // Without entry 60 the labels jump from 2:09 to 2:11. The 99 frames left are enough by count, so
  // again the order alone decides.
  std::vector<LtcFrame> skipped = ltc_frames_from(0, 100);
  skipped.erase(skipped.begin() + 60);
  // The limit lies between the last two counts tried: 95 frames pass and 94 fail although they are
  // in order. 24.996 is shown as 25.00 because the rate is rounded to two decimals. An empty list
  // counts as sequential and fails by its count.
  const struct {
    const char* name;
    std::vector<LtcFrame> frames;
    CheckOutcome expected;
  } cases[] = {
      {"all", ltc_frames_from(0, 100), CheckOutcome::success("100 frames, measured 25.00 fps")},
      {"late lock", ltc_frames_from(5, 95, 24.996F),
       CheckOutcome::success("95 frames, measured 25.00 fps")},
      {"repeat", repeated, CheckOutcome::failure("100 frames, sequential false")},
      {"skip", skipped, CheckOutcome::failure("99 frames, sequential false")},
      {"too few", ltc_frames_from(6, 94), CheckOutcome::failure("94 frames, sequential true")},
      {"none", {}, CheckOutcome::failure("0 frames, sequential true")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ltc_decode_outcome(c.frames), c.expected) << c.name;
  }
}

// ------------------------------------------------ cue engine

CueReport real_tick(CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
                    const SchedFolder& folder, int64_t frame, const TickContext& context,
                    uint32_t& counter) {
  // Passes everything on unchanged. It has the signature of a DryTick, so it can be handed over as
  // the engine itself or be wrapped by one that misbehaves.
  return engine_tick_dry(state, schedule, folder, frame, context, counter);
}

TEST(SelfTestCueEngine, OneClipFiresOnce) {
  EXPECT_EQ(self_test_cue_engine(), CheckOutcome::success("1 clip " + kArrow + " 1 send"));
}

TEST(SelfTestCueEngine, AnEngineThatNeverFiresOrFiresTwiceFails) {
  // Returns an empty report on each frame and leaves state and counter alone, which the check has
  // to see as 0 sends.
  const DryTick never = [](CueEngineState&, const std::shared_ptr<const Schedule>&,
                           const SchedFolder&, int64_t, const TickContext&,
                           uint32_t&) { return CueReport{}; };
  // An engine that forgets what it fired while the clip's window is still open.
  const DryTick forgetful =
      [](CueEngineState& state, const std::shared_ptr<const Schedule>& schedule,
         const SchedFolder& folder, int64_t frame, const TickContext& context, uint32_t& counter) {
        CueReport report = real_tick(state, schedule, folder, frame, context, counter);
        // The state is replaced after the tick of frame 10, so that tick's own report stands. A
        // later tick then finds no record of the clip while its window is open and sends it again,
        // which makes 2 sends.
        if (frame == 10) state = new_engine_state();
        return report;
      };
  const std::string document(self_test_schedule_document());
  EXPECT_EQ(self_test_cue_engine(document, never), CheckOutcome::failure("0 sends"));
  EXPECT_EQ(self_test_cue_engine(document, forgetful), CheckOutcome::failure("2 sends"));
}

TEST(SelfTestCueEngine, ARejectedScheduleFailsWithTheReadersText) {
  const std::string without_frame =
      R"({"folders":[{"id":"F","offset":0,"clips":[{"id":"c","dur":5,"msgs":[]}]}]})";
  // The expected text comes from the schedule reader itself, so this test holds the check to
  // passing on the reader's error whatever its wording. The assertion below must come first, as
  // there is an error to read only if the reader refused the document.
  const Result<Schedule> read = read_schedule(nlohmann::json::parse(without_frame));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(self_test_cue_engine(without_frame, real_tick), CheckOutcome::failure(read.error()));
}

// ------------------------------------------------ autosave write

TEST(SelfTestAutosaveWrite, WritesBothVersionsInAFolderOfItsOwnAndRemovesIt) {
  TempDir temp;
  // On success the detail names the folder that was handed in, not the one made inside it. The
  // folder is empty afterwards, so both files and their own folder are gone.
  EXPECT_EQ(self_test_autosave_write(temp.path()), CheckOutcome::success(temp.path().string()));
  EXPECT_TRUE(fs::is_empty(temp.path()));

  // The parent folder is not created when it is missing; the system's error text becomes the
  // detail.
  const CheckOutcome missing = self_test_autosave_write(temp.path() / "gone");
  EXPECT_EQ(missing, CheckOutcome::failure("No such file or directory"));
}

// The test folder had a fixed name in the shared temporary folder and was taken when it
// already existed, so a folder prepared there by someone else, with a link as "x.json", had
// its link's target overwritten. Each run now makes a folder of its own.
TEST(SelfTestAutosaveWrite, AFolderPreparedUnderTheFixedNameIsNeverUsed) {
  TempDir temp;
  const fs::path victim = temp.path() / "victim";
  write_file(victim, "precious");
  // The check runs in this same process, so getpid() gives the number it would see itself. Links
  // are laid for both file names, since the check writes a current and a previous version.
  const fs::path planted = temp.path() / ("orvl-selftest-" + std::to_string(::getpid()));
  fs::create_directory(planted);
  fs::create_symlink(victim, planted / "x.json");
  fs::create_symlink(victim, planted / "x.prev.json");

  EXPECT_TRUE(self_test_autosave_write(temp.path()).ok);
  // Both the target's content and the links are looked at: an unchanged target alone would not
  // show that the links were left in place.
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(planted / "x.json"));
  EXPECT_TRUE(fs::is_symlink(planted / "x.prev.json"));
}

// ------------------------------------------------ the report file

// The report went to a fixed name in the shared temporary folder with a plain write, which
// follows a link planted there and overwrites its target. It now replaces the link.
TEST(SelfTestReportFile, ALinkPlantedAtTheReportPathIsReplacedAndItsTargetUntouched) {
  TempDir temp;
  const fs::path victim = temp.path() / "victim";
  write_file(victim, "precious");
  const fs::path report = temp.path() / "Orvalis-selftest.txt";
  fs::create_symlink(victim, report);

  // The assertion comes first because the lines after it read the report back.
  ASSERT_TRUE(write_self_test_report(report, "RESULT: ALL OK\n").ok());
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(report));
  EXPECT_EQ(read_file(report), "RESULT: ALL OK\n");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp.path())) ++entries;
  EXPECT_EQ(entries, 2U);  // the victim and the report: no temporary file left

  // A missing parent folder is reported as an error and not made on the way.
  EXPECT_EQ(write_self_test_report(temp.path() / "gone" / "r.txt", "x").error(),
            "No such file or directory");
}

// ------------------------------------------------ osc send and backup socket

TEST(SelfTestSockets, OscSendGoesThroughTheSenderAsTwentyFourBytes) {
  // OSC pads its parts to multiples of four bytes, so the size of a whole message is one too: 24
  // is 6 x 4.
  EXPECT_EQ(self_test_osc_send(), CheckOutcome::success("24 bytes"));
}

// Binds to any free UDP port of 0.0.0.0 without address reuse; the port, or nothing.
std::optional<uint16_t> bind_any_port(int fd) {
  // The braces set the port to zero, which asks the system to choose one. Only getsockname can
  // then tell which it was, in network byte order, hence the ntohs. A descriptor of -1 from a
  // failed socket call makes bind fail and ends in nullopt as well.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

TEST(SelfTestSockets, BackupSocketPassesWhetherItsPortIsFreeOrHeld) {
  // Stays open to the end of the test, so its port is taken while the check tries it.
  UniqueFd held(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const std::optional<uint16_t> held_port = bind_any_port(held.get());
  ASSERT_TRUE(held_port);
  // A port in use is still a success, and only the text tells the two cases apart.
  EXPECT_EQ(self_test_backup_socket(*held_port),
            CheckOutcome::success("ok, UDP " + std::to_string(*held_port) +
                                  " in use (another Orvalis running?)"));

  std::optional<uint16_t> free_port;
  {
    // The inner block ends this socket's life before the check runs. The number it got is kept
    // outside, so the check is given a port that was free a moment ago.
    UniqueFd released(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    free_port = bind_any_port(released.get());
  }
  ASSERT_TRUE(free_port);
  EXPECT_EQ(self_test_backup_socket(*free_port),
            CheckOutcome::success("ok, UDP " + std::to_string(*free_port) + " free"));
}

// ------------------------------------------------ network

TEST(SelfTestNetwork, LoopbackAddressesAreLeftOutOfTheListing) {
  using Addresses = std::vector<IfaceAddress>;
  // "::11" begins like the loopback address "::1" and "fe80::1" ends like it, yet both must be
  // listed, so a match on part of the text would not do. A list holding loopback addresses only
  // reads the same as an empty one, while a failed listing keeps its own error text.
  const struct {
    const char* name;
    Result<Addresses> addresses;
    CheckOutcome expected;
  } cases[] = {
      {"loopback only", Addresses{{"lo", "127.0.0.1"}, {"lo", "127.5.5.5"}, {"lo", "::1"}},
       CheckOutcome::failure("no network (cable?)")},
      {"none", Addresses{}, CheckOutcome::failure("no network (cable?)")},
      {"lan",
       Addresses{{"lo", "127.0.0.1"},
                 {"lan0", "10.77.0.1"},
                 {"lo", "::1"},
                 {"lan0", "fe80::1"},
                 {"wlan0", "::11"}},
       CheckOutcome::success("lan0=10.77.0.1, lan0=fe80::1, wlan0=::11")},
      {"listing fails", Error{"Too many open files"}, CheckOutcome::failure("Too many open files")},
  };
  for (const auto& c : cases) EXPECT_EQ(network_outcome(c.addresses), c.expected) << c.name;
}

// ------------------------------------------------ the MIDI listing

TEST(SelfTestMidiInputs, ListsThePortsOrSaysWhyNot) {
  using Names = std::vector<std::string>;
  // The ten minutes are never meant to pass: each probe here has its answer, or has ended, long
  // before.
  EXPECT_EQ(probe_midi_inputs(
                [] {
                  return Names{"Pads", "Keys 2"};
                },
                10min),
            "Pads \xC2\xB7 Keys 2");
  // An empty list is an answer, told as "none", and so differs from a probe that gave no answer.
  EXPECT_EQ(probe_midi_inputs([] { return Names{}; }, 10min), "none");
  // A port library that throws ends its probe without an answer, at once.
  EXPECT_EQ(probe_midi_inputs([]() -> Names { throw std::runtime_error("no sequencer"); }, 10min),
            "(no answer within 8 s)");
}

}  // namespace
}  // namespace orv
