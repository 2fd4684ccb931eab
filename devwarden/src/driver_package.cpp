/*
 * Carries one driver package from its kitfinder record through download and install. Download
 * calls run on the package's own Webpuller table under mu_. InstallSteps copies that table, checks
 * that the download finished, binds a setup table through a callback and runs one setup attempt.
 * For class bits 1 it then downloads and tries the compatible package once. The compatible
 * package's wait uses a process-wide poll and abort state, so shut-down can cut it short.
 */
#include "driver_package.h"

#include <condition_variable>
#include <cstring>
#include <functional>

#include "base/base_proc.h"
#include "base/base_string.h"
#include "foundation/base/log.h"
#include "platform/dynamic_library.h"
#include "pnp_settings.h"

namespace devwarden {

namespace {

// Buffer sizes in UTF-16 units: a bus id, one hardware ID and a downloaded file's path.
constexpr size_t kBusIdCapacity = 1024;
constexpr size_t kHardwareIdCapacity = 64;
constexpr size_t kFileNameCapacity = 260;

// The compatible packages, 32-bit and 64-bit machines.
constexpr PackageKey kCompatible32 = {0x5d, 0xab, 0xb4, 0x56, 0xef, 0x9f, 0x29, 0xb1,
                                      0xd8, 0x8c, 0x33, 0x41, 0x89, 0xea, 0x70, 0x55};
constexpr PackageKey kCompatible64 = {0xa3, 0xe7, 0xf8, 0xa0, 0x46, 0x41, 0x67, 0x22,
                                      0x7c, 0x49, 0x70, 0xbd, 0x02, 0xff, 0xc0, 0xd9};

// The compatible package's download wait and its abort at shut-down.
// Threading: every field is guarded by mu.
struct InstallWaits {
  // One mutex guards every field below.
  std::mutex mu;
  std::condition_variable wake;
  bool aborted = false;
  // By default the wait polls once a second and gives up after ten minutes; SetCompatibleWait
  // changes both.
  std::chrono::milliseconds poll{1000};
  std::chrono::milliseconds limit{std::chrono::minutes(10)};
};

InstallWaits& Waits() {
  static InstallWaits waits;
  return waits;
}

// Sleeps one poll interval; false when the waits were aborted.
bool SleepOnePoll() {
  InstallWaits& w = Waits();
  std::unique_lock<std::mutex> lock(w.mu);
  // wait_for with a predicate answers true when aborted is set. Once aborted, every call returns
  // false at once, without sleeping, until AllowInstallWaits clears the flag.
  return !w.wake.wait_for(lock, w.poll, [&w] { return w.aborted; });
}

std::chrono::milliseconds WaitLimit() {
  std::lock_guard<std::mutex> lock(Waits().mu);
  return Waits().limit;
}

// Maps an install code to the install step's result, with its log line.
int MapSetupCode(int code, const std::u16string& file, int* reboot) {
  // Only the two success codes map to 1; every other code, known or not, maps to 0 with an error
  // line.
  const std::string name = ToUtf8(file);
  switch (code) {
    case kSetupSuccess:
      PD_LOG_TRACE("InstallDrv: [QEN_SETUP_SUCCESS]\n[%s]", name.c_str());
      return 1;
    case kSetupSuccessReboot:
      // A reboot request is recorded only when the caller passed somewhere to put it.
      if (reboot) *reboot = 1;
      PD_LOG_TRACE("InstallDrv: [QEN_SETUP_SUCCESS_REBOOT]\n[%s]", name.c_str());
      return 1;
    case kSetupErrorUnknown:
      PD_LOG_ERROR("InstallDrv: error [QEN_SETUP_ERROR_UNKNOWN]\n[%s]", name.c_str());
      return 0;
    case kSetupInvalidPath:
      PD_LOG_ERROR("InstallDrv: error [QEN_SETUP_INVALID_PATH]\n[%s]", name.c_str());
      return 0;
    case kSetupErrorSwpack:
      PD_LOG_ERROR("InstallDrv: error [QEN_SETUP_ERROR_SWPACK]\n[%s]", name.c_str());
      return 0;
    case kSetupUnzipFail:
      PD_LOG_ERROR("InstallDrv: error [QEN_SETUP_UNZIP_FAIL]\n[%s]", name.c_str());
      return 0;
    case kSetupErrorInterface:
      PD_LOG_ERROR("InstallDrv: error [QEN_SETUP_ERROR_INTERFACE]\n[%s]", name.c_str());
      return 0;
    default:
      PD_LOG_ERROR("InstallDrv: error [default:%d]\n[%s]", code, name.c_str());
      return 0;
  }
}

// One setup attempt with a downloaded file.
int SetupOnce(const KitplanterInterface& setup, const std::u16string& file, int setup_type,
              const std::u16string& bus_id, int* reboot) {
  // Setting the package file is optional: when the setup library lacks that procedure, Install
  // still runs with the bus id alone.
  if (setup.QENSetDriverPackage) setup.QENSetDriverPackage(file.c_str(), setup_type);
  return MapSetupCode(setup.Install(bus_id.c_str()), file, reboot);
}

}  // namespace

DriverPackage::DriverPackage(const SDrvInfo& record) : record_(record) {
  // Clearing the software fields keeps the copy from pointing into the query's records, which are
  // freed later.
  record_.cSoftCount = 0;
  record_.pSoftInfo = nullptr;
}

void DriverPackage::SetBusId(const char16_t* bus_id) {
  // A null or empty bus id keeps the earlier one instead of clearing it.
  if (!bus_id || !bus_id[0]) return;
  char16_t text[kBusIdCapacity];
  CopyWideText(text, kBusIdCapacity, bus_id);
  bus_id_ = text;
}

void DriverPackage::SetHwIdsForPackage(const char16_t* list, size_t length) {
  hardware_ids_.clear();
  if (!list) return;
  PD_LOG_TRACE("SetHwIdsForPackage Begin:");
  size_t pos = 0;
  // Each pass takes one string, and an empty string ends the list. For "A\0BC\0\0" with length 6
  // this gives "A" and "BC" and stops at index 5. Each ID is cut to 63 units.
  while (pos < length && list[pos]) {
    size_t end = pos;
    while (end < length && list[end]) ++end;  // never past the given length
    std::u16string id(list + pos, std::min(end - pos, kHardwareIdCapacity - 1));
    PD_LOG_TRACE("SetHwIdsForPackage HWID: %s", ToUtf8(id).c_str());
    hardware_ids_.push_back(std::move(id));
    // Steps past the terminator; when the last string ends at length, pos becomes length + 1 and
    // the loop ends.
    pos = end + 1;
  }
  PD_LOG_TRACE("SetHwIdsForPackage End:");
}

PackageKey DriverPackage::GetKey() const {
  PackageKey key;
  std::memcpy(key.data(), record_.byPackageKey, key.size());
  return key;
}

uint64_t DriverPackage::TotalSize() const {
  // A negative size from the record counts as 0, so totals never wrap.
  return record_.i64DrvFileSize > 0 ? static_cast<uint64_t>(record_.i64DrvFileSize) : 0;
}

void DriverPackage::UseDownloadInterface(const WebpullerInterface& table) {
  std::lock_guard<std::mutex> lock(mu_);
  download_ = table;
  // Marking the table as bound keeps StartDownload from binding the real library over the injected
  // one.
  bound_ = true;
}

WebpullerInterface DriverPackage::Table() const {
  std::lock_guard<std::mutex> lock(mu_);
  return download_;
}

int DriverPackage::DownloadId() const {
  std::lock_guard<std::mutex> lock(mu_);
  return download_id_;
}

bool DriverPackage::StartDownload() {
  std::lock_guard<std::mutex> lock(mu_);
  // Binding happens under mu_, so progress readers wait until it completes.
  if (!bound_) {
    if (!download_.Bind()) {
      PD_LOG_ERROR("error _http_dl.InitInterface[%s]", platform::LibraryFileName("webpuller.dll").c_str());
      return false;
    }
    bound_ = true;
  }
  // A second start replaces the download: the earlier one is stopped, not
  // left running beside it.
  if (download_id_ != 0) {
    download_.Stop(download_id_);
    download_id_ = 0;
  }
  // Each start points the library at the download folder from the current settings, so a changed
  // setting takes effect on the next start.
  download_.SetPath(GetSettings().download_path.c_str());
  download_id_ = download_.Start(record_.byPackageKey);
  if (download_id_ == 0) {
    PD_LOG_ERROR("error _http_dl.StartDownload[%s]", KeyToHexA(record_.byPackageKey).c_str());
    return false;
  }
  return true;
}

void DriverPackage::StopDownload() {
  std::lock_guard<std::mutex> lock(mu_);
  // The id is kept after stopping, so status reads still name the stopped download.
  if (download_id_ != 0) download_.Stop(download_id_);
}

DriverPackage::Progress DriverPackage::GetProgress() const {
  std::lock_guard<std::mutex> lock(mu_);
  Progress p;
  p.status = download_.Status(download_id_);
  p.downloaded = download_.Downloaded(download_id_);
  // Speed is raised to at least 1.
  p.speed = std::max(download_.Speed(download_id_), 1);
  return p;
}

std::u16string DriverPackage::FileName(const WebpullerInterface& table, int id) const {
  char16_t path[kFileNameCapacity + 1] = {};
  if (table.DLGetDownloadFileName) table.DLGetDownloadFileName(id, path);
  // The buffer is zeroed and one unit larger than the capacity. A nonzero unit at index 259 means
  // the name filled at least 260 units and may be cut; a 259-unit path leaves that unit zero and
  // is kept.
  if (path[kFileNameCapacity - 1] != 0) {
    PD_LOG_ERROR("InstallDrv: the downloaded file's name does not fit %zu characters", kFileNameCapacity);
    return std::u16string();
  }
  return path;
}

int SetupTypeOf(uint8_t package_type) {
  // Package types 1 to 3 give setup type 2, types 4 to 7 give 5, and any other type, 0 included,
  // gives 9.
  if (package_type >= 1 && package_type <= 3) return 2;
  if (package_type >= 4 && package_type <= 7) return 5;
  return 9;
}

// The pointer size picks the key at compile time: 8 bytes selects the 64-bit package.
PackageKey CompatiblePackageKey() { return sizeof(void*) == 8 ? kCompatible64 : kCompatible32; }

// The install steps. `bind_setup` fills the setup table once the package is
// known to be finished and its Begin line is written; false ends the
// install (it logged why).
int InstallSteps(DriverPackage* package, const std::function<bool(KitplanterInterface&)>& bind_setup, int class_bits,
                 const char16_t* bus_id, int* reboot) {
  if (!package) return 0;
  WebpullerInterface table = package->Table();
  int id = package->DownloadId();
  // Without a status procedure the package is treated as unfinished, so nothing is installed.
  if (!table.DLGetDownloadStatus || table.Status(id) != kDownloadFinished) {
    PD_LOG_ERROR("InstallDrv: package downLoad not finish");
    return 0;
  }
  const PackageKey key = package->GetKey();
  PD_LOG_TRACE("InstallDrv Package Hash = %s hwid cnt = %d Begin\n", KeyToHexA(key.data()).c_str(),
               static_cast<int>(package->HardwareIds().size()));
  // The calling device's bus id wins; the package's own is used only when none is passed.
  const std::u16string device_bus_id = bus_id && bus_id[0] ? std::u16string(bus_id) : package->BusId();
  std::u16string file = package->FileName(table, id);
  const int setup_type = SetupTypeOf(package->PackageType());
  KitplanterInterface setup;
  // The setup table is bound only after the checks and the Begin line, so a package that is not
  // finished never loads the setup library.
  if (!bind_setup(setup)) return 0;

  // A file the library could not name (or named past the buffer) is not
  // set up; it still counts as a failed first attempt.
  auto attempt = [&] {
    // An empty name from a library that has the name procedure is mapped as an invalid path
    // without calling setup. When the library has no such procedure, the empty name is still
    // passed to setup.
    if (table.DLGetDownloadFileName && file.empty()) return MapSetupCode(kSetupInvalidPath, file, reboot);
    return SetupOnce(setup, file, setup_type, device_bus_id, reboot);
  };
  int result = attempt();

  // Only class bits of exactly 1 get the retry; any other value returns the first attempt's
  // result.
  if (result != 1 && class_bits == 1) {
    // The compatible retry: a generic phone driver of this machine's bitness.
    PD_LOG_TRACE("first setup error,and try to download compatpackage");
    const PackageKey compatible = CompatiblePackageKey();
    {
      std::lock_guard<std::mutex> lock(package->mu_);
      // The compatible download replaces the package's download id under mu_, so progress readers
      // then see the compatible download.
      id = package->download_.Start(compatible.data());
      if (id == 0) {
        PD_LOG_ERROR("error _hash_downloader.StartDownload");
        return 0;
      }
      package->download_id_ = id;
    }
    // The deadline is fixed once, before the first poll, from the current limit.
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit();
    int status = kDownloadRunning;
    bool gave_up = false;
    // Each pass sleeps before it asks for the status, so the first status read comes one poll
    // interval after the start.
    do {
      if (!SleepOnePoll()) {
        gave_up = true;
        PD_LOG_ERROR("InstallDrv: the compatible package's wait was cut short by shut-down");
        break;
      }
      status = table.Status(id);
      // The deadline applies only while the download is running; any other status ends the loop on
      // its own.
      if (status == kDownloadRunning && std::chrono::steady_clock::now() >= deadline) {
        gave_up = true;
        PD_LOG_ERROR("InstallDrv: the compatible package's download took too long; stopped");
        break;
      }
    } while (status == kDownloadRunning);
    // A download abandoned by shut-down or by the time limit is stopped; one that ended with
    // another status is left as it is.
    if (gave_up) table.Stop(id);
    // A retry that cannot finish returns 0, not the first attempt's result.
    if (gave_up || status != kDownloadFinished) {
      PD_LOG_ERROR("error InstallDrv: package downLoad not finish");
      return 0;
    }
    // The retry installs the compatible file, named from the compatible download's id.
    file = package->FileName(table, id);
    result = attempt();
  }
  PD_LOG_TRACE("InstallDrv Package End \n");
  return result;
}

int InstallWith(DriverPackage* package, const KitplanterInterface& setup, int class_bits, const char16_t* bus_id,
                int* reboot) {
  return InstallSteps(
      package,
      [&setup](KitplanterInterface& bound) {
        // The given table is copied in as-is, so no library is loaded.
        bound = setup;
        return true;
      },
      class_bits, bus_id, reboot);
}

int InstallDrv(DriverPackage* package, int class_bits, const char16_t* bus_id, int* reboot) {
  return InstallSteps(
      package,
      [](KitplanterInterface& bound) {
        // The real path binds Kitplanter afresh on every install.
        if (bound.Bind()) return true;
        PD_LOG_ERROR("error infsetup.InitInterface[%s]", platform::LibraryFileName("Kitplanter.dll").c_str());
        return false;
      },
      class_bits, bus_id, reboot);
}

// Both values are read when a wait starts: the limit once per retry, the poll on every sleep.
void SetCompatibleWait(std::chrono::milliseconds poll, std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(Waits().mu);
  Waits().poll = poll;
  Waits().limit = limit;
}

void AbortInstallWaits() {
  {
    std::lock_guard<std::mutex> lock(Waits().mu);
    // The flag is set under the lock so a waiter cannot miss it between testing the predicate and
    // sleeping.
    Waits().aborted = true;
  }
  // Every waiter is woken, so each ends its current sleep at once instead of at the end of its
  // poll interval.
  Waits().wake.notify_all();
}

void AllowInstallWaits() {
  std::lock_guard<std::mutex> lock(Waits().mu);
  // No notify is needed here: clearing the flag only lets later waits sleep again.
  Waits().aborted = false;
}

}  // namespace devwarden
