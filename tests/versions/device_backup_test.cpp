// The pieces a backup stands on: SHA-256 against the published test vectors,
// and a manifest that reads back as it was written, or is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "versions/device_backup.h"
#include "versions/sha256.h"

namespace velmora {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Compares whole-input digests with fixed strings, then feeds the longest input again in pieces,
// so that state carried from one Update to the next is tested too.
TEST(Sha256Test, MatchesThePublishedVectors) {
  struct Case {
    std::vector<std::uint8_t> input;
    const char* digest;
  };
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the padding spills into a second one.
      {Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size();

  // Fed in pieces that straddle the 64-byte blocks, the same digest.
  const auto million = std::vector<std::uint8_t>(1000000, 'a');
  Sha256 pieces;
  for (std::size_t at = 0; at < million.size(); at += 77) {
    // The first 77-byte piece ends 13 bytes into the second block, the next one 26 bytes into the
    // third. 77 x 12987 is 999999, so the last piece is a single byte, and min keeps subspan
    // inside the data.
    pieces.Update(std::span(million).subspan(at, std::min<std::size_t>(77, million.size() - at)));
  }
  EXPECT_EQ(HexDigest(pieces.Final()), cases[3].digest);
}

TEST(BackupManifestTest, ReadsBackWhatWasWrittenAndRefusesWhatIsNoManifest) {
  BackupManifest m;
  m.model = 8;
  m.model_name = "BRISAL_S";
  m.drive = 2;
  m.created = "2026-12-16 00:44:49.123";
  m.firmware_version = "v03.01";
  // The quotes and the backslash at the end come back unchanged only if the writer escapes them
  // and the reader undoes it.
  m.database_version = "v2.3 \"0301\"\\";
  m.program_version = "6.10";
  m.job = "update";
  m.files.push_back({"firmware.bin", std::string(64, 'a'), 0x80000, {}});
  // The unread ranges of this one file are what make the whole manifest incomplete below.
  m.files.push_back({"data.bin", std::string(64, 'b'), 0x800000, {{0x400, 0x800}, {0x1000, 0x7FFC00}}});
  std::string problem;
  const auto back = ManifestFromJson(ManifestToJson(m), &problem);
  // Stops the test here, since the lines below dereference the result.
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(back->model, 8);
  EXPECT_EQ(back->drive, 2);
  EXPECT_EQ(back->database_version, m.database_version);
  // voice_version was never set above, so it must come back empty and not make the manifest
  // unreadable.
  EXPECT_TRUE(back->voice_version.empty());
  EXPECT_EQ(back->job, "update");
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[1].size, 0x800000u);
  EXPECT_EQ(back->files[1].unread, m.files[1].unread);
  EXPECT_FALSE(back->Complete());
  // Searches the written text itself, so the space after the colon is part of what is expected.
  EXPECT_NE(ManifestToJson(m).find("\"complete\": false"), std::string::npos);

  // In order: no text, an array instead of an object, drive and files absent, a file entry without
  // fields, a missing closing brace, and a negative model.
  for (const char* bad : {"", "[]", "{\"model\": 8}", "{\"model\": 8, \"drive\": 0, \"files\": [{}]}",
                          "{\"model\": 8, \"drive\": 0, \"files\": []", "{\"model\": -1, \"drive\": 0, \"files\": []}"}) {
    EXPECT_FALSE(ManifestFromJson(bad, &problem)) << bad;
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
}  // namespace velmora
