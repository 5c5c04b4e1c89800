/*
 * Holds the rows for recognising firmware and voice images and hands them out as spans over static
 * constants, so a span stays valid for the whole run and copies nothing.
 */
#include "versions/known_images.h"

namespace velmora {
namespace {

// The first row matches when the 26588 bytes at offsets 12288 to 38875 of the firmware dump add up
// to 0x80 modulo 256; the version is then 0, 1, 0, 2.
constexpr KnownImageRow kModel1[] = {
    {26588, 0x80, {0, 1, 0, 2}},
    {27264, 0x4B, {0, 2, 0, 0}},
};
constexpr KnownImageRow kModel2[] = {
    {30244, 0x2B, {0, 1, 0, 2}},
    {30916, 0x6C, {0, 2, 0, 0}},
};
constexpr KnownImageRow kModel3[] = {
    {72532, 0xE4, {0, 1, 0, 0}}, {72628, 0xC5, {0, 1, 0, 1}}, {72912, 0x92, {0, 2, 0, 0}},
    {73040, 0x0E, {0, 2, 1, 0}}, {73072, 0xAF, {0, 2, 2, 0}},
};
// Rows need not be sorted by length, but their position counts: MatchKnownFirmware selects by
// index.
constexpr KnownImageRow kModel4[] = {
    {117488, 0x14, {0, 0, 4, 5}}, {108352, 0x0C, {0, 1, 0, 0}}, {112860, 0x06, {0, 1, 1, 0}},
    {113744, 0x88, {0, 1, 1, 1}}, {114844, 0x24, {0, 2, 0, 0}}, {116016, 0xAD, {0, 2, 1, 0}},
    {116384, 0x2C, {0, 2, 2, 0}},
};
constexpr KnownImageRow kVoice[] = {
    {1293188, 0x74, {0, 0, 0, 6}}, {2592024, 0xD0, {0, 0, 2, 1}}, {2759550, 0x93, {0, 0, 2, 2}},
    {2849277, 0x25, {0, 0, 2, 3}}, {2881953, 0x9D, {0, 0, 2, 4}}, {2924244, 0x70, {0, 0, 2, 5}},
    {2212763, 0xD1, {0, 0, 2, 6}}, {2129940, 0x73, {0, 0, 2, 7}}, {2830571, 0x71, {0, 0, 2, 8}},
    {2205063, 0xE4, {0, 0, 2, 9}}, {2933542, 0x9D, {0, 0, 3, 0}}, {2278994, 0xA6, {0, 0, 3, 1}},
    {2828475, 0xA5, {0, 0, 3, 2}}, {2962812, 0x30, {0, 0, 3, 3}}, {2225441, 0x5E, {0, 0, 3, 4}},
    {2866107, 0x47, {0, 0, 3, 5}},
};

}  // namespace

std::span<const KnownImageRow> KnownFirmwareTable(int model) {
  switch (model) {
    case 1:
      return kModel1;
    case 2:
      return kModel2;
    case 3:
      return kModel3;
    case 4:
      return kModel4;
    default:
      // An empty table makes a search end with no match.
      return {};
  }
}

std::span<const KnownImageRow> KnownVoiceTable() { return kVoice; }

}  // namespace velmora
