// A phone side for the pages' window tests: a connected phone whose app list
// is what the test puts in `apps`; every command is taken and does nothing.
// Each app gets its serial the first time the side reads the list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/pages/phone_pages_side.h"

namespace page_test {

// The keys of a fake's `apps`, in order: each app gets its serial (from
// `serials`) the first time the keys are read, as the app manager gives one
// to each app it lists.
inline std::vector<AppKey> KeysOf(std::vector<AppRecord>& apps, uint32_t& serials) {
  std::vector<AppKey> keys;
  for (AppRecord& a : apps) {
    if (a.serial == 0) a.serial = ++serials;
    keys.push_back({a.key, a.serial});
  }
  return keys;
}

class FixedPagesSide : public IPhonePagesSide {
 public:
  bool IsConnected() override { return true; }
  void LoadAppList() override {}
  void RefreshAppList() override {}
  std::vector<AppKey> GetAppKeys() override { return KeysOf(apps, serials); }
  std::optional<AppRecord> FindApp(const AppKey& key) override {
    for (const AppRecord& a : apps)
      if (a.key == key.key && a.serial == key.serial) return a;
    return std::nullopt;
  }
  std::optional<AppRecord> FindAppByKey(uint32_t key) override {
    KeysOf(apps, serials);
    for (const AppRecord& a : apps)
      if (a.key == key) return a;
    return std::nullopt;
  }
  std::optional<AppRecord> FindLastAppByKey(uint32_t key) override {
    KeysOf(apps, serials);
    for (auto a = apps.rbegin(); a != apps.rend(); ++a)
      if (a->key == key) return *a;
    return std::nullopt;
  }
  bool UninstallApp(const AppKey&) override { return true; }
  bool UpgradeApp(const AppKey&) override { return true; }
  bool IgnoreAppUpdate(const AppKey&) override { return true; }
  bool UnignoreAppUpdate(const AppKey&) override { return true; }
  bool FindAppByPackage(const std::u16string&, IgnoredApp*) override { return false; }
  void PruneIgnoreList() override {}
  std::optional<int32_t> GetAppTaskState(uint32_t) override { return 5; }
  int GetOnlineTaskState(uint32_t) override { return -1; }
  uint32_t FindOnlineTaskByKey(uint32_t) override { return 0; }
  void RetryTask(uint32_t) override {}
  bool InstallApkFile(const std::u16string&) override { return true; }
  bool GetCurrentDevice(PhoneDeviceInfo*) override { return false; }
  std::optional<PhoneEnvironment> GetEnvironment() override { return PhoneEnvironment(); }
  void SetEnvironmentFlag(int32_t) override {}
  int32_t GetCount(PhoneCountCategory) override { return 0; }
  void StartShotcutThread() override {}
  void SaveScreenShot(const std::u16string&) override {}
  void RequestStorageInfo() override {}

  std::vector<AppRecord> apps;  // each gets a serial when the keys are first read
  uint32_t serials = 0;
};

}  // namespace page_test
