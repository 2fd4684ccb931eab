/*
 * Runs the manager side of the phone link. A process-wide instance is made and taken away under an
 * instance lock. devwarden callbacks fill or trim the device list and start connect attempts, and
 * driver-download progress leads to queued driver installs. The phone holder is handed out under
 * lock_. Callbacks enter through the static trampolines, which cast the context back to the
 * manager and end in OnDeviceEvent or OnDriverDownload. States reach the main window only through
 * PostState and PostToMainWindow. The destructor undoes Start in reverse: the detection thread,
 * the installs, devwarden, the attempt, the phone, then the socket, FTP and adb tools.
 */
#include "app/connect/connect_mgr.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "app/adb/adbcmd_tool.h"
#include "app/adb/phone_ports.h"
#include "app/agent/cmd_package.h"
#include "app/agent/socket_thread.h"
#include "app/core/first_paint_gate.h"
#include "app/core/message_ids.h"
#include "app/core/phone_message.h"
#include "app/ftp/ftpcmd_tool.h"
#include "app/web/stat_report.h"
#include "foundation/base/code_page.h"
#include "foundation/base/log.h"
#include "foundation/xml/xml_document.h"
#include "platform/module_path.h"

namespace {

// Made on first use by Instance, deleted by Release (main thread).
std::atomic<CConnectMgr*> g_instance{nullptr};
// Serializes making the instance with taking it away, and keeps ExistingPhone's GetPhone call
// inside the same lock that Release takes.
std::mutex g_instance_lock;

// The size, in char16_t, of every name buffer passed to devwarden here, and the most that Text64
// reads.
constexpr int kNameChars = 64;
// Upper bound on the hardware-id length devwarden reports; a larger or non-positive count skips
// the VID/PID parse rather than allocating for it.
constexpr int kMaxHardwareIdChars = 64 * 1024;

// The text of a 64-character buffer that may lack its terminator.
std::u16string Text64(const char16_t* buffer) {
  // Stops at the first terminator or after 64 units, so a full buffer without a terminator still
  // yields 64 characters and is never read past.
  size_t n = 0;
  while (n < kNameChars && buffer[n] != u'\0') ++n;
  return std::u16string(buffer, n);
}

// Up to four characters that are not blanks, as "%4s" takes them.
size_t TakeWord4(const std::u16string& text, size_t at, std::u16string* word) {
  // Stops at a blank, a tab, a terminator, the end of the text or four characters, and returns the
  // index just past the word so the caller can match what follows.
  size_t n = 0;
  while (n < 4 && at + n < text.size() && text[at + n] != u' ' && text[at + n] != u'\t' && text[at + n] != u'\0') ++n;
  *word = text.substr(at, n);
  return at + n;
}

// Parses "USB\VID_xxxx&PID_xxxx" at the start of the first hardware id.
void ParseVidPid(const std::u16string& first_id, std::u16string* vid, std::u16string* pid) {
  static const std::u16string kVid = u"USB\\VID_";
  static const std::u16string kPid = u"&PID_";
  // An id without the VID prefix leaves both outputs untouched, so the device keeps empty ids.
  if (first_id.compare(0, kVid.size(), kVid) != 0) return;
  std::u16string v, p;
  size_t at = TakeWord4(first_id, kVid.size(), &v);
  if (v.empty()) return;
  *vid = v;
  // The PID marker must follow the VID word directly, or only the vendor id is set. For example,
  // "USB\VID_ABCD&PID_1234&REV_0100" gives vid "ABCD", at = 12, a match of "&PID_" at 12, and pid
  // "1234".
  if (first_id.compare(at, kPid.size(), kPid) != 0) return;
  TakeWord4(first_id, at + kPid.size(), &p);
  if (!p.empty()) *pid = p;
}

}  // namespace

// Once the instance exists, the fast path returns it without the lock; the second load under the
// lock stops two first callers from each making one.
CConnectMgr* CConnectMgr::Instance() {
  CConnectMgr* instance = g_instance.load();
  if (instance != nullptr) return instance;
  std::lock_guard<std::mutex> hold(g_instance_lock);
  if (g_instance.load() == nullptr) g_instance.store(new CConnectMgr());
  return g_instance.load();
}

CConnectMgr* CConnectMgr::Existing() { return g_instance.load(); }

std::shared_ptr<IPhone> CConnectMgr::ExistingPhone() {
  std::lock_guard<std::mutex> hold(g_instance_lock);
  CConnectMgr* instance = g_instance.load();
  return instance != nullptr ? instance->GetPhone() : nullptr;
}

void CConnectMgr::Release() {
  CConnectMgr* going = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    // The exchange makes a second Release find null and delete nothing; an Instance call after
    // this point makes a fresh manager.
    going = g_instance.exchange(nullptr);
  }
  delete going;
}

// api_ keeps its own copy of the passed table; the connect thread is created here but runs only
// when StartConnect starts it.
CConnectMgr::CConnectMgr(const DevwardenApi& api) : api_(api), connect_thread_(new CConnectThread(this)) {}

CConnectMgr::~CConnectMgr() {
  // No callback may reach this object once it starts going away.
  if (detection_thread_.joinable()) detection_thread_.join();
  // The driver installs call devwarden: they end before it stops.
  driver_installs_.Stop(std::chrono::milliseconds(0));
  if (api_.UnInit != nullptr) api_.UnInit();
  connect_thread_->CancelExchange();
  connect_thread_.reset();  // stops a running attempt
  {
    base::CSingleLock hold(&lock_);
    // The list is cleared before Disconnect, so GetCurrentDevice reads 0 from here on.
    devices_.clear();
  }
  // Drops the phone and stops the socket threads while the tool singletons released below still
  // exist.
  Disconnect();
  // The socket threads may still use the adb tool (re-forwarding the ports):
  // their manager joins them before the tools go.
  CSocketThreadMgr::Release();
  CFtpCmdTool::Release();
  CAdbCmdTool::Release();
}

void CConnectMgr::Start() {
  // The joinable check keeps repeated calls to one detection thread; the host settings below run
  // on every call, even when no thread could start.
  if (!detection_thread_.joinable()) {
    try {
      detection_thread_ = std::thread([this] {
        // Detection (udev, the driver search service) starts once the main
        // window has painted, or after a bounded wait.
        first_paint_gate::Wait(first_paint_gate::kLongestWait);
        InitDeviceDetection();
      });
    } catch (const std::system_error&) {
      // As when devwarden cannot start: the program runs without phones.
      PD_LOG_ERROR("device detection cannot start: no thread for it");
    }
  }
  CFtpCmdTool::Instance()->SetHost("ftp://127.0.0.1", "8:8", adb::FtpPort());
  CSocketThreadMgr::Instance()->SetHost(adb::kAgentHost, adb::AgentPort());
}

void CConnectMgr::InitDeviceDetection() {
  // The manager itself is the context of both callbacks. A missing or failed Init leaves detection
  // off, with no class filter, no start and no download folder.
  if (api_.Init == nullptr ||
      !api_.Init(&CConnectMgr::DeviceEventCallback, reinterpret_cast<uintptr_t>(this),
                 &CConnectMgr::DriverDownloadCallback, reinterpret_cast<uintptr_t>(this))) {
    PD_LOG_ERROR("PNP_Init failed!");
    return;
  }
  api_.SetDetectClass(PNP_CLASS_ANDROID);
  api_.Start();
  // mkdir's result is ignored, so an existing folder does not stop the download path from being
  // set.
  const std::string folder = platform::ProgramDirectory() + "drivers";
  ::mkdir(folder.c_str(), 0755);
  // devwarden takes the path as UTF-16, so the UTF-8 folder name is converted first.
  api_.SetDownLoadPath(MultiByteToWString(folder, CP_UTF8).c_str());
}

// Always returns 1 to devwarden; a null context is ignored.
int CConnectMgr::DeviceEventCallback(int event, int device, uintptr_t context) {
  auto* manager = reinterpret_cast<CConnectMgr*>(context);
  if (manager != nullptr) manager->OnDeviceEvent(event, device);
  return 1;
}

int CConnectMgr::DriverDownloadCallback(int device, int* status, uint64_t* total, uint64_t* downloaded, int* speed,
                                        uintptr_t context) {
  auto* manager = reinterpret_cast<CConnectMgr*>(context);
  if (manager == nullptr) return 1;
  // Null out-pointers read as zero: speed goes to value, total to first, downloaded to second. The
  // record is moved down so that a successful post hands it to the receiver.
  auto progress = std::make_unique<DriverDownloadProgress>();
  progress->status = status != nullptr ? *status : 0;
  progress->value = speed != nullptr ? static_cast<uint32_t>(*speed) : 0;
  progress->first = total != nullptr ? *total : 0;
  progress->second = downloaded != nullptr ? *downloaded : 0;
  manager->OnDriverDownload(device, std::move(progress));
  return 1;
}

void CConnectMgr::OnDeviceEvent(int event, int32_t handle) {
  switch (event) {
    case PNP_EVENT_ARRIVAL:
    case PNP_EVENT_ARRIVAL_PRESENT:
      OnArrival(handle);
      break;
    case PNP_EVENT_REMOVAL:
      // The current device is always index 0, so removing it makes the next listed device current.
      // Removing any other device only trims the list.
      if (IsCurrentDevice(handle)) {
        PostState(handle, kConn_Phone_Remove);
        RemoveDevice(handle);
        Disconnect();
      } else {
        RemoveDevice(handle);
      }
      break;
    // Arrival only lists a device; an attempt starts on a finished query or a change of the
    // current device, and StartConnect drops it while one runs.
    case PNP_EVENT_QUERY_FINISHED:
    case PNP_EVENT_CHANGED:
      if (IsCurrentDevice(handle)) StartConnect(handle);
      break;
    default:
      break;
  }
}

void CConnectMgr::OnArrival(int32_t handle) {
  char16_t serial[kNameChars] = {};
  api_.GetDeviceSerialNumber(handle, serial);
  int class_bits = 0;
  api_.GetDeviceClass(handle, &class_bits);
  // The class must equal PNP_CLASS_ANDROID exactly. Other devices are dropped after only the
  // serial and class queries.
  if (class_bits != PNP_CLASS_ANDROID) return;
  PhoneDeviceInfo info;
  info.handle = handle;
  info.serial = Text64(serial);
  char16_t product[kNameChars] = {};
  char16_t manufacturer[kNameChars] = {};
  api_.GetDeviceProductName(handle, product);
  api_.GetDeviceManufName(handle, manufacturer);
  info.product = Text64(product);
  info.manufacturer = Text64(manufacturer);
  int count = 0;
  // The first call passes a null buffer to get the length in count; the second passes count + 1 so
  // a terminator fits.
  api_.Dump_DeviceHwIDs(handle, nullptr, &count);
  if (count > 0 && count <= kMaxHardwareIdChars) {
    std::u16string ids(static_cast<size_t>(count) + 1, u'\0');
    int size = count + 1;
    if (api_.Dump_DeviceHwIDs(handle, &ids[0], &size) != 0) {
      // Only the text before the first terminator, the first hardware id, is parsed.
      ParseVidPid(ids.substr(0, ids.find(u'\0')), &info.vendor_id, &info.product_id);
    }
  }
  // The lock is held only for the append, and every devwarden query above runs unlocked. A handle
  // already listed is not checked for, so it is appended again.
  base::CSingleLock hold(&lock_);
  devices_.push_back(std::move(info));
}

bool CConnectMgr::IsCurrentDevice(int32_t handle) {
  base::CSingleLock hold(&lock_);
  // False when the list is empty.
  return current_index_ < devices_.size() && devices_[current_index_].handle == handle;
}

void CConnectMgr::OnDriverDownload(int32_t handle, std::unique_ptr<DriverDownloadProgress> progress) {
  // Status 4 only forwards the progress. Status 6 forwards it, posts kConn_SetupDrv and queues an
  // install for the current device, which may differ from `handle`. Status 7 posts a failed
  // download. Any other status drops the record with its unique_ptr.
  switch (progress->status) {
    case 4:
      PostToMainWindow(msg::kDriverDownloadProgress, static_cast<uintptr_t>(handle), std::move(progress));
      break;
    case 6:
      PostToMainWindow(msg::kDriverDownloadProgress, static_cast<uintptr_t>(handle), std::move(progress));
      PostState(handle, kConn_SetupDrv);
      StartInstallThread(GetCurrentDevice());
      break;
    case 7:
      PostState(handle, kConn_DownloadDrv_failed);
      break;
    default:
      break;  // the record is freed here
  }
}

void CConnectMgr::StartInstallThread(int32_t handle) {
  // The worker calls the task with in_time false when it is stopped before the task runs, and such
  // a task skips the install.
  const bool queued = driver_installs_.Push([this, handle](bool in_time) {
    if (in_time) InstallDriver(handle);  // late: the manager goes away, and devwarden with it
  });
  if (queued || driver_installs_.Stopping()) return;  // at teardown: nothing to tell
  PD_LOG_ERROR("driver install of device %d refused: %zu installs wait or run, or no thread for them",
               static_cast<int>(handle), driver_installs_.Pending());
  // A refused push is posted as a failed install, so the main window still gets an end state for
  // this device.
  PostState(handle, kConn_SetupDrv_failed);
}

void CConnectMgr::InstallDriver(int32_t handle) {
  // Only 1 means every package was downloaded and installed.
  const int result = api_.UpdateDrvier(handle);
  PostState(handle, result == 1 ? kConn_SetupDrv_end : kConn_SetupDrv_failed);
  // Refresh follows the posted state in both outcomes.
  api_.Refresh();
}

void CConnectMgr::PostState(int32_t handle, int state) {
  // The handle passes through uint32_t first, so a negative handle is zero-extended into wParam:
  // -1 becomes 0xFFFFFFFF, not a 64-bit all-ones value.
  PostToMainWindow(msg::kConnectionState, static_cast<uintptr_t>(static_cast<uint32_t>(handle)), state);
}

bool CConnectMgr::PostToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostPhoneMessage(message, wParam, lParam);
}

bool CConnectMgr::PostToMainWindow(uint32_t message, uintptr_t wParam,
                                   std::unique_ptr<DriverDownloadProgress> progress) {
  return PostPhoneMessageOwning(message, wParam, std::move(progress));
}

std::shared_ptr<IPhone> CConnectMgr::GetPhone() {
  base::CSingleLock hold(&lock_);
  return phone_;
}

bool CConnectMgr::IsConnected() {
  base::CSingleLock hold(&lock_);
  return connected_;
}

std::shared_ptr<IPhone> CConnectMgr::CreatePhone() {
  std::shared_ptr<IPhone> phone;
  {
    base::CSingleLock hold(&lock_);
    // A second call returns the existing phone without calling Init again. connected_ is set as
    // soon as the object exists, before Init has run.
    if (phone_) return phone_;
    phone_ = MakePhone();
    connected_ = true;
    phone = phone_;
  }
  // Init runs outside lock_, so the lock is not held for however long it takes.
  phone->Init(GetCurrentSerial());
  return phone;
}

bool CConnectMgr::ReConnect(bool force) {
  // Without force, the call refuses when there is no phone or the phone reports it is not
  // connected, and it reports a restart stat. With force, both steps are skipped and the call
  // returns true even if StartConnect then does nothing.
  if (!force) {
    std::shared_ptr<IPhone> phone = GetPhone();
    if (!phone || !phone->IsConnected()) return false;
  }
  PD_LOG_INFO("start ReConnect ");
  if (!force) {
    std::u16string serial, manufacturer, product, vid, pid;
    GetCurrentDeviceStrings(serial, manufacturer, product, vid, pid);
    ReportConnectStat(kStatConnect, kConn_ReStart, WStringToAnsi(manufacturer).c_str(),
                      WStringToAnsi(product).c_str(), WStringToAnsi(vid).c_str(), WStringToAnsi(pid).c_str(),
                      WStringToAnsi(serial).c_str());
  }
  StartConnect(GetCurrentDevice());
  return true;
}

void CConnectMgr::StartConnect(int32_t handle) {
  std::lock_guard<std::mutex> hold(start_lock_);
  // No listed device, or no connect thread after teardown, means no attempt.
  if (GetDeviceCount() == 0 || !connect_thread_) return;
  // A request made while an attempt runs is dropped, not queued.
  if (connect_thread_->GetState() != base::WinThread::kIdle) return;
  // The cancel flags left by an earlier Disconnect are cleared here, before the new run starts.
  connect_thread_->ResetExchange();
  connect_thread_->SetDevice(handle);
  connect_thread_->Start();
}

void CConnectMgr::Disconnect() {
  // Cancelling first cuts the attempt's exchange and adb children short before the phone is
  // dropped.
  if (connect_thread_) connect_thread_->CancelExchange();
  DropPhone();
}

void CConnectMgr::DropPhone() {
  std::shared_ptr<IPhone> phone;
  {
    base::CSingleLock hold(&lock_);
    connected_ = false;
    // The swap empties phone_ under lock_, so GetPhone returns null from here on, while this last
    // reference is released outside the lock.
    phone.swap(phone_);
  }
  // The socket threads deliver to the phone's managers: stop them before
  // this reference goes (a page may still hold its own).
  StopAllThreads();
  phone.reset();
}

void CConnectMgr::StopAllThreads() {
  PD_LOG_TRACE("Stop all Thread begin!");
  CSocketThreadMgr* link = CSocketThreadMgr::Instance();
  // The keep-alive probed the dropped phone's agent: the next phone starts
  // its own, and no check of the old one can fail it.
  link->CheckTcpThread().StopLoop();
  link->StopAll();
  SettleTasks();
  PD_LOG_TRACE("Stop all Thread end!");
}

int32_t CConnectMgr::GetCurrentDevice() {
  base::CSingleLock hold(&lock_);
  // 0 when no device is listed; a connect run given handle 0 returns at once.
  return current_index_ < devices_.size() ? devices_[current_index_].handle : 0;
}

bool CConnectMgr::GetCurrentDeviceInfo(PhoneDeviceInfo* info) {
  base::CSingleLock hold(&lock_);
  if (current_index_ >= devices_.size()) return false;
  *info = devices_[current_index_];
  return true;
}

void CConnectMgr::GetCurrentDeviceStrings(std::u16string& serial, std::u16string& manufacturer,
                                          std::u16string& product, std::u16string& vendor_id,
                                          std::u16string& product_id) {
  base::CSingleLock hold(&lock_);
  // An empty list leaves all five outputs as the caller passed them.
  if (current_index_ >= devices_.size()) return;
  const PhoneDeviceInfo& d = devices_[current_index_];
  serial = d.serial;
  manufacturer = d.manufacturer;
  product = d.product;
  vendor_id = d.vendor_id;
  product_id = d.product_id;
}

std::u16string CConnectMgr::GetCurrentSerial() {
  base::CSingleLock hold(&lock_);
  return current_index_ < devices_.size() ? devices_[current_index_].serial : std::u16string();
}

size_t CConnectMgr::GetDeviceCount() {
  base::CSingleLock hold(&lock_);
  return devices_.size();
}

std::u16string CConnectMgr::GetPhoneDisplayName(const std::u16string& adb_name) {
  // The adb name is set before the advanced-info query, which is made for the current device.
  api_.SetADBDeviceName(adb_name.c_str());
  AndroidModelInfo model{};
  model.version = PNP_MODEL_INFO_VERSION;
  model.size = PNP_MODEL_INFO_SIZE;
  if (!api_.GetDeviceAdvanceInfo(GetCurrentDevice(), &model)) return std::u16string();
  const std::u16string brand = Text64(model.BrandName);
  const std::u16string name = Text64(model.DeviceName1);
  // If either part is empty, the result is an empty name; otherwise it is "brand/name", for
  // example "Brand/Model".
  if (brand.empty() || name.empty()) return std::u16string();
  return brand + u"/" + name;
}

void CConnectMgr::RemoveDevice(int32_t handle) {
  base::CSingleLock hold(&lock_);
  // Removes only the first entry with the handle; an unknown handle changes nothing.
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (it->handle == handle) {
      devices_.erase(it);
      return;
    }
  }
}

bool CConnectMgr::CheckAgent(ExchangeControl* control) {
  CXmlDocument request;
  BuildRequestXml(request, u"connect", u"GET");
  // Success is ExchangeAndCheck returning exactly 0.
  return ExchangeAndCheck(request.GetDocument(), control) == 0;
}

// The result is whatever the adb tool reports for starting the agent's main activity.
bool CConnectMgr::StartAgentApp() { return CAdbCmdTool::Instance()->StartActivity(kAgentActivity); }
