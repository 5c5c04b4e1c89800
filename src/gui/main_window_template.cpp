/*
 * Holds the main window's layout as a compile-time table, and beside it the spoken names of
 * controls whose own text does not describe them. MainWindowTemplate hands out the table for a
 * reader to build controls from, and AccessibleNameOf is asked by control id. The two are linked
 * only by those ids, so a control added to the first may need an entry in the second.
 */
#include "gui/main_window_template.h"

#include <array>

#include "res/accessible_names.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

using K = ControlKind;

// The result table: four rows of three cells, each cell a frame.
constexpr int kCellColumns[3][2] = {{39, 51}, {89, 52}, {140, 92}};  // x, width
// Rows start 15 units apart but are 17 high, so neighbouring frames overlap by 2: the first ends
// at 268 and the second starts at 266. The columns overlap by 1 in the same way, which lets
// borders fall together.
constexpr int kCellRows[4] = {251, 266, 281, 296};
constexpr int kCellHeight = 17;

// Gives the frame at a zero-based row and column: Cell(2, 1) is at 89, 281 and measures 52 by 17.
// As the table is constexpr, an index out of range fails to compile.
constexpr ControlTemplate Cell(int row, int column) {
  return {K::kCellFrame,           kNoId,      "", kCellColumns[column][0], kCellRows[row],
          kCellColumns[column][1], kCellHeight};
}

// After kind, id and text come x, y, width and height in dialog units; the flags at the end may be
// left out. The frames of the result table and the labels inside them are separate entries, so
// moving a row means changing kCellRows and each label's y by hand: the first row's frame starts
// at 251, its labels at 258. Entries with kNoId share that value and cannot be told apart by id.
// The array's length is deduced, so adding an entry needs no count changed.
constexpr auto kControls = std::to_array<ControlTemplate>({
    {K::kRadio, IDC_RADIO_FULL_UPDATE, txt::kRadioFullUpdate, 45, 162, 62, 10, false, true},
    {K::kRadio, IDC_RADIO_MENU, txt::kRadioMenu, 127, 161, 34, 10},
    {K::kPushButton, IDCANCEL, txt::kButtonEnd, 206, 344, 50, 14},
    {K::kGroupBox, kNoId, txt::kGroupDevice, 7, 33, 249, 70},
    {K::kLabel, IDC_MODEL_LABEL, txt::kLabelModel, 24, 45, 30, 12},
    {K::kGroupBox, kNoId, txt::kGroupLocalUpload, 22, 148, 234, 102},
    {K::kPushButton, IDC_OPEN_PACKAGE, txt::kButtonOpen, 201, 178, 50, 14},
    {K::kLabel, kNoId, txt::kLabelFile, 26, 180, 18, 8},
    {K::kPushButton, IDC_UPLOAD, txt::kButtonUpload, 40, 217, 182, 24},
    {K::kLabel, IDC_FW_VERSION_LABEL, txt::kLabelFwVersion, 24, 60, 36, 12},
    {K::kLabel, IDC_DB_VERSION_LABEL, txt::kLabelDbVersion, 24, 75, 43, 12},
    {K::kStatusBar, IDC_STATUS_DISPLAY, "", 7, 320, 249, 21},
    {K::kPushButton, IDC_MENU_SETTINGS, txt::kButtonMenuSettings, 114, 344, 88, 14},
    {K::kLabel, IDC_MODEL_NAME, txt::kStatic, 63, 45, 185, 8},
    {K::kLabel, IDC_INSTALLED_FW, txt::kStatic, 63, 60, 52, 8},
    {K::kPicture, IDC_LOGO, "", 9, 6, 122, 22},
    {K::kEdit, IDC_PACKAGE_PATH, "", 49, 178, 144, 14},
    {K::kLabel, IDC_INSTALLED_DB, txt::kStatic, 73, 75, 63, 8},
    {K::kLabel, kNoId, txt::kRowFirmware, 48, 258, 38, 8},
    {K::kLabel, kNoId, txt::kRowVoice, 48, 274, 38, 8},
    {K::kLabel, kNoId, txt::kRowDatabase, 48, 288, 38, 8},
    {K::kLabel, IDC_PACKAGE_FW, txt::kStatic, 96, 258, 41, 8},
    {K::kLabel, IDC_PACKAGE_VOICE, txt::kStatic, 96, 274, 41, 8},
    {K::kLabel, IDC_PACKAGE_DB, txt::kStatic, 96, 288, 41, 8},
    {K::kLabel, IDC_RESULT_FW, txt::kStatic, 146, 258, 78, 8},
    {K::kLabel, IDC_RESULT_VOICE, txt::kStatic, 146, 274, 78, 8},
    {K::kLabel, IDC_RESULT_DB, txt::kStatic, 146, 288, 78, 8},
    {K::kLabel, IDC_VOICE_VERSION_LABEL, txt::kLabelVoiceVersion, 24, 90, 68, 12},
    {K::kLabel, IDC_INSTALLED_VOICE, txt::kStatic, 86, 90, 63, 8},
    {K::kCheckBox, IDC_CHECK_VERIFY, txt::kCheckVerify, 180, 202, 50, 10},
    Cell(0, 0),
    Cell(0, 1),
    Cell(0, 2),
    Cell(1, 0),
    Cell(1, 1),
    Cell(1, 2),
    Cell(2, 0),
    Cell(2, 1),
    Cell(2, 2),
    Cell(3, 0),
    Cell(3, 1),
    Cell(3, 2),
    {K::kLabel, kNoId, txt::kRowSignature, 48, 303, 31, 8},
    {K::kLabel, IDC_PACKAGE_SIG, txt::kStatic, 96, 303, 41, 8},
    {K::kLabel, IDC_RESULT_SIG, txt::kStatic, 146, 303, 78, 8},
    {K::kLabel, IDC_SERVICE_SIG_LABEL, txt::kLabelServiceSig, 144, 61, 33, 8, true},
    {K::kLabel, IDC_SERVICE_SIG_VERSION, txt::kStatic, 183, 61, 65, 8, true},
    {K::kGroupBox, IDC_SERVICE_FRAME, "", 138, 53, 116, 21, true},
    {K::kPushButton, IDC_SERVICE_READ, txt::kButtonRead, 7, 344, 25, 14, true},
    {K::kPushButton, IDC_SERVICE_ERASE, txt::kButtonErase, 34, 344, 25, 14, true},
    {K::kGroupBox, kNoId, txt::kGroupServer, 23, 104, 233, 42},
    {K::kPushButton, IDC_SERVER_DOWNLOAD, txt::kButtonDownload, 181, 117, 69, 20},
    {K::kDropList, IDC_VOICE_LIST, "", 60, 120, 116, 94},
    {K::kLabel, IDC_VOICE_LIST_LABEL, txt::kLabelVoiceList, 27, 122, 32, 12},
    {K::kRadio, IDC_RADIO_SOURCE_SERVER, "", 12, 122, 10, 10, false, true},
    {K::kRadio, IDC_RADIO_SOURCE_LOCAL, "", 12, 184, 10, 10},
});

}  // namespace

// The span refers to a constant array that lives as long as the program, so it may be kept, and
// its length follows the table.
std::span<const ControlTemplate> MainWindowTemplate() { return kControls; }

// Looks the id up in a short list and gives the first match. An id outside the list, such as
// IDC_UPLOAD with its own caption, gives an empty view, so callers must be ready for one.
std::string_view AccessibleNameOf(int id) {
  struct Name {
    int id;
    std::string_view text;
  };
  // Covers the template's controls that have an id but an empty text or the placeholder
  // txt::kStatic. The two source radio buttons, for instance, stand beside their group boxes
  // without a caption, and their names come from here alone.
  static constexpr Name kNames[] = {
      {IDC_RADIO_SOURCE_SERVER, txt::kNameSourceServer},
      {IDC_RADIO_SOURCE_LOCAL, txt::kNameSourceLocal},
      {IDC_PACKAGE_PATH, txt::kNamePackagePath},
      {IDC_VOICE_LIST, txt::kNameVoiceList},
      {IDC_STATUS_DISPLAY, txt::kNameStatus},
      {IDC_LOGO, txt::kNameLogo},
      {IDC_MODEL_NAME, txt::kNameModel},
      {IDC_INSTALLED_FW, txt::kNameInstalledFw},
      {IDC_INSTALLED_VOICE, txt::kNameInstalledVoice},
      {IDC_INSTALLED_DB, txt::kNameInstalledDb},
      {IDC_SERVICE_SIG_VERSION, txt::kNameInstalledSig},
      {IDC_PACKAGE_FW, txt::kNamePackageFw},
      {IDC_PACKAGE_VOICE, txt::kNamePackageVoice},
      {IDC_PACKAGE_DB, txt::kNamePackageDb},
      {IDC_PACKAGE_SIG, txt::kNamePackageSig},
      {IDC_RESULT_FW, txt::kNameResultFw},
      {IDC_RESULT_VOICE, txt::kNameResultVoice},
      {IDC_RESULT_DB, txt::kNameResultDb},
      {IDC_RESULT_SIG, txt::kNameResultSig},
      {IDC_SERVICE_FRAME, txt::kNameServiceFrame},
  };
  for (const Name& name : kNames) {
    if (name.id == id) return name.text;
  }
  return {};
}

}  // namespace velmora
