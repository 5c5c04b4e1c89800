#include "packages/staging_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "packages/archive_entry_name.h"
#include "packages/folder_tree.h"
#include "packages/zip_archive.h"
#include "platform/exact_path.h"
#include "platform/file_search.h"
#include "platform/new_file.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"
#include "platform/utf8_path.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// The extension from the last "." of the name, as the host's path helpers take it.
std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void ExtractEntry(ZipArchive& archive, std::size_t index, const std::string& staging) {
  const ZipEntry& entry = archive.Entries()[index];
  if (entry.link || entry.encrypted) return;
  const std::string name = RelativeEntryName(entry.name);
  if (name.empty()) return;
  const fs::path dest = Utf8Path(staging) / Utf8Path(name);
  std::error_code ec;
  if (entry.folder) {
    fs::create_directories(dest, ec);
    return;
  }
  fs::create_directories(dest.parent_path(), ec);
  // An entry that cannot be written is missing from the folder, where the
  // package is looked for afterwards.
  (void)archive.Extract(index, Utf8Text(dest));
}

// Marks a staging folder as the program's own, so that a left-over from a
// run that ended early can be told from a folder the user keeps files in.
constexpr const char* kStagingMark = ".velmora-staging";

bool CarriesMark(const std::string& folder) {
  const auto entry = FindFile(JoinPath(folder, kStagingMark));
  return entry && entry->kind == EntryKind::kFile;
}

bool Mark(const std::string& folder) {
  std::FILE* mark = CreateNewFile(JoinPath(folder, kStagingMark));
  if (!mark) return false;
  return std::fclose(mark) == 0;
}

// Removes a marked folder with all it holds. The mark goes last: a folder
// that could not be emptied still carries it, so the next download clears
// it rather than taking it for a folder of the user's.
void RemoveMarkedFolder(const std::string& folder) {
  const auto entries = ListFolder(ExactPath(folder));
  if (!entries) return;
  bool emptied = true;
  for (const FolderEntry& entry : *entries) {
    if (entry.name == kStagingMark) continue;
    const bool gone = entry.kind == EntryKind::kFolder ? DeleteFolderTree(entry.path)
                                                       : RemoveFileOrLink(entry.path);
    emptied = gone && emptied;
  }
  // What cannot be removed now is cleared by the next download.
  if (emptied) (void)DeleteFolderTree(folder);
}

}  // namespace

std::string MakeStagingFolderAt(const std::string& base) {
  const std::optional<EntryKind> there = EntryAt(base);
  if (there == EntryKind::kLink) return {};  // never unpack through a link
  if (there == EntryKind::kFolder && CarriesMark(base)) RemoveMarkedFolder(base);
  if (CreateOwnFolder(base)) return Mark(base) ? base : std::string();
  // "update" belongs to the user (or is a file): a folder of our own beside it.
  const std::string own = CreateUniqueFolder(base + "-");
  if (own.empty()) return {};
  return Mark(own) ? own : std::string();
}

std::string LocalArchivePath(const std::string& work_folder, std::string_view prefix,
                             const std::string& digits) {
  return work_folder + std::string(prefix) + digits + ".zip";
}

std::string StagingFolderPath(const std::string& work_folder) { return work_folder + "update"; }

std::optional<std::string> UnpackArchive(const std::string& archive_path,
                                         const std::string& work_folder,
                                         const std::string& staging_base) {
  const std::string staging =
      MakeStagingFolderAt(staging_base.empty() ? StagingFolderPath(work_folder) : staging_base);
  ZipArchive archive;
  if (staging.empty() || archive.Open(archive_path) != ZipOpenResult::kOk) {
    RemoveStagingFolder(staging);
    std::remove(archive_path.c_str());
    return std::nullopt;
  }
  for (std::size_t i = 0; i < archive.Entries().size(); ++i) ExtractEntry(archive, i, staging);
  archive.Close();
  std::remove(archive_path.c_str());
  return staging;
}

void RemoveStagingFolder(const std::string& folder) {
  if (folder.empty() || !CarriesMark(folder)) return;
  RemoveMarkedFolder(folder);
}

std::optional<std::string> PickStagedPackage(const std::string& staging) {
  std::optional<std::string> picked;
  const auto entries = ListFolder(staging);
  if (!entries) return picked;
  for (const FolderEntry& entry : *entries) {
    // Host files carry no archive attribute here: every regular file counts.
    if (entry.kind != EntryKind::kFile) continue;
    if (entry.name == "." || entry.name == ".." || entry.name == "Thumbs.db" ||
        entry.name == kStagingMark) {
      continue;
    }
    if (EqualsIgnoringCase(Extension(entry.name), ".bin")) picked = entry.name;
  }
  return picked;
}

}  // namespace velmora
