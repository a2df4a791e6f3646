// The backup machine's settings and identity: the strict configuration reader and its
// normalisation, "backup.json" and "backup-id" in the data folder, the ports, the two commands
// of the backup panel, switching backup on and off, and the goodbye on quitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup.h"
#include "base/os.h"
#include "resolume_test_env.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Kind = CapturedReply::Kind;

constexpr const char* kDefaultMachineName = "Desk 7";

// The state setup leaves (the shared host's data folder loaded), for the tests that run after
// these in the same process.
void back_to_setup_state() {
  reset_backup_config_for_test();
  test::shared_host();
  if (auto data = os::data_dir()) load_backup_state(*data);
}

// Every test starts from the state of a fresh process, with a known default name and without
// starting the real backup threads (they would open the backup ports); the starts are
// recorded instead.
class BackupConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_backup_thread_starter_for_test([this](std::string_view name, std::function<void()>) {
      std::lock_guard guard(started_lock_);
      started_.emplace_back(name);
      return true;
    });
    reset_backup_config_for_test();
  }
  void TearDown() override {
    peer_table_clear();
    set_backup_thread_starter_for_test({});
    back_to_setup_state();
  }

  std::vector<std::string> started() {
    std::lock_guard guard(started_lock_);
    return started_;
  }

  ScopedEnv computer_name_{"COMPUTERNAME", std::string(kDefaultMachineName)};

 private:
  std::mutex started_lock_;
  std::vector<std::string> started_;
};

// The configuration that the command would store for an argument text.
std::string config_stored_for(std::string_view json_text) {
  auto config = read_backup_config(json_text);
  if (!config) return "error: " + config.error();
  return backup_config_json(normalize_backup_config(*config));
}

std::string config_reply(std::string_view group, int role, std::string_view name,
                         std::string_view peers_json = "[]", bool enabled = false) {
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"group":")" +
         std::string(group) + R"(","role":)" + std::to_string(role) + R"(,"name":")" +
         std::string(name) + R"(","peers":)" + std::string(peers_json) + R"(,"follow":true})";
}

TEST_F(BackupConfigTest, ReadingAndNormalisingTable) {
  const std::string forty_five(45, 'g');
  const std::string blank_at_40 = std::string(39, 'g') + " x";
  std::string forty_accented;
  for (int i = 0; i < 40; ++i) forty_accented += "\xC3\xA9";  // é, two bytes each
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"{}", config_reply("ORVL", 1, kDefaultMachineName)},
      {" \n{}\t ", config_reply("ORVL", 1, kDefaultMachineName)},
      {R"({"group":"  Show A \u00a0\u3000"})", config_reply("Show A", 1, kDefaultMachineName)},
      {R"({"group":" \u2003 "})", config_reply("ORVL", 1, kDefaultMachineName)},
      {R"({"group":")" + forty_five + "\"}",
       config_reply(std::string(40, 'g'), 1, kDefaultMachineName)},
      // The cut comes after the trim: a blank that ends up last stays.
      {R"({"group":")" + blank_at_40 + "\"}",
       config_reply(std::string(39, 'g') + " ", 1, kDefaultMachineName)},
      // Characters, not bytes.
      {R"({"group":")" + forty_accented + "\"}",
       config_reply(forty_accented, 1, kDefaultMachineName)},
      {R"({"group":")" + forty_accented + "z\"}",
       config_reply(forty_accented, 1, kDefaultMachineName)},
      {R"({"name":"  Front of house  "})", config_reply("ORVL", 1, "Front of house")},
      {R"({"name":" "})", config_reply("ORVL", 1, kDefaultMachineName)},
      {R"({"role":0})", config_reply("ORVL", 1, kDefaultMachineName)},
      {R"({"role":2})", config_reply("ORVL", 2, kDefaultMachineName)},
      {R"({"role":7})", config_reply("ORVL", 3, kDefaultMachineName)},
      {R"({"role":255})", config_reply("ORVL", 3, kDefaultMachineName)},
      {R"({"peers":["a"," ","b","c","d","e","f","g","h","i","j"]})",
       config_reply("ORVL", 1, kDefaultMachineName, R"(["a","b","c","d","e","f","g","h"])")},
      {R"({"peers":[" 10.0.0.2\u00a0","10.0.0.2",""]})",
       config_reply("ORVL", 1, kDefaultMachineName, R"(["10.0.0.2","10.0.0.2"])")},
      {R"([true,"Stage"])", config_reply("Stage", 1, kDefaultMachineName, "[]", true)},
      {R"([false,"G",2,"N",["p"],true])", config_reply("G", 2, "N", R"(["p"])")},
      {R"({"unknown":[1,{"x":null}],"Group":"other"})",
       config_reply("ORVL", 1, kDefaultMachineName)},
      // Rejected: the command stores nothing.
      {R"({"role":256})", "error: invalid value: integer `256`, expected u8"},
      {R"({"role":-1})", "error: invalid value: integer `-1`, expected u8"},
      {R"({"role":2.5})", "error: invalid type: floating point `2.5`, expected u8"},
      {R"({"role":2.0})", "error: invalid type: floating point `2.0`, expected u8"},
      {R"({"role":1e0})", "error: invalid type: floating point `1.0`, expected u8"},
      {R"([false,"G",1,"N",[],true,1])",
       "error: invalid length 7, expected fewer elements in array"},
      {R"({"group":"a","group":"b"})", "error: duplicate field `group`"},
      {R"({"enabled":null})", "error: invalid type: null, expected a boolean"},
      {R"({"name":null})", "error: invalid type: null, expected a string"},
      {R"({"peers":["a",null]})", "error: invalid type: null, expected a string"},
      {R"({"follow":"yes"})", "error: invalid type: string \"yes\", expected a boolean"},
      {"\"text\"", "error: invalid type: string \"text\", expected struct BackupConfig"},
  };
  for (const auto& c : cases) {
    std::string got = config_stored_for(c.argument);
    if (c.expected.starts_with("error: ")) {
      // The parser's own texts are long; the reader's are exact.
      EXPECT_TRUE(got.starts_with("error: ")) << c.argument << " -> " << got;
      if (!c.expected.starts_with("error: invalid type: floating")) {
        EXPECT_EQ(got, c.expected) << c.argument;
      }
    } else {
      EXPECT_EQ(got, c.expected) << c.argument;
    }
  }
  // Not JSON, or more than one value: rejected.
  for (const char* bad : {"{} x", "{}{}", "", "\xEF\xBB\xBF{}", "{\"group\":\"a\xff\"}"}) {
    EXPECT_FALSE(read_backup_config(bad).ok()) << bad;
  }
}

TEST_F(BackupConfigTest, AnEmptyNameTakesTheDefaultWholeEvenPastFortyCharacters) {
  const std::string long_name(50, 'n');
  ScopedEnv name("COMPUTERNAME", " " + long_name + " ");
  EXPECT_EQ(machine_name_default(), long_name);
  EXPECT_EQ(config_stored_for(R"({"name":""})"), config_reply("ORVL", 1, long_name));
  // A name given as such is cut like the group.
  EXPECT_EQ(config_stored_for(R"({"name":")" + long_name + "\"}"),
            config_reply("ORVL", 1, std::string(40, 'n')));
}

TEST_F(BackupConfigTest, DefaultNameComesFromTheEnvironmentInOrder) {
  ScopedEnv host("HOSTNAME", std::string("rack-2"));
  ScopedEnv computer("COMPUTERNAME", std::string(" \u00a0 "));
  EXPECT_EQ(machine_name_default(), "rack-2");
  computer.set(std::string("\u00a0desk\u00a0"));
  EXPECT_EQ(machine_name_default(), "desk");
  computer.set(std::nullopt);
  host.set(std::nullopt);
  EXPECT_FALSE(machine_name_default().empty());  // the host name file, else "Orvalis"
}

TEST_F(BackupConfigTest, FileFormIsPrettyWithTwoBlankIndentAndNoFinalLineEnd) {
  BackupConfig config;
  config.enabled = true;
  config.role = 2;
  config.name = "B\xC3\xBCro \"A\"\t1";
  config.peers = {"10.0.0.2", "stage-pc"};
  config.follow = false;
  EXPECT_EQ(backup_config_file_text(config),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"group\": \"ORVL\",\n"
            "  \"role\": 2,\n"
            "  \"name\": \"B\xC3\xBCro \\\"A\\\"\\t1\",\n"
            "  \"peers\": [\n"
            "    \"10.0.0.2\",\n"
            "    \"stage-pc\"\n"
            "  ],\n"
            "  \"follow\": false\n"
            "}");
  auto back = read_backup_config(backup_config_file_text(config));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(backup_config_json(*back), backup_config_json(config));

  config.peers.clear();
  EXPECT_EQ(backup_config_file_text(config),
            "{\n  \"enabled\": true,\n  \"group\": \"ORVL\",\n  \"role\": 2,\n  \"name\": "
            "\"B\xC3\xBCro \\\"A\\\"\\t1\",\n  \"peers\": [],\n  \"follow\": false\n}");
}

TEST(BackupPorts, EnvironmentTable) {
  const struct {
    std::optional<std::string> value;
    uint16_t udp;
  } cases[] = {
      {std::nullopt, 40404}, {"4000", 4000},   {"+4000", 4000},  {"0", 0},
      {"65535", 65535},      {" 4000", 40404}, {"4000 ", 40404}, {"-1", 40404},
      {"65536", 40404},      {"", 40404},      {"+", 40404},     {"40a", 40404},
  };
  for (const auto& c : cases) {
    ScopedEnv udp("ORVA_BACKUP_PORT", c.value);
    EXPECT_EQ(backup_udp_port(), c.udp) << c.value.value_or("(unset)");
  }
  ScopedEnv http("ORVA_BACKUP_HTTP", std::nullopt);
  EXPECT_EQ(backup_http_port(), 40405);
  http.set(std::string("+8080"));
  EXPECT_EQ(backup_http_port(), 8080);
  http.set(std::string("8080 "));
  EXPECT_EQ(backup_http_port(), 40405);
}

TEST(MachineId, ParsesHexDigitsAndRejectsTheRest) {
  const struct {
    const char* text;
    std::optional<uint64_t> id;
  } cases[] = {
      {"00FF00FF00FF00FF\n", 0x00FF00FF00FF00FFull},
      {"+1a", 0x1a},
      {"  deadbeef  ", 0xdeadbeef},
      {"ffffffffffffffff", 0xffffffffffffffffull},
      {"0000000000000000000000ab", 0xab},  // leading zeros beyond 16 digits are harmless
      {"0", std::nullopt},
      {"0000000000000000", std::nullopt},
      {"10000000000000000", std::nullopt},  // 17 significant digits
      {"12g4", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"0x1a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_machine_id(c.text), c.id) << c.text;
  EXPECT_EQ(hex16(0xab), "00000000000000ab");
  EXPECT_EQ(hex16(0xFEDCBA9876543210ull), "fedcba9876543210");
}

// An editor that puts a no-break space around the digits must not give the machine a new
// identity: Unicode white space is trimmed like ASCII blanks.
TEST(MachineId, UnicodeWhiteSpaceAroundValidDigitsKeepsTheId) {
  const struct {
    const char* text;
    std::optional<uint64_t> id;
  } cases[] = {
      {"\u00a0deadbeef\u00a0", 0xdeadbeef},
      {"\u3000\u2028ab\u2029\u0085", 0xab},
      {"\u202f+1a\n\u00a0", 0x1a},
      {"\ufeffab", std::nullopt},    // a byte-order mark is not white space
      {"de\u00a0ad", std::nullopt},  // white space inside the digits is no id
  };
  for (const auto& c : cases) EXPECT_EQ(parse_machine_id(c.text), c.id) << c.text;

  TempDir dir;
  fs::path file = dir.path() / "backup-id";
  write_file(file, "\u00a0ABCDEF0123456789\u00a0");
  EXPECT_EQ(load_or_create_machine_id(file), 0xABCDEF0123456789ull);
  EXPECT_EQ(read_file(file), "\u00a0ABCDEF0123456789\u00a0");  // not replaced
}

bool is_backup_id_text(const std::string& text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(MachineId, ValidFileIsKeptAndABadOneIsReplaced) {
  TempDir dir;
  fs::path file = dir.path() / "backup-id";
  write_file(file, "ABCDEF0123456789\n");
  EXPECT_EQ(load_or_create_machine_id(file), 0xABCDEF0123456789ull);
  EXPECT_EQ(read_file(file), "ABCDEF0123456789\n");

  for (const char* bad : {"0000000000000000", "", "10000000000000000", "xyz"}) {
    write_file(file, bad);
    uint64_t fresh = load_or_create_machine_id(file);
    EXPECT_NE(fresh, 0u);
    std::string text = read_file(file);
    EXPECT_TRUE(is_backup_id_text(text)) << text;
    EXPECT_EQ(parse_machine_id(text), fresh);
  }
  fs::remove(file);
  uint64_t made = load_or_create_machine_id(file);
  EXPECT_EQ(read_file(file), hex16(made));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename(), "backup-id");  // no temporary or previous copy left
  }
}

TEST(MachineId, RandomIdsDifferBetweenCallsAndThreads) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(new_random_id());
  uint64_t other = 0;
  std::thread([&] { other = new_random_id(); }).join();
  ids.push_back(other);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
  EXPECT_EQ(instance_id(), instance_id());
}

TEST_F(BackupConfigTest, StartUpMakesTheIdAndReadsTheStoredConfiguration) {
  TempDir dir;
  const fs::path data = dir.path() / "deeper" / "data";
  load_backup_state(data);
  const std::string id_text = read_file(data / "backup-id");
  EXPECT_TRUE(is_backup_id_text(id_text)) << id_text;
  EXPECT_EQ(hex16(machine_id()), id_text);
  EXPECT_FALSE(fs::exists(data / "backup.json"));  // written only by the command
  EXPECT_EQ(backup_get_config(), config_reply("ORVL", 1, kDefaultMachineName));

  // A stored configuration is read and normalised; the id stays.
  const uint64_t id = machine_id();
  write_file(data / "backup.json", "\n{ \"group\": \" Stage \", \"role\": 9 }\n");
  reset_backup_config_for_test();
  load_backup_state(data);
  EXPECT_EQ(machine_id(), id);
  EXPECT_EQ(backup_get_config(), config_reply("Stage", 3, kDefaultMachineName));

  // A file the reader refuses leaves the defaults and is not touched.
  for (const char* bad : {R"({"group":"A","group":"B"})", R"({"group":"A"} x)", R"({"role":256})",
                          R"({"enabled":null})", "not json"}) {
    write_file(data / "backup.json", bad);
    reset_backup_config_for_test();
    load_backup_state(data);
    EXPECT_EQ(backup_get_config(), config_reply("ORVL", 1, kDefaultMachineName)) << bad;
    EXPECT_EQ(read_file(data / "backup.json"), bad);
  }
  EXPECT_TRUE(started().empty());  // stored configurations here are all off
}

TEST_F(BackupConfigTest, CommandsStoreApplyWriteTheFileAndRejectBadArguments) {
  test::shared_host();
  reset_backup_config_for_test();
  EXPECT_EQ(
      test::call_command("backup_get_config").data,
      R"({"enabled":false,"group":"ORVL","role":1,"name":"Desk 7","peers":[],"follow":true})");

  TempDir dir;
  load_backup_state(dir.path());
  const fs::path file = dir.path() / "backup.json";

  auto r = test::call_command("backup_set_config",
                              {{"config", {{"group", " Main stage "}, {"role", 2}, {"x", 1}}}});
  ASSERT_EQ(r.kind, Kind::Json) << r.data;
  EXPECT_EQ(r.data, config_reply("Main stage", 2, kDefaultMachineName));
  EXPECT_TRUE(announce_now.exchange(false));
  r = test::call_command("backup_set_config",
                         {{"config", nlohmann::json::array({false, "Second", 3, "Pc"})}});
  EXPECT_EQ(r.data, config_reply("Second", 3, "Pc"));
  EXPECT_TRUE(announce_now.exchange(false));
  EXPECT_EQ(test::call_command("backup_get_config").data, r.data);
  // The file holds the second configuration, and no temporary or previous copy lies beside it.
  EXPECT_EQ(read_file(file),
            "{\n  \"enabled\": false,\n  \"group\": \"Second\",\n  \"role\": 3,\n  \"name\": "
            "\"Pc\",\n  \"peers\": [],\n  \"follow\": true\n}");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"backup-id", "backup.json"}));

  // A bad argument changes nothing and raises nothing.
  const struct {
    nlohmann::json args;
    std::string error;
  } bad[] = {
      {{{"config", {{"role", 256}}}},
       "invalid args `config` for command `backup_set_config`: invalid value: integer `256`, "
       "expected u8"},
      {{{"config", {{"role", -1}}}},
       "invalid args `config` for command `backup_set_config`: invalid value: integer `-1`, "
       "expected u8"},
      {{{"config", {{"role", 2.5}}}},
       "invalid args `config` for command `backup_set_config`: invalid type: floating point "
       "`2.5`, expected u8"},
      {{{"config", nlohmann::json::array({true, "G", 1, "N", {}, true, 0})}},
       "invalid args `config` for command `backup_set_config`: invalid length 7, expected fewer "
       "elements in array"},
      {{{"config", nullptr}},
       "invalid args `config` for command `backup_set_config`: invalid type: null, expected "
       "struct BackupConfig"},
      {nlohmann::json::object(),
       "invalid args `config` for command `backup_set_config`: command backup_set_config missing "
       "required key config"},
  };
  const std::string file_before = read_file(file);
  for (const auto& c : bad) {
    r = test::call_command("backup_set_config", c.args);
    EXPECT_EQ(r.kind, Kind::Error);
    EXPECT_EQ(r.data, c.error);
  }
  EXPECT_FALSE(announce_now.load());
  EXPECT_EQ(read_file(file), file_before);
  EXPECT_EQ(backup_get_config(), config_reply("Second", 3, "Pc"));

  // Without a data folder the configuration is stored and applied, and no file is written.
  reset_backup_config_for_test();
  EXPECT_EQ(backup_set_config(R"({"group":"Nofile"})").value(),
            config_reply("Nofile", 1, kDefaultMachineName));
  EXPECT_EQ(read_file(file), file_before);
}

std::string main_peer_datagram(uint64_t id, std::string_view extra = "") {
  return R"({"m":"orvl","g":"ORVL","id":")" + hex16(id) + R"(","r":1,"h":true)" +
         std::string(extra) + "}";
}

TEST_F(BackupConfigTest, SwitchingOnStartsEachThreadOnceAndOffEmptiesThePeerTable) {
  if (backup_threads_started()) GTEST_SKIP() << "the backup threads already run in this process";
  ASSERT_TRUE(backup_set_config(R"({"enabled":true})").ok());
  EXPECT_TRUE(backup_enabled());
  ASSERT_TRUE(backup_set_config(R"({"enabled":false})").ok());
  ASSERT_TRUE(backup_set_config(R"({"enabled":true,"group":"Again"})").ok());
  EXPECT_EQ(started(), (std::vector<std::string>{"backup-net", "backup-http"}));

  const auto now = BackupClock::now();
  handle_peer_datagram(R"({"m":"orvl","g":"Again","id":"42"})", "10.0.0.9", now);
  ASSERT_EQ(peer_table_copy().size(), 1u);
  ASSERT_TRUE(backup_set_config(R"({"enabled":false,"group":"Again"})").ok());
  EXPECT_FALSE(backup_enabled());
  EXPECT_TRUE(peer_table_copy().empty());
  EXPECT_EQ(started().size(), 2u);  // the threads idle; nothing is stopped or started
}

// Emptied for good on a quick off and on, the table made the main new to this backup (not
// stable for 2.5 s) while the main still counted the backup as present: both sent every cue.
TEST_F(BackupConfigTest, QuickOffAndOnKeepsThePeersPresenceSoNoCueIsSentTwice) {
  if (backup_threads_started()) GTEST_SKIP() << "the backup threads already run in this process";
  ASSERT_TRUE(backup_set_config(R"({"enabled":true})").ok());
  const auto start = BackupClock::now();
  for (auto at = start; at <= start + std::chrono::seconds(3);
       at += std::chrono::milliseconds(50)) {
    handle_peer_datagram(main_peer_datagram(0x42), "10.0.0.9", at);
  }
  ASSERT_TRUE(backup_set_config(R"({"enabled":false})").ok());
  EXPECT_TRUE(peer_table_copy().empty());  // off: no peers to show
  ASSERT_TRUE(backup_set_config(R"({"enabled":true})").ok());
  auto table = peer_table_copy();
  ASSERT_EQ(table.count(0x42), 1u);
  EXPECT_EQ(table.at(0x42)->since, start);
  EXPECT_TRUE(peer_stable(*table.at(0x42), start + std::chrono::milliseconds(3100)));

  // The network thread may take in the main's next datagram between off and on, into the
  // emptied table: the presence still goes on.
  ASSERT_TRUE(backup_set_config(R"({"enabled":false})").ok());
  handle_peer_datagram(main_peer_datagram(0x42), "10.0.0.9",
                       start + std::chrono::seconds(3) + std::chrono::milliseconds(100));
  ASSERT_TRUE(backup_set_config(R"({"enabled":true})").ok());
  table = peer_table_copy();
  ASSERT_EQ(table.count(0x42), 1u);
  EXPECT_EQ(table.at(0x42)->since, start);
  ASSERT_TRUE(backup_set_config(R"({"enabled":false})").ok());
}

// The network thread took in the datagram that was on its way as backup went off and stored it
// in the emptied table: "backup_status" then listed that peer, and a leader, for as long as
// backup stayed off.
TEST_F(BackupConfigTest, DatagramArrivingAsBackupGoesOffListsNoPeerWhileOff) {
  if (backup_threads_started()) GTEST_SKIP() << "the backup threads already run in this process";
  const auto peers_listed = [] {
    const auto status = nlohmann::json::parse(test::call_command("backup_status").data);
    return std::pair(status["peers"].size(), !status["source"].is_null());
  };
  ASSERT_TRUE(backup_set_config(R"({"enabled":true,"role":2})").ok());
  take_peer_datagram(main_peer_datagram(0x42), "10.0.0.9", BackupClock::now());
  EXPECT_EQ(peers_listed(), std::pair(size_t{1}, true));

  ASSERT_TRUE(backup_set_config(R"({"enabled":false,"role":2})").ok());
  take_peer_datagram(main_peer_datagram(0x42), "10.0.0.9", BackupClock::now());
  EXPECT_EQ(peers_listed(), std::pair(size_t{0}, false));

  // Back on, the peer heard before is there again, its presence unbroken.
  ASSERT_TRUE(backup_set_config(R"({"enabled":true,"role":2})").ok());
  EXPECT_EQ(peers_listed(), std::pair(size_t{1}, true));
  ASSERT_TRUE(backup_set_config(R"({"enabled":false,"role":2})").ok());
}

// A wire that accepts every message.
class AcceptingWire final : public EngineOutput {
 public:
  bool send(const SchedMsg& msg) override {
    sent.push_back(msg);
    return true;
  }
  std::vector<SchedMsg> sent;
};

// Messages held back for the main used to survive switching backup off: switched on again
// within their 3 s, before any peer was heard, this machine sent every one of them, doubling
// cues the main had sent.
TEST_F(BackupConfigTest, BackupOffEmptiesTheHeldQueueSoSwitchingOnAgainDoublesNoCue) {
  if (backup_threads_started()) GTEST_SKIP() << "the backup threads already run in this process";
  reset_send_records_for_test();
  ASSERT_TRUE(backup_set_config(R"({"enabled":true,"role":2})").ok());
  // The main is heard: chasing, sending the target itself.
  handle_peer_datagram(
      main_peer_datagram(
          0x42,
          R"(,"own":["10.9.9.9:7000"],"t":[["10.9.9.9:7000",false]],"sh":"0000000000000000")"),
      "10.0.0.9", BackupClock::now());
  AcceptingWire wire;
  SchedMsg msg{"10.9.9.9", 7000, "/cue/1", {}};
  EXPECT_EQ(backup_deliver(msg, 100, wire), SendDecision::Hold);
  EXPECT_TRUE(wire.sent.empty());
  ASSERT_EQ(held_queue_size(), 1u);

  ASSERT_TRUE(backup_set_config(R"({"enabled":false,"role":2})").ok());
  EXPECT_EQ(held_queue_size(), 0u);
  ASSERT_TRUE(backup_set_config(R"({"enabled":true,"role":2})").ok());
  EXPECT_EQ(replay_held(BackupClock::now()), 0u);
  EXPECT_TRUE(wire.sent.empty());
  reset_send_records_for_test();
}

TEST_F(BackupConfigTest, LeavingWithBackupOffSetsNothingAndWithBackupOnStopsSending) {
  backup_leave();
  EXPECT_FALSE(backup_leaving());
  if (backup_threads_started()) GTEST_SKIP() << "the backup threads already run in this process";
  ASSERT_TRUE(backup_set_config(R"({"enabled":true})").ok());
  backup_leave();  // no socket is bound here: the goodbyes have nowhere to go
  EXPECT_TRUE(backup_leaving());
}

}  // namespace
}  // namespace orv
