/*
 * Runs devwarden's life cycle and device list. Init fills the client version from the host program
 * when none is set, reads the computer's brand texts, binds and sets up the detection, download
 * and driver-query pieces the work mode enables, then starts the package pool. Start hands
 * USBCallBackFun to the detection library and arms the notification window on the library's
 * monitor descriptor. From then on, library events pass through USBCallBackFun into OnArrival,
 * OnRemoval and OnChange, which keep devices_ under list_lock_ and report to the host through
 * Raise. UnInit tears all of this down under lifecycle_mu_, and Manager and DestroyManager own the
 * single instance.
 */
#include "pnp_device_management.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/base_proc.h"
#include "base/base_string.h"
#include "bindings/download_interfaces.h"
#include "bindings/kitfinder_interface.h"
#include "bindings/portsniffer_interface.h"
#include "driver_package.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "package_pool.h"
#include "platform/dynamic_library.h"
#include "platform/module_path.h"
#include "pnp_settings.h"
#include "query_driver_thread.h"
#include "system_info.h"

namespace devwarden {

namespace {

// An ANSI text as a wide text of at most 64 characters; longer: empty.
std::u16string Wide64(const std::string& text) {
  // A text that is too long becomes empty rather than cut short. For example, a 70-character
  // product name reaches kitfinder as an empty text.
  std::u16string wide = AnsiToWString(text);
  return wide.size() >= 64 ? std::u16string() : wide;
}

}  // namespace

PNPDeviceMangement::PNPDeviceMangement() = default;

PNPDeviceMangement::~PNPDeviceMangement() { UnInit(); }

// Returns 1 on success and 0 on the first failing step. On a 0 return initialized_ stays 0 and the
// callbacks stay unset, so USBCallBackFun ignores every event and UnInit skips its teardown.
int PNPDeviceMangement::Init(PnpDeviceCallback device_callback, uintptr_t device_context,
                             PnpDownloadCallback download_callback, uintptr_t download_context) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mu_);
  // 1. The client version, from the host program when not given.
  if (GetSettings().ClientVersion() == 0) {
    uint64_t version = 0;
    // A failed version read leaves 0, so the next Init tries the host program again.
    if (!GetFileProductVersion(platform::ExecutablePath(), &version)) version = 0;
    // The 64-bit version is split into two halves. For example, 0x0001000200030004 is stored as
    // high 0x00010002 and low 0x00030004, and ClientVersion joins them back.
    EditSettings([version](PnpSettings& s) {
      s.version_low = static_cast<uint32_t>(version);
      s.version_high = static_cast<uint32_t>(version >> 32);
    });
  }
  // 2. The computer's brand texts.
  SmbiosSystemInfo system;
  // The result of this call is not checked, so whatever it left in system is what gets converted.
  GetSmbiosSystemInfo(&system);
  const std::u16string manufacturer = Wide64(system.manufacturer), product = Wide64(system.product_name),
                       version = Wide64(system.version);
  // A copy of the settings, so a setter called on another thread cannot change the mode partway
  // through Init.
  const PnpSettings settings = GetSettings();
  // 3. Detection.
  if (settings.Enabled(PNP_WORKMODE_DEVCHECK)) {
    if (!device_callback) {
      PD_LOG_ERROR("Init pnp_func is null!");
      return 0;
    }
    if (!Portsniffer().Bind()) {
      PD_LOG_ERROR("portsniffer.dll InitInterface Faild!");
      return 0;
    }
  }
  // 4. Downloads.
  if (settings.Enabled(PNP_WORKMODE_DOWNLOAD)) {
    ::mkdir(ToUtf8(settings.download_path).c_str(), 0755);
    // The folder is created before the callback check, and mkdir's result is ignored. An existing
    // folder therefore passes, and only the last path component is created.
    if (!download_callback) {
      PD_LOG_ERROR("Init down_func is null!");
      return 0;
    }
  }
  // 5. The driver query.
  if (settings.Enabled(PNP_WORKMODE_DRVQUERY)) {
    KitfinderInterface& kf = Kitfinder();
    if (!kf.Bind()) {
      PD_LOG_ERROR("Kitfinder InitInterface Faild![%s]LastError %d", platform::LibraryFileName("kitfinder.dll").c_str(),
                   errno);
      return 0;
    }
    if (kf.Init() != 0) {
      PD_LOG_ERROR("Kitfinder Init Faild! LastError %d", errno);
      return 0;
    }
    // These setters run only after kf.Init() returned 0, so kitfinder is configured only once it
    // is initialised.
    kf.SetMajorAppID(1);
    kf.SetUnionID(settings.union_id);
    kf.SetClientVer(GetSettings().ClientVersion());
    kf.SetLocalBrandStr(manufacturer.c_str(), version.c_str(), product.c_str());
    kf.SetLocalSystemInfo(GetOsId(), GetLanguageId(), IsLaptopByAcAdapter());
  }
  // 6. The package pool.
  AllowInstallWaits();
  // The pool receives the download callback even when downloads are off, and in that case the
  // callback may be null.
  PackagePool* pool = PackagePool::GetInstance();
  pool->SetCallback(download_callback, download_context);
  pool->Start();
  // 7. Ready.
  context_.store(device_context);
  callback_.store(device_callback);
  PD_LOG_TRACE("PNPDeviceMangement Init Success");
  initialized_.store(1);
  return 1;
}

// Returns 1 only when the library accepted the callback and the window is both armed and running.
// Any later failure undoes both of these and empties the device list.
int PNPDeviceMangement::Start() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mu_);
  if (!GetSettings().Enabled(PNP_WORKMODE_DEVCHECK)) {
    PD_LOG_ERROR("PNP_WORKMODE_DEVCHECK is not open.");
    return 0;
  }
  const PortsnifferInterface& ud = Portsniffer();
  // this is passed as the context that USBCallBackFun casts back. The library may already report
  // present devices during this call.
  if (!ud.UD_Init || !ud.UD_Init(&PNPDeviceMangement::USBCallBackFun, reinterpret_cast<uintptr_t>(this))) {
    PD_LOG_ERROR("UD_Init Faild");
    return 0;
  }
  // Without a monitor to poll and a procedure to read it, no change would
  // ever be seen: detection did not start.
  const int monitor = ud.UD_GetMonitorDescriptor ? ud.UD_GetMonitorDescriptor() : -1;
  if (!ud.UD_OnDeviceChangeMessage || !window_.Arm(monitor) || !window_.Start()) {
    PD_LOG_ERROR("UD_Init Faild");
    window_.StopWindow();
    if (ud.UD_UnInit) ud.UD_UnInit();
    ClearDevices();  // those UD_Init reported
    return 0;
  }
  PD_LOG_TRACE("PNPDeviceMangement: Start");
  return 1;
}

bool PNPDeviceMangement::StopDetection() {
  // When detection is off, nothing is touched. UnInit uses the result only to decide whether to
  // log the stop.
  if (!GetSettings().Enabled(PNP_WORKMODE_DEVCHECK)) return false;
  // The notification thread ends first: it polls the library's monitor
  // descriptor, which UD_UnInit closes (and the number may then be reused).
  window_.StopWindow();
  const PortsnifferInterface& ud = Portsniffer();
  if (ud.UD_UnInit) ud.UD_UnInit();
  return true;
}

std::vector<std::shared_ptr<USBDevice>> PNPDeviceMangement::TakeDevices() {
  std::vector<std::shared_ptr<USBDevice>> gone;
  base::CSingleLock hold(&list_lock_);
  // The swap leaves devices_ empty under the lock. The former contents go back to the caller,
  // which stops their queries after the lock is released.
  gone.swap(devices_);
  return gone;
}

void PNPDeviceMangement::ClearDevices() {
  for (auto& device : TakeDevices()) device->StopQuery();  // outside the lock
}

void PNPDeviceMangement::UnInit() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mu_);
  PD_LOG_TRACE("PNPDeviceMangement: UnInit Begin");
  // exchange makes a second call, or a call after a failed Init, skip straight to the end log.
  if (initialized_.exchange(0)) {
    AbortInstallWaits();  // an install waiting for the compatible package returns now
    // Detection stops, then the driver queries still running end together:
    // kitfinder's close ends the searches under them (and waits until each
    // has returned) before any query is waited for, so the end never waits
    // on the search service, however many devices were querying.
    const bool detected = StopDetection();
    std::vector<std::shared_ptr<USBDevice>> gone = TakeDevices();
    if (GetSettings().Enabled(PNP_WORKMODE_DRVQUERY)) Kitfinder().Close();
    for (auto& device : gone) device->StopQuery();
    // This drops UnInit's references before the pool stops. An export still holding a device from
    // FindReady keeps that device until the export returns.
    gone.clear();
    if (detected) PD_LOG_TRACE("PNPDeviceMangement: Stop");
    PackagePool::GetInstance()->Stop();
    Portsniffer().Release();
    Kitfinder().Release();
    PackagePool::DestroyInstance();
    // The settings return to their defaults, so the next Init starts from a fresh record, while
    // the library work folder is kept.
    ResetSettings();
    // Once callback_ is cleared, Raise returns 0 and USBCallBackFun returns early.
    callback_.store(nullptr);
    context_.store(0);
    Stat().Release();
  }
  PD_LOG_TRACE("PNPDeviceMangement: UnInit End");
}

int PNPDeviceMangement::Raise(int event, int handle) {
  // The callback and context are loaded separately. The host's return value is passed back, and 0
  // is returned when no callback is set.
  PnpDeviceCallback cb = callback_.load();
  return cb ? cb(event, handle, context_.load()) : 0;
}

// This is a linear scan in arrival order that returns the first match. The shared_ptr copy keeps
// the device alive after the lock is released.
std::shared_ptr<USBDevice> PNPDeviceMangement::Find(int handle) {
  base::CSingleLock hold(&list_lock_);
  for (const auto& d : devices_) {
    if (d->GetHandle() == handle) return d;
  }
  return nullptr;
}

std::shared_ptr<USBDevice> PNPDeviceMangement::FindReady(int handle) {
  if (!IsInitialized()) return nullptr;
  auto device = Find(handle);
  // Detached devices stay listed but are hidden from the exports.
  return device && !device->IsDetached() ? device : nullptr;
}

size_t PNPDeviceMangement::DeviceCount() {
  base::CSingleLock hold(&list_lock_);
  return devices_.size();
}

std::shared_ptr<USBDevice> PNPDeviceMangement::Unlink(int handle) {
  base::CSingleLock hold(&list_lock_);
  // Only the first entry with the handle is removed. A null result means the handle was not
  // listed.
  auto it = std::find_if(devices_.begin(), devices_.end(), [handle](const auto& d) { return d->GetHandle() == handle; });
  if (it == devices_.end()) return nullptr;
  auto device = *it;
  devices_.erase(it);
  return device;
}

void PNPDeviceMangement::OnArrival(int event, const DetectedDeviceRecord& record) {
  const unsigned handle = static_cast<unsigned>(record.handle);
  PD_LOG_TRACE("_USBCallBackFun: Detected Device vid:0x%X pid:0x%X HANDLE 0x%X", record.vendor_id, record.product_id,
               handle);
  // A handle that is already listed is ignored, so a repeated arrival adds no second entry and
  // starts no second query.
  if (Find(record.handle)) return;
  auto device = std::make_shared<USBDevice>(record);
  const int detect_class = GetSettings().detect_class;
  const int class_bits = device->GetClass();
  // Unknown class bits (0) and the default mask (-1) always pass. Otherwise the bits must overlap.
  // For example, mask 0x4 filters out class 0x3 but keeps class 0x6.
  if (class_bits != 0 && detect_class != -1 && (class_bits & detect_class) == 0) {
    PD_LOG_TRACE("USBCallBack: Filter Device HANDLE 0x%X", handle);
    return;
  }
  {
    base::CSingleLock hold(&list_lock_);
    devices_.push_back(device);
  }
  PD_LOG_TRACE("_USBCallBackFun: _AddDevice HANDLE 0x%X", handle);
  // The host hears of the arrival under the library's event code, 0 or 1, before the query starts.
  Raise(event, record.handle);
  PD_LOG_TRACE("_USBCallBackFun: Start QueryDrivers HANDLE 0x%X", handle);
  // The thread receives a raw pointer to the device and is then handed to that same device to own.
  auto thread = std::make_unique<QueryDriverThread>(device.get(), callback_.load(), context_.load());
  const bool started = thread->Start();
  device->SetQueryThread(std::move(thread));
  // QUERY_STARTED is raised even when the thread failed to start, so the host always sees a start
  // followed by a finish.
  Raise(PNP_EVENT_QUERY_STARTED, record.handle);
  if (!started) {
    // The query fails, not the detection: it ends as one that found nothing.
    PD_LOG_ERROR("_USBCallBackFun: no thread for the driver query of HANDLE 0x%X", handle);
    Raise(PNP_EVENT_QUERY_FINISHED, record.handle);
  }
}

void PNPDeviceMangement::OnRemoval(const DetectedDeviceRecord& record) {
  const unsigned handle = static_cast<unsigned>(record.handle);
  // The host can veto the removal. In that case the device stays listed and its query keeps
  // running.
  if (Raise(PNP_EVENT_REMOVAL, record.handle) == PNP_RET_DISABLEREMOVE) {
    PD_LOG_TRACE("_USBCallBackFun: _RemoveDevice [PNP_RET_DISABLEREMOVE] vid:0x%X pid:0x%X HANDLE 0x%X",
                 record.vendor_id, record.product_id, handle);
    return;
  }
  // Unlinked under the lock; its query is stopped and waited for outside it,
  // so a query thread whose callback calls an export cannot deadlock.
  if (auto device = Unlink(record.handle)) {
    // A detached device is only dropped from the list. Its query and download are left as they
    // are.
    if (!device->IsDetached()) {
      device->StopQuery();
      // This reference is released before the pool is asked to stop the handle's download.
      device.reset();
      PackagePool::GetInstance()->StopDownLoad(record.handle);
    }
  }
  PD_LOG_TRACE("_USBCallBackFun: _RemoveDevice vid:0x%X pid:0x%X HANDLE 0x%X", record.vendor_id, record.product_id,
               handle);
}

void PNPDeviceMangement::OnChange(const DetectedDeviceRecord& record) {
  // An unknown handle has no record to replace, but the host is still told of the change.
  if (auto device = Find(record.handle)) device->ReplaceRecord(record);
  Raise(PNP_EVENT_CHANGED, record.handle);
}

// The event codes are: 0 and 1 for arrival, 2 for removal, 3 for a library event reported with
// handle 0, and 4 for a change. A null record skips the event, unknown codes are ignored, and the
// result is always 0.
int PNPDeviceMangement::USBCallBackFun(int event, DetectedDeviceRecord* record, uintptr_t context) {
  auto* self = reinterpret_cast<PNPDeviceMangement*>(context);
  if (!self || !self->callback_.load() || !self->IsInitialized()) return 0;
  PD_LOG_TRACE("_USBCallBackFun: Entry");
  switch (event) {
    case 0:
    case 1:
      if (record) self->OnArrival(event, *record);
      break;
    case 2:
      if (record) self->OnRemoval(*record);
      break;
    case 3:
      self->Raise(PNP_EVENT_LIBRARY, 0);
      break;
    case 4:
      if (record) self->OnChange(*record);
      break;
    default:
      break;
  }
  PD_LOG_TRACE("_USBCallBackFun: Exit");
  return 0;
}

namespace {
PNPDeviceMangement* g_manager = nullptr;  // made at load, deleted at unload
}  // namespace

PNPDeviceMangement& Manager() {
  // The instance is created on first call. After DestroyManager, the next call creates a fresh
  // one.
  if (!g_manager) g_manager = new PNPDeviceMangement();
  return *g_manager;
}

void DestroyManager() {
  delete g_manager;  // runs UnInit first
  // Clearing the pointer lets a later Manager() call create a new instance instead of using the
  // deleted one.
  g_manager = nullptr;
}

}  // namespace devwarden
