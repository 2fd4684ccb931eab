/*
 * Wraps the adb and aapt command-line tools in one object. Each call builds UTF-8 arguments,
 * adding "-s serial" for adb when a serial is given, and runs the program through
 * adb::RunChildProcess via RunProcess. The adb:: parsing helpers then turn the captured text into
 * a code, a flag or a value. The serial and the ready-device map are shared under state_lock_,
 * while the time-out and the file rate are atomics that every run reads. Install calls check
 * SerialPrecondition first and scale the time-out to the file's size. The constructor loads the
 * zip binding and the destructor releases it.
 */
#include "app/adb/adbcmd_tool.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "app/adb/child_process.h"
#include "app/adb/phone_ports.h"
#include "app/bindings/zip_interface.h"
#include "app/config/config_mgr.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"

namespace {

constexpr size_t kForwardErrorChars = 200;  // of adb's answer to a failed forward, in the log

// Made on first use by Instance (any thread), deleted by Release.
std::atomic<CAdbCmdTool*> g_instance{nullptr};
std::mutex g_instance_lock;

// Every argument and path goes through this UTF-16 to UTF-8 conversion before it reaches the child
// or stat.
std::string Narrow(const std::u16string& text) { return WStringToMultiByte(text, CP_UTF8); }

// Builds the line for the log only, since the child gets argv unjoined. The program is always
// quoted, and an argument only when it holds a space: "adb" with {"install", "/a b.apk"} gives
// "adb" install "/a b.apk" with quotes around adb and the path.
std::string JoinCommand(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "\"" + program + "\"";
  for (const std::string& a : args) {
    line += ' ';
    line += a.find(' ') != std::string::npos ? "\"" + a + "\"" : a;
  }
  return line;
}

}  // namespace

std::u16string InstallErrorText(int code) { return adb::InstallErrorText(code); }

// The fast path reads the atomic without the lock. The second check under the lock makes only one
// of two racing callers construct the tool.
CAdbCmdTool* CAdbCmdTool::Instance() {
  CAdbCmdTool* instance = g_instance.load();
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> hold(g_instance_lock);
  if (g_instance.load() == nullptr) g_instance.store(new CAdbCmdTool());
  return g_instance.load();
}

// Swapping in null before deleting lets a later Instance build a fresh tool. A second Release
// deletes null, which does nothing.
void CAdbCmdTool::Release() {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  delete g_instance.exchange(nullptr);
}

// The zip binding is loaded once here so that UnzipFromApk can use it without loading it.
CAdbCmdTool::CAdbCmdTool() {
  CZipInterface* zip = CZipInterface::Instance();
  if (!zip->IsLoaded()) zip->Load();
}

CAdbCmdTool::~CAdbCmdTool() { CZipInterface::Release(); }

// A null serial keeps the old one. An empty string clears it, and RunAdb then omits -s.
void CAdbCmdTool::SetSerial(const char16_t* serial) {
  if (serial == nullptr) return;
  std::lock_guard<std::mutex> hold(state_lock_);
  serial_ = serial;
}

std::u16string CAdbCmdTool::GetSerial() const {
  std::lock_guard<std::mutex> hold(state_lock_);
  return serial_;
}

std::map<std::u16string, int> CAdbCmdTool::GetDeviceMap() const {
  std::lock_guard<std::mutex> hold(state_lock_);
  return devices_;
}

// Example: base 300000 ms, a 104857600-byte file and a rate of 524288 give 200000 more ms, 500000
// in all. A base of 0 stays 0, so there is still no limit.
uint32_t CAdbCmdTool::TimeoutForFile(const char16_t* path) const {
  const uint32_t base = timeout_ms_.load();
  struct stat info {};
  if (base == 0 || path == nullptr || ::stat(Narrow(path).c_str(), &info) != 0 || info.st_size <= 0) return base;
  const uint64_t size = static_cast<uint64_t>(info.st_size), rate = file_rate_.load();
  // Saturates instead of overflowing size * 1000. The setter keeps the rate at least 1, so the
  // division never divides by zero.
  const uint64_t more_ms = size > UINT64_MAX / 1000 ? UINT32_MAX : size * 1000 / rate;
  // The sum is clamped as well, so a huge file yields UINT32_MAX rather than a wrapped short
  // time-out.
  return static_cast<uint32_t>(std::min<uint64_t>(std::min<uint64_t>(more_ms, UINT32_MAX) + base, UINT32_MAX));
}

// The checks run in order and each logs its own cause. Only a child that exited in time under the
// output cap returns true. A non-zero exit status still returns true, so callers read exit_code or
// the output. On failure, `output` is left as it was.
bool CAdbCmdTool::RunProcess(const std::string& program, const std::vector<std::string>& args, uint32_t timeout_ms,
                             std::u16string& output, int* exit_code) {
  const std::string line = JoinCommand(program, args);
  PD_LOG_INFO("cmd code: %s ", line.c_str());
  PD_LOG_INFO("ReadFile start!");
  adb::ChildResult run = adb::RunChildProcess(program, args, timeout_ms);
  if (run.cancelled) {
    PD_LOG_ERROR("process cancelled%s: %s", run.started ? " and stopped" : "", line.c_str());
    return false;
  }
  if (run.pipe_failed) {
    PD_LOG_ERROR("CreatePipe failed(%d)", run.error_code);
    return false;
  }
  if (!run.started) {
    PD_LOG_ERROR("CreateProcess failed(%s)(%d)", line.c_str(), run.error_code);
    return false;
  }
  if (run.timed_out) {
    PD_LOG_ERROR("process timed out after %u ms, stopped: %s", timeout_ms, line.c_str());
    return false;
  }
  if (run.over_cap) {
    // Whatever the answer was, it is not one of adb's or aapt's.
    PD_LOG_ERROR("process output over %zu bytes, %s: %s", adb::kChildOutputCap, run.exited ? "ignored" : "stopped",
                 line.c_str());
    return false;
  }
  PD_LOG_INFO("GetExitCodeProcess out!");
  output = MultiByteToWString(run.output, CP_UTF8);
  if (exit_code != nullptr) *exit_code = run.exit_code;
  return true;
}

bool CAdbCmdTool::RunAdbCmd(const char16_t* serial, const std::vector<std::u16string>& args,
                            std::u16string& output) {
  return RunAdb(serial, args, timeout_ms_.load(), output, nullptr);
}

// The -s option goes before every other argument, as adb expects global options before the
// command.
bool CAdbCmdTool::RunAdb(const char16_t* serial, const std::vector<std::u16string>& args, uint32_t timeout_ms,
                         std::u16string& output, int* exit_code) {
  std::vector<std::string> argv;
  if (serial != nullptr && serial[0] != u'\0') {
    argv.push_back("-s");
    argv.push_back(Narrow(serial));
  }
  for (const std::u16string& a : args) argv.push_back(Narrow(a));
  return RunProcess(adb::AdbProgram(), argv, timeout_ms, output, exit_code);
}

bool CAdbCmdTool::RunAaptCmd(const std::vector<std::u16string>& args, std::u16string& output) {
  std::vector<std::string> argv;
  for (const std::u16string& a : args) argv.push_back(Narrow(a));
  return RunProcess(adb::AaptProgram(), argv, timeout_ms_.load(), output);
}

// Lists every device, without -s. A failed run reports kDeviceNotListed, the same as a serial that
// is absent.
int CAdbCmdTool::GetDeviceState(const char16_t* serial) {
  if (serial == nullptr) return adb::kDeviceNotListed;
  std::u16string output;
  if (!RunAdbCmd(nullptr, {u"devices"}, output)) return adb::kDeviceNotListed;
  return adb::DeviceStateIn(output, serial);
}

// The new map is built outside the lock and swapped in under it, so readers see either the old map
// or the new one. On failure the old map stays. Only ready devices are kept, each with value 0.
bool CAdbCmdTool::ListDevices() {
  std::u16string output;
  if (!RunAdbCmd(nullptr, {u"devices"}, output)) return false;
  std::map<std::u16string, int> ready;
  for (const adb::DeviceLine& line : adb::ParseDeviceList(output)) {
    if (adb::MapDeviceState(line.state) == adb::kDeviceReady) ready[line.serial] = 0;
  }
  std::lock_guard<std::mutex> hold(state_lock_);
  devices_.swap(ready);
  return true;
}

// Refreshes the list first and is true only for exactly one ready device.
bool CAdbCmdTool::HasSingleDevice() { return ListDevices() && GetDeviceMap().size() == 1; }

// An adb command without -s picks the device only when one is attached, so either a set serial or
// a single ready device is required.
bool CAdbCmdTool::SerialPrecondition() { return !GetSerial().empty() || HasSingleDevice(); }

// Config value 1 maps to -f and 2 to -s; any other value adds no option.
std::u16string CAdbCmdTool::GetInstallLocationOption() {
  switch (CConfigMgr::Instance()->GetInstallLocation()) {
    case 1:
      return u"-f";
    case 2:
      return u"-s";
    default:
      return std::u16string();
  }
}

// Returns kInstallFailed for a null path, an unmet serial precondition or a failed run. Otherwise
// the code comes from adb's text.
int CAdbCmdTool::InstallApk(const char16_t* path, bool reinstall, bool without_location) {
  if (path == nullptr) return adb::kInstallFailed;
  if (!SerialPrecondition()) return adb::kInstallFailed;
  std::vector<std::u16string> args{u"install"};
  if (reinstall) args.push_back(u"-r");
  if (!without_location) {
    const std::u16string option = GetInstallLocationOption();
    if (!option.empty()) args.push_back(option);
  }
  args.push_back(path);
  std::u16string output;
  // The temporary from GetSerial lives until the end of this full expression, so the c_str pointer
  // stays valid while RunAdb runs.
  if (!RunAdb(GetSerial().c_str(), args, TimeoutForFile(path), output, nullptr)) {
    PD_LOG_ERROR("RunAdbCmd failed: %s ", Narrow(output).c_str());
    return adb::kInstallFailed;
  }
  const int code = adb::MapInstallOutput(output);
  PD_LOG_INFO("RunAdbCmd strRet: %s error_code:%d", Narrow(output).c_str(), code);
  return code;
}

int CAdbCmdTool::RetryInstall(const char16_t* path, int previous, bool without_location, const char16_t* package) {
  if (previous == adb::kInstallAlreadyExists) return InstallApk(path, true, without_location);
  if (previous == adb::kInstallInconsistentCertificates) {
    const std::u16string asked = package != nullptr ? package : u"";
    const std::u16string named = GetApkPackageName(path);
    // An apk whose package name cannot be read yields an empty name, which never equals a
    // non-empty asked name, so nothing is removed.
    if (asked.empty() || named != asked) {
      PD_LOG_ERROR("retry of %s: the apk names the package \"%s\", the task \"%s\"; nothing is removed",
                   Narrow(path != nullptr ? path : u"").c_str(), Narrow(named).c_str(), Narrow(asked).c_str());
      return adb::kInstallInconsistentCertificates;
    }
    if (RemovePackage(named.c_str())) return InstallApk(path, true, without_location);
    return adb::kInstallInconsistentCertificates;
  }
  // Any other previous code ignores without_location and always adds the configured location
  // option.
  return InstallApk(path, true, false);
}

// Success is judged only by "Success" appearing in the output, not by the exit status.
bool CAdbCmdTool::RemovePackage(const char16_t* package) {
  if (package == nullptr || package[0] == u'\0') return false;
  if (!SerialPrecondition()) return false;
  std::u16string output;
  if (!RunAdbCmd(GetSerial().c_str(), {u"shell", u"pm", u"uninstall", package}, output)) return false;
  return output.find(u"Success") != std::u16string::npos;
}

// Unlike the install and remove calls, this has no serial precondition. It fails when adb's output
// contains either error marker.
bool CAdbCmdTool::StartActivity(const char16_t* component) {
  if (component == nullptr) return false;
  std::u16string output;
  if (!RunAdbCmd(GetSerial().c_str(), {u"shell", u"am", u"start", u"-n", component}, output)) return false;
  return output.find(u"Error type") == std::u16string::npos &&
         output.find(u"Error:") == std::u16string::npos;
}

bool CAdbCmdTool::IsPackageInstalled(const char16_t* package) {
  if (package == nullptr) return false;
  std::u16string output;
  // With -3, pm lists third-party packages only, so a system package is reported as not installed.
  if (!RunAdbCmd(GetSerial().c_str(), {u"shell", u"pm", u"list", u"package", u"-3"}, output)) return false;
  return adb::PackageListed(output, package);
}

bool CAdbCmdTool::GetPackageVersionCode(const char16_t* package, int* version) {
  if (package == nullptr) return false;
  std::u16string output;
  if (!RunAdbCmd(GetSerial().c_str(), {u"shell", u"dumpsys", u"package", package}, output)) return false;
  return adb::ParseVersionCode(output, version);
}

std::u16string CAdbCmdTool::GetApkBadgingValue(const char16_t* path, const std::u16string& key) {
  if (path == nullptr) return std::u16string();
  std::u16string output;
  if (!RunAaptCmd({u"dump", u"badging", path}, output)) return std::u16string();
  return adb::BadgingValue(output, key);
}

std::u16string CAdbCmdTool::GetApkPackageName(const char16_t* path) {
  return GetApkBadgingValue(path, u"package: name=");
}

bool CAdbCmdTool::GetApkVersionCode(const char16_t* path, int* version) {
  const std::u16string value = GetApkBadgingValue(path, u"versionCode=");
  if (value.empty()) return false;
  // Puts the key back in front of the value so the same parser that reads dumpsys output can read
  // it.
  return adb::ParseVersionCode(u"versionCode=" + value, version);
}

// Returns true once aapt ran, even when some fields stay empty. The keys are matched only in the
// filtered lines.
bool CAdbCmdTool::ReadApkInfo(const char16_t* path, ApkBadgingInfo* info) {
  if (path == nullptr || info == nullptr) return false;
  std::u16string output;
  if (!RunAaptCmd({u"dump", u"badging", path}, output)) return false;
  const std::u16string lines = adb::FilterBadgingInfoLines(output);
  info->icon = adb::BadgingValue(lines, u"icon=");
  info->label = adb::BadgingValue(lines, u"label=");
  info->package_name = adb::BadgingValue(lines, u"name=");
  info->version_code = adb::BadgingValue(lines, u"versionCode=");
  return true;
}

bool CAdbCmdTool::UnzipFromApk(const char16_t* apk, const char16_t* entry,
                               const char16_t* destination) {
  if (apk == nullptr || entry == nullptr || destination == nullptr) return false;
  return CZipInterface::Instance()->UnZipFile(apk, entry, destination);
}

bool CAdbCmdTool::ForwardPorts() {
  struct Forward {
    int local;
    int device;
  };
  const Forward forwards[] = {{adb::FtpPort(), adb::kFtpDevicePort},
                              {adb::FtpPassivePort(), adb::kFtpPassiveDevicePort},
                              {adb::AgentPort(), adb::kAgentDevicePort}};
  for (const Forward& f : forwards) {
    std::u16string output;
    const std::u16string local = u"tcp:" + AnsiToWString(std::to_string(f.local));
    const std::u16string device = u"tcp:" + AnsiToWString(std::to_string(f.device));
    // Starts at -1 so a run that failed before exiting logs -1. Forwards made before a failure are
    // left in place.
    int exit_code = -1;
    if (!RunAdb(GetSerial().c_str(), {u"forward", local, device}, timeout_ms_.load(), output, &exit_code) ||
        exit_code != 0) {
      // Most often another program listens on the local port already:
      // whoever answers there is not the phone.
      PD_LOG_ERROR("forward tcp:%d tcp:%d failed (exit %d): %s", f.local, f.device, exit_code,
                   WStringToAnsi(output.substr(0, kForwardErrorChars)).c_str());
      return false;
    }
  }
  return true;
}
