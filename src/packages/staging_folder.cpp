#include "packages/staging_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "device/model_catalogue.h"
#include "packages/archive_entry_name.h"
#include "packages/folder_tree.h"
#include "packages/package_state.h"
#include "packages/zip_archive.h"
#include "platform/file_search.h"
#include "platform/work_folder.h"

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
  const fs::path dest = fs::path(staging) / fs::path(name);
  std::error_code ec;
  if (entry.folder) {
    fs::create_directories(dest, ec);
    return;
  }
  fs::create_directories(dest.parent_path(), ec);
  archive.Extract(index, dest.string());
}

}  // namespace

std::string LocalArchivePath() {
  return GetModuleFolder() + std::string(GetModelFilePrefix()) + g_strServerVersionDigits.Get() +
         ".zip";
}

std::string StagingFolderPath() { return GetModuleFolder() + "update"; }

bool UnpackArchive() {
  const std::string local = LocalArchivePath();
  const std::string staging = StagingFolderPath();
  g_strStagingFolder = staging;
  // A package left from an earlier download would compete with the new one.
  DeleteFolderTree(staging);
  std::error_code ec;
  fs::create_directory(staging, ec);

  ZipArchive archive;
  if (archive.Open(local) != ZipOpenResult::kOk) return false;
  for (std::size_t i = 0; i < archive.Entries().size(); ++i) ExtractEntry(archive, i, staging);
  archive.Close();
  std::remove(local.c_str());
  return true;
}

bool PickStagedPackage() {
  const std::string staging = g_strStagingFolder;
  const auto entries = ListFolder(staging);
  if (!entries) return true;
  for (const FolderEntry& entry : *entries) {
    // Host files carry no archive attribute here: every regular file counts.
    if (entry.kind != EntryKind::kFile) continue;
    if (entry.name == "." || entry.name == ".." || entry.name == "Thumbs.db") continue;
    if (EqualsIgnoringCase(Extension(entry.name), ".bin")) g_strStagedPackageName = entry.name;
  }
  return true;
}

}  // namespace velmora
