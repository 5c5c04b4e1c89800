// A downloaded ZIP archive unpacked into the staging folder, in a fresh work
// folder, with whatever the input says lay at "update" beforehand (nothing, a
// folder of the user's, a link to elsewhere, a left-over of an earlier run, a
// file). Whatever the archive holds:
// - nothing is created outside the staging folder, and nothing that was there
//   before is changed, except a left-over of an earlier download;
// - no link is made, and no file gets a second name;
// - the caps on entries and bytes hold;
// - every file lies at the relative name of an entry of the archive;
// - the archive is gone afterwards, and a failed unpacking leaves no folder;
// - the package picked is a ".bin" file of the folder's top level;
// - removing the staging folder afterwards removes all of it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "device/model_catalogue.h"
#include "packages/archive_entry_name.h"
#include "packages/staging_folder.h"
#include "packages/zip_archive.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {
namespace fs = std::filesystem;

// The file that marks a staging folder as the program's own.
constexpr const char* kMark = ".velmora-staging";

// ---- Calls into the core (the only lines to change when its interfaces move).

// The work folder as the programs hand it on: ending in a separator.
std::string Folder(const fs::path& work) { return work.string() + "/"; }

std::string ArchivePath(const fs::path& work, int model) {
  return LocalArchivePath(Folder(work), GetModelFilePrefix(model), "01022024");
}

struct Unpacked {
  bool ok = false;
  std::string folder;   // the staging folder this run made
  std::string package;  // the name the pick chose; empty when none
};

Unpacked Unpack(const std::string& archive, const fs::path& work) {
  Unpacked result;
  const auto staging = UnpackArchive(archive, Folder(work));
  result.ok = staging.has_value();
  if (result.ok) {
    result.folder = *staging;
    result.package = PickStagedPackage(*staging).value_or(std::string());
  }
  return result;
}

void Remove(const std::string& folder) { RemoveStagingFolder(folder); }

// What the archive lists, as the reader sees it.
struct Listing {
  bool opened = false;
  std::set<std::string> files;    // relative names of the entries that may be extracted
  std::set<std::string> folders;  // every folder those and the folder entries need
};

Listing ListArchive(const std::string& path) {
  Listing listing;
  ZipArchive archive;
  if (archive.Open(path) != ZipOpenResult::kOk) return listing;
  listing.opened = true;
  for (const ZipEntry& entry : archive.Entries()) {
    if (entry.link || entry.encrypted) continue;
    std::string name = RelativeEntryName(entry.name);
    if (name.empty()) continue;
    if (entry.folder) {
      if (name.back() == '/') name.pop_back();
      listing.folders.insert(name);
    } else {
      listing.files.insert(name);
    }
    for (fs::path parent = fs::path(name).parent_path(); !parent.empty();
         parent = parent.parent_path()) {
      listing.folders.insert(parent.generic_string());
    }
  }
  return listing;
}

// ---- The checks.

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void Prepare(StagingBefore before, const fs::path& work, const fs::path& outside) {
  const fs::path update = work / "update";
  switch (before) {
    case StagingBefore::kNothing:
    case StagingBefore::kCount:
      break;
    case StagingBefore::kUserFolder:
      fs::create_directory(update);
      std::ofstream(update / "notes.bin") << "the user's";
      break;
    case StagingBefore::kLinkOutside:
      fs::create_directory_symlink(outside, update);
      break;
    case StagingBefore::kLeftOver:
      fs::create_directory(update);
      std::ofstream(update / kMark).flush();
      std::ofstream(update / "old.bin") << "left over";
      break;
    case StagingBefore::kFile:
      std::ofstream(update) << "the user's";
      break;
  }
}

// What "update" must still be after the run (a left-over may go).
void ExpectUserThingsKept(StagingBefore before, const fs::path& work, const fs::path& outside) {
  const fs::path update = work / "update";
  std::error_code ec;
  const auto status = fs::symlink_status(update, ec);
  auto content = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  switch (before) {
    case StagingBefore::kUserFolder:
      FUZZ_CHECK(fs::is_directory(status) && Names(update) == std::set<std::string>{"notes.bin"} &&
                     content(update / "notes.bin") == "the user's",
                 "the user's folder \"update\" was changed");
      break;
    case StagingBefore::kLinkOutside:
      FUZZ_CHECK(fs::is_symlink(status) && fs::read_symlink(update, ec) == outside,
                 "the link \"update\" was changed");
      break;
    case StagingBefore::kFile:
      FUZZ_CHECK(fs::is_regular_file(status) && content(update) == "the user's",
                 "the user's file \"update\" was changed");
      break;
    default:
      break;
  }
  FUZZ_CHECK(Names(outside).empty(), "something was created in a folder outside the work folder");
}

void ExpectStagingFolder(const fs::path& staging, const Listing& listing) {
  std::uint64_t files = 0, bytes = 0;
  bool marked = false;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(staging, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string relative = path.lexically_relative(staging).generic_string();
    struct stat st {};
    FUZZ_CHECK(::lstat(path.c_str(), &st) == 0, "cannot stat " + Printable(relative));
    if (S_ISDIR(st.st_mode)) {
      FUZZ_CHECK(listing.folders.count(relative) == 1,
                 "a folder no entry asks for: " + Printable(relative));
      continue;
    }
    FUZZ_CHECK(!S_ISLNK(st.st_mode), "a link was made: " + Printable(relative));
    FUZZ_CHECK(S_ISREG(st.st_mode), "something that is no file: " + Printable(relative));
    FUZZ_CHECK(st.st_nlink == 1, "a file with a second name: " + Printable(relative));
    if (relative == kMark) {
      marked = true;
      continue;
    }
    FUZZ_CHECK(listing.files.count(relative) == 1,
               "a file at a name no entry has: " + Printable(relative));
    ++files;
    bytes += static_cast<std::uint64_t>(st.st_size);
  }
  FUZZ_CHECK(!ec, "the staging folder cannot be walked: " + ec.message());
  FUZZ_CHECK(marked, "the staging folder carries no mark");
  FUZZ_CHECK(files <= kMaxArchiveEntries, "more files than the entry cap");
  FUZZ_CHECK(bytes <= kMaxArchiveBytes, "more bytes than the archive cap");
}

void ExpectPick(const fs::path& staging, const std::string& package) {
  std::string last;
  for (const std::string& name : Names(staging)) {
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".bin" && name != "Thumbs.db" &&
        fs::is_regular_file(fs::symlink_status(staging / name))) {
      last = name;
    }
  }
  FUZZ_CHECK(package == last, "picked \"" + Printable(package) + "\" where the last package is \"" +
                                  Printable(last) + "\"");
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::fuzz;
  namespace fs = std::filesystem;
  FuzzInput in(data, size);
  const StagingArchiveInput input = StagingArchiveInput::Decode(in);

  TempFolder root;
  const fs::path work = root.path() / "work";
  const fs::path outside = root.path() / "outside";
  fs::create_directory(outside);
  fs::create_directory(work);
  Prepare(input.before, work, outside);

  // The reader's listing, from a copy that the unpacking does not delete.
  const fs::path copy = root.path() / "copy.zip";
  std::ofstream(copy, std::ios::binary) << input.archive;
  const Listing listing = ListArchive(copy.string());
  fs::remove(copy);

  const std::string archive = ArchivePath(work, input.model);
  std::ofstream(archive, std::ios::binary) << input.archive;
  std::set<std::string> before = Names(work);
  if (input.before == StagingBefore::kLeftOver) before.erase("update");
  before.erase(fs::path(archive).filename().string());

  const Unpacked result = Unpack(archive, work);

  FUZZ_CHECK(!fs::exists(fs::symlink_status(archive)), "the archive was left behind");
  FUZZ_CHECK(Names(root.path()) == (std::set<std::string>{"outside", "work"}),
             "something was created beside the work folder");
  ExpectUserThingsKept(input.before, work, outside);
  std::set<std::string> after = Names(work);
  if (result.ok) {
    FUZZ_CHECK(input.before != StagingBefore::kLinkOutside, "unpacked through a link");
    FUZZ_CHECK(listing.opened, "unpacked an archive the reader cannot open");
    const fs::path staging = result.folder;
    FUZZ_CHECK(staging.parent_path() == work.lexically_normal() || staging.parent_path() == work,
               "the staging folder is not in the work folder: " + Printable(result.folder));
    const std::string name = staging.filename().string();
    FUZZ_CHECK(name == "update" || name.rfind("update-", 0) == 0,
               "the staging folder is named " + Printable(name));
    ExpectStagingFolder(staging, listing);
    ExpectPick(staging, result.package);
    after.erase(name);
    FUZZ_CHECK(after == before, "the work folder holds more than the staging folder");
    Remove(result.folder);
    FUZZ_CHECK(!fs::exists(fs::symlink_status(staging)), "the staging folder stayed after removal");
  } else {
    FUZZ_CHECK(!listing.opened || input.before == StagingBefore::kLinkOutside,
               "an archive the reader opens was not unpacked");
    FUZZ_CHECK(after == before, "a failed unpacking left something in the work folder");
  }
  ExpectUserThingsKept(input.before, work, outside);
  return 0;
}
