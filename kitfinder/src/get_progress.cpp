/*
 * Implements the query front: a process-wide CGetProgress that binds the kitoracle service and,
 * when it loads, the Ledgerbox cache, keeps the host's two system slots, and answers brand,
 * software, driver and description queries. A query calls Prepare, which resolves its slot once
 * (ResolveSlot then SrcSysInfo: the cache first, the service otherwise) and copies the state into
 * a Context under mu_. The query then works only on that copy: it tries the cache when the context
 * allows it, falls back to the service, hands the caller a copy this library allocates, and writes
 * fresh answers back with the context's hour stamp. Close refuses new visits, cancels exchanges
 * until running visits drain, then unbinds the cache.
 */
#include "get_progress.h"

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "hour_stamp.h"
#include "id_text.h"
#include "module_folder.h"
#include "record_copy.h"
#include "text_util.h"

namespace kitfinder {

namespace {
std::mutex g_front_mu;  // guards g_front
// Each caller holds its own shared_ptr copy, so a front dropped by DestroyInstance lives on until
// its last holder lets go.
std::shared_ptr<CGetProgress> g_front;

// Compares only the fields the host sets that identify the machine; product version, resolved IDs
// and names are left out, so ResolveSlot checks the version separately.
bool SameSystem(const SSysInfo& stored, const SSysInfo& slot) {
  return SameText(stored.szBrandStr, slot.szBrandStr) && SameText(stored.szProductStr, slot.szProductStr) &&
         stored.iOSID == slot.iOSID && stored.sLanguage == slot.sLanguage && stored.cComputerType == slot.cComputerType;
}

// After a cache miss the record holds the key alone again.
void ClearCachedFields(SDevCacheInfo* record) {
  // The key is saved before the whole record is reset, so fields a failed lookup may have written
  // never reach the request, while the device stays.
  const SQueryDevInfo key = record->DevInfo;
  *record = SDevCacheInfo{};
  record->DevInfo = key;
}

// A null destination skips that description only.
void CopyDescriptions(const SDevCacheInfo& record, char16_t* desc1, char16_t* desc2) {
  if (desc1) CopyText(desc1, record.szDesc1);
  if (desc2) CopyText(desc2, record.szDesc2);
}

// A fresh cached answer to the caller, with the record's descriptions; the
// cache's array is freed.
int ServeCached(const CLedgerboxInterface& sc, SDrvInfo* cached, uint8_t cached_count, const SDevCacheInfo& record,
                SDrvInfo** drivers, uint8_t* count, char16_t* desc1, char16_t* desc2) {
  // The cache's array is freed whether or not the copy succeeded, and the descriptions reach the
  // caller only on success.
  const bool ok = HandOutCopy(cached, cached_count, drivers, count);
  if (cached && sc.SCFreeDrvInfo) sc.SCFreeDrvInfo(cached, cached_count);
  if (!ok) {
    KIT_LOG("error new SDrvInfo[%d]", cached_count);
    return DS_ERROR_OTHER;
  }
  CopyDescriptions(record, desc1, desc2);
  return DS_ERROR_SUCCESS;
}

// The first (or only) request of a driver query: the device and the slot's
// system fields.
SDevInfo FirstRequest(const SQueryDevInfo& device, const SSysInfo& sys) {
  // Value-initialised, so the device-ID pointer, driver array and counts start null or zero;
  // HandOutAnswer relies on pDrvInfo being null when the service filled nothing.
  SDevInfo request{};
  std::memcpy(request.szHardwareIDs, device.szHardwareIDs, sizeof request.szHardwareIDs);
  request.cLocalDrvStatus = device.cLocalDrvStatus;
  request.iLocalDrvDate = device.iLocalDrvDate;
  request.cNeedPackType = device.cNeedPackType;
  request.iBrandID = sys.iBrandID;
  request.iProductID = sys.iProductID;
  request.iOSID = sys.iOSID;
  request.sLanguage = sys.sLanguage;
  request.cComputerType = sys.cComputerType;
  request.cQueryFlag = 10;
  return request;
}
}  // namespace

// On bad_alloc g_front stays null, this call returns null, and the next call tries again.
std::shared_ptr<CGetProgress> CGetProgress::GetInstance() {
  std::lock_guard<std::mutex> hold(g_front_mu);
  if (!g_front) {
    try {
      g_front = std::make_shared<CGetProgress>();
    } catch (const std::bad_alloc&) {
      KIT_LOG("error new CGetProgress");
    }
  }
  return g_front;
}

void CGetProgress::DestroyInstance() {
  // Declared before the guard, so it is destroyed after the guard releases g_front_mu; the front's
  // destructor, when this was the last holder, runs outside the lock.
  std::shared_ptr<CGetProgress> gone;
  std::lock_guard<std::mutex> hold(g_front_mu);
  gone.swap(g_front);
}

// now_stamp_ starts as the real hour stamp; SetNowStamp can replace it for tests.
CGetProgress::CGetProgress() : now_stamp_(&HourStampNow) {
  std::memset(sys_, 0, sizeof sys_);
  kitoracle::CBaseLog& log = kitoracle::CBaseLog::Instance();
  log.LogInit(log.LogPath("kitfinder.log"), __FILE__);
}

CGetProgress::~CGetProgress() = default;

int CGetProgress::Init(const std::string& folder_given) {
  std::lock_guard<std::mutex> hold(mu_);
  // When both the given folder and the module's own folder are empty, the libraries are bound from
  // empty paths rather than a bare file name.
  const std::string folder = folder_given.empty() ? OwnModuleFolder("") : folder_given;
  // A second initialisation gives up the earlier cache binding first.
  if (ledgerbox_ || sc_.module) {
    if (sc_.SCClose) sc_.SCClose();
    sc_.Release();
    ledgerbox_ = false;
  }
  // mu_ is held across these binding calls. The cache is bound only after kitoracle binds and
  // DSInit succeeds, so on either failure ledgerbox_ stays false.
  if (!ds_.InitDSInterface(folder.empty() ? std::string() : folder + "kitoracle.dll")) {
    KIT_LOG("error m_DSInterface.InitDSInterface");
    return DS_ERROR_INTERFACE;
  }
  const int code = ds_.DSInit();
  if (code != DS_ERROR_SUCCESS) {
    KIT_LOG("error m_DSInterface.DSInit dwRet[%s]", CodeName(code));
    return code;
  }
  // A cache that fails to bind is not an error: ledgerbox_ stays false and every query goes to the
  // service.
  if (sc_.InitSCInterface(folder.empty() ? std::string() : folder + "Ledgerbox.dll")) {
    ledgerbox_ = true;
    if (sc_.SCInit) sc_.SCInit();
  }
  KIT_LOG("m_bLedgerbox[%d].", ledgerbox_ ? 1 : 0);
  return DS_ERROR_SUCCESS;
}

// The check and the count share visits_mu_ with Close, so either Close counts this visit or this
// visit sees closing_ and stays outside.
CGetProgress::Visit::Visit(CGetProgress& front) : front_(front) {
  std::lock_guard<std::mutex> hold(front_.visits_mu_);
  inside_ = !front_.closing_;
  if (inside_) ++front_.visits_;
}

CGetProgress::Visit::~Visit() {
  if (!inside_) return;
  std::lock_guard<std::mutex> hold(front_.visits_mu_);
  // The last visit to leave wakes Close's wait.
  if (--front_.visits_ == 0) front_.visits_left_.notify_all();
}

void CGetProgress::Close() {
  // The service binding is copied under mu_ so the cancel calls below run without it.
  CDSInterface ds;
  {
    std::lock_guard<std::mutex> hold(mu_);
    ds = ds_;
  }
  {
    std::unique_lock<std::mutex> hold(visits_mu_);
    closing_ = true;
    if (visits_ > 0) KIT_LOG("DGClose: %d calls in progress are ended.", visits_);
    // Each round ends the exchanges of its moment: one that a query started
    // after the round before is ended by the next.
    while (visits_ > 0) {
      // visits_mu_ is released across the cancel so finishing visits can count themselves out. The
      // 50 ms wait bounds how long an exchange started after one cancel runs before the next round
      // cancels it.
      hold.unlock();
      ds.CancelExchanges();
      hold.lock();
      visits_left_.wait_for(hold, std::chrono::milliseconds(50), [this] { return visits_ == 0; });
    }
  }
  // Runs once no counted visit remains, so no visit still holds a copy of the cache binding.
  Release();
}

void CGetProgress::Release() {
  std::lock_guard<std::mutex> hold(mu_);
  // Without a bound cache nothing happens, so a second Release (or Close after Release) is
  // harmless.
  if (!ledgerbox_) return;
  if (sc_.SCClose) sc_.SCClose();
  sc_.Release();
  ledgerbox_ = false;
}

void CGetProgress::SetNowStamp(NowStamp now) {
  std::lock_guard<std::mutex> hold(mu_);
  // A null function restores the real hour stamp.
  now_stamp_ = now ? now : &HourStampNow;
}

void CGetProgress::SetMajorAppID(int app_id) {
  CDSInterface ds;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // Stored narrowed to one byte, while the service gets the full value: for 300 the stored ID is
    // 44 and the service sees 300.
    major_app_id_ = static_cast<uint8_t>(app_id);
    ds = ds_;
  }
  // Called on the copy, outside mu_.
  ds.SetMajorAppID(app_id);
}

void CGetProgress::SetClientVer(uint64_t version) {
  std::lock_guard<std::mutex> hold(mu_);
  client_version_ = version;
}

void CGetProgress::SetUnionID(int union_id) {
  std::lock_guard<std::mutex> hold(mu_);
  union_id_ = union_id;
}

void CGetProgress::SetDisplayType(int type) {
  std::lock_guard<std::mutex> hold(mu_);
  display_type_ = type;
  KIT_LOG("SetDisplayType[%d]", type);
}

void CGetProgress::SetBrandStr(int slot, const char16_t* brand, const char16_t* product, const char16_t* version) {
  // Any non-zero slot selects slot 1: both 2 and -1 give 1.
  const int s = slot ? 1 : 0;
  std::lock_guard<std::mutex> hold(mu_);
  SSysInfo& info = sys_[s];
  // A null text leaves that field as it was. These setters leave resolved_ as it is, so a slot
  // already resolved keeps its IDs and names.
  if (brand) CopyText(info.szBrandStr, brand);
  if (product) CopyText(info.szProductStr, product);
  if (version) CopyText(info.szProductVer, version);
  KIT_LOG("SetBrandStr m_SysInfo[%d].szBrandStr[%s] szProductStr[%s] szProductVer[%s]", s,
          Utf8(info.szBrandStr).c_str(), Utf8(info.szProductStr).c_str(), Utf8(info.szProductVer).c_str());
}

void CGetProgress::SetSystemInfo(int slot, int os_id, int16_t language, uint8_t computer_type) {
  const int s = slot ? 1 : 0;
  std::lock_guard<std::mutex> hold(mu_);
  sys_[s].iOSID = os_id;
  sys_[s].sLanguage = language;
  sys_[s].cComputerType = computer_type;
  KIT_LOG("SetSystemInfo m_SysInfo[%d].iOSID[%d] sLanguage[%d] cComputerType[%d]", s, os_id, language, computer_type);
}

// The cache binding is copied only for slot 1 with a bound cache; otherwise c.sc stays empty. The
// hour stamp is read once, so every freshness check and stored stamp of one query uses the same
// hour.
CGetProgress::Context CGetProgress::Snapshot(int slot) {
  std::lock_guard<std::mutex> hold(mu_);
  const int s = slot ? 1 : 0;
  Context c;
  c.sys = sys_[s];
  c.ds = ds_;
  c.cache = s == 1 && ledgerbox_;
  if (c.cache) c.sc = sc_;
  c.now = now_stamp_();
  c.client_version = client_version_;
  c.union_id = union_id_;
  c.display_type = display_type_;
  c.other_language = sys_[0].sLanguage;
  return c;
}

int CGetProgress::Prepare(int slot, Context* ctx) {
  const int s = slot ? 1 : 0;
  // Checked before resolving_ is taken, so a closed front starts no resolution.
  if (closing_) return DS_ERROR_NET;  // closing: no further exchange
  // The snapshot follows the resolution so the context carries the resolved IDs and names.
  if (const int code = ResolveSlot(s)) {
    KIT_LOG("error SrcSysInfo[%d] dwRet[%s]", s, CodeName(code));
    return code;
  }
  *ctx = Snapshot(s);
  return DS_ERROR_SUCCESS;
}

int CGetProgress::ResolveSlot(int s) {
  // Held across the exchange: a second query of the same slot waits here, then finds resolved_ set
  // and returns; the two slots never wait for each other.
  std::lock_guard<std::mutex> one(resolving_[s]);
  if (closing_) return DS_ERROR_NET;  // the close came while this waited for the resolution before
  SSysInfo asked{};
  CDSInterface ds;
  CLedgerboxInterface sc;
  bool cache = false;
  int32_t now = 0;
  {
    std::lock_guard<std::mutex> hold(mu_);
    // Already resolved: nothing to exchange.
    if (resolved_[s]) return DS_ERROR_SUCCESS;
    asked = sys_[s];
    ds = ds_;
    cache = s == 1 && ledgerbox_;
    if (cache) sc = sc_;
    now = now_stamp_();
  }
  // found starts as the host's texts, so SrcSysInfo sends them and fills in the IDs and names.
  SSysInfo found = asked;
  const int code = SrcSysInfo(s, ds, cache ? &sc : nullptr, now, &found);
  // On failure resolved_ stays false, and the next query of this slot tries again.
  if (code != DS_ERROR_SUCCESS) return code;
  std::lock_guard<std::mutex> hold(mu_);
  SSysInfo& slot = sys_[s];
  // SameSystem ignores the version, so it is compared here too: any change of the slot's texts
  // since the copy takes the else branch.
  if (SameSystem(slot, asked) && SameText(slot.szProductVer, asked.szProductVer)) {
    slot = found;
  } else {
    // A setter changed the slot's texts meanwhile: they stay, the answer
    // joins them (a resolved slot keeps its IDs and names).
    slot.iBrandID = found.iBrandID;
    slot.iProductID = found.iProductID;
    CopyText(slot.szBrandName, found.szBrandName);
    CopyText(slot.szProductName, found.szProductName);
    slot.iStamp = found.iStamp;
  }
  resolved_[s] = true;
  return DS_ERROR_SUCCESS;
}

int CGetProgress::SrcSysInfo(int s, const CDSInterface& ds, const CLedgerboxInterface* cache, int32_t now,
                             SSysInfo* slot) {
  // Only slot 1 with a bound cache gets here with a cache. A stored record is used only when the
  // lookup succeeds, its stamp is fresh and it describes the same system; it then replaces the
  // slot whole.
  if (cache && cache->SCGetSysInfo) {
    SSysInfo stored{};
    if (CacheTrue(cache->SCGetSysInfo(&stored)) && !IsStampStale(stored.iStamp, now) && SameSystem(stored, *slot)) {
      *slot = stored;
      return DS_ERROR_SUCCESS;
    }
  }
  // Cache miss, stale entry or no cache: the service resolves the host's texts.
  int32_t brand_id = 0, product_id = 0;
  char16_t brand_name[kDriverTextLength] = {}, product_name[kDriverTextLength] = {};
  // The host's first, third and second text: sent as brand, product, version.
  const int code = ds.GetBrandAndProductID(slot->szBrandStr, slot->szProductVer, slot->szProductStr,
                                           slot->cComputerType, &brand_id, &product_id, brand_name, product_name);
  if (code != DS_ERROR_SUCCESS) {
    KIT_LOG("error DSGetBrandAndProductID[%s][%s][%s] dwRet[%s]", Utf8(slot->szBrandStr).c_str(),
            Utf8(slot->szProductVer).c_str(), Utf8(slot->szProductStr).c_str(), CodeName(code));
    return code;
  }
  slot->iBrandID = brand_id;
  slot->iProductID = product_id;
  CopyText(slot->szBrandName, brand_name);
  CopyText(slot->szProductName, product_name);
  KIT_LOG("SrcSysInfo m_SysInfo[%d].iBrandID[%d] iProductID[%d] szBrandName[%s] szProductName[%s]", s, brand_id,
          product_id, Utf8(slot->szBrandName).c_str(), Utf8(slot->szProductName).c_str());
  // The stamp is set only when a cache is present; a failed store is only logged, and the
  // resolution still succeeds.
  if (cache) {
    slot->iStamp = now;
    if (!cache->SCUpdateSysInfo || !CacheTrue(cache->SCUpdateSysInfo(slot))) KIT_LOG("error SCUpdateSysInfo");
  }
  return DS_ERROR_SUCCESS;
}

int CGetProgress::HandOutAnswer(const CDSInterface& ds, const SDevInfo& request, SDrvInfo** drivers, uint8_t* count) {
  // The service's array is freed after the copy whatever its result, with the service's own free
  // call.
  const bool ok = HandOutCopy(request.pDrvInfo, request.cDrvCount, drivers, count);
  if (request.pDrvInfo) ds.FreeDriverInfo(request.pDrvInfo, request.cDrvCount);
  if (!ok) {
    KIT_LOG("error new SDrvInfo[%d]", request.cDrvCount);
    return DS_ERROR_OTHER;
  }
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetBrandName(int slot, char16_t* brand_name, char16_t* product_name) {
  if (!brand_name || !product_name) {
    KIT_LOG("error parameter");
    return DS_ERROR_PARAMETER;
  }
  // Prepare resolves the slot, so the names copied below are the resolved ones; the report follows
  // only a successful answer.
  Context c;
  if (const int code = Prepare(slot, &c)) return code;
  CopyText(brand_name, c.sys.szBrandName);
  CopyText(product_name, c.sys.szProductName);
  ComputerInfoReport();
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetBrandSoftware(int slot, SSoftInfo** soft, uint8_t* count) {
  // Only the out pointers are checked here (no inputs): both must be given and empty.
  if (const int code = CheckOutputs(true, soft, count, "error parameter")) return code;
  Context c;
  if (const int code = Prepare(slot, &c)) return code;
  if (c.cache && c.sc.SCGetBrandSoftInfo) {
    SSoftInfo* cached = nullptr;
    uint8_t cached_count = 0;
    int32_t stamp = 0;
    // A successful lookup counts only when fresh; a stale list is freed and the query falls
    // through to the service.
    if (CacheTrue(c.sc.SCGetBrandSoftInfo(&cached, &cached_count, &stamp))) {
      const bool fresh = !IsStampStale(stamp, c.now);
      SSoftInfo* copy = fresh ? CopySoftware(cached, cached_count) : nullptr;
      if (cached && c.sc.SCFreeBrandSoftInfo) c.sc.SCFreeBrandSoftInfo(cached);
      if (fresh) {
        // A null or empty cached list is a valid answer: *soft null, count 0. Only a non-empty
        // list whose copy failed (3 records, no copy) is an error.
        if (cached && cached_count && !copy) {
          KIT_LOG("error new SSoftInfo[%d]", cached_count);
          return DS_ERROR_OTHER;
        }
        *soft = copy;
        *count = copy ? cached_count : 0;
        return DS_ERROR_SUCCESS;
      }
    }
  }
  // The software query carries only the slot's IDs, OS and language.
  SDevInfo request{};
  request.iBrandID = c.sys.iBrandID;
  request.iProductID = c.sys.iProductID;
  request.iOSID = c.sys.iOSID;
  request.sLanguage = c.sys.sLanguage;
  SSoftInfo* got = nullptr;
  uint8_t got_count = 0;
  const int code = c.ds.GetBrandSoftware(&request, &got, &got_count);
  if (code != DS_ERROR_SUCCESS) {
    KIT_LOG("error DSGetBrandSoftware dwRet[%s]", CodeName(code));
    return code;
  }
  SSoftInfo* copy = CopySoftware(got, got_count);
  // Freed after the copy whatever its result.
  if (got) c.ds.FreeSoftwareInfo(got);
  if (got && got_count && !copy) {
    KIT_LOG("error new SSoftInfo[%d]", got_count);
    return DS_ERROR_OTHER;
  }
  *soft = copy;
  *count = copy ? got_count : 0;
  // The caller's copy is stored with this query's hour, an empty list included; a failed store is
  // only logged.
  if (c.cache && (!c.sc.SCUpdateBrandSoftInfo || !CacheTrue(c.sc.SCUpdateBrandSoftInfo(copy, *count, c.now))))
    KIT_LOG("error SCUpdateBrandSoftInfo");
  return DS_ERROR_SUCCESS;
}

int CGetProgress::DeviceIdsFor(const Context& c, SDevCacheInfo* record, bool use_cached_ids, int32_t** ids,
                               uint8_t* id_count, const char* error_empty, const char* error_alloc) {
  *ids = nullptr;
  *id_count = 0;
  if (use_cached_ids) {
    // The first call, with no buffer, returns how many IDs the record's text holds; the second
    // fills the array of that size.
    const int n = AnalyzeID(record->szDeviceID, kDriverTextLength, nullptr, 0);
    int32_t* read = new (std::nothrow) int32_t[n]();
    if (!read) {
      KIT_LOG("%s", error_alloc);
      return DS_ERROR_OTHER;
    }
    AnalyzeID(record->szDeviceID, kDriverTextLength, read, n);
    *ids = read;
    *id_count = static_cast<uint8_t>(n);
    return DS_ERROR_SUCCESS;
  }
  // Service path: the hardware-ID list is split into its strings, and their count tells the
  // service how many IDs to return into asked.
  const std::vector<std::u16string> hardware = HardwareIdStrings(record->DevInfo.szHardwareIDs, kHardwareIdListLength);
  if (hardware.empty()) {
    KIT_LOG("%s", error_empty);
    return DS_ERROR_PARAMETER;
  }
  const uint8_t n = static_cast<uint8_t>(hardware.size());
  int32_t* asked = new (std::nothrow) int32_t[n]();
  if (!asked) {
    KIT_LOG("%s", error_alloc);
    return DS_ERROR_OTHER;
  }
  const int code = c.ds.GetDeviceDescAndID(record->DevInfo.szHardwareIDs, n, asked, record->szDesc1, record->szDesc2);
  if (code != DS_ERROR_SUCCESS) {
    KIT_LOG("error DSGetDeviceDescAndID[%s] dwRet[%s]", Utf8(hardware[0]).c_str(), CodeName(code));
    // On failure the array is freed here; on success its ownership passes to the caller, which
    // deletes it after the driver query.
    delete[] asked;
    return code;
  }
  // The service's descriptions are cut to the buffer's length before use, and the returned IDs are
  // stored as text in the record for the cache.
  record->szDesc1[kDriverTextLength - 1] = 0;
  record->szDesc2[kDriverTextLength - 1] = 0;
  CopyText(record->szDeviceID, DeviceIdText(asked, n).c_str());
  *ids = asked;
  *id_count = n;
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetPciDrvInfo(int slot, const SQueryDevInfo* device, SDrvInfo** drivers, uint8_t* count,
                                char16_t* desc1, char16_t* desc2) {
  if (const int code = CheckOutputs(device != nullptr, drivers, count, "error parameter")) return code;
  Context c;
  if (const int code = Prepare(slot, &c)) return code;
  // The cache record is keyed by the device; a lookup fills the rest.
  SDevCacheInfo record = CacheRecordOf(*device);
  bool stale = false;
  if (c.cache && c.sc.SCGetDrvInfo) {
    SDrvInfo* cached = nullptr;
    uint8_t cached_count = 0;
    if (CacheTrue(c.sc.SCGetDrvInfo(&record, &cached, &cached_count))) {
      // A fresh hit answers from the cache without any service call.
      if (!IsStampStale(record.iStamp, c.now))
        return ServeCached(c.sc, cached, cached_count, record, drivers, count, desc1, desc2);
      // A stale hit frees the cache's array but keeps the record, so its stored device IDs can
      // spare the device query.
      if (cached && c.sc.SCFreeDrvInfo) c.sc.SCFreeDrvInfo(cached, cached_count);
      stale = true;
    } else {
      ClearCachedFields(&record);
    }
  }
  SDevInfo request = FirstRequest(record.DevInfo, c.sys);
  // The stored IDs are reused only for a stale hit whose record holds at least one ID; a stale
  // record with no ID text asks the service.
  const bool cached_ids = stale && AnalyzeID(record.szDeviceID, kDriverTextLength, nullptr, 0) > 0;
  int code = DeviceIdsFor(c, &record, cached_ids, &request.piDeviceID, &request.cDevIDCount, "error parameter3",
                          "error new dsDevInfo.piDeviceID");
  if (code != DS_ERROR_SUCCESS) return code;
  // The descriptions reach the caller before the driver query, so they are set even when that
  // query fails.
  CopyDescriptions(record, desc1, desc2);
  code = c.ds.GetCommonAndNewestDriver(&request);
  // The ID array is freed right after the query, whatever its result.
  delete[] request.piDeviceID;
  if (code != DS_ERROR_SUCCESS) {
    KIT_LOG("error DSGetCommonAndNewestDriver[%s] dwRet[%s]", Utf8(record.DevInfo.szHardwareIDs).c_str(),
            CodeName(code));
    return code;
  }
  if ((code = HandOutAnswer(c.ds, request, drivers, count)) != DS_ERROR_SUCCESS) return code;
  if (c.cache) {
    // The record gets this query's hour before being stored with the caller's copy; a failed store
    // is only logged.
    record.iStamp = c.now;
    if (!c.sc.SCUpdateDrvInfo || !CacheTrue(c.sc.SCUpdateDrvInfo(&record, *drivers, *count)))
      KIT_LOG("error SCUpdateDrvInfo");
  }
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetPciSpecialDrvInfo(int slot, const SQueryDevInfo* first, const SQueryDevInfo* second,
                                       SDrvInfo** drivers, uint8_t* count, char16_t* desc1, char16_t* desc2) {
  if (const int code = CheckOutputs(first && second, drivers, count, "error parameter")) return code;
  Context c;
  if (const int code = Prepare(slot, &c)) return code;
  SDevCacheInfo one = CacheRecordOf(*first);
  SDevCacheInfo two = CacheRecordOf(*second);
  KIT_LOG("FirstDevInfo szClass[%s]cLocalDrvStatus[%d]iLocalDrvDate[%d]cNeedPackType[%d]",
          Utf8(one.DevInfo.szClass).c_str(), one.DevInfo.cLocalDrvStatus, one.DevInfo.iLocalDrvDate,
          one.DevInfo.cNeedPackType);
  KIT_LOG("SecondDevInfo szClass[%s]cLocalDrvStatus[%d]iLocalDrvDate[%d]cNeedPackType[%d]",
          Utf8(two.DevInfo.szClass).c_str(), two.DevInfo.cLocalDrvStatus, two.DevInfo.iLocalDrvDate,
          two.DevInfo.cNeedPackType);
  bool stale = false;
  if (c.cache && c.sc.SCGetSpecialDrvInfo) {
    SDrvInfo* cached = nullptr;
    uint8_t cached_count = 0;
    // Both records must be fresh; the cached answer carries the first device's descriptions.
    if (CacheTrue(c.sc.SCGetSpecialDrvInfo(&one, &two, &cached, &cached_count))) {
      if (!IsStampStale(one.iStamp, c.now) && !IsStampStale(two.iStamp, c.now))
        return ServeCached(c.sc, cached, cached_count, one, drivers, count, desc1, desc2);
      if (cached && c.sc.SCFreeDrvInfo) c.sc.SCFreeDrvInfo(cached, cached_count);
      stale = true;
    } else {
      ClearCachedFields(&one);
      ClearCachedFields(&two);
    }
  }
  SDevInfo request1 = FirstRequest(one.DevInfo, c.sys);
  SDevInfo request2{};
  std::memcpy(request2.szHardwareIDs, two.DevInfo.szHardwareIDs, sizeof request2.szHardwareIDs);
  request2.cLocalDrvStatus = two.DevInfo.cLocalDrvStatus;
  request2.iLocalDrvDate = two.DevInfo.iLocalDrvDate;
  // One flag covers both devices: unless both stale records hold IDs, both are asked of the
  // service.
  const bool cached_ids = stale && AnalyzeID(one.szDeviceID, kDriverTextLength, nullptr, 0) > 0 &&
                          AnalyzeID(two.szDeviceID, kDriverTextLength, nullptr, 0) > 0;
  const char* alloc_both = "error new dsFirstDevInfo.piDeviceID dsSecondDevInfo.piDeviceID";
  int code = DeviceIdsFor(c, &one, cached_ids, &request1.piDeviceID, &request1.cDevIDCount,
                          "error  0 == dsFirstDevInfo.cDevIDCount ",
                          cached_ids ? alloc_both : "error new dsFirstDevInfo.piDeviceID ");
  // If the first device fails, the second is not asked and its ID pointer stays null from
  // value-initialisation, so the deletes below are harmless.
  if (code == DS_ERROR_SUCCESS) {
    code = DeviceIdsFor(c, &two, cached_ids, &request2.piDeviceID, &request2.cDevIDCount,
                        "error  0 == dsSecondDevInfo.cDevIDCount ",
                        cached_ids ? alloc_both : "error new dsSecondDevInfo.piDeviceID ");
  }
  if (code == DS_ERROR_SUCCESS) {
    CopyDescriptions(one, desc1, desc2);
    code = c.ds.GetSpecialCommonAndNewestDriver(&request1, &request2, 1);
    if (code != DS_ERROR_SUCCESS) KIT_LOG("error GetSpecialCommonAndNewestDriver dwRet[%s]", CodeName(code));
  }
  delete[] request1.piDeviceID;
  delete[] request2.piDeviceID;
  if (code != DS_ERROR_SUCCESS) return code;
  // The answer comes from the first request only.
  if ((code = HandOutAnswer(c.ds, request1, drivers, count)) != DS_ERROR_SUCCESS) return code;
  if (c.cache) {
    one.iStamp = two.iStamp = c.now;
    if (!c.sc.SCUpdateSpecialDrvInfo || !CacheTrue(c.sc.SCUpdateSpecialDrvInfo(&one, &two, *drivers, *count)))
      KIT_LOG("error SCUpdateSpecialDrvInfo");
  }
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetDrvDesc(int slot, int driver_id, char16_t* buffer, int* length) {
  // The length is the buffer's capacity: without it nothing can be asked.
  if (!length || *length < 0 || (!buffer && *length > 0)) {
    KIT_LOG("error parameter");
    return DS_ERROR_PARAMETER;
  }
  Context c;
  if (const int code = Prepare(slot, &c)) return code;
  // cached_length starts as the caller's capacity; a miss that reports a larger length means the
  // buffer is too small, so the needed length is returned with DS_ERROR_NOTENOUGH instead of
  // asking the service.
  if (c.cache && c.sc.SCGetDrvDesc) {
    int32_t cached_length = *length;
    if (CacheTrue(c.sc.SCGetDrvDesc(driver_id, buffer, &cached_length))) {
      *length = cached_length;
      return DS_ERROR_SUCCESS;
    }
    if (cached_length > *length) {
      *length = cached_length;
      return DS_ERROR_NOTENOUGH;
    }
  }
  // The service gets the slot's resolved product ID with the driver ID.
  const int code = c.ds.GetDriverDesc(driver_id, c.sys.iProductID, buffer, length);
  if (code != DS_ERROR_SUCCESS) return code;
  // A call without a buffer (capacity 0) stores nothing and is logged as a failed store.
  if (c.cache && (!c.sc.SCUpdateDrvDesc || !buffer || !CacheTrue(c.sc.SCUpdateDrvDesc(driver_id, buffer))))
    KIT_LOG("error SCUpdateDrvDesc[%d]", driver_id);
  return DS_ERROR_SUCCESS;
}

int CGetProgress::GetMobileProductInfo(int vendor_id, int product_id, const char16_t* text1, const char16_t* text2,
                                       const char16_t* text3, char16_t* result, int capacity) {
  // Uses slot 1's state without Prepare, so it neither resolves the slot nor checks closing_.
  const Context c = Snapshot(1);
  return c.ds.GetMobileProductInfo(vendor_id, product_id, text1, text2, text3, result, capacity);
}

}  // namespace kitfinder
