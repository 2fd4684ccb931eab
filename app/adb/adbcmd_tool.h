// CAdbCmdTool: runs adb and aapt as child processes and turns their output
// into answers (device state and list, install codes, package presence and
// versions, activity start, port forwards, badging values), and pulls a
// file out of a package through the compression binding.
//
// Every command runs synchronously on the caller's thread and returns when
// the child has ended, or after its time-out (then the run has failed): a
// query has the time-out of SetTimeout; a command that moves a file over
// the link (an install) has that and more in proportion to the file's size
// (TimeoutForFile). A child that writes more than the runner keeps
// (child_process.h) is ended and its run has failed too: the command
// answers as for a failed run.
// Tools and ports: phone_ports.h.
//
// Threading: every call may come from any thread (the connection thread
// sets the serial and lists devices while socket threads re-forward the
// ports). Each call starts its own process and pipe; `state_lock_` guards
// the serial and the device map, never held while a child runs. Instance and
// Release are safe from any thread; the owner releases only after every
// thread that uses the tool has been joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/adb/adb_output.h"

struct ApkBadgingInfo {
  std::u16string package_name;
  std::u16string version_code;
  std::u16string label;
  std::u16string icon;
};

class CAdbCmdTool {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 300000;
  // The slowest a phone still worth waiting for takes in a file, in bytes a
  // second. An old phone on a USB 1.1 port or a poor cable moves about
  // 1 MiB/s through adb, and an install passes the file twice (to the
  // phone, then checked and copied into place there): each byte is given
  // the time of 512 KiB/s. A game of 4 GiB has 2 h 21 min in all; a child
  // that hangs on a small file still ends after about the time-out.
  static constexpr uint64_t kSlowestFileRate = 512 * 1024;

  static CAdbCmdTool* Instance();
  static void Release();

  CAdbCmdTool();
  ~CAdbCmdTool();
  CAdbCmdTool(const CAdbCmdTool&) = delete;
  CAdbCmdTool& operator=(const CAdbCmdTool&) = delete;

  void SetSerial(const char16_t* serial);
  std::u16string GetSerial() const;
  // Longest wait for one child (0: none). Default kDefaultTimeoutMs.
  void SetTimeout(uint32_t ms) { timeout_ms_ = ms; }
  // The rate behind TimeoutForFile (bytes a second, at least 1). Default
  // kSlowestFileRate.
  void SetSlowestFileRate(uint64_t bytes_per_second) { file_rate_ = bytes_per_second > 0 ? bytes_per_second : 1; }
  // The time-out of a command that moves the local file `path`: the
  // time-out above and a second for every slowest-rate's bytes of the file
  // (the time-out alone when the file cannot be read; 0 stays no limit).
  uint32_t TimeoutForFile(const char16_t* path) const;

  // adb [-s serial] args...; without serial when null or empty.
  bool RunAdbCmd(const char16_t* serial, const std::vector<std::u16string>& args,
                 std::u16string& output);
  // aapt args... (its error output is captured too).
  bool RunAaptCmd(const std::vector<std::u16string>& args, std::u16string& output);

  int GetDeviceState(const char16_t* serial);
  bool ListDevices();
  bool HasSingleDevice();
  std::map<std::u16string, int> GetDeviceMap() const;

  int InstallApk(const char16_t* path, bool reinstall, bool without_location);
  // Installs `path` again after an attempt that failed with `previous`:
  // after -3 as a reinstall; after -2 (the phone holds the package signed
  // otherwise) by removing the installed package, with its data, and
  // installing; after any other code as a reinstall with the location
  // option. `package` is the package the task asked for (a market
  // download's, or the one read from a file the user chose): only that
  // package is ever removed, and only when the apk names it too. An apk
  // that names another (a page may serve one that names any app the user
  // has), or a task that names none, removes nothing and stays -2.
  int RetryInstall(const char16_t* path, int previous, bool without_location, const char16_t* package);
  bool RemovePackage(const char16_t* package);
  bool StartActivity(const char16_t* component);
  bool IsPackageInstalled(const char16_t* package);
  bool GetPackageVersionCode(const char16_t* package, int* version);
  bool GetApkVersionCode(const char16_t* path, int* version);
  std::u16string GetApkPackageName(const char16_t* path);
  bool ReadApkInfo(const char16_t* path, ApkBadgingInfo* info);
  bool UnzipFromApk(const char16_t* apk, const char16_t* entry, const char16_t* destination);
  // adb forward of the FTP, FTP data and agent ports, in that order; false
  // at the first that adb did not make (exit status not 0: another program
  // listens on the local port, the phone is gone...), so that nothing is
  // sent to whoever holds that port.
  bool ForwardPorts();
  std::u16string GetInstallLocationOption();

 private:
  // `exit_code` (may be null): the child's exit status when it ran.
  bool RunProcess(const std::string& program, const std::vector<std::string>& args, uint32_t timeout_ms,
                  std::u16string& output, int* exit_code = nullptr);
  bool RunAdb(const char16_t* serial, const std::vector<std::u16string>& args, uint32_t timeout_ms,
              std::u16string& output, int* exit_code);
  std::u16string GetApkBadgingValue(const char16_t* path, const std::u16string& key);
  bool SerialPrecondition();

  mutable std::mutex state_lock_;  // guards serial_ and devices_
  std::u16string serial_;
  std::map<std::u16string, int> devices_;
  std::atomic<uint32_t> timeout_ms_{kDefaultTimeoutMs};
  std::atomic<uint64_t> file_rate_{kSlowestFileRate};
};

// The user's text for an install result code.
std::u16string InstallErrorText(int code);
