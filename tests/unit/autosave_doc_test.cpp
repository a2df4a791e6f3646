// The autosave documents: "project.json" written and read back, the stored-audio file names,
// the start counter's text, and the placeholder rewrite of the restore.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "autosave/autosave.h"
#include "project_io/audio_store.h"

namespace orv {
namespace {

TEST(AutosaveProjectDoc, WritesCompactMembersInOrderAndIdsInByteOrder) {
  ProjectDoc doc;
  doc.at = 1765700000123;
  doc.audio["a2"] = {"00000000000000ff-3.bin", "audio/wav"};
  doc.audio["a10"] = {"0123456789abcdef-10.bin", "audio/mpeg"};
  doc.light = R"({"v":3,"project":{"song":"@@AUDIO:a2@@"}})";
  EXPECT_EQ(
      write_project_doc(doc),
      R"({"at":1765700000123,"audio":{"a10":{"f":"0123456789abcdef-10.bin","mime":"audio/mpeg"},)"
      R"("a2":{"f":"00000000000000ff-3.bin","mime":"audio/wav"}},)"
      R"("light":"{\"v\":3,\"project\":{\"song\":\"@@AUDIO:a2@@\"}}","v":1})");

  auto back = parse_project_doc(write_project_doc(doc));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at, doc.at);
  EXPECT_EQ(back->light, doc.light);
  ASSERT_EQ(back->audio.size(), 2u);
  EXPECT_EQ(back->audio["a10"].f, "0123456789abcdef-10.bin");
  EXPECT_EQ(back->audio["a2"].mime, "audio/wav");
}

TEST(AutosaveProjectDoc, ReadsEveryAcceptedFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool readable;
  };
  const Case cases[] = {
      {R"({"light":"{}"})", true},                                          // at and audio absent
      {R"({"v":1,"light":"{}","at":5,"other":[1]})", true},                 // any order, extras
      {R"([7,{"a1":["0000000000000001-1.bin","audio/wav"]},"{}"])", true},  // array forms
      {"  {\"light\":\"{}\"}\n\t", true},                                   // white space after
      {R"({"at":1})", false},                                               // light missing
      {R"({"light":"[1,2]"})", false},                                      // light not an object
      {R"({"light":"{"})", false},                                          // light not JSON
      {R"({"light":{}})", false},                                           // light not a string
      {R"({"at":-1,"light":"{}"})", false},                                 // at negative
      {R"({"at":1.0,"light":"{}"})", false},                                // at a float
      {R"({"light":"{}","light":"{}"})", false},                            // repeated member
      {R"({"light":"{}","audio":{"a1":{"f":"x"}}})", false},                // ref without mime
      {R"({"light":"{}"} x)", false},                                       // text after it
      {R"([1,{}])", false},                                                 // array without light
      {"{\"light\":\"{\\\"k\\\":\\\"\xff\\\"}\"}", false},                  // invalid UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_project_doc(c.text).has_value(), c.readable) << c.text;
  }
}

// A "project.json" of 100 MB of "[" held start-up for 258 s at a 7.6 GB peak before the previous
// show was restored: a damaged document is refused in one pass over its text, at the first
// nesting past its bound, beyond its number of values, or with a show too deeply nested.
TEST(AutosaveProjectDoc, RegressionDamagedDocumentIsRefusedInOnePass) {
  std::string audio = R"({"light":"{}","audio":{)";
  for (int i = 0; i < 400'000; ++i) {
    audio += (i ? ",\"a" : "\"a") + std::to_string(i) + R"(":{"f":"x","mime":""})";
  }
  audio += "}}";
  const std::string deep_show = std::string(129, '[') + std::string(129, ']');
  const std::pair<const char*, std::string> refused[] = {
      {"brackets", std::string(10 << 20, '[')},
      {"an object and NUL bytes", "{" + std::string(1 << 20, '\0')},
      {"more values than a document has", audio},
      {"a show nested too deeply", R"({"light":"{\"a\":)" + deep_show + R"(}"})"},
  };
  for (const auto& [what, text] : refused) {
    EXPECT_FALSE(parse_project_doc(text).has_value()) << what;
  }
  const std::string show = R"({\"a\":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_TRUE(parse_project_doc(R"({"light":")" + show + R"("})").has_value());
}

TEST(AutosaveProjectDoc, RepeatedAudioIdKeepsTheLaterEntry) {
  auto doc = parse_project_doc(
      R"({"audio":{"a1":{"f":"first","mime":"m"},"a1":{"f":"second","mime":"m"}},"light":"{}"})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->audio.at("a1").f, "second");
}

TEST(AutosaveStoredAudioName, IsHashDashLengthBin) {
  EXPECT_EQ(stored_audio_name(0xe71fa2190547574bULL, 3), "e71fa2190547574b-3.bin");
  EXPECT_EQ(stored_audio_name(0x1, 0), "0000000000000001-0.bin");
  EXPECT_TRUE(is_stored_audio_name(stored_audio_name(UINT64_MAX, UINT64_MAX)));

  for (const char* name :
       {"../../../etc/passwd", "e71fa2190547574b-3.bin/../x.bin", "E71FA2190547574B-3.bin",
        "e71fa2190547574b-03.bin", "e71fa2190547574b--3.bin", "e71fa2190547574b-.bin",
        "e71fa2190547574-3.bin", "e71fa2190547574b-3.bin.tmp", "/tmp/e71fa2190547574b-3.bin",
        "e71fa2190547574b-18446744073709551616.bin", ""}) {
    EXPECT_FALSE(is_stored_audio_name(name)) << name;
  }
}

TEST(AutosaveBootCounter, ReadsTrimmedDecimalAndTakesAnythingElseAsZero) {
  struct Case {
    const char* text;
    uint32_t counter;
  };
  const Case cases[] = {
      {"0", 0},   {"3", 3},   {" 2\n", 2}, {"+2", 2},  {"4294967295", 4294967295u},
      {"", 0},    {"   ", 0}, {"-1", 0},   {"x", 0},   {"4294967296", 0},
      {"2 3", 0}, {"++2", 0}, {"\xff", 0}, {"0x2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_boot_counter(c.text), c.counter) << c.text;
}

TEST(AutosaveRemapOrNull, RenamesRestoredIdsAndNullsTheRest) {
  std::unordered_map<std::string, std::string> map{{"a1", "a7"}};
  EXPECT_EQ(remap_or_null_audio_refs(
                R"({"x":"@@AUDIO:a1@@","y":"@@AUDIO:a2@@","z":"@@AUDIO:A1@@"})", map),
            R"({"x":"@@AUDIO:a7@@","y":null,"z":"@@AUDIO:A1@@"})");
  // Not whole strings, or no closing marker: ordinary text.
  EXPECT_EQ(remap_or_null_audio_refs(R"({"x":"see @@AUDIO:a2@@"})", map),
            R"({"x":"see @@AUDIO:a2@@"})");
  EXPECT_EQ(remap_or_null_audio_refs(R"({"x":"@@AUDIO:a2)", map), R"({"x":"@@AUDIO:a2)");
  // The result stays JSON.
  auto text = remap_or_null_audio_refs(R"({"songs":["@@AUDIO:a9@@","@@AUDIO:a1@@"]})", map);
  EXPECT_EQ(nlohmann::json::parse(text)["songs"], nlohmann::json({nullptr, "@@AUDIO:a7@@"}));
}

TEST(AutosaveReplies, StatusAndRestoreAreCompactInMemberOrder) {
  AutosaveStatus status;
  status.busy = true;
  status.dir = "/d/autosave";
  status.writes = 4;
  EXPECT_EQ(autosave_status_json(status),
            R"({"busy":true,"dir":"/d/autosave","error":null,"setAside":null,"writes":4})");
  EXPECT_EQ(autosave_status_json(AutosaveStatus{}),
            R"({"busy":false,"dir":null,"error":null,"setAside":null,"writes":0})");

  RestoredShow show{12, true, R"({"v":3})", {"a1", "a3"}};
  EXPECT_EQ(restored_show_json(show),
            R"({"at":12,"fromPrev":true,"light":"{\"v\":3}","missing":["a1","a3"]})");
  EXPECT_EQ(restored_show_json(std::nullopt), "null");
}

}  // namespace
}  // namespace orv
