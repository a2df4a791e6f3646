// Reading the schedule's records from JSON: the field tables (keys, order, defaults, required
// fields) of every record, in both forms, with the failure texts the page shows.
#include <gtest/gtest.h>

#include <string>

#include "cue_sched/schedule.h"
#include "cue_sched/schedule_patch.h"

namespace orv {
namespace {

using jr::Json;

// Checks how JSON text becomes schedule records, with each record type accepted both as an object
// keyed by field name and as an array in field order. The small templates at the top parse a text,
// hand the tree to read_record and return a Result; one wraps that as a failure string, the other
// compares several spellings of one record. The tests built on them cover equal spellings,
// defaults, odd keys and exact error texts, and the last test checks that the named readers agree
// with one another on nested data. No state is shared between the tests, so they can run in any
// order.
template <class R>
Result<R> read(const std::string& text) {
  // The text must be valid JSON, because parsing finishes before read_record looks at a single
  // field. The failures tested here are therefore about well-formed JSON of the wrong shape.
  return read_record<R>(Json::parse(text));
}

// The failure text of reading `text` as an R, or "ok".
template <class R>
std::string failure(const std::string& text) {
  // Success maps to "ok" so that accepted boundary values can sit in the same table as rejected
  // ones. For example, port 65535 gives "ok" and port 70000 gives the u16 range text.
  auto r = read<R>(text);
  return r ? "ok" : r.error();
}

// Every spelling reads to the same record as the first one.
template <class R>
void expect_same_record(const std::vector<std::string>& spellings) {
  // The first spelling is the reference for the others, so the list must not be empty.
  auto first = read<R>(spellings.front());
  // A failed ASSERT returns from this helper only. The calling test goes on to its next record
  // type, so one broken record does not hide the others.
  ASSERT_TRUE(first.ok()) << spellings.front() << ": " << first.error();
  // The loop starts at the reference itself, which is thereby read twice and must give equal
  // records both times.
  for (const auto& text : spellings) {
    auto r = read<R>(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(*r, *first) << text;
  }
}

TEST(ScheduleRead, ObjectAnyMemberOrderAndArrayGiveTheSameRecord) {
  // The argument is written as an object and as a `["int",1]` pair, and the two forms are mixed
  // with both forms of the message. The form of an outer record does not dictate the form of what
  // it holds.
  expect_same_record<SchedMsg>({
      R"({"host":"10.0.0.5","port":7000,"address":"/a","args":[{"type":"int","value":1}]})",
      R"({"address":"/a","args":[["int",1]],"port":7000,"host":"10.0.0.5"})",
      R"(["10.0.0.5",7000,"/a",[{"value":1,"type":"int"}]])",
  });
  // The extra `name` member is allowed only because that spelling is an object. An array has no
  // names to skip by, so a third element there is an error, as `["h",1,2]` shows in the failure
  // table.
  expect_same_record<Target>(
      {R"({"host":"h","port":9})", R"({"port":9,"host":"h","name":"x"})", R"(["h",9])"});
  // Keyframe numbers are floating point, so 1 and 1.0 are the same value. Integer fields differ: a
  // frame of 10.0 is refused.
  expect_same_record<Kf>({R"({"t":0,"v":1})", R"({"v":1.0,"t":0.0})", "[0,1]"});
  // The first two spellings leave out the message's `args` and the last gives `[]`, so an absent
  // list must equal an empty one.
  expect_same_record<SchedClip>({
      R"({"id":"a","frame":10,"dur":3,"msgs":[["h",1,"/x"]],"strict":true,"ord":2})",
      R"({"ord":2,"strict":true,"msgs":[{"address":"/x","port":1,"host":"h"}],"dur":3,"frame":10,"id":"a"})",
      R"(["a",10,3,[["h",1,"/x",[]]],true,2])",
  });
  // The `down` and `up` lists carry different addresses, `/d` and `/u`. If one form swapped the
  // two neighbouring positions, the records would no longer match.
  expect_same_record<SchedHold>({
      R"({"id":"h","frame":1,"dur":2,"down":[["h",1,"/d"]],"up":[["h",1,"/u"]],"strict":true,"ord":4})",
      R"({"up":[["h",1,"/u"]],"down":[["h",1,"/d"]],"ord":4,"dur":2,"strict":true,"id":"h","frame":1})",
      R"(["h",1,2,[["h",1,"/d"]],[["h",1,"/u"]],true,4])",
  });
  expect_same_record<SchedRamp>({
      R"({"id":"r","frame":1,"dur":2,"address":"/p","targets":[["h",1]],"int":true,"norm":true,)"
      R"("min":-1,"max":9,"curve":"speed","kf":[[0,1],[1,2]],"strict":true,"ord":3})",
      R"({"ord":3,"strict":true,"kf":[{"v":1,"t":0},[1,2]],"curve":"speed","max":9.0,"min":-1.0,)"
      R"("norm":true,"int":true,"targets":[{"port":1,"host":"h"}],"address":"/p","dur":2,"frame":1,"id":"r"})",
      R"(["r",1,2,"/p",[["h",1]],true,true,-1,9,"speed",[[0,1],[1,2]],true,3])",
  });
  // Several values are chosen away from their defaults, such as fps 30 against 25 and exact false
  // against true. A spelling in which such a field was silently lost would fall back to the
  // default and fail the comparison.
  expect_same_record<SchedFollow>({
      R"({"id":"f","frame":1,"dur":2,"layer":3,"clip":4,"targets":[["h",1]],"fps":30,"secs":1.5,)"
      R"("exact":false,"piano":true,"src":"s","base":"/b","gate":true,"group":2,"ignoreCol":true,)"
      R"("cueDur":7,"mode":"loop","ord":5})",
      R"({"ord":5,"mode":"loop","cueDur":7,"ignoreCol":true,"group":2,"gate":true,"base":"/b","src":"s",)"
      R"("piano":true,"exact":false,"secs":1.5,"fps":30.0,"targets":[["h",1]],"clip":4,"layer":3,)"
      R"("dur":2,"frame":1,"id":"f"})",
      R"(["f",1,2,3,4,[["h",1]],30,1.5,false,true,"s","/b",true,2,true,7,"loop",5])",
  });
  expect_same_record<SchedFolder>({
      R"({"id":"f1","offset":-10,"clips":[["a",1]],"holds":[["h",1,2]],"ramps":[["r",1,2,"/p"]],)"
      R"("follows":[["f",1,2,3,4]]})",
      R"({"follows":[["f",1,2,3,4]],"ramps":[["r",1,2,"/p"]],"holds":[["h",1,2]],"clips":[["a",1]],)"
      R"("offset":-10,"id":"f1"})",
      R"(["f1",-10,[["a",1]],[["h",1,2]],[["r",1,2,"/p"]],[["f",1,2,3,4]]])",
  });
  // The `seq` value is 2^64 - 1, the largest unsigned 64-bit integer. A double cannot hold it
  // exactly, so it must stay an integer all the way from the text to the record.
  expect_same_record<Schedule>({
      R"({"folders":[["f1"]],"preferred":["f1"],"catchUp":1,"maxLate":2,"strictTol":3,)"
      R"("mode":"ltc","internalFolder":"f1","gen":"g","seq":18446744073709551615,"prefire":["c"]})",
      R"({"prefire":["c"],"seq":18446744073709551615,"gen":"g","internalFolder":"f1","mode":"ltc",)"
      R"("strictTol":3,"maxLate":2,"catchUp":1,"preferred":["f1"],"folders":[{"id":"f1"}]})",
      R"([[["f1"]],["f1"],1,2,3,"ltc","f1","g",18446744073709551615,["c"]])",
  });
  // The second spelling omits `holds`, `ramps` and `follows`, while the others give them as `[]`.
  // In the array form the empty lists are needed as placeholders, because `remove` is the seventh
  // position.
  expect_same_record<FolderPatch>({
      R"({"id":"a","offset":5,"clips":[["c",1]],"holds":[],"ramps":[],"follows":[],"remove":["c:x"]})",
      R"({"remove":["c:x"],"clips":[{"frame":1,"id":"c"}],"offset":5,"id":"a"})",
      R"(["a",5,[["c",1]],[],[],[],["c:x"]])",
  });
  // `internalFolder` is null in the first and last spellings and absent in the second, and all
  // three must agree. The array form needs the null to reach `prefire` behind it.
  expect_same_record<SchedPatch>({
      R"({"gen":"g","base":7,"seq":8,"folders":[["a"]],"preferred":["a"],"catchUp":1,"maxLate":2,)"
      R"("strictTol":3,"mode":"internal","internalFolder":null,"prefire":["c1"]})",
      R"({"prefire":["c1"],"mode":"internal","strictTol":3,"maxLate":2,"catchUp":1,"preferred":["a"],)"
      R"("folders":[{"id":"a"}],"seq":8,"base":7,"gen":"g"})",
      R"(["g",7,8,[["a"]],["a"],1,2,3,"internal",null,["c1"]])",
  });
}

TEST(ScheduleRead, AbsentFieldsTakeTheirDefaults) {
  auto clip = read<SchedClip>(R"({"id":"a","frame":10})");
  ASSERT_TRUE(clip.ok()) << clip.error();
  // Only `id` and `frame` were given, so the duration of 1 comes from the default. Holds, ramps
  // and follows have no such default: a missing `dur` is an error for them.
  EXPECT_EQ(*clip, (SchedClip{"a", 10, 1, {}, false, 0}));
  // An array may stop after its last required field, and the positions left off take the same
  // defaults as absent keys.
  EXPECT_EQ(*read<SchedClip>(R"(["a",10])"), *clip);

  auto ramp = read<SchedRamp>(R"({"id":"r","frame":0,"dur":5,"address":"/p"})");
  ASSERT_TRUE(ramp.ok()) << ramp.error();
  EXPECT_EQ(ramp->min, 0.0);
  EXPECT_EQ(ramp->max, 1.0);
  EXPECT_FALSE(ramp->whole_numbers);
  // A minimum of 5 is kept although the default maximum is 1. Reading does not compare the two
  // bounds or reorder them.
  EXPECT_EQ(read<SchedRamp>(R"({"id":"r","frame":0,"dur":5,"address":"/p","min":5})")->min, 5.0);

  // These five values are the required fields: id, frame, dur, layer and clip. With four, the
  // array is too short and the read fails.
  auto follow = read<SchedFollow>(R"(["f",0,5,1,1])");
  ASSERT_TRUE(follow.ok()) << follow.error();
  EXPECT_TRUE(follow->exact);
  EXPECT_EQ(follow->fps, 25.0);
  EXPECT_EQ(follow->secs, 0.0);
  EXPECT_EQ(follow->cue_dur, 0);
  EXPECT_EQ(follow->src, "");
  // `exact` is the ninth position, so the array must spell out the targets, fps and secs before
  // it, here with their default values. Only the false changes the result.
  EXPECT_FALSE(read<SchedFollow>(R"(["f",0,5,1,1,[],25,0,false])")->exact);

  auto msg = read<SchedMsg>(R"({"host":"10.0.0.5","port":7000,"address":"/composition/x"})");
  ASSERT_TRUE(msg.ok()) << msg.error();
  EXPECT_TRUE(msg->args.empty());
  // Values are taken as they come; the sender refuses them later.
  EXPECT_EQ(*read<SchedMsg>(R"({"host":"","port":0,"address":"a"})"), (SchedMsg{"", 0, "a", {}}));

  // A schedule has no required fields, so even an empty array is long enough. For a folder, `[]`
  // is an error because its `id` is required.
  for (const char* empty : {"{}", "[]"}) {
    auto s = read<Schedule>(empty);
    ASSERT_TRUE(s.ok()) << s.error();
    // This ties the reader's defaults to those of a default-constructed Schedule. The literal
    // numbers below are still needed, since this comparison would pass if both sides changed
    // together.
    EXPECT_EQ(*s, Schedule{}) << empty;
    EXPECT_EQ(s->catch_up, 75);
    EXPECT_EQ(s->max_late, 250);
    EXPECT_EQ(s->strict_tol, 5);
    EXPECT_FALSE(s->internal_folder);
  }
  // Null reads as no folder at all, whereas the empty string on the next line is a value that is
  // present. Code that uses the field must keep the two apart.
  EXPECT_FALSE(read<Schedule>(R"({"internalFolder":null})")->internal_folder);
  EXPECT_EQ(read<Schedule>(R"({"internalFolder":""})")->internal_folder, "");

  auto patch = read<SchedPatch>(R"(["g",1,2])");
  ASSERT_TRUE(patch.ok()) << patch.error();
  EXPECT_EQ(*patch, (SchedPatch{"g", 1, 2}));
  // A patch that leaves out `catchUp` reads as 75, just as if it had said 75. The record alone
  // does not show which of the two was sent.
  EXPECT_EQ(patch->catch_up, 75);
  EXPECT_EQ(read<FolderPatch>(R"(["a"])")->offset, 0);
}

TEST(ScheduleRead, RepeatedKeysUnknownMembersAndLetterCase) {
  // When a key is repeated the last value wins, so `id` ends as "b", and the repetition is not an
  // error.
  EXPECT_EQ(read<SchedClip>(R"({"id":"a","id":"b","frame":1})")->id, "b");
  EXPECT_EQ(read<SchedPatch>(R"({"gen":"g","base":1,"seq":2,"seq":3})")->seq, 3u);
  // Members the reader does not know are skipped whatever their values.
  auto clip = read<SchedClip>(R"({"id":"a","frame":1,"color":null,"label":{"x":[1,"y"]}})");
  ASSERT_TRUE(clip.ok()) << clip.error();
  // A key that differs only in letter case names no field.
  EXPECT_EQ(read<SchedClip>(R"({"id":"a","frame":1,"Dur":5})")->dur, 1);
  // The known key is `ignoreCol`, so this member is skipped and the field keeps its default of
  // false. A required key in the wrong case fails instead: `ID` gives a missing `id`.
  EXPECT_EQ(read<SchedFollow>(R"({"id":"f","frame":0,"dur":1,"layer":1,"clip":1,"ignorecol":true})")
                ->ignore_col,
            false);
}

using FailureOf = std::string (*)(const std::string&);

// Texts are compared whole, so any change of wording, quoting or number format breaks a row.
// "Invalid type" means the wrong kind of value, including 10.0 for an integer; "invalid value"
// means an integer outside the field's range. The count in "with 6 elements" is the record's full
// number of fields, not the fewest accepted, so adding a field to a record changes its rows.
TEST(ScheduleRead, FailureTexts) {
  // Bounds are tested on both sides. 4294967295 fits u32 and 4294967296, which is 2^32, does not;
  // 9223372036854775808 is 2^63, one too many for i64, yet its negative is the lowest i64 and
  // passes. Key order decides between several bad members: with `mode` and `clip` both wrong,
  // `clip` is reported because it sorts first, although `mode` is written first.
  const struct {
    // Every instance of `failure` has the same signature whatever record it reads, so a plain
    // function pointer lets one table cover all the record types.
    FailureOf reader;
    std::string json;
    std::string error;
  } cases[] = {
      // Required fields, first absent one in declaration order.
      {failure<SchedClip>, R"({"frame":1})", "missing field `id`"},
      {failure<SchedClip>, R"({"ID":"a","frame":1})", "missing field `id`"},
      {failure<SchedHold>, R"({"id":"h","frame":0})", "missing field `dur`"},
      {failure<SchedHold>, R"({"frame":0})", "missing field `id`"},
      {failure<SchedRamp>, R"({"id":"r","frame":0,"dur":1})", "missing field `address`"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":1})", "missing field `clip`"},
      {failure<Kf>, R"({"t":0})", "missing field `v`"},
      {failure<SchedMsg>, R"({"host":"h","address":"/a"})", "missing field `port`"},
      {failure<Target>, R"({"port":1})", "missing field `host`"},
      {failure<Schedule>, R"({"folders":[{"offset":10}]})", "missing field `id`"},
      {failure<SchedPatch>, R"({"gen":"g"})", "missing field `base`"},
      {failure<SchedPatch>, R"({"gen":"g","base":1})", "missing field `seq`"},
      {failure<SchedPatch>, R"({"seq":1,"base":1})", "missing field `gen`"},
      // Several bad members: the one whose key sorts first, and before a missing field.
      {failure<SchedClip>, R"({"id":"a","frame":"x","dur":"y"})",
       "invalid type: string \"y\", expected i64"},
      {failure<SchedClip>, R"({"frame":"x"})", "invalid type: string \"x\", expected i64"},
      {failure<SchedFollow>, R"({"mode":1,"clip":-1,"id":"f","frame":0,"dur":1,"layer":1})",
       "invalid value: integer `-1`, expected u32"},
      // Array too short before a required field, and too long.
      {failure<SchedClip>, R"(["a"])",
       "invalid length 1, expected struct SchedClip with 6 elements"},
      {failure<SchedClip>, R"(["a",1,1,[],false,0,0])",
       "invalid length 7, expected fewer elements in array"},
      {failure<SchedHold>, R"(["h",0])",
       "invalid length 2, expected struct SchedHold with 7 elements"},
      {failure<SchedRamp>, R"(["r",0,1])",
       "invalid length 3, expected struct SchedRamp with 13 elements"},
      {failure<SchedFollow>, R"(["f",0,1,1])",
       "invalid length 4, expected struct SchedFollow with 18 elements"},
      {failure<Kf>, "[0.5]", "invalid length 1, expected struct Kf with 2 elements"},
      {failure<Kf>, "[0,1,2]", "invalid length 3, expected fewer elements in array"},
      {failure<SchedMsg>, R"(["10.0.0.5",7000])",
       "invalid length 2, expected struct SchedMsg with 4 elements"},
      {failure<SchedMsg>, R"(["h",1,"/a",[],0])",
       "invalid length 5, expected fewer elements in array"},
      {failure<Target>, R"(["10.0.0.5"])",
       "invalid length 1, expected struct Target with 2 elements"},
      {failure<Target>, R"(["h",1,2])", "invalid length 3, expected fewer elements in array"},
      {failure<SchedFolder>, "[]", "invalid length 0, expected struct SchedFolder with 6 elements"},
      {failure<Schedule>, R"([[],[],75,250,5,"","","g",1,[],0])",
       "invalid length 11, expected fewer elements in array"},
      {failure<SchedPatch>, R"(["g",1])",
       "invalid length 2, expected struct SchedPatch with 11 elements"},
      {failure<SchedPatch>, R"({"gen":"g","base":1,"seq":2,"folders":[[]]})",
       "invalid length 0, expected struct FolderPatch with 7 elements"},
      // Neither object nor array, as the record and as a list element.
      {failure<SchedClip>, "5", "invalid type: integer `5`, expected struct SchedClip"},
      {failure<SchedClip>, R"({"id":"a","frame":1,"msgs":[5]})",
       "invalid type: integer `5`, expected struct SchedMsg"},
      {failure<SchedRamp>, R"({"id":"r","frame":1,"dur":1,"address":"/p","targets":["h"]})",
       "invalid type: string \"h\", expected struct Target"},
      {failure<Schedule>, R"({"folders":{}})", "invalid type: map, expected a sequence"},
      // A list fails with its first failing element (here the third).
      {failure<SchedClip>,
       R"({"id":"a","frame":1,"msgs":[["h",1,"/a"],["h",2,"/b"],["h",70000,"/c"],["h",-1,"/d"]]})",
       "invalid value: integer `70000`, expected u16"},
      {failure<SchedFolder>, R"(["f",0,[["a",1],["b",2],["c",2.5],["d","x"]]])",
       "invalid type: floating point `2.5`, expected i64"},
      {failure<SchedRamp>, R"(["r",0,1,"/p",[],false,false,0,1,"",[[0,0],[1,1],[0.5],[1]]])",
       "invalid length 1, expected struct Kf with 2 elements"},
      {failure<SchedPatch>, R"(["g",1,2,[],["a","b",3]])",
       "invalid type: integer `3`, expected a string"},
      // Integer kinds and their bounds.
      {failure<SchedClip>, R"({"id":"a","frame":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {failure<SchedClip>, R"({"id":"a","frame":-9223372036854775808})", "ok"},
      {failure<SchedClip>, R"({"id":"a","frame":-5,"dur":0})", "ok"},
      {failure<SchedClip>, R"({"id":"a","frame":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {failure<SchedClip>, R"({"id":"a","frame":10.0})",
       "invalid type: floating point `10.0`, expected i64"},
      {failure<SchedClip>, R"({"id":"a","frame":1e3})",
       "invalid type: floating point `1000.0`, expected i64"},
      {failure<Target>, R"({"host":"h","port":70000})",
       "invalid value: integer `70000`, expected u16"},
      {failure<Target>, R"({"host":"h","port":-1})", "invalid value: integer `-1`, expected u16"},
      {failure<Target>, R"({"host":"h","port":65535})", "ok"},
      {failure<Target>, R"({"host":"h","port":2.5})",
       "invalid type: floating point `2.5`, expected u16"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":-1,"clip":1})",
       "invalid value: integer `-1`, expected u32"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":4294967296,"clip":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":4294967295,"clip":1})", "ok"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":1,"clip":1,"group":1e3})",
       "invalid type: floating point `1000.0`, expected u32"},
      {failure<Schedule>, R"({"seq":-1})", "invalid value: integer `-1`, expected u64"},
      {failure<Schedule>, R"({"seq":2.5})", "invalid type: floating point `2.5`, expected u64"},
      {failure<Schedule>, R"({"seq":10.0})", "invalid type: floating point `10.0`, expected u64"},
      {failure<SchedPatch>, R"({"gen":"g","base":-1,"seq":1})",
       "invalid value: integer `-1`, expected u64"},
      // Numbers take any JSON number, and nothing else.
      {failure<Kf>, R"([1e3,-2])", "ok"},
      {failure<Kf>, R"([0,"1"])", "invalid type: string \"1\", expected f64"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":1,"clip":1,"fps":null})",
       "invalid type: null, expected f64"},
      // Booleans are true or false only.
      {failure<SchedClip>, R"({"id":"a","frame":1,"strict":0})",
       "invalid type: integer `0`, expected a boolean"},
      {failure<SchedClip>, R"({"id":"a","frame":1,"strict":1})",
       "invalid type: integer `1`, expected a boolean"},
      {failure<SchedRamp>, R"({"id":"r","frame":1,"dur":1,"address":"/p","int":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      // Nulls are type errors except for internalFolder.
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":1,"clip":1,"src":null})",
       "invalid type: null, expected a string"},
      {failure<SchedFollow>, R"({"id":"f","frame":0,"dur":1,"layer":1,"clip":1,"cueDur":null})",
       "invalid type: null, expected i64"},
      {failure<SchedFolder>, R"({"id":"f","clips":null})",
       "invalid type: null, expected a sequence"},
      {failure<SchedFolder>, R"({"id":"f","clips":[]})", "ok"},
      {failure<Schedule>, R"({"internalFolder":5})",
       "invalid type: integer `5`, expected a string"},
      {failure<SchedPatch>, R"({"gen":"g","base":1,"seq":2,"internalFolder":false})",
       "invalid type: boolean `false`, expected a string"},
      {failure<FolderPatch>, R"({"id":"a","remove":5})",
       "invalid type: integer `5`, expected a sequence"},
      // A bad argument rejects the message that holds it.
      {failure<SchedMsg>,
       R"({"host":"h","port":1,"address":"/a","args":[["int",1],{"type":"Int","value":1}]})",
       "unknown variant `Int`, expected one of `int`, `float`, `string`, `bool`"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the JSON text
    // printed with it tells which row failed.
    EXPECT_EQ(c.reader(c.json), c.error) << c.json;
  }
}

// The named readers are the ones the self test uses: they read exactly as the field tables do.
TEST(ScheduleRead, NamedReadersReadTheirRecords) {
  // The folder holds one item of each kind, the clip as an object and the rest as arrays, so each
  // item reader below has an element to read.
  const Json folder = Json::parse(
      R"({"id":"f","clips":[{"id":"c","frame":2}],"holds":[["h",1,2]],"ramps":[["r",0,1,"/p"]],)"
      R"("follows":[["f",0,1,2,3]]})");
  // The folder is read once as a whole. Each item is then read again on its own from the same JSON
  // element, and the two results must be equal.
  auto f = read_sched_folder(folder);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(*read_sched_clip(folder["clips"][0]), f->clips[0]);
  EXPECT_EQ(*read_sched_hold(folder["holds"][0]), f->holds[0]);
  EXPECT_EQ(*read_sched_ramp(folder["ramps"][0]), f->ramps[0]);
  EXPECT_EQ(*read_sched_follow(folder["follows"][0]), f->follows[0]);
  // The folder is turned back into text and wrapped in a schedule, so this also needs `dump` to
  // write something that reads back to an equal folder.
  EXPECT_EQ(read_schedule(Json::parse(R"({"folders":[)" + folder.dump() + "]}"))->folders[0], *f);
  // The array form inside a patch is compared with the object form read directly, so the two forms
  // must agree across the two readers as well.
  EXPECT_EQ(read_sched_patch(Json::parse(R"(["g",1,2,[["f"]]])"))->folders[0],
            *read_folder_patch(Json::parse(R"({"id":"f"})")));
  // Null is refused for a whole record with the record's own name in the text. The reader returns
  // this as an error and does not fall back to a default clip.
  EXPECT_EQ(read_sched_clip(Json::parse("null")).error(),
            "invalid type: null, expected struct SchedClip");
}

}  // namespace
}  // namespace orv
