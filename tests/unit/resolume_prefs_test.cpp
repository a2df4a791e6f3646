// Reading the video server's OSC preferences: what the text search finds in a file, the port
// rule, the choice of file, and the cached lookup that answers within its wait.
#include "resolume_prefs/resolume_prefs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "resolume_test_env.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::ScopedEnv;
using test::TempDir;
using test::write_fixture;
using Kind = CapturedReply::Kind;

// The rows near the limits tell a range check from a wrapped number: 70000 cut to 16 bits would be
// 4464, a port that looks valid, so it has to be refused and not truncated. Blanks count only at
// the ends, so "7 000" is no port while " 7000 " is.
TEST(ResolumePrefsPort, PortIsADecimalFrom1To65535WithBlanksAndPlusAllowed) {
  const struct {
    // nullopt stands for an attribute that is absent, as distinct from one present but empty; both
    // give no port.
    std::optional<std::string_view> text;
    std::optional<uint16_t> port;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"7000", 7000},
      {" 7000 ", 7000},
      {"\t7000\n", 7000},
      {"\xC2\xA0"
       "7000\xE3\x80\x80",
       7000},  // no-break and ideographic spaces
      {"+7000", 7000},
      {"00080", 80},
      {"1", 1},
      {"65535", 65535},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"70000", std::nullopt},
      {"4294967296", std::nullopt},  // beyond 32 bits
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+-1", std::nullopt},
      {"7 000", std::nullopt},
      {"7000x", std::nullopt},
      {"0x1B58", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rows have no description, so the text itself labels a failure; it is tested first
    // because the absent row has nothing to dereference.
    EXPECT_EQ(parse_prefs_port(c.text), c.port) << (c.text ? std::string(*c.text) : "(none)");
  }
}

ResolumePrefs found_prefs(std::string product, bool input_on, uint16_t input_port, bool out_on,
                          std::string out_host, uint16_t out_port) {
  // Filled by position, so the order has to follow the fields of ResolumePrefs. Input and output
  // have the same types, bool and uint16_t, and a swap between them would still compile. The first
  // value is fixed at true; a result that was not found is written as {} in the tables.
  return {true, std::move(product), input_on, input_port, out_on, std::move(out_host), out_port};
}

// Input spells its attribute "Enabled" and Output spells it "enabled", so the usual file already
// depends on names matching in either case. Its values are repeated in the expected results and in
// kUsualPrefsJson, and have to change together with them.
constexpr const char* kUsualPrefs =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    "\n<OscController>\n"
    R"(  <Input Port="7000" Enabled="1"/>)"
    "\n"
    R"(  <Output enabled="0" targetAddress="127.0.0.1" targetPort="7001"/>)"
    "\n</OscController>\n";

// Input and output are judged differently. Without a valid input port the whole file counts as not
// found, giving {}; a bad or missing target port only becomes 0 and the rest is kept. So
// targetPort="70000" still gives a found result with input port 7000.
TEST(ResolumePrefsFile, ContentRulesDecideWhatIsRead) {
  const std::string long_host(130, 'h');
  std::string long_accented;
  // 130 characters make 260 bytes. A limit of 120 characters keeps 240 bytes, which is why the
  // expected host is substr(0, 240); a cut at 120 bytes would keep only 60 characters.
  for (int i = 0; i < 130; ++i) long_accented += "\xC3\xA9";  // "é", two bytes each
  const struct {
    const char* why;
    std::string xml;
    ResolumePrefs expected;
  } cases[] = {
      {"the usual file", kUsualPrefs, found_prefs("Arena", true, 7000, false, "127.0.0.1", 7001)},
      {"names in any letter case",
       R"(<OSCCONTROLLER><INPUT ENABLED="1" PORT="7000"/><OUTPUT ENABLED="1" TARGETADDRESS="H" TARGETPORT="9"/>)",
       found_prefs("Arena", true, 7000, true, "H", 9)},
      {"blanks and plus around ports",
       R"(<OscController><Input Port=" 7000 "/><Output targetPort="+7001"/>)",
       found_prefs("Arena", false, 7000, false, "", 7001)},
      {"only 1 enables", R"(<OscController><Input Port="7000" Enabled="true"/>)",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"no Output element", R"(<OscController><Input Port="7000" Enabled="1"/></OscController>)",
       found_prefs("Arena", true, 7000, false, "", 0)},
      {"target port 0", R"(<OscController><Input Port="7000"/><Output targetPort="0"/>)",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"target port 70000", R"(<OscController><Input Port="7000"/><Output targetPort="70000"/>)",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"target address kept untrimmed",
       R"(<OscController><Input Port="7000"/><Output enabled="1" targetAddress=" 10.0.0.5 "/>)",
       found_prefs("Arena", false, 7000, true, " 10.0.0.5 ", 0)},
      {"target address cut to 120 characters",
       R"(<OscController><Input Port="7000"/><Output targetAddress=")" + long_host + R"("/>)",
       found_prefs("Arena", false, 7000, false, long_host.substr(0, 120), 0)},
      {"cut by characters, not bytes",
       R"(<OscController><Input Port="7000"/><Output targetAddress=")" + long_accented + R"("/>)",
       found_prefs("Arena", false, 7000, false, long_accented.substr(0, 240), 0)},
      {"elements are looked for in the whole file",
       R"(<Prefs><Input Port="9000"/><Output enabled="1"/><OscController/></Prefs>)",
       found_prefs("Arena", false, 9000, true, "", 0)},
      {"a file cut short keeps what came before the cut",
       R"(<OscController><Input Port="7000" Enabled="1"/><Output enabled="1" targetPo)",
       found_prefs("Arena", true, 7000, false, "", 0)},
      {"the first of two attributes of a name counts",
       R"(<OscController><Input Port="7000"/><Output targetPort="7001" targetPort="7002"/>)",
       found_prefs("Arena", false, 7000, false, "", 7001)},
      {"the first Input counts", R"(<OscController><Input Port="0"/><Input Port="7000"/>)", {}},
      {"input port 0", R"(<OscController><Input Port="0" Enabled="1"/>)", {}},
      {"input port 70000", R"(<OscController><Input Port="70000" Enabled="1"/>)", {}},
      {"no Port attribute", R"(<OscController><Input Enabled="1"/>)", {}},
      {"no Input element", R"(<OscController><Inputs Port="7000"/>)", {}},
      {"no OscController element", R"(<Input Port="7000" Enabled="1"/>)", {}},
      {"not UTF-8", "<OscController><Input Port=\"7000\" Name=\"\xFF\"/>", {}},
      {"empty", "", {}},
  };
  TempDir dir;
  fs::path file = dir.path() / "osc.xml";
  for (const auto& c : cases) {
    write_fixture(file, c.xml);
    // The product in the result comes from the label paired with the path, not from the file's
    // text. This calls the parser directly, so no cached answer from an earlier row can stand in
    // for the current one.
    EXPECT_EQ(parse_osc_prefs({{file, "Arena"}}), c.expected) << c.why;
  }
}

// The file is searched as text, not parsed: damage in one place hides nothing elsewhere. Read as
// strict XML, an Output after one unquoted attribute value read as off, with no host and port.
TEST(ResolumePrefsFile, RegressionTheTextSearchFindsWhatStandsAfterDamage) {
  // In the "a>b" row the tag ends inside the value: targetAddress then has no closing quote and
  // reads as empty, and targetPort falls outside the tag and reads as 0. In the first row
  // Enabled=1 lacks quotes and reads as off, yet the Port before it and the Output after it are
  // still found.
  const struct {
    const char* why;
    std::string xml;
    ResolumePrefs expected;
  } cases[] = {
      {"an Output after an unquoted value",
       R"(<OscController><Input Port="7000" Enabled=1 /><Output enabled="1" targetAddress="10.0.0.9" targetPort="9"/>)",
       found_prefs("Arena", false, 7000, true, "10.0.0.9", 9)},
      {"an Output after a stray ampersand and an unclosed element",
       R"(<OscController><Input Port="7000" Enabled="1"><Name>A & B</Nme><Output enabled="1" targetPort="9"/>)",
       found_prefs("Arena", true, 7000, true, "", 9)},
      {"a commented-out Input is not taken for the input",
       "<OscController>\n  <!-- <Input Port=\"1111\" Enabled=\"1\"/> -->\n"
       R"(  <Input Port="7000" Enabled="0"/>)"
       "\n</OscController>",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"nor a commented-out OscController",
       R"(<Prefs><!-- <OscController/> --><Input Port="7000"/></Prefs>)",
       {}},
      {"a comment that never closes hides what follows it",
       R"(<OscController><Input Port="7000"/><!-- <Output enabled="1" targetPort="9"/>)",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"only comments are blanked: a CDATA section is searched as any text",
       R"(<OscController><![CDATA[<Input Port="1111"/>]]><Input Port="7000"/>)",
       found_prefs("Arena", false, 1111, false, "", 0)},
      {"blanks around the equals sign: no Port", R"(<OscController><Input Port = "7000"/>)", {}},
      {"a single-quoted Port is not found", R"(<OscController><Input Port='7000'/>)", {}},
      {"a line break before the equals sign: no Port",
       "<OscController><Input Enabled=\"1\" Port\n=\"7000\"/>",
       {}},
      {"an attribute name must follow white space", R"(<OscController><Input xPort="7000"/>)", {}},
      {"Port is not found inside targetPort", R"(<OscController><Input targetPort="7000"/>)", {}},
      {"a line break before the name counts as white space",
       "<OscController><Input\nPort=\"7000\"\tEnabled=\"1\"/>",
       found_prefs("Arena", true, 7000, false, "", 0)},
      {"entities stay as written",
       R"(<OscController><Input Port="7000"/><Output targetAddress="a&amp;b&#38;c"/>)",
       found_prefs("Arena", false, 7000, false, "a&amp;b&#38;c", 0)},
      {"a port written with a character reference is no port",
       R"(<OscController><Input Port="&#55;000"/>)",
       {}},
      {"a \">\" inside a value ends the tag",
       R"(<OscController><Input Port="7000"/><Output targetAddress="a>b" targetPort="7001"/>)",
       found_prefs("Arena", false, 7000, false, "", 0)},
      {"an Input tag that never closes", R"(<OscController><Input Port="7000" Enabled="1")", {}},
  };
  TempDir dir;
  const fs::path file = dir.path() / "osc.xml";
  for (const auto& c : cases) {
    write_fixture(file, c.xml);
    EXPECT_EQ(parse_osc_prefs({{file, "Arena"}}), c.expected) << c.why;
  }
}

// A valid file of exactly `size` bytes, padded inside an XML comment.
std::string file_of_size(size_t size) {
  // The size has to be at least the length of the head and tail together: the subtraction below is
  // unsigned, and a smaller size would wrap to a huge padding length.
  std::string head = std::string(kUsualPrefs) + "<!--";
  std::string tail = "-->";
  // The elements stand before the comment, so the padding changes only the file's size and never
  // what can be found in it.
  return head + std::string(size - head.size() - tail.size(), ' ') + tail;
}

TEST(ResolumePrefsFile, WhatIsNotASmallFileIsPassedOver) {
  TempDir dir;
  const auto usable = found_prefs("Arena", true, 7000, false, "127.0.0.1", 7001);
  // 200000 bytes is the largest size still read. The file one byte larger holds the same elements,
  // so size alone decides between the two results.
  write_fixture(dir.path() / "limit.xml", file_of_size(200000));
  EXPECT_EQ(parse_osc_prefs({{dir.path() / "limit.xml", "Arena"}}), usable);
  write_fixture(dir.path() / "over.xml", file_of_size(200001));
  EXPECT_EQ(parse_osc_prefs({{dir.path() / "over.xml", "Arena"}}), ResolumePrefs{});
  // A folder under a file's name: the path exists, but there is no content to read.
  fs::create_directories(dir.path() / "folder.xml");
  EXPECT_EQ(parse_osc_prefs({{dir.path() / "folder.xml", "Arena"}}), ResolumePrefs{});
  EXPECT_EQ(parse_osc_prefs({{dir.path() / "missing.xml", "Arena"}}), ResolumePrefs{});
  // Each unusable candidate only moves on to the next one.
  write_fixture(dir.path() / "good.xml", kUsualPrefs);
  // The good file alone is labelled "Avenue", so the product in the result shows that the search
  // went past three failures and reached the fourth candidate.
  EXPECT_EQ(parse_osc_prefs({{dir.path() / "over.xml", "Arena"},
                             {dir.path() / "folder.xml", "Arena"},
                             {dir.path() / "missing.xml", "Arena"},
                             {dir.path() / "good.xml", "Avenue"}}),
            found_prefs("Avenue", true, 7000, false, "127.0.0.1", 7001));
  // With no candidates at all the result is the same default value as for files that cannot be
  // used.
  EXPECT_EQ(parse_osc_prefs({}), ResolumePrefs{});
}

// Falling through applies only between the two standard places: an Arena file with port 0 gives
// way to Avenue's port 8000. A file named by the variable is the sole candidate, so when it is
// missing the result is not found, even though usable Arena and Avenue files exist.
TEST(ResolumePrefsFile, ArenaComesBeforeAvenueAndTheVariableOverridesBoth) {
  TempDir docs;
  fs::path arena = docs.path() / "Resolume Arena" / "Preferences" / "osc.xml";
  fs::path avenue = docs.path() / "Resolume Avenue" / "Preferences" / "osc.xml";
  const std::string avenue_xml = R"(<OscController><Input Port="8000" Enabled="1"/>)";
  const std::string unusable = R"(<OscController><Input Port="0" Enabled="1"/>)";
  const auto from_arena = found_prefs("Arena", true, 7000, false, "127.0.0.1", 7001);
  // The same Avenue file is reported under either product: "Avenue" when found in its folder,
  // "Arena" when the variable names it.
  const auto avenue_read = [](std::string product) {
    return found_prefs(std::move(product), true, 8000, false, "", 0);
  };
  // An empty arena_xml means no Arena file for that row, and an empty variable means it is unset.
  // The Avenue file is there in every row, so a not-found result is never due to a lack of usable
  // files.
  const struct {
    const char* why;
    std::optional<std::string> arena_xml;
    std::optional<std::string> variable;
    bool with_documents;
    ResolumePrefs expected;
  } cases[] = {
      {"both usable", kUsualPrefs, std::nullopt, true, from_arena},
      {"Arena without a valid port", unusable, std::nullopt, true, avenue_read("Avenue")},
      {"Avenue only", std::nullopt, std::nullopt, true, avenue_read("Avenue")},
      {"the named file is reported as Arena", kUsualPrefs, avenue.string(), true,
       avenue_read("Arena")},
      {"none, whatever files exist", kUsualPrefs, "none", true, {}},
      {"a missing named file", kUsualPrefs, (docs.path() / "missing.xml").string(), true, {}},
      {"NONE is a file name", kUsualPrefs, "NONE", true, {}},
      {"a variable that is not UTF-8 counts as unset", kUsualPrefs, "\xFF", true, from_arena},
      {"no documents folder", kUsualPrefs, std::nullopt, false, {}},
  };
  write_fixture(avenue, avenue_xml);
  for (const auto& c : cases) {
    std::error_code ec;
    // The Arena file of the row before has to go first, or the "Avenue only" row would still find
    // it. The error_code form keeps a failed removal from throwing.
    fs::remove(arena, ec);
    if (c.arena_xml) write_fixture(arena, *c.arena_xml);
    // Set before the candidates are built below, since that call is what takes the variable into
    // account; the scope is one row.
    ScopedEnv env("ORVA_RESOLUME_PREFS", c.variable);
    std::optional<fs::path> documents;
    if (c.with_documents) documents = docs.path();
    EXPECT_EQ(parse_osc_prefs(resolume_prefs_candidates(documents)), c.expected) << c.why;
  }
}

// Replies are compared as whole strings, so the order of the keys and the lack of spaces are part
// of what is checked.
constexpr const char* kNotFoundJson =
    R"({"found":false,"product":"","inputOn":false,"inputPort":0,"outOn":false,"outHost":"","outPort":0})";
constexpr const char* kUsualPrefsJson =
    R"({"found":true,"product":"Arena","inputOn":true,"inputPort":7000,"outOn":false,"outHost":"127.0.0.1","outPort":7001})";

// Asks until the reply is `expected`: each call starts a read when none is running, and a read
// that outlasts one call's wait is seen by a later call.
std::string poll_prefs_until(const std::string& expected) {
  // Returned even when time runs out, so that the caller's comparison shows the reply that came
  // instead of the expected one.
  std::string last;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The body runs before the deadline is looked at, so at least one call is made.
  do {
    auto reply = call_command("resolume_osc_prefs");
    EXPECT_EQ(reply.kind, Kind::Json);
    last = reply.data;
  } while (last != expected && std::chrono::steady_clock::now() < deadline);
  return last;
}

// The steps go from found to gone to found again, so a read that finds nothing has to replace an
// earlier good result in the cache, not leave it standing.
TEST(ResolumePrefsCommand, RepliesTheFileAndForgetsItOnceItIsGone) {
  TempDir dir;
  fs::path file = dir.path() / "osc.xml";
  write_fixture(file, kUsualPrefs);
  ScopedEnv env("ORVA_RESOLUME_PREFS", file.string());
  EXPECT_EQ(poll_prefs_until(kUsualPrefsJson), kUsualPrefsJson);
  fs::remove(file);
  EXPECT_EQ(poll_prefs_until(kNotFoundJson), kNotFoundJson);
  write_fixture(file, kUsualPrefs);
  EXPECT_EQ(poll_prefs_until(kUsualPrefsJson), kUsualPrefsJson);
  // The file still exists here, so only the variable can turn the reply to not found. It also
  // leaves the cache in that state for the tests that follow.
  env.set("none");
  EXPECT_EQ(poll_prefs_until(kNotFoundJson), kNotFoundJson);
}

TEST(ResolumePrefsCommand, LooksInTheDocumentsFolderThatUserDirsNames) {
  TempDir home;
  // The value is written with $HOME, so the lookup has to expand it to the temporary home set
  // below before the folder can be found.
  write_fixture(home.path() / ".config" / "user-dirs.dirs",
                "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // Port 7100 and the product Avenue set this file apart from the decoy in Documents. Arena is
  // preferred over Avenue, so if Documents were searched too, the reply would be Arena with port
  // 7000.
  write_fixture(home.path() / "Dokumente" / "Resolume Avenue" / "Preferences" / "osc.xml",
                R"(<OscController><Input Port="7100" Enabled="1"/>)");
  // The plain ~/Documents is not where this user keeps documents.
  write_fixture(home.path() / "Documents" / "Resolume Arena" / "Preferences" / "osc.xml",
                kUsualPrefs);
  // Unset, because a set variable would name the file itself and the documents folder would not be
  // consulted.
  ScopedEnv prefs("ORVA_RESOLUME_PREFS", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  // Unset, so that the configuration folder falls back to .config under the HOME set above.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  const std::string expected =
      R"({"found":true,"product":"Avenue","inputOn":true,"inputPort":7100,"outOn":false,"outHost":"","outPort":0})";
  EXPECT_EQ(poll_prefs_until(expected), expected);
  // The last completed read answers the next call; leave it not found for the tests after.
  prefs.set("none");
  EXPECT_EQ(poll_prefs_until(kNotFoundJson), kNotFoundJson);
}

// Threads of this process named `name`.
int threads_named(const std::string& name) {
  // Linux lists each thread as a folder under /proc/self/task, with its name in comm. The kernel
  // keeps at most 15 characters, so a longer name would never match; "resolume-prefs" has 14. A
  // thread that ends during the walk fails to read and is not counted.
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// True once no thread of that name is left, false after 10 s.
bool threads_gone(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threads_named(name) > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
// would leave its thread hanging. The test therefore checks the replies and also that no reading
// thread remains.
TEST(ResolumePrefsCommand, AFifoAtThePathIsPassedOverAndAFileWrittenThereLaterIsRead) {
  TempDir dir;
  const fs::path file = dir.path() / "osc.xml";
  // A second name of the FIFO, to let go of a reader that should never have opened it.
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both names lead to the same FIFO, so it can still be reached through the second one after the
  // first is removed to make room for a regular file.
  fs::create_hard_link(fifo, file);
  ScopedEnv env("ORVA_RESOLUME_PREFS", file.string());

  EXPECT_EQ(call_command("resolume_osc_prefs").data, kNotFoundJson);
  // The name has to be freed first: opening the FIFO itself for writing would block while nobody
  // reads it.
  fs::remove(file);
  write_fixture(file, kUsualPrefs);
  EXPECT_EQ(poll_prefs_until(kUsualPrefsJson), kUsualPrefsJson);
  EXPECT_TRUE(threads_gone("resolume-prefs"));  // no reader is left on the FIFO

  // A writer that comes and goes ends a read blocked on the FIFO, so it cannot hold later
  // tests; then leave the cache not found.
  if (int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  env.set("none");
  EXPECT_EQ(poll_prefs_until(kNotFoundJson), kNotFoundJson);
}

// The gate is given its times as arguments, so the steps run without threads or waiting and the
// limits can be tested to the millisecond: at 999 ms read 1 still blocks a new one, at 1000 ms it
// no longer does.
TEST(ResolumePrefsReadGate, OneReadAtATimeUntilItIsStuckAndOnlyTheNewestResultCounts) {
  using namespace std::chrono_literals;
  const PrefsReadGate::Time t0 = PrefsReadGate::Time() + 1h;
  PrefsReadGate gate;
  enum Op { Begin, EndWithResult, EndWithout };
  // By 6000 ms reads 4 to 7 are all unfinished and stuck, so a fifth is refused until read 5 ends.
  // Its result is stored although 6 and 7 began later, because only results already stored count:
  // the newest so far was 2. Read 8 is stored next, so read 7, ending after it, is dropped.
  const struct {
    std::chrono::milliseconds at;
    Op op;
    uint64_t read;  // Begin: the number expected, 0 for none; End: the read that ends
    bool stored;    // End: whether its result is to be stored
  } steps[] = {
      {0ms, Begin, 1, false},
      {999ms, Begin, 0, false},   // read 1 runs
      {1000ms, Begin, 2, false},  // read 1 is stuck: a fresh read
      {1500ms, Begin, 0, false},  // read 2 runs
      {1600ms, EndWithResult, 2, true},
      {1700ms, Begin, 3, false},          // read 1 is stuck, nothing else runs
      {1800ms, EndWithResult, 1, false},  // read 1 comes back late: 2 is newer
      {1900ms, EndWithout, 3, false},
      {2000ms, Begin, 4, false},
      {3000ms, Begin, 5, false},
      {4000ms, Begin, 6, false},
      {5000ms, Begin, 7, false},
      {6000ms, Begin, 0, false},  // four stuck reads: no more threads
      {6100ms, EndWithResult, 5, true},
      {6200ms, Begin, 8, false},
      {6300ms, EndWithResult, 8, true},
      {6400ms, EndWithResult, 7, false},
  };
  for (const auto& s : steps) {
    const auto now = t0 + s.at;
    if (s.op == Begin) {
      const auto read = gate.begin(now);
      // 0 can stand for "no read" because the numbers start at 1.
      EXPECT_EQ(read.value_or(0), s.read) << s.at.count();
      if (read) {
        EXPECT_TRUE(gate.running(*read));
      }
    } else {
      // A read that ends without a result is never stored. Whether stored or dropped, it no longer
      // counts as running afterwards, which is what frees its place.
      EXPECT_EQ(gate.end(s.read, s.op == EndWithResult), s.stored) << s.at.count();
      EXPECT_FALSE(gate.running(s.read));
    }
  }
}

// Reads that hang until the test lets them go; shared with the reading threads.
struct HeldReads {
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  void release() {
    std::lock_guard lock(mutex);
    // Set under the mutex, so a read that has just found it false cannot miss the notification
    // before it starts to wait. It stays true, so reads that arrive after the release pass
    // straight through.
    go = true;
    released.notify_all();
  }
  ResolumePrefs read(ResolumePrefs result) {
    std::unique_lock lock(mutex);
    // The condition is checked again at each wake-up, so a spurious one does not let the read go
    // early.
    released.wait(lock, [&] { return go; });
    return result;
  }
};

TEST(ResolumePrefsReadRace, AStuckReadHoldsOnlyItselfAndItsLateResultIsDropped) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto stuck_prefs = found_prefs("Arena", true, 7000, false, "", 0);
  const auto fresh_prefs = found_prefs("Avenue", true, 8000, false, "", 0);
  // Shared ownership, because a lookup can return while its read is still hanging; the reading
  // thread's copy keeps the mutex and condition alive.
  auto held = std::make_shared<HeldReads>();
  // Lets the stuck read go on every way out, including the early return of a failed ASSERT.
  // Releasing a second time only sets the flag to true again.
  struct Release {
    std::shared_ptr<HeldReads> reads;
    ~Release() { reads->release(); }
  } release_at_end{held};
  // A read that finishes at once gives the known starting answer that the next two lookups are
  // compared with.
  const ResolumePrefs before = resolume_prefs_lookup([] { return ResolumePrefs{}; });

  // Taken before the lookup, so it serves both the check of the wait and the later sleep. The read
  // begins slightly after this moment, and the extra 50 ms there cover that gap.
  auto start = Clock::now();
  EXPECT_EQ(resolume_prefs_lookup([held, stuck_prefs] { return held->read(stuck_prefs); }), before);
  EXPECT_GE(Clock::now() - start, 150ms);  // waited for its read, then answered the cache

  // While the read may still answer, a call starts nothing and answers the cache at once.
  std::atomic<bool> second_read{false};
  // The flag is atomic because a read, if one were started, would set it from another thread.
  // Checking the reply alone would not show whether a read had begun.
  EXPECT_EQ(resolume_prefs_lookup([&] {
              second_read = true;
              return fresh_prefs;
            }),
            before);
  EXPECT_FALSE(second_read);

  // Once it has hung for a while, a call reads afresh.
  std::this_thread::sleep_until(start + PrefsReadGate::kStalledAfter + 50ms);
  // The first read is still held here, so two reads overlap. This one has the higher number, and
  // storing its result is what makes the first one's result outdated.
  EXPECT_EQ(resolume_prefs_lookup([fresh_prefs] { return fresh_prefs; }), fresh_prefs);

  // The stuck read ends at last; its older result does not replace the fresh one.
  held->release();
  // Wait for the thread to end before looking at the cache; otherwise the check below could pass
  // simply because the late result had not arrived yet.
  ASSERT_TRUE(threads_gone("resolume-prefs"));
  auto again = std::make_shared<HeldReads>();
  // This read hangs as well, so the reply can only come from the cache. It shows fresh_prefs, not
  // the stuck read's port 7000 nor the empty result this read would return.
  EXPECT_EQ(resolume_prefs_lookup([again] { return again->read(ResolumePrefs{}); }), fresh_prefs);
  // Released before the polling below, which needs reads of its own to run and replace the cached
  // result.
  again->release();
  // Leave the cache not found for the tests after.
  EXPECT_EQ(poll_prefs_until(kNotFoundJson), kNotFoundJson);
}

}  // namespace
}  // namespace orv
