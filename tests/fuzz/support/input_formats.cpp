/*
 * Turns raw fuzz bytes into the inputs of the harnesses and back. Each Decode reads its fields in
 * the order in which the matching Encode writes them, so a change to one side has to be made on
 * the other. Sparse files are stored as indices into anchor lists plus deltas, and both sides
 * rebuild those lists from the model and, for packages, the header; those fields therefore come
 * before the image. The order and length of an anchor list are thus part of the format: changing
 * them gives existing inputs another meaning.
 */
#include "support/input_formats.h"

#include <algorithm>

#include "device/model_catalogue.h"
#include "versions/known_images.h"

namespace velmora::fuzz {
namespace {

// Reads four bytes from index at, lowest first, so at may be at most 12. Bytes 00 00 02 00 give
// 0x20000. Widening to 32 bits before the shift keeps a top byte of 0x80 or more out of the sign
// bit of int.
std::uint32_t Le32(const std::array<std::uint8_t, 16>& b, int at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Fills the whole array even when the input ends early, as the missing bytes read as 0.
template <std::size_t N>
void ReadArray(FuzzInput& in, std::array<std::uint8_t, N>& out) {
  for (auto& b : out) b = in.Byte();
}

template <std::size_t N>
void ReadArray(FuzzInput& in, std::array<char, N>& out) {
  for (auto& c : out) c = static_cast<char>(in.Byte());
}

template <typename T, std::size_t N>
void WriteArray(FuzzOutput& out, const std::array<T, N>& values) {
  for (T v : values) out.Byte(static_cast<std::uint8_t>(v));
}

// Goes in front because patches apply in order: patches from the input may then overwrite header
// bytes in the file, while the header field keeps the values the anchors were made from.
void AddHeaderPatch(SparseImage& file, const std::array<std::uint8_t, 16>& header) {
  file.patches.insert(file.patches.begin(), Patch{0, std::string(header.begin(), header.end())});
}

// The image without the header patch the decoder puts first.
SparseImage WithoutHeaderPatch(const SparseImage& file) {
  SparseImage rest = file;
  // The header patch is known by its place and shape: first, at offset 0, 16 bytes long. Left in,
  // it would be encoded a second time, since Encode writes the header as a field of its own.
  if (!rest.patches.empty() && rest.patches.front().offset == 0 &&
      rest.patches.front().bytes.size() == 16) {
    rest.patches.erase(rest.patches.begin());
  }
  return rest;
}

std::vector<std::uint64_t> Unique(std::vector<std::uint64_t> anchors) {
  // Order kept (the encoder picks the first nearest), duplicates dropped.
  std::vector<std::uint64_t> out;
  for (auto a : anchors) {
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  return out;
}

}  // namespace

// The model comes straight from a fuzz byte or a guess by name, so ModelFor has to accept codes
// outside the valid range here.
std::vector<std::uint64_t> PackageAnchors(int model, const std::array<std::uint8_t, 16>& header) {
  const ModelInfo& m = ModelFor(model);
  // A fixed length of 0 means that the model has none, and the length is taken from header bytes 1
  // to 4.
  const std::uint64_t fw_length = m.fw_fixed_length ? m.fw_fixed_length : Le32(header, 1);
  // The package holds the firmware from the write start on, while the signature offset counts from
  // FIRMWARE_BASE, so the difference is the place within the package. With a write start of
  // 0x3000, a signature at 0x3FEF0 lies 0x3CEF0 into the component. The comparison in the list
  // below keeps the unsigned subtraction from wrapping.
  const std::uint64_t write_start = m.fw_write_start - FIRMWARE_BASE;
  const std::uint64_t signature = FirmwareSignatureOffset(model);
  std::vector<std::uint64_t> anchors = {
      0,
      16,
      m.fw_package_offset,
      m.fw_package_offset + fw_length,
      m.fw_package_offset + (signature > write_start ? signature - write_start : 0),
      m.fw_package_offset + (m.fw_area_size > 0x3000 ? m.fw_area_size - 0x3000 : 0),
      m.voice_package_offset,
      m.voice_package_offset + Le32(header, 5),
      m.db_package_offset,
      m.db_package_offset + Le32(header, 9),
      kSignaturePackageOffset,
      kSignaturePackageOffset + (header[13] | header[14] << 8),
      kSignaturePackageOffset + kSignatureBlockSize,
  };
  // The other firmware slots of a family package.
  for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
    const ModelInfo& other = ModelFor(code);
    // The loop can also meet the model itself; the offsets it repeats are dropped by Unique.
    if (other.image_slot >= 0 && other.prefix == m.prefix) {
      anchors.push_back(other.fw_package_offset);
      anchors.push_back(other.fw_package_offset + other.fw_fixed_length);
      anchors.push_back(other.fw_package_offset + FirmwareSignatureOffset(code) -
                        (other.fw_write_start - FIRMWARE_BASE));
    }
  }
  return Unique(anchors);
}

PackageCheckInput PackageCheckInput::Decode(FuzzInput& in) {
  PackageCheckInput input;
  // The signed cast lets the fuzzer reach negative codes: byte 0xFF becomes -1, and Encode narrows
  // it back to 0xFF.
  input.model = static_cast<std::int8_t>(in.Byte());
  ReadArray(in, input.fw_field);
  ReadArray(in, input.header);
  const auto anchors = PackageAnchors(input.model, input.header);
  input.file = DecodeSparseImage(in, anchors, kMaxPackageSize);
  AddHeaderPatch(input.file, input.header);
  return input;
}

void PackageCheckInput::Encode(FuzzOutput& out) const {
  out.Byte(static_cast<std::uint8_t>(model));
  WriteArray(out, fw_field);
  WriteArray(out, header);
  EncodeSparseImage(out, WithoutHeaderPatch(file), PackageAnchors(model, header));
}

PackageInspectInput PackageInspectInput::Decode(FuzzInput& in) {
  PackageInspectInput input;
  input.model = static_cast<std::int8_t>(in.Byte());
  input.name = std::string(in.ShortString());
  ReadArray(in, input.header);
  // The layout the anchors follow: the option's model, else the name's
  // prefix decides (the inspector's own name parse is what is under test, so
  // a rough guess by prefix is enough here).
  int layout = input.model;
  // The loop ends at the first match, so among models that share a prefix the lowest code decides.
  // With no match the layout stays 0.
  for (int code = kMinModelCode; layout == 0 && code <= kMaxModelCode; ++code) {
    const auto prefix = ModelFor(code).prefix;
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test. An empty prefix would match every name, hence the check before it.
    if (!prefix.empty() && input.name.rfind(prefix, 0) == 0) layout = code;
  }
  input.file = DecodeSparseImage(in, PackageAnchors(layout, input.header), kMaxPackageSize);
  AddHeaderPatch(input.file, input.header);
  return input;
}

void PackageInspectInput::Encode(FuzzOutput& out) const {
  out.Byte(static_cast<std::uint8_t>(model));
  out.ShortString(name);
  WriteArray(out, header);
  int layout = model;
  // Has to choose the same layout as Decode, or the anchor indices written here would stand for
  // other offsets when read back.
  for (int code = kMinModelCode; layout == 0 && code <= kMaxModelCode; ++code) {
    const auto prefix = ModelFor(code).prefix;
    if (!prefix.empty() && name.rfind(prefix, 0) == 0) layout = code;
  }
  EncodeSparseImage(out, WithoutHeaderPatch(file), PackageAnchors(layout, header));
}

// Built once, in ascending code order. Inputs store a position in this list, not a code.
const std::vector<int>& ServerModels() {
  static const std::vector<int> models = [] {
    std::vector<int> codes;
    for (int code = kMinModelCode; code <= kMaxModelCode; ++code) {
      if (OffersServerDownload(code) && !ModelFor(code).prefix.empty()) codes.push_back(code);
    }
    return codes;
  }();
  return models;
}

namespace {

// The modulo lets any byte select a model; it needs at least one entry in the list, as a modulo by
// zero is undefined.
int ServerModelAt(std::uint8_t index) { return ServerModels()[index % ServerModels().size()]; }

// A model that is not in the list is written as index 0 and so comes back as the first server
// model.
std::uint8_t ServerModelIndex(int model) {
  const auto& models = ServerModels();
  const auto it = std::find(models.begin(), models.end(), model);
  return static_cast<std::uint8_t>(it == models.end() ? 0 : it - models.begin());
}

}  // namespace

StagingArchiveInput StagingArchiveInput::Decode(FuzzInput& in) {
  StagingArchiveInput input;
  // kCount equals the number of real states, 5, so byte 7 gives 2, kLinkOutside.
  input.before = static_cast<StagingBefore>(in.Byte() % static_cast<int>(StagingBefore::kCount));
  input.model = ServerModelAt(in.Byte());
  // Rest takes all remaining bytes, so the archive has to stay the last field.
  input.archive = std::string(in.Rest());
  return input;
}

void StagingArchiveInput::Encode(FuzzOutput& out) const {
  out.Byte(static_cast<std::uint8_t>(before));
  out.Byte(ServerModelIndex(model));
  out.Bytes(archive);
}

ServerVersionInput ServerVersionInput::Decode(FuzzInput& in) {
  ServerVersionInput input;
  input.model = ServerModelAt(in.Byte());
  input.voice = in.Byte();
  // Only bit 0 counts. A host that is present but empty stays distinct from no host at all.
  input.has_host = (in.Byte() & 1) != 0;
  if (input.has_host) input.host = std::string(in.ShortString());
  input.raw = std::string(in.Rest());
  return input;
}

void ServerVersionInput::Encode(FuzzOutput& out) const {
  out.Byte(ServerModelIndex(model));
  out.Byte(static_cast<std::uint8_t>(voice));
  out.Byte(has_host ? 1 : 0);
  if (has_host) out.ShortString(host);
  out.Bytes(raw);
}

MenuFileInput MenuFileInput::Decode(FuzzInput& in) {
  MenuFileInput input;
  input.model = static_cast<std::int8_t>(in.Byte());
  ReadArray(in, input.block);
  input.file_text = std::string(in.Rest());
  return input;
}

void MenuFileInput::Encode(FuzzOutput& out) const {
  out.Byte(static_cast<std::uint8_t>(model));
  WriteArray(out, block);
  out.Bytes(file_text);
}

IdentifyInput IdentifyInput::Decode(FuzzInput& in) {
  IdentifyInput input;
  input.command_ok = (in.Byte() & 1) != 0;
  input.answer = std::string(in.Bytes(1024));
  return input;
}

void IdentifyInput::Encode(FuzzOutput& out) const {
  out.Byte(command_ok ? 1 : 0);
  out.Bytes(answer);
}

std::vector<std::uint64_t> FirmwareDumpAnchors(int model) {
  const ModelInfo& m = ModelFor(model);
  std::vector<std::uint64_t> anchors = {0, kKnownFirmwareStart, FirmwareSignatureOffset(model),
                                        FirmwareEnd(model), m.fw_area_size};
  // The end of each known image, where a length off by a few bytes would show.
  for (const KnownImageRow& row : KnownFirmwareTable(model)) {
    anchors.push_back(kKnownFirmwareStart + row.dwLength);
  }
  return Unique(anchors);
}

std::vector<std::uint64_t> DataDumpAnchors(int model) {
  const ModelInfo& m = ModelFor(model);
  std::vector<std::uint64_t> anchors = {
      0, 4, kSigVersionAddress, kSignatureBlockAddress, kMenuAddressB, m.data_area_size};
  for (std::uint64_t db :
       {std::uint64_t{m.db_address}, std::uint64_t{kDbAddressLayoutOld},
        std::uint64_t{kDbAddressLayoutMid}, std::uint64_t{kDbAddressLayoutNew}}) {
    anchors.push_back(db + 12);
    anchors.push_back(db + 12 + 11);
  }
  for (const KnownImageRow& row : KnownVoiceTable()) {
    anchors.push_back(kKnownVoiceStart + row.dwLength);
  }
  return Unique(anchors);
}

namespace {

// The cap lies 0x10000 above the area size, so that dumps longer than the area are reachable too.
std::uint64_t FirmwareDumpCap(int model) { return ModelFor(model).fw_area_size + 0x10000ull; }
std::uint64_t DataDumpCap(int model) { return ModelFor(model).data_area_size + 0x10000ull; }

}  // namespace

// Only the choice of layout falls back to 4; the code field keeps the invalid value for the
// harness.
int InstalledVersionsInput::Model() const { return IsValidModelCode(code) ? code : 4; }

InstalledVersionsInput InstalledVersionsInput::Decode(FuzzInput& in) {
  InstalledVersionsInput input;
  input.code = static_cast<std::int8_t>(in.Byte());
  ReadArray(in, input.fw_version);
  ReadArray(in, input.db_version);
  const int model = input.Model();
  const auto fw_anchors = FirmwareDumpAnchors(model);
  const auto data_anchors = DataDumpAnchors(model);
  const int count = in.Byte() % 16;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t flags = in.Byte();
    UntrustedRange range;
    range.data_dump = (flags & 1) != 0;
    if (flags & 2) {
      range.offset = in.U64();
      range.length = in.U64();
    } else {
      const auto& anchors = range.data_dump ? data_anchors : fw_anchors;
      const std::uint64_t anchor = anchors[in.Byte() % anchors.size()];
      const auto delta = static_cast<std::int16_t>(in.U16());
      // A negative delta larger than the anchor stops at 0. Otherwise the sign-extended delta is
      // added modulo 2^64, which subtracts: anchor 16 with delta -4 gives 12, with delta -20 it
      // gives 0.
      range.offset = delta < 0 && anchor < static_cast<std::uint64_t>(-delta)
                         ? 0
                         : anchor + static_cast<std::uint64_t>(std::int64_t{delta});
      range.length = in.U32();
    }
    input.ranges.push_back(range);
  }
  // Without this count the firmware image would go on reading patches into the bytes of the data
  // dump. The data dump comes last and needs no count.
  const std::size_t fw_patches = in.Byte();
  input.fw_dump = DecodeSparseImage(in, fw_anchors, FirmwareDumpCap(model), fw_patches);
  input.data_dump = DecodeSparseImage(in, data_anchors, DataDumpCap(model));
  return input;
}

void InstalledVersionsInput::Encode(FuzzOutput& out) const {
  out.Byte(static_cast<std::uint8_t>(code));
  WriteArray(out, fw_version);
  WriteArray(out, db_version);
  // Decode takes this byte modulo 16, so a count of 16 would read back as 0.
  out.Byte(static_cast<std::uint8_t>(std::min<std::size_t>(ranges.size(), 15)));
  for (std::size_t i = 0; i < ranges.size() && i < 15; ++i) {
    // Seeds give their ranges as raw numbers.
    out.Byte(static_cast<std::uint8_t>((ranges[i].data_dump ? 1 : 0) | 2));
    out.U64(ranges[i].offset);
    out.U64(ranges[i].length);
  }
  // Each record the encoder writes is one patch of the decoder; seeds keep
  // within the one-byte patch count.
  SparseImage fw = fw_dump;
  // The count precedes the records but is known only after encoding, so the image goes to a
  // scratch output first. While there are more than 255 records, the last patch is dropped and the
  // image encoded again.
  for (;;) {
    FuzzOutput image;
    const std::size_t records = EncodeSparseImage(image, fw, FirmwareDumpAnchors(Model()));
    if (records <= 255) {
      out.Byte(static_cast<std::uint8_t>(records));
      out.Bytes(image.bytes());
      break;
    }
    fw.patches.pop_back();
  }
  EncodeSparseImage(out, data_dump, DataDumpAnchors(Model()));
}

}  // namespace velmora::fuzz
