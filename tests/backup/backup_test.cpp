// The pieces a backup stands on: SHA-256 against the published test vectors,
// and a manifest that reads back as it was written, or is refused.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup/backup_step.h"
#include "device/model_catalogue.h"
#include "device/scsi_device.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

// Checks the digest code and the manifest's way through JSON and back. SHA-256 is fed whole inputs
// and then pieces, which must agree. For the manifest, SampleManifest is the shared good example:
// tests write it with ManifestToJson, read it with ManifestFromJson and compare, or damage one
// piece and expect a refusal. Older layouts are given as literal text, so they stay fixed when the
// writer changes. A read yields either a manifest or an error text, which is why tests assert
// success before looking inside.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Sha256Test, MatchesThePublishedVectors) {
  struct Case {
    std::vector<std::uint8_t> input;
    const char* digest;
  };
  // The third input has 56 bytes. With the one marker byte and the 8-byte length that makes 65,
  // one more than a 64-byte block holds. The order matters too: the piecewise check below takes
  // its digest from cases[3].
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the padding spills into a second one.
      {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Prints the input's size on failure, as the input itself can be a million bytes long.
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size();

  // Fed in pieces that straddle the 64-byte blocks, the same digest.
  const auto million = std::vector<std::uint8_t>(1000000, 'a');
  Sha256 pieces;
  // The first 77 bytes fill one block and leave 13 waiting, so the carry-over shifts with each
  // piece. After 12987 pieces one byte remains, and the min keeps subspan from reaching past the
  // end.
  for (std::size_t at = 0; at < million.size(); at += 77) {
    pieces.Update(std::span(million).subspan(at, std::min<std::size_t>(77, million.size() - at)));
  }
  EXPECT_EQ(HexDigest(pieces.Final()), cases[3].digest);
}

// The hash is one character repeated 64 times: the right shape for the reader, but the digest of
// no real data. It must be a lower-case hex digit, since the reader refuses 'A'.
BackupFileEntry FileEntry(const char* name, std::uint8_t area, std::uint32_t address,
                          char hash, std::uint64_t size, std::vector<ByteRange> unread = {}) {
  BackupFileEntry entry;
  entry.name = name;
  entry.area = area;
  entry.address = address;
  entry.sha256 = std::string(64, hash);
  entry.size = size;
  entry.unread = std::move(unread);
  return entry;
}

// Holds values that are awkward to write: quotes and a backslash in a version, a control character
// in the label, a voice version left unset and a range without a hash. It is returned by value, so
// a test may alter its copy freely.
BackupManifest SampleManifest() {
  BackupManifest m;
  m.model = 8;
  m.model_name = "BRISAL_S";
  m.drive = 2;
  m.created = "2026-12-16 00:44:49.123";
  m.created_utc = "2026-12-15T21:44:49.123Z";
  // The refusal test searches the written text for this very number, so both must change together.
  m.sequence = 7;
  m.firmware_version = "v03.01";
  m.database_version = "v2.3 \"0301\"\\";
  m.program_version = "6.10";
  m.job = "update";
  m.label = "order 4711 \x01";
  m.ended = true;
  m.outcome = StableCode::kVerifyFailed;
  m.results = {{"firmware", StableCode::kUpdated}, {"voice", StableCode::kVerifyFailed}};
  WrittenRange fw;
  fw.area = AREA_FIRMWARE;
  fw.first = 0x08003000;
  // Lies inside the firmware file below, which runs from 0x08000000 to 0x08040000. One refusal
  // case moves this end to one past that limit.
  fw.end = 0x0803FC00;
  fw.sha256 = std::string(64, 'c');
  WrittenRange voice;
  voice.area = AREA_DATA;
  voice.first = 0;
  voice.end = 0x4000;  // not known: the write failed part-way
  m.after = {fw, voice};
  m.files.push_back(FileEntry("firmware.bin", AREA_FIRMWARE, 0x08000000, 'a', 0x40000));
  m.files.push_back(
      FileEntry("data.bin", AREA_DATA, 0, 'b', 0x800000, {{0x400, 0x800}, {0x1000, 0x7FFC00}}));
  return m;
}

TEST(BackupManifestTest, ReadsBackWhatWasWritten) {
  const BackupManifest m = SampleManifest();
  const auto back = ManifestFromJson(ManifestToJson(m));
  ASSERT_TRUE(back) << back.error();
  // SampleManifest never sets the format, so this pins the number given to a newly written
  // manifest.
  EXPECT_EQ(back->format, 2);
  EXPECT_EQ(back->model, 8);
  EXPECT_EQ(back->drive, 2);
  EXPECT_EQ(back->sequence, 7u);
  EXPECT_EQ(back->created_utc, m.created_utc);
  EXPECT_EQ(back->database_version, m.database_version);
  EXPECT_EQ(back->label, m.label);
  // Never set in the sample, and an unset version must come back empty instead of as some
  // placeholder text.
  EXPECT_TRUE(back->voice_version.empty());
  EXPECT_EQ(back->job, "update");
  EXPECT_TRUE(back->ended);
  EXPECT_EQ(back->outcome, StableCode::kVerifyFailed);
  EXPECT_EQ(back->results, m.results);
  ASSERT_EQ(back->after.size(), 2u);
  EXPECT_EQ(back->after[0].first, 0x08003000u);
  EXPECT_EQ(back->after[0].sha256, m.after[0].sha256);
  EXPECT_FALSE(back->after[1].Known());
  // One range whose end state is not known: the job cannot be recognised by it.
  EXPECT_FALSE(back->AfterStateKnown());
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].size, 0x800000u);
  EXPECT_EQ(back->files[1].unread, m.files[1].unread);
  EXPECT_FALSE(back->Complete());
  // Looks at the text itself, because a round trip alone would not notice a renamed key or a
  // changed spelling that writer and reader share.
  EXPECT_NE(ManifestToJson(m).find("\"complete\": false"), std::string::npos);
  // Stable codes, never the texts of a language.
  EXPECT_NE(ManifestToJson(m).find("\"voice\": \"verify_failed\""), std::string::npos);
}

TEST(BackupManifestTest, AnOlderFormatStillReadsAndPlacesItsFilesByName) {
  // The entries carry neither area nor address, and there is no sequence, state or after list. The
  // reader has to accept these gaps for format 1, though a format 2 manifest without a sequence is
  // refused.
  const std::string format1 =
      R"({"format": 1, "model": 3, "model_name": "DRAVO", "drive": 0, "created": "x",
          "versions": {"firmware": "v02.38"}, "program_version": "6.10", "job": "erase",
          "complete": true, "files": [
          {"name": "firmware.bin", "size": 131072, "sha256": ")" + std::string(64, 'a') +
      R"(", "untrusted": []},
          {"name": "data.bin", "size": 5242880, "sha256": ")" + std::string(64, 'b') +
      R"(", "untrusted": [[0, 1024]]},
          {"name": "menu.bin", "size": 1024, "sha256": ")" + std::string(64, 'c') +
      R"(", "untrusted": []}]})";
  const auto m = ManifestFromJson(format1);
  ASSERT_TRUE(m) << m.error();
  // Reading does not raise the number: a manifest keeps the format it was stored in.
  EXPECT_EQ(m->format, 1);
  EXPECT_FALSE(m->ended);
  // An absent after list counts as not known; it must not pass as a list whose ranges are all
  // known.
  EXPECT_FALSE(m->AfterStateKnown());
  EXPECT_EQ(m->files[0].address, 0x08000000u);
  EXPECT_EQ(m->files[1].area, AREA_DATA);
  EXPECT_EQ(m->files[2].area, AREA_SETTINGS);  // model 3 keeps its menu in the settings area
}

// A format-2 manifest as the program wrote it before its JSON went through a
// library: the layout of the old writer, a control character escaped in a
// label and a byte that is no UTF-8 (an older program took labels as they came).
TEST(BackupManifestTest, AManifestOfTheOlderWriterStillReads) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  // JSON has no hexadecimal, so addresses appear in decimal: 134230016 is 0x08003000, the sample's
  // first written firmware address, and 134478848 is its end, 0x0803FC00.
  const std::string old = "{\n  \"format\": 2,\n  \"model\": 8,\n  \"model_name\": \"BRISAL_S\",\n"
                          "  \"drive\": 2,\n  \"created\": \"2026-12-16 00:44:49.123\",\n"
                          "  \"created_utc\": \"2026-12-15T21:44:49.123Z\",\n  \"sequence\": 7,\n"
                          "  \"versions\": {\"firmware\": \"v03.01\", \"voice\": null, "
                          "\"database\": \"Ошибка соединения!!\", \"signature\": null},\n"
                          "  \"program_version\": \"6.10\",\n  \"job\": \"update\",\n"
                          "  \"label\": \"order\\u0001 \\u007f 4711\xFF\",\n"
                          "  \"state\": \"ended\",\n  \"outcome\": \"verify_failed\",\n"
                          "  \"results\": {\"firmware\": \"updated\", \"voice\": \"verify_failed\"},\n"
                          "  \"after\": [\n    {\"area\": \"firmware\", \"first\": 134230016, "
                          "\"end\": 134478848, \"sha256\": \"" + c + "\"},\n"
                          "    {\"area\": \"data\", \"first\": 0, \"end\": 16384, \"sha256\": null}\n"
                          "  ],\n  \"complete\": false,\n  \"files\": [\n"
                          "    {\"name\": \"firmware.bin\", \"area\": \"firmware\", \"address\": "
                          "134217728, \"size\": 262144, \"sha256\": \"" + a + "\", \"untrusted\": []},\n"
                          "    {\"name\": \"data.bin\", \"area\": \"data\", \"address\": 0, \"size\": "
                          "8388608, \"sha256\": \"" + b + "\", \"untrusted\": [[1024, 2048], [4096, 8387584]]}\n"
                          "  ]\n}\n";
  const auto m = ManifestFromJson(old);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->format, 2);
  EXPECT_EQ(m->sequence, 7u);
  // The two escapes become the plain bytes 0x01 and 0x7F, while the stray 0xFF turns into U+FFFD,
  // which is EF BF BD in UTF-8.
  EXPECT_EQ(m->label, "order\x01 \x7F 4711\xEF\xBF\xBD");
  // A connection error message stands where a version belongs. The reader keeps such text as it is
  // and does not refuse the manifest.
  EXPECT_EQ(m->database_version, "Ошибка соединения!!");
  EXPECT_EQ(m->outcome, StableCode::kVerifyFailed);
  ASSERT_EQ(m->after.size(), 2u);
  EXPECT_EQ(m->after[0].sha256, c);
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[1].unread, (std::vector<ByteRange>{{1024, 2048}, {4096, 8387584}}));
  // Written anew, it reads the same.
  const auto again = ManifestFromJson(ManifestToJson(*m));
  ASSERT_TRUE(again) << again.error();
  // The replacement character is valid UTF-8, so a second pass leaves the label alone. Repeated
  // rewriting does not wear it down further.
  EXPECT_EQ(again->label, m->label);
  EXPECT_EQ(again->results, m->results);
  EXPECT_EQ(again->files[1].unread, m->files[1].unread);
}

TEST(BackupManifestTest, TextsThatAreNoUtf8AreWrittenAsReplacementCharacters) {
  BackupManifest m = SampleManifest();
  // 0xC3 opens a two-byte UTF-8 sequence, but the text ends there. The incomplete sequence becomes
  // one replacement character.
  m.model_name = "BRISAL\xC3";
  const auto back = ManifestFromJson(ManifestToJson(m));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->model_name, "BRISAL\xEF\xBF\xBD");
}

TEST(BackupManifestTest, RefusesWhatIsNoManifestOfOurs) {
  using Json = nlohmann::ordered_json;
  // The ordered JSON type keeps the keys in the writer's order, so a dumped copy differs from the
  // original only in the piece that was changed.
  const Json good = Json::parse(ManifestToJson(SampleManifest()));
  // The unchanged manifest must survive parsing and dumping. Otherwise the refusals below could
  // come from that detour and not from the change.
  ASSERT_TRUE(ManifestFromJson(good.dump(2)));
  // Each case changes one piece of a good manifest.
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
  };
  // Builds a change that gives the second file, data.bin, one single range. The limits are
  // captured by value because the returned lambda runs long after this call has ended.
  const auto untrusted = [](Json first, Json end) {
    return [first, end](Json& m) { m["files"][1]["untrusted"] = Json::array({{first, end}}); };
  };
  // Several cases sit just past a limit: 8388609 is one more than the size of data.bin, and
  // 134479873 is 0x08040001, one past the firmware's end. 0.0 and 8.0 are whole in value but are
  // dumped with a decimal point, and that spelling alone must be refused.
  const Case cases[] = {
      {"a negative range", untrusted(-1, 1e300)},
      {"a huge range", untrusted(0, 1e300)},
      {"a fractional range", untrusted(0.5, 1024)},
      {"a whole number written as a fraction", untrusted(0.0, 1024)},
      {"a backwards range", untrusted(2048, 1024)},
      {"a range beyond its file", untrusted(0, 8388609)},
      {"a range of one number",
       [](Json& m) { m["files"][1]["untrusted"] = Json::array({Json::array({1024})}); }},
      {"a file beyond the memory", [](Json& m) { m["files"][0]["size"] = 524288; }},
      {"a file of another area", [](Json& m) { m["files"][0]["address"] = 0; }},
      {"a name that leads out", [](Json& m) { m["files"][1]["name"] = "../data.bin"; }},
      {"a drive letter", [](Json& m) { m["files"][1]["name"] = "C:data.bin"; }},
      {"a file named twice", [](Json& m) { m["files"][1]["name"] = "firmware.bin"; }},
      {"a short hash", [](Json& m) { m["files"][0]["sha256"] = "abc"; }},
      {"an upper-case hash", [](Json& m) { m["files"][0]["sha256"] = std::string(64, 'A'); }},
      {"an unknown model", [](Json& m) { m["model"] = 7; }},
      {"a fractional model", [](Json& m) { m["model"] = 8.5; }},
      {"a model written as a fraction", [](Json& m) { m["model"] = 8.0; }},
      {"a model as text", [](Json& m) { m["model"] = "8"; }},
      {"a negative drive", [](Json& m) { m["drive"] = -1; }},
      {"a drive beyond 25", [](Json& m) { m["drive"] = 26; }},
      {"a newer format", [](Json& m) { m["format"] = 3; }},
      {"no sequence", [](Json& m) { m.erase("sequence"); }},
      {"a sequence beyond 2^52", [](Json& m) { m["sequence"] = (1ull << 52) + 1; }},
      {"an unknown state", [](Json& m) { m["state"] = "done"; }},
      {"an unknown result code", [](Json& m) { m["results"]["voice"] = "fine"; }},
      {"a result of no component", [](Json& m) { m["results"]["boot"] = "updated"; }},
      {"results that are a list", [](Json& m) { m["results"] = Json::array(); }},
      {"an after range outside the memory", [](Json& m) { m["after"][0]["end"] = 134479873; }},
      {"an after range of no area", [](Json& m) { m["after"][1]["area"] = "rom"; }},
      {"an after hash that is a number", [](Json& m) { m["after"][0]["sha256"] = 5; }},
      {"no files", [](Json& m) { m.erase("files"); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that changes do not pile up and a refusal belongs to the one
    // change just made.
    Json changed = good;
    c.change(changed);
    const auto refused = ManifestFromJson(changed.dump(2));
    // Stops here if the manifest was accepted, since there is then no error text for the next line
    // to read.
    ASSERT_FALSE(refused) << c.what;
    EXPECT_FALSE(refused.error().empty()) << c.what;
  }
  // Numbers spelled in ways the writer never uses.
  const std::string text = good.dump(2);
  // These are put into the text because a parsed value would lose its spelling: 7e0 would be
  // dumped as 7.0. The long number is 2^64, one more than 64 bits can hold, and the last two are
  // no JSON numbers at all.
  for (const char* number : {"7e0", "7.0", "-7", "18446744073709551616", "0x7", "07"}) {
    std::string changed = text;
    const auto at = changed.find("\"sequence\": 7,");
    // Guards the replace below, which would throw if the position were npos.
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of the searched piece, from the opening quote to the comma, so the comma
    // has to be put back.
    changed.replace(at, 14, std::string("\"sequence\": ") + number + ",");
    const auto refused = ManifestFromJson(changed);
    ASSERT_FALSE(refused) << number;
    EXPECT_FALSE(refused.error().empty()) << number;
  }
  // Broken as whole texts: nothing at all, a list at the top, a missing format, an object that is
  // never closed, and words after the end of the object.
  for (const char* bad : {"", "[]", "{\"model\": 8}", "{\"format\": 2, \"model\": 8, \"drive\": 0",
                          "{\"format\": 2} trailing"}) {
    EXPECT_FALSE(ManifestFromJson(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora
