// What the benchmarks share: a window port that costs nothing, a work folder
// of their own, and a model-8 device with a package that differs in every
// component.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/window_port.h"
#include "device/device_session.h"
#include "device/virtual_backend.h"
#include "packages/package_choice.h"
#include "sim/virtual_device.h"

namespace velmora {
struct MainWindow;
}

namespace velmora::bench {

// A window that shows nothing: measures the engine, not a screen.
class NullWindowPort : public WindowPort {
 public:
  void SetText(int, std::string_view) override {}
  std::string GetText(int) override { return text_1006_; }
  void Enable(int, bool) override {}
  bool IsEnabled(int) override { return true; }
  void Show(int, bool) override {}
  bool IsVisible(int) override { return true; }
  void SetChecked(int, bool) override {}
  bool IsChecked(int id) override;
  void ListClear(int) override {}
  void ListAdd(int, std::string_view, int) override {}
  void ListSelect(int, int) override {}
  int ListSelectedData(int) override { return 0; }
  void StatusSetPos(int, int) override {}
  void StatusSetText(int, std::string_view) override {}
  void StatusSetShowText(int, bool) override {}
  void StatusSetColor(int, StatusColor, std::uint32_t) override {}
  void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
  bool AskOkCancel(std::string_view, std::string_view) override { return true; }
  std::optional<std::string> ChooseFile() override { return std::nullopt; }
  std::optional<std::array<std::uint8_t, 45>> RunMenuDialog(const DeviceIdentity&,
                                                            const std::string&) override {
    return std::nullopt;
  }
  void PostToUi(std::function<void()> task) override { task(); }

  std::string text_1006_;
};

// A temporary work folder, a virtual backend with one device on drive 0.
class Bench {
 public:
  Bench();
  ~Bench();
  const std::filesystem::path& work() const { return work_; }
  std::string Folder() const { return work_.string() + "/"; }
  const std::shared_ptr<VirtualBackend>& backend() const { return backend_; }

  // A generated model-8 device at old versions, identified (dumps taken),
  // and a package at new versions accepted as the window would.
  std::shared_ptr<sim::VirtualDevice> PrepareModel8Update(unsigned latency_us);
  // A generated device of the model, attached and identified from the device.
  std::shared_ptr<sim::VirtualDevice> PrepareDevice(int model, unsigned latency_us);

  // The session of the prepared device, and the prepared package.
  const std::shared_ptr<DeviceSession>& session() const { return session_; }
  const PackageChoice& package() const { return package_; }
  // Gives a window the prepared device and package, as the search and "Открыть" would.
  void Hand(MainWindow& window) const;

 private:
  std::filesystem::path work_;
  std::shared_ptr<VirtualBackend> backend_;
  std::shared_ptr<DeviceSession> session_;
  PackageChoice package_;
};

}  // namespace velmora::bench
