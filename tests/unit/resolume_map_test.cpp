// Reading the video server's MIDI shortcut map: the folder search, the active preset, the
// shortcut entries, the device list and the cache that rereads only on change.
#include "resolume_map/resolume_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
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

}  // namespace

// Lets GoogleTest print an entry in a failed comparison. It is found by argument-dependent lookup,
// which does not look into the unnamed namespace, so it has to stand in orv itself. The int casts
// print channel and number as digits, not as characters.
void PrintTo(const MidiShortcutEntry& e, std::ostream* os) {
  *os << "{device [" << e.device << "] " << e.kind << " ch " << int{e.ch} << " num " << int{e.num}
      << " path [" << e.path << "] node [" << e.node << "] behaviour " << e.behaviour << " option "
      << e.option << " choices " << e.choices << "}";
}

namespace {

// Seven texts leave three. The no-break space (C2 A0) is trimmed like a blank, empty and blank
// texts are dropped, and the comparison minds letter case, so "launch control" is kept beside
// "Launch Control".
TEST(ResolumeMapInputs, PushUniqueTrimmedKeepsFirstOccurrences) {
  std::vector<std::string> list;
  for (const char* text : {" Launch Control ", "Launch Control", "", "   ", "\xC2\xA0Pad\t",
                           "launch control", "Pad"}) {
    push_unique_trimmed(list, text);
  }
  EXPECT_EQ(list, (std::vector<std::string>{"Launch Control", "Pad", "launch control"}));
}

TEST(ResolumeMapFolders, TheVariableReplacesTheDocumentsSearch) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv dir("ORVA_RESOLUME_DIR", std::nullopt);
  const fs::path h = home.path();
  using Dirs = std::vector<fs::path>;
  // Without the variable and without user-dirs.dirs, the search falls back to Documents under
  // HOME, Arena before Avenue.
  const Dirs plain = {h / "Documents" / "Resolume Arena", h / "Documents" / "Resolume Avenue"};
  EXPECT_EQ(resolume_docs_dirs(), plain);

  dir.set("/shows/My Resolume ");
  EXPECT_EQ(resolume_docs_dirs(), Dirs{"/shows/My Resolume "});  // untrimmed
  // A value of blanks only counts as not set, while the blank at the end of a real path above is
  // kept.
  dir.set(" \t\n");
  EXPECT_EQ(resolume_docs_dirs(), plain);
  // A value that is not valid UTF-8 also counts as not set.
  dir.set("\xFF");
  EXPECT_EQ(resolume_docs_dirs(), plain);
  dir.set(std::nullopt);

  // A documents folder named in user-dirs.dirs comes first; every Arena folder comes before
  // every Avenue folder.
  write_fixture(h / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // Documents under HOME stays in the search behind the named folder, so two roots and two program
  // names give four candidates.
  EXPECT_EQ(resolume_docs_dirs(),
            (Dirs{h / "Dokumente" / "Resolume Arena", h / "Documents" / "Resolume Arena",
                  h / "Dokumente" / "Resolume Avenue", h / "Documents" / "Resolume Avenue"}));
  // The same folder reached twice is listed once.
  write_fixture(h / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME//Documents\"\n");
  // The doubled slash is only another spelling of Documents, so the named folder and the fallback
  // fall together.
  EXPECT_EQ(resolume_docs_dirs(), plain);
}

// One Resolume folder: the active preset, its shortcut file and optionally the MIDI devices.
struct ResolumeFolder {
  // The last part of this path is what the map reports as its app name.
  fs::path dir;

  // The text is written as given, so a test can pass a list that is broken or names no preset.
  void activate(const std::string& active_presets_xml) const {
    write_fixture(dir / "Shortcuts" / "activePresets.xml", active_presets_xml);
  }
  // The name goes into the file name unchanged: " Live " gives the file " Live .xml".
  void preset(const std::string& name, const std::string& xml) const {
    write_fixture(dir / "Shortcuts" / "MIDI" / (name + ".xml"), xml);
  }
  void devices(const std::string& xml) const {
    write_fixture(dir / "Preferences" / "midi.xml", xml);
  }
  // An active preset `name` holding `xml`.
  void complete(const std::string& name, const std::string& xml) const {
    // The name is put into the attribute without escaping, so it must not hold quotes, ampersands
    // or angle brackets.
    activate(R"(<ShortcutPresetManager MidiShortcutPreset=")" + name + R"("/>)");
    preset(name, xml);
  }
  std::string preset_path(const std::string& name) const {
    return (dir / "Shortcuts" / "MIDI" / (name + ".xml")).string();
  }
};

// Builds one shortcut from raw text. The key is a string so that a test can pass signs, blanks or
// numbers that are too large, and nothing is escaped. With empty `attrs` the tag becomes
// "<Shortcut >", and `extra` lands behind the message but still inside the shortcut.
std::string shortcut(const std::string& attrs, const std::string& key, const std::string& path,
                     const std::string& extra = "") {
  return "<Shortcut " + attrs + ">\n  <ShortcutPath name=\"InputPath\" path=\"" + path +
         "\"/>\n  <RawInputMessage key=\"" + key + "\"/>\n" + extra + "</Shortcut>\n";
}

// The defaults are what a shortcut gives when it lacks these parts: behaviour 0, option -1,
// choices 0 and empty names. The arguments are ordered by how often the tests vary them, so the
// return puts them back into the order of the struct's fields.
MidiShortcutEntry entry(std::string kind, uint8_t ch, uint8_t num, std::string path,
                        uint32_t behaviour = 0, int32_t option = -1, int32_t choices = 0,
                        std::string device = "", std::string node = "") {
  return {std::move(device), std::move(kind), ch,     num,    std::move(path),
          std::move(node),   behaviour,       option, choices};
}

// The key's low byte is the MIDI status and must have bit 7 set: its high half picks the kind and
// its low half plus one is the channel. The next byte is the number. So 16048 is 0x3EB0: 0xB0 is a
// control change on channel 1 and 0x3E is 62. 12992 is 0x32C0, program change 50. Keys are read as
// decimal, so "0x80" is skipped while 143 (0x8F) gives a note on channel 16.
TEST(ResolumeMapEntries, EachShortcutBecomesAnEntryOrIsSkipped) {
  const struct {
    const char* why;
    std::string xml;
    // Empty when the shortcut is to be skipped. A skipped shortcut is no error: the map's error
    // stays empty in each case.
    std::optional<MidiShortcutEntry> expected;
  } cases[] = {
      {"note on, channel 1", shortcut("", "144", "/composition/layers/1/clips/1/connect"),
       entry("note", 1, 0, "/composition/layers/1/clips/1/connect")},
      {"control change 62 (0x3EB0)", shortcut("", "16048", "/composition/master"),
       entry("cc", 1, 62, "/composition/master")},
      {"bits above the second byte are ignored", shortcut("", "81589", "/a"),  // 0x13EB5
       entry("cc", 6, 62, "/a")},
      {"note off", shortcut("", "0x80", "/a"), std::nullopt},
      {"note off, decimal", shortcut("", "143", "/a"), entry("note", 16, 0, "/a")},
      {"polyphonic pressure", shortcut("", "160", "/a"), entry("other", 1, 0, "/a")},
      {"program change", shortcut("", "12992", "/a"), entry("pc", 1, 50, "/a")},
      {"channel pressure", shortcut("", "208", "/a"), entry("other", 1, 0, "/a")},
      {"pitch bend", shortcut("", "224", "/a"), entry("pb", 1, 0, "/a")},
      {"system message", shortcut("", "248", "/a"), entry("other", 9, 0, "/a")},
      {"a plus sign and blanks", shortcut("", " +144 ", "/a"), entry("note", 1, 0, "/a")},
      {"bit 7 clear", shortcut("", "100", "/a"), std::nullopt},
      {"negative key", shortcut("", "-1", "/a"), std::nullopt},
      {"key beyond 64 bits", shortcut("", "18446744073709551616", "/a"), std::nullopt},
      {"path without a slash", shortcut("", "144", "composition/master"), std::nullopt},
      {"empty path", shortcut("", "144", ""), std::nullopt},
      {"no message", "<Shortcut><ShortcutPath name=\"InputPath\" path=\"/a\"/></Shortcut>",
       std::nullopt},
      {"no key",
       R"(<Shortcut ><ShortcutPath name="InputPath" path="/a"/><RawInputMessage/></Shortcut>)",
       std::nullopt},
      {"a line break after the name starts no shortcut",
       "<Shortcut\n><ShortcutPath name=\"InputPath\" path=\"/a\"/><RawInputMessage "
       "key=\"144\"/></Shortcut>",
       std::nullopt},
      {"behaviour -3", shortcut(R"(behaviour="-3")", "144", "/a"), entry("note", 1, 0, "/a", 0)},
      {"behaviour abc", shortcut(R"(behaviour="abc")", "144", "/a"), entry("note", 1, 0, "/a", 0)},
      {"behaviour with blanks", shortcut(R"(behaviour=" 12 ")", "144", "/a"),
       entry("note", 1, 0, "/a", 12)},
      {"behaviour keeps its low 32 bits", shortcut(R"(behaviour="4294967302")", "144", "/a"),
       entry("note", 1, 0, "/a", 6)},
      {"sub-target", shortcut("", "144", "/a", R"(<Subtarget optionIndex=" 2 " numChoices="5"/>)"),
       entry("note", 1, 0, "/a", 0, 2, 5)},
      {"sub-target with bad numbers",
       shortcut("", "144", "/a", R"(<Subtarget optionIndex="x" numChoices="2147483648"/>)"),
       entry("note", 1, 0, "/a", 0, -1, 0)},
      {"the first sub-target counts",
       shortcut("", "144", "/a", R"(<Subtarget optionIndex="-4"/><Subtarget optionIndex="7"/>)"),
       entry("note", 1, 0, "/a", 0, -4, 0)},
      {"device and node, unescaped",
       shortcut(R"(inputDeviceName="Pad &amp; Keys" paramNodeName="Opacity&lt;1&gt;")", "144",
                "/a"),
       entry("note", 1, 0, "/a", 0, -1, 0, "Pad & Keys", "Opacity<1>")},
      {"the last input path wins, other paths do not count",
       R"(<Shortcut ><ShortcutPath name="InputPath" path="/first"/><RawInputMessage key="144"/>)"
       R"(<ShortcutPath name="OutputPath" path="/out"/><ShortcutPath name="InputPath" path="/last"/>)"
       R"(</Shortcut>)",
       entry("note", 1, 0, "/last")},
      {"a later input path without a path clears it",
       R"(<Shortcut ><ShortcutPath name="InputPath" path="/a"/><ShortcutPath name="InputPath"/>)"
       R"(<RawInputMessage key="144"/></Shortcut>)",
       std::nullopt},
  };
  TempDir root;
  ResolumeFolder folder{root.path() / "Resolume Arena"};
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  for (const auto& c : cases) {
    // Each case first stands alone in the preset, so a wrong entry can be traced to its own
    // shortcut.
    folder.complete("One", "<ShortcutPreset>\n" + c.xml + "</ShortcutPreset>\n");
    auto map = parse_midi_shortcuts();
    ASSERT_EQ(map.error, std::nullopt) << c.why;
    std::vector<MidiShortcutEntry> expected;
    if (c.expected) expected.push_back(*c.expected);
    EXPECT_EQ(map.entries, expected) << c.why;
  }
  // Together, in file order; a shortcut without an end tag runs to the end of the text.
  std::string all = "<ShortcutPreset>\n";
  // The same cases now share one text, which shows that a skipped shortcut does not disturb its
  // neighbours.
  std::vector<MidiShortcutEntry> expected;
  for (const auto& c : cases) {
    all += c.xml;
    if (c.expected) expected.push_back(*c.expected);
  }
  // Key 176 is 0xB0, a control change on channel 1 with number 0. This shortcut has to come last,
  // and the text gets no closing ShortcutPreset tag, so that its content really ends with the
  // text.
  all += R"(<Shortcut ><ShortcutPath name="InputPath" path="/open"/><RawInputMessage key="176"/>)";
  expected.push_back(entry("cc", 1, 0, "/open"));
  folder.complete("All", all);
  EXPECT_EQ(parse_midi_shortcuts().entries, expected);
}

// The files are scanned, not parsed: a fault in one shortcut costs only what the scanner cannot
// read there, and the entries after it stay. Read as strict XML, one unquoted value in the second
// of three shortcuts left one entry and a stray "&" in the first left none.
TEST(ResolumeMapScan, RegressionAHandEditedPresetKeepsEveryShortcutTheScannerCanRead) {
  // The keys 144, 176 and 192 give a note, a control change and a program change, so the kind of
  // an entry shows which shortcut it came from. In the first case the unquoted behaviour=9 leaves
  // behaviour at 0, while the quoted device name behind it in the same tag is still read.
  const struct {
    const char* why;
    std::string preset;
    std::vector<MidiShortcutEntry> entries;
  } cases[] = {
      {"an unquoted value is not read and the scan goes on",
       shortcut("", "144", "/one") +
           shortcut(R"(paramNodeName=Opacity behaviour=9 inputDeviceName="Pad")", "176", "/two") +
           shortcut("", "192", "/three"),
       {entry("note", 1, 0, "/one"), entry("cc", 1, 0, "/two", 0, -1, 0, "Pad"),
        entry("pc", 1, 0, "/three")}},
      {"a stray ampersand stays as written",
       shortcut(R"(inputDeviceName="Pad & Keys")", "144", "/one") + shortcut("", "176", "/two") +
           shortcut("", "192", "/three"),
       {entry("note", 1, 0, "/one", 0, -1, 0, "Pad & Keys"), entry("cc", 1, 0, "/two"),
        entry("pc", 1, 0, "/three")}},
      {"the five named entities are decoded once, numeric references stay",
       shortcut(R"(paramNodeName="&amp;lt; &quot;&apos;&gt;" inputDeviceName="A&#38;B")", "144",
                "/x&#38;y"),
       {entry("note", 1, 0, "/x&#38;y", 0, -1, 0, "A&#38;B", "&lt; \"'>")}},
      {"single quotes and blanks around the equals sign are read",
       shortcut(R"(paramNodeName = 'Opacity' behaviour  ='12')", "144", "/a"),
       {entry("note", 1, 0, "/a", 12, -1, 0, "", "Opacity")}},
      {"a line break before the equals sign is not",
       shortcut("paramNodeName\n=\"Opacity\" inputDeviceName=\"Pad\"", "144", "/a"),
       {entry("note", 1, 0, "/a", 0, -1, 0, "Pad")}},
      {"a tab after the equals sign is not",
       shortcut("paramNodeName=\t\"Opacity\"", "144", "/a"),
       {entry("note", 1, 0, "/a")}},
      {"a value that never closes runs to the end of the tag",
       shortcut(R"(paramNodeName="Opacity)", "144", "/a"),
       {entry("note", 1, 0, "/a", 0, -1, 0, "", "Opacity")}},
      {"a commented-out shortcut is not read",
       "<!-- " + shortcut("", "144", "/old") + " -->" + shortcut("", "176", "/new"),
       {entry("cc", 1, 0, "/new")}},
      {"nor a commented-out input path inside one",
       R"(<Shortcut ><ShortcutPath name="InputPath" path="/a"/><RawInputMessage key="144"/>)"
       R"(<!-- <ShortcutPath name="InputPath" path="/old"/> --></Shortcut>)",
       {entry("note", 1, 0, "/a")}},
      {"a comment that never closes hides the rest",
       shortcut("", "144", "/a") + "<!-- " + shortcut("", "176", "/b"),
       {entry("note", 1, 0, "/a")}},
      {"a file cut short inside a start tag",
       shortcut("", "144", "/a") + R"(<Shortcut paramNodeName="Opac)",
       {entry("note", 1, 0, "/a")}},
  };
  for (const auto& c : cases) {
    // Calls the scanner on text alone, without folders or files. The closing tag is also added
    // behind the presets that break off; the shortcut cut short there has no path and no message,
    // so it gives no entry.
    EXPECT_EQ(read_midi_shortcuts("<ShortcutPreset>\n" + c.preset + "</ShortcutPreset>\n"),
              c.entries)
        << c.why;
  }

  const struct {
    const char* why;
    std::string xml;
    // Empty when the first manager outside a comment has no attribute of exactly the expected
    // name. A later manager is not asked.
    std::optional<std::string> preset;
  } actives[] = {
      {"the usual list", R"(<ShortcutPresetManager MidiShortcutPreset="Live"/>)", "Live"},
      {"a commented-out manager does not count",
       R"(<!-- <ShortcutPresetManager MidiShortcutPreset="Old"/> -->)"
       R"(<ShortcutPresetManager MidiShortcutPreset='Live &amp; Loud'/>)",
       "Live & Loud"},
      {"an unquoted value before the preset",
       R"(<ShortcutPresetManager a=1 MidiShortcutPreset="P">)", "P"},
      {"only the first manager counts",
       R"(<ShortcutPresetManager OscShortcutPreset="x"/><ShortcutPresetManager MidiShortcutPreset="P"/>)",
       std::nullopt},
      {"names match in their letter case only",
       R"(<ShortcutPresetManager midiShortcutPreset="P"/>)", std::nullopt},
  };
  for (const auto& c : actives) EXPECT_EQ(read_active_preset(c.xml), c.preset) << c.why;

  // The section in the comment does not use up the place of the first section. The device with the
  // unquoted name is dropped, and the other name is decoded from 'B&amp;C'.
  EXPECT_EQ(read_midi_inputs(R"(<m><!-- <inputDevices><device name="Old"/></inputDevices> -->)"
                             R"(<inputDevices><device name=A/><device name='B&amp;C'/>)"
                             R"(</inputDevices></m>)"),
            std::vector<std::string>{"B&C"});
}

// Follows one shortcut from the files to the text of the reply, with names that need care on the
// way: blanks around the preset name and quotes in the folder name.
TEST(ResolumeMapEntries, OneShortcutWithAllItsPartsAsTheCommandRepliesIt) {
  TempDir root;
  // The quotes in the folder name must come out escaped twice in the reply, in the app and in the
  // file path.
  ResolumeFolder folder{root.path() / "Show \"A\""};
  // The blanks in " Live " belong to the name: the file is looked up with them and the reply
  // repeats them.
  folder.activate(
      "<?xml version=\"1.0\"?>\n<ShortcutPresetManager MidiShortcutPreset=\" Live \" "
      "OscShortcutPreset=\"x\"/>");
  // The key 16048 is 0x3EB0, so the reply must say kind cc, channel 1 and number 62.
  folder.preset(" Live ", R"(<ShortcutPreset name="Live">
  <Shortcut paramNodeName="Opacity" inputDeviceName="APC mini" behaviour="9">
    <ShortcutPath name="InputPath" path="/composition/layers/1/video/opacity"/>
    <RawInputMessage key="16048"/>
    <Subtarget optionIndex="1" numChoices="3"/>
  </Shortcut>
</ShortcutPreset>
)");
  // Device names are trimmed and listed once, so these two inputs give one "APC mini", followed by
  // the control surface's port.
  folder.devices(R"(<MidiPreferences>
  <inputDevices><device name=" APC mini "/><device name="APC mini"/></inputDevices>
  <controlSurfaces><device port="Launch"/></controlSurfaces>
</MidiPreferences>)");
  // A fixed file time makes the "modified" value of the reply known in advance.
  fs::last_write_time(folder.preset_path(" Live "),
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  auto reply = call_command("resolume_midi_map");
  ASSERT_EQ(reply.kind, Kind::Json);
  std::string file;  // the path as a JSON string's content
  // Only quotes are escaped here, which is enough as long as the temporary folder's path has no
  // backslash or control character.
  for (char c : folder.preset_path(" Live "))
    file += c == '"' ? std::string("\\\"") : std::string(1, c);
  // The reply is compared as text, so this fixes the order of the keys and the form of the numbers
  // as well as the values.
  EXPECT_EQ(reply.data,
            R"({"app":"Show \"A\"","preset":" Live ","file":")" + file +
                R"(","modified":1700000000,"entries":[{"device":"APC mini","kind":"cc",)"
                R"("ch":1,"num":62,"path":"/composition/layers/1/video/opacity",)"
                R"("node":"Opacity","behaviour":9,"option":1,"choices":3}],)"
                R"("error":null,"inputs":["APC mini","Launch"]})");
}

// Devices come before control surfaces whatever their order in the file. In the second case the
// surfaces stand first in the text, yet the list is Pad, Keys, Surface: the surface named Pad is
// already there, and devices with no name or a blank one are dropped.
TEST(ResolumeMapEntries, InputsListDevicesThenControlSurfacesEachOnce) {
  const struct {
    const char* why;
    // Empty means that the file does not exist, which is not the same case as a file without
    // devices.
    std::optional<std::string> midi_xml;
    std::vector<std::string> inputs;
  } cases[] = {
      {"no midi.xml", std::nullopt, {}},
      {"devices and surfaces",
       R"(<MidiPreferences><controlSurfaces><device port=" Surface "/><device port="Pad"/>)"
       R"(</controlSurfaces><inputDevices count="3"><device name="Pad"/><device name=" Pad "/>)"
       R"(<device/><device name="  "/><devices name="Not a device"/><device name="Keys"/>)"
       R"(</inputDevices></MidiPreferences>)",
       {"Pad", "Keys", "Surface"}},
      {"devices outside the sections do not count",
       R"(<m><device name="Stray"/><inputDevices><device port="p" name="In"/></inputDevices></m>)",
       {"In"}},
      {"only the first section of a kind counts",
       R"(<m><inputDevices><device name="A"/></inputDevices>)"
       R"(<inputDevices><device name="B"/></inputDevices></m>)",
       {"A"}},
      {"an end before its start hides the section",
       R"(</inputDevices><inputDevices><device name="In"/></inputDevices>)",
       {}},
      {"a section without its end is left out", R"(<inputDevices><device name="In"/>)", {}},
      {"not UTF-8", "<inputDevices><device name=\"\xFF\"/></inputDevices>", {}},
  };
  TempDir root;
  ResolumeFolder folder{root.path() / "Resolume Arena"};
  // A preset without shortcuts is still readable, so the folder is used and its device list is
  // read.
  folder.complete("P", "<ShortcutPreset/>");
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  for (const auto& c : cases) {
    std::error_code ec;
    // The cases share one folder, so the file of the case before must go first. The overload with
    // an error code does not throw when removal fails.
    fs::remove(folder.dir / "Preferences" / "midi.xml", ec);
    if (c.midi_xml) folder.devices(*c.midi_xml);
    auto map = parse_midi_shortcuts();
    // A device list that is missing, cut short or not UTF-8 only leaves the inputs empty; it does
    // not make the map an error.
    EXPECT_EQ(map.error, std::nullopt) << c.why;
    EXPECT_EQ(map.inputs, c.inputs) << c.why;
  }
}

// Candidates are tried in order. A folder that names no usable preset is passed over, and its
// error shows only when no later folder can be used.
TEST(ResolumeMapFolders, TheFirstFolderWithAReadablePresetIsUsed) {
  // The two presets differ only in their path, so the entries show which folder was read.
  const std::string arena_xml = shortcut("", "144", "/arena");
  const std::string avenue_xml = shortcut("", "144", "/avenue");
  const struct {
    const char* why;
    // Empty means the file is not written. Together with `arena_preset` false, no Arena folder
    // exists at all.
    std::optional<std::string> arena_active;  // Arena's activePresets.xml
    bool arena_preset;                        // Arena's preset file "P" exists
    bool avenue;                              // a complete Avenue folder
    // Empty when no folder can be used; the check below then expects the rest of the map to be
    // empty too.
    std::string app;
    std::optional<std::string> error;  // "{arena}" stands for Arena's folder
  } cases[] = {
      {"both complete", R"(<ShortcutPresetManager MidiShortcutPreset="P"/>)", true, true,
       "Resolume Arena", std::nullopt},
      {"Arena names no preset", R"(<ShortcutPresetManager OscShortcutPreset="P"/>)", true, false,
       "", "no MIDI preset is active in Resolume"},
      {"Arena names a blank preset", R"(<ShortcutPresetManager MidiShortcutPreset=" "/>)", true,
       false, "", "no MIDI preset is active in Resolume"},
      {"Arena names a preset whose file is missing, Avenue is complete",
       R"(<ShortcutPresetManager MidiShortcutPreset="Gone"/>)", true, true, "Resolume Avenue",
       std::nullopt},
      {"Arena names a missing preset file and nothing follows",
       R"(<ShortcutPresetManager MidiShortcutPreset="Gone"/>)", true, false, "",
       "{arena}/Shortcuts/MIDI/Gone.xml: No such file or directory"},
      {"Arena's preset list is not UTF-8",
       "<ShortcutPresetManager MidiShortcutPreset=\"P\" x=\"\xFF\"/>", true, true,
       "Resolume Avenue", std::nullopt},
      {"no Resolume folder", std::nullopt, false, false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv dir("ORVA_RESOLUME_DIR", "  ");  // blank: the documents folder is searched
    ResolumeFolder arena{home.path() / "Documents" / "Resolume Arena"};
    ResolumeFolder avenue{home.path() / "Documents" / "Resolume Avenue"};
    // What a case leaves out is not written, and a fresh home for each case keeps the files of one
    // out of the next.
    if (c.arena_active) arena.activate(*c.arena_active);
    if (c.arena_preset) arena.preset("P", arena_xml);
    if (c.avenue) avenue.complete("P", avenue_xml);

    auto map = parse_midi_shortcuts();
    SCOPED_TRACE(c.why);
    EXPECT_EQ(map.app, c.app);
    auto error = c.error;
    // The temporary folder's path is known only at run time, so the 7 characters of "{arena}" are
    // replaced by it here.
    if (error && error->starts_with("{arena}")) error->replace(0, 7, arena.dir.string());
    EXPECT_EQ(map.error, error);
    if (c.app.empty()) {
      // Without a usable folder, all fields but the error stay empty, even the name of the preset
      // that could not be read.
      EXPECT_EQ(map, (ResolumeMidiMap{"", "", "", 0, {}, map.error, {}}));
    } else {
      const auto& used = c.app == "Resolume Arena" ? arena : avenue;
      EXPECT_EQ(map.preset, "P");
      EXPECT_EQ(map.file, used.preset_path("P"));
      EXPECT_EQ(map.entries,
                std::vector{entry("note", 1, 0, c.app == "Resolume Arena" ? "/arena" : "/avenue")});
    }
  }
}

// Arena is complete under the documents folder and would be found by the search, so it shows that
// a named folder turns the search off altogether.
TEST(ResolumeMapFolders, TheNamedFolderIsTheOnlyOneAndNamesTheApp) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ResolumeFolder arena{home.path() / "Documents" / "Resolume Arena"};
  arena.complete("P", shortcut("", "144", "/arena"));
  ResolumeFolder named{home.path() / "elsewhere" / "Stage PC"};
  named.complete("Q", shortcut("", "144", "/named"));

  // The app name is the last real part of the path: a slash or "/." at the end does not hide
  // "Stage PC", but a path ending in ".." gives no name, though it leads to the same folder.
  const struct {
    std::string variable;
    std::string app;
  } cases[] = {
      {named.dir.string(), "Stage PC"},
      {named.dir.string() + "/", "Stage PC"},
      {named.dir.string() + "/.", "Stage PC"},
      {(named.dir / "Shortcuts" / "..").string(), ""},  // the same folder, but no name
  };
  for (const auto& c : cases) {
    ScopedEnv dir("ORVA_RESOLUME_DIR", c.variable);
    auto map = parse_midi_shortcuts();
    EXPECT_EQ(map.app, c.app) << c.variable;
    // The entries are the same for all four spellings, so an empty app name does not mean that
    // nothing was found.
    EXPECT_EQ(map.entries, std::vector{entry("note", 1, 0, "/named")}) << c.variable;
  }
  // A named folder without Resolume's files finds nothing, even with Arena present.
  ScopedEnv dir("ORVA_RESOLUME_DIR", (home.path() / "empty").string());
  // The result equals a default map, so there is no error either: a folder without these files
  // counts as not found.
  EXPECT_EQ(parse_midi_shortcuts(), ResolumeMidiMap{});
}

// Fractions are cut off, not rounded: 1700000000.999 s gives 1700000000. Times before 1970 give 0,
// also the one half a second before, since the value is unsigned.
TEST(ResolumeMapEntries, ModifiedIsThePresetFilesWholeSecondsSince1970) {
  TempDir root;
  ResolumeFolder folder{root.path() / "R"};
  // An empty preset file still counts as readable, so its time is reported.
  folder.complete("P", "");
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  using namespace std::chrono;
  const struct {
    // Nanoseconds leave room for the fractions of a second that the cases need.
    sys_time<nanoseconds> time;
    uint64_t modified;
  } cases[] = {
      {sys_seconds(seconds(1700000000)) + milliseconds(999), 1700000000},
      {sys_seconds(seconds(0)), 0},
      {sys_seconds(seconds(-86400)), 0},
      {sys_seconds(seconds(-1)) + milliseconds(500), 0},
  };
  for (const auto& c : cases) {
    // The file clock may count from another start than 1970, so the time is converted instead of
    // being used as a plain number.
    fs::last_write_time(folder.preset_path("P"), fs::file_time_type::clock::from_sys(c.time));
    EXPECT_EQ(parse_midi_shortcuts().modified, c.modified);
  }
}

// Rewrites a file's bytes and puts its old time back, so that only a reread can see the change.
void rewrite_keeping_time(const fs::path& path, const std::string& text) {
  // The time has to be taken before the write, which would replace it.
  auto time = fs::last_write_time(path);
  write_fixture(path, text);
  fs::last_write_time(path, time);
}

// Adds to the file's own time instead of taking the present one, so the time is sure to differ
// even if the file was written a moment ago. A whole second also survives a file system with
// coarse times.
void touch_later(const fs::path& path) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
}

// Each round rewrites the preset with its time kept, sees the old map, then touches one file and
// sees the new one. The first round writes "/2", still gets "/one", and gets "/2" once Arena's
// midi.xml has a later time. The path thus tells whether the files were read again.
TEST(ResolumeMapCache, RereadsOnlyWhenOneOfItsFilesChanged) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv dir("ORVA_RESOLUME_DIR", std::nullopt);
  ResolumeFolder arena{home.path() / "Documents" / "Resolume Arena"};
  ResolumeFolder avenue{home.path() / "Documents" / "Resolume Avenue"};
  arena.complete("P", shortcut("", "144", "/one"));
  arena.devices(R"(<inputDevices><device name="Pad"/></inputDevices>)");
  // Avenue has a device list but no preset, so it is not chosen; its file time still counts for
  // the cache.
  avenue.devices(R"(<inputDevices><device name="Keys"/></inputDevices>)");
  const fs::path preset = arena.preset_path("P");

  auto first = resolume_midi_map_lookup();
  ASSERT_EQ(first.entries, std::vector{entry("note", 1, 0, "/one")});
  // Nothing changed on disk by its times: the cached map, though the bytes differ.
  rewrite_keeping_time(preset, shortcut("", "144", "/two"));
  // The whole map is compared, so no field may come from a new read.
  EXPECT_EQ(resolume_midi_map_lookup(), first);

  const struct {
    const char* why;
    fs::path touched;
  } changes[] = {
      {"Arena's midi.xml", arena.dir / "Preferences" / "midi.xml"},
      {"Avenue's midi.xml, a folder that is not used", avenue.dir / "Preferences" / "midi.xml"},
      {"the active preset list", arena.dir / "Shortcuts" / "activePresets.xml"},
      {"the preset file", preset},
  };
  // The path in the cached map, which the next lookup must return as long as no file time has
  // changed.
  std::string served = "/one";
  int version = 2;
  for (const auto& c : changes) {
    std::string next = "/" + std::to_string(version++);
    rewrite_keeping_time(preset, shortcut("", "144", next));
    // Must run before the touch: it proves that the rewrite alone is not noticed, so the change
    // seen after the touch comes from the touch.
    EXPECT_EQ(resolume_midi_map_lookup().entries, std::vector{entry("note", 1, 0, served)})
        << "before touching " << c.why;
    touch_later(c.touched);
    EXPECT_EQ(resolume_midi_map_lookup().entries, std::vector{entry("note", 1, 0, next)})
        << "after touching " << c.why;
    // The lookup after the touch has filled the cache anew, so the next round starts from this
    // path.
    served = next;
  }
}

TEST(ResolumeMapCache, RegressionAnotherFolderWithTheSameFileTimesIsReadNotServedFromTheCache) {
  // The second folder is a copy of the first with its times kept (as cp -a makes it), and a
  // preset that maps the same note elsewhere. The cache once compared only the files' times.
  TempDir root;
  ResolumeFolder first{root.path() / "First"};
  ResolumeFolder second{root.path() / "Second"};
  first.complete("P", shortcut("", "144", "/first"));
  second.complete("P", shortcut("", "144", "/second"));
  // Copies the times of the two files that are read here, so the folder is the only thing a
  // comparison can tell apart without reading.
  for (const char* file : {"Shortcuts/activePresets.xml", "Shortcuts/MIDI/P.xml"})
    fs::last_write_time(second.dir / file, fs::last_write_time(first.dir / file));

  ScopedEnv dir("ORVA_RESOLUME_DIR", first.dir.string());
  // Fills the cache with the first folder's map, which the next lookup must not return.
  EXPECT_EQ(resolume_midi_map_lookup().entries, std::vector{entry("note", 1, 0, "/first")});
  dir.set(second.dir.string());
  auto map = resolume_midi_map_lookup();
  EXPECT_EQ(map.app, "Second");
  EXPECT_EQ(map.entries, std::vector{entry("note", 1, 0, "/second")});
}

TEST(ResolumeMapCache, NewCandidateFoldersAndErrorsAreNeverServedFromTheCache) {
  TempDir root;
  ResolumeFolder first{root.path() / "First"};
  ResolumeFolder second{root.path() / "Second"};
  first.complete("P", shortcut("", "144", "/first"));
  ScopedEnv dir("ORVA_RESOLUME_DIR", first.dir.string());
  EXPECT_EQ(resolume_midi_map_lookup().app, "First");
  // The second call may be answered from the cache and must give the same map.
  EXPECT_EQ(resolume_midi_map_lookup().app, "First");

  // Another named folder: the cache does not answer for it.
  second.complete("P", shortcut("", "144", "/second"));
  dir.set(second.dir.string());
  EXPECT_EQ(resolume_midi_map_lookup().entries, std::vector{entry("note", 1, 0, "/second")});

  // A map with an error is not kept: the preset file that appears later is read at once,
  // although none of the compared times changed.
  second.activate(R"(<ShortcutPresetManager MidiShortcutPreset="Later"/>)");
  // This lookup fails and names the file it wanted. Were the failed map kept, the lookup after the
  // preset is written would repeat the error.
  auto missing = resolume_midi_map_lookup();
  EXPECT_EQ(missing.error, second.preset_path("Later") + ": No such file or directory");
  second.preset("Later", shortcut("", "144", "/later"));
  auto found = resolume_midi_map_lookup();
  EXPECT_EQ(found.error, std::nullopt);
  EXPECT_EQ(found.entries, std::vector{entry("note", 1, 0, "/later")});
}

// Threads of this process.
size_t thread_count() {
  // Linux lists one entry per thread in this folder, and a default-made iterator marks its end, so
  // the distance is the number of threads.
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A FIFO at `path` for as long as it lives. At the end a writer comes and goes, which lets go
// of a reader that opened it (one that should not have).
class Fifo {
 public:
  // Takes the place of a file that may already be at `path`, because mkfifo fails on an existing
  // name. Missing parent folders are made first. Failure does not throw; it shows in made().
  explicit Fifo(fs::path path) : path_(std::move(path)) {
    fs::create_directories(path_.parent_path());
    std::error_code ec;
    fs::remove(path_, ec);
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
  }
  ~Fifo() {
    // O_NONBLOCK keeps the destructor from waiting: without a reader the open fails at once. With
    // one, the open succeeds, and the close ends that reader's wait.
    if (int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  bool made() const { return made_; }
  // Whether some thread has the FIFO open for reading, or waits in open() to read it: a writer
  // that does not wait is refused (ENXIO) only when there is no reader at all.
  bool has_reader() const {
    // The probe is itself a writer for a moment, so it frees a reader that waits in open(). Its
    // answer holds for the time of the call, not for a second one.
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    // Any failure to open counts as no reader, so the answer means something only once made() has
    // been checked.
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

 private:
  fs::path path_;
  bool made_ = false;
};

// A file of `size` bytes: `xml`, then blanks.
void write_sized(const fs::path& path, const std::string& xml, uint64_t size) {
  // Replaces the old content, so the caller must read what it wants to keep before calling.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << xml;
  // Blocks of 1 MiB keep the number of writes small for files of 16 MiB and more.
  const std::string blanks(1 << 20, ' ');
  // `at` counts the bytes written so far. With 100 bytes of XML and a size of 16777217, the loop
  // writes 15 full blocks and a last one of 1048477 bytes. If the XML already fills the size,
  // nothing is added.
  for (uint64_t at = xml.size(); at < size;) {
    const auto n = std::min<uint64_t>(blanks.size(), size - at);
    out.write(blanks.data(), static_cast<std::streamsize>(n));
    at += n;
  }
}

// Puts a file that cannot be read as a normal one in each of the three places. The effect depends
// on the place: a bad preset list looks like no folder at all, a bad preset gives an error and no
// inputs, and a bad device list only leaves the inputs empty.
TEST(ResolumeMapFiles, AFifoOrAnOversizedFileIsUnreadableInsteadOfHoldingAWorker) {
  // 16 << 20 is 16777216, the number in the error text. A file of just this size is still read;
  // one byte more is refused.
  constexpr uint64_t kLimit = 16 << 20;
  enum class Which { ActivePresets, Preset, Devices };
  enum class Make { Fifo, Oversized, AtTheLimit };
  const struct {
    const char* why;
    Which which;
    Make make;
    bool entries;       // the preset's shortcut is in the reply
    std::string error;  // "" none; "{preset}" stands for the preset file
    bool inputs;        // the device list is in the reply
  } cases[] = {
      {"a FIFO as the active preset list: no folder found", Which::ActivePresets, Make::Fifo, false,
       "", false},
      {"an oversized active preset list", Which::ActivePresets, Make::Oversized, false, "", false},
      {"a FIFO as the preset", Which::Preset, Make::Fifo, false, "{preset}: not a regular file",
       false},
      {"an oversized preset", Which::Preset, Make::Oversized, false,
       "{preset}: larger than 16777216 bytes", false},
      {"a preset at the limit", Which::Preset, Make::AtTheLimit, true, "", true},
      {"a FIFO as the device list", Which::Devices, Make::Fifo, true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir root;
    ResolumeFolder folder{root.path() / "Resolume Arena"};
    // The folder is complete and valid at first, so the one file replaced below is the only cause
    // of a different reply.
    folder.complete("P", shortcut("", "144", "/one"));
    folder.devices(R"(<inputDevices><device name="Pad"/></inputDevices>)");
    ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
    const fs::path file = c.which == Which::ActivePresets
                              ? folder.dir / "Shortcuts" / "activePresets.xml"
                          : c.which == Which::Preset ? fs::path(folder.preset_path("P"))
                                                     : folder.dir / "Preferences" / "midi.xml";
    // Declared after the temporary folder, so it is destroyed before it, while the path still
    // exists for the destructor to open.
    std::optional<Fifo> fifo;
    if (c.make == Make::Fifo) {
      fifo.emplace(file);
      ASSERT_TRUE(fifo->made());
    } else {
      // The old XML is kept at the front and only blanks are added, so the file at the limit still
      // holds its shortcut and its size alone is tested.
      std::ifstream in(file);
      const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      write_sized(file, xml, c.make == Make::Oversized ? kLimit + 1 : kLimit);
    }

    auto reply = call_command("resolume_midi_map");
    ASSERT_EQ(reply.kind, Kind::Json) << reply.data;  // never held by the file
    const auto map = nlohmann::json::parse(reply.data);
    EXPECT_EQ(map["entries"].size(), c.entries ? 1u : 0u);
    EXPECT_EQ(map["inputs"].size(), c.inputs ? 1u : 0u);
    std::string error = c.error;
    // The 8 characters of "{preset}" give way to the path, which is known only at run time.
    if (error.starts_with("{preset}")) error.replace(0, 8, folder.preset_path("P"));
    // An empty text in the table stands for a null error in the reply, not for an empty string.
    if (error.empty()) {
      EXPECT_TRUE(map["error"].is_null()) << map["error"];
    } else {
      EXPECT_EQ(map["error"], error);
    }
  }
}

// Repeats the poll on a file that a plain blocking open would wait on for ever, and checks that
// neither readers nor threads pile up.
TEST(ResolumeMapFiles, PollsOfAFileThatNeverAnswersLeaveTheThreadCountFlat) {
  TempDir root;
  ResolumeFolder folder{root.path() / "Resolume Arena"};
  // No writer ever sends anything into this FIFO. Its constructor also makes the Shortcuts folder,
  // so nothing else has to be written.
  Fifo fifo(folder.dir / "Shortcuts" / "activePresets.xml");
  ASSERT_TRUE(fifo.made());
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  // The elastic pool starts a worker whenever a call comes before the previous worker is idle
  // again, which a loaded machine can make happen on many calls in a row (10 of 40 under the
  // address sanitizer beside a full test run); those workers then stay idle for a while. So
  // the count is taken once a first round of polls has grown the pool as far as these calls
  // need, and a second round must leave it flat: a leak adds one thread per poll in every round.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(call_command("resolume_midi_map").kind, Kind::Json);
  const size_t before = thread_count();
  // If each of these 40 polls kept a thread, the count would grow by 40, well past the 8 allowed
  // below for the pool's own changes.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(call_command("resolume_midi_map").kind, Kind::Json);
  // No poll is left waiting on the file...
  EXPECT_FALSE(fifo.has_reader());
  // ...and none holds a thread.
  EXPECT_LE(thread_count(), before + 8);
}

// Six threads make 25 lookups each, 150 in all, while another thread keeps moving the time of the
// device list. Cached answers and new reads thus mix, and all of them must carry the same entries
// and inputs.
TEST(ResolumeMapLookupRace, ConcurrentPollsWhileTheFilesChangeAllGetTheMap) {
  TempDir root;
  ResolumeFolder folder{root.path() / "Resolume Arena"};
  folder.complete("P", shortcut("", "144", "/one"));
  folder.devices(R"(<inputDevices><device name="Pad"/></inputDevices>)");
  ScopedEnv dir("ORVA_RESOLUME_DIR", folder.dir.string());
  // Taken before any thread starts, as the answer that the polls are measured against.
  const auto expected = resolume_midi_map_lookup();
  ASSERT_EQ(expected.entries, std::vector{entry("note", 1, 0, "/one")});

  std::atomic<bool> stop{false};
  std::thread toucher([&] {
    while (!stop) {
      // Only the time changes and the bytes stay, so the cache goes stale again and again while
      // the right answer remains the same.
      touch_later(folder.dir / "Preferences" / "midi.xml");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> pollers;
  for (int t = 0; t < 6; ++t) {
    pollers.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto map = resolume_midi_map_lookup();
        // Mismatches are counted across the threads and checked once at the end, after all of them
        // have been joined.
        if (map.entries != expected.entries || map.inputs != expected.inputs) ++wrong;
      }
    });
  }
  for (auto& poller : pollers) poller.join();
  // Set only after the pollers have ended, so the file times keep moving during their lookups. The
  // toucher must be joined before the folder and the flag it uses go away.
  stop = true;
  toucher.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ResolumeMapCommand, RepliesTheEmptyMapWhenNoFolderIsFound) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv dir("ORVA_RESOLUME_DIR", std::nullopt);
  // The command has no use for this argument and must ignore it rather than refuse the call.
  auto reply = call_command("resolume_midi_map", {{"unread", 1}});
  ASSERT_EQ(reply.kind, Kind::Json);
  // Finding no folder is a normal state: the error is null, and each key is still present with its
  // empty value.
  EXPECT_EQ(
      reply.data,
      R"({"app":"","preset":"","file":"","modified":0,"entries":[],"error":null,"inputs":[]})");
  // Resolume's folder under the documents folder that user-dirs.dirs names.
  write_fixture(home.path() / ".config" / "user-dirs.dirs",
                "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n");
  ResolumeFolder avenue{home.path() / "Documentos" / "Resolume Avenue"};
  // A manager without the MIDI attribute is enough for the folder to be found, so the reply
  // changes from no error to one that names the missing preset. The app stays empty because the
  // folder is not used.
  avenue.activate(R"(<ShortcutPresetManager/>)");
  reply = call_command("resolume_midi_map");
  ASSERT_EQ(reply.kind, Kind::Json);
  EXPECT_EQ(reply.data, R"({"app":"","preset":"","file":"","modified":0,"entries":[],)"
                        R"("error":"no MIDI preset is active in Resolume","inputs":[]})");
}

}  // namespace
}  // namespace orv
