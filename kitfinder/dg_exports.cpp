// The 32 DG exports: each fetches the query front (made on first use) and
// calls one of its operations with the slot it names.
#include "get_progress.h"
#include "kitfinder.h"
#include "module_folder.h"
#include "record_copy.h"

using kitfinder::CGetProgress;

namespace {
// Slot arguments for the front's two-sided operations: the DGSetOther and DGGetOther exports pass
// kOther, and the DGSetLocal and DGGetLocal exports pass kLocal.
constexpr int kOther = 0;
constexpr int kLocal = 1;

// Fetched on every export and held as a shared_ptr for the length of that call; WITH_FRONT treats
// a null result as not ready.
std::shared_ptr<CGetProgress> Front() { return CGetProgress::GetInstance(); }
}  // namespace

// A call on the front is a visit: refused (answered as before DGInit) once
// DGClose began.
#define WITH_FRONT(not_ready)            \
  auto front = Front();                  \
  if (!front) return not_ready;          \
  CGetProgress::Visit visit(*front);     \
  if (!visit.inside()) return not_ready

KITFINDER_API int DGInit() {
  // DGInit is a visit like the others, so once DGClose has begun it answers DS_ERROR_INTERFACE
  // instead of initializing.
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->Init();
}

KITFINDER_API void DGClose() {
  // DGClose takes no visit: it closes the front if there is one, then closes the log, and destroys
  // the instance last.
  if (auto front = Front()) front->Close();
  kitoracle::CBaseLog::Instance().LogClose();
  CGetProgress::DestroyInstance();
}

KITFINDER_API void DGSetMajorAppID(int app_id) {
  // WITH_FRONT with an empty argument expands to a plain return, so a void setter refused a visit
  // does nothing and reports nothing.
  WITH_FRONT();
  front->SetMajorAppID(app_id);
}

KITFINDER_API void DGSetClientVer(uint64_t version) {
  WITH_FRONT();
  front->SetClientVer(version);
}

KITFINDER_API void DGSetUnionID(int union_id) {
  WITH_FRONT();
  front->SetUnionID(union_id);
}

KITFINDER_API void DGSetLocalBrandStr(const char16_t* brand, const char16_t* product, const char16_t* version) {
  WITH_FRONT();
  // The local slot; DGSetOtherBrandStr passes kOther to the same method.
  front->SetBrandStr(kLocal, brand, product, version);
}

KITFINDER_API void DGSetLocalSystemInfo(int os_id, int16_t language, uint8_t computer_type) {
  WITH_FRONT();
  // The same system-info call as DGSetOtherSystemInfo, writing to the local slot.
  front->SetSystemInfo(kLocal, os_id, language, computer_type);
}

KITFINDER_API void DGSetDisplayType(int type) {
  WITH_FRONT();
  front->SetDisplayType(type);
}

KITFINDER_API int DGGetLocalBrandName(char16_t* brand_name, char16_t* product_name) {
  // Getters that return int answer DS_ERROR_INTERFACE when the front is missing or the visit is
  // refused.
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetBrandName(kLocal, brand_name, product_name);
}

KITFINDER_API int DGGetLocalBrandSoftware(SSoftInfo** soft, uint8_t* count) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetBrandSoftware(kLocal, soft, count);
}

KITFINDER_API int DGGetLocalPciDrvInfo(const SQueryDevInfo* device, SDrvInfo** drivers, uint8_t* count, char16_t* desc1,
                                       char16_t* desc2) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetPciDrvInfo(kLocal, device, drivers, count, desc1, desc2);
}

KITFINDER_API int DGGetLocalPciSpecialDrvInfo(const SQueryDevInfo* first, const SQueryDevInfo* second,
                                              SDrvInfo** drivers, uint8_t* count, char16_t* desc1, char16_t* desc2) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetPciSpecialDrvInfo(kLocal, first, second, drivers, count, desc1, desc2);
}

KITFINDER_API int DGGetLocalDrvDesc(int driver_id, char16_t* buffer, int* length) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetDrvDesc(kLocal, driver_id, buffer, length);
}

KITFINDER_API int DGGetLocalUsbDrvInfo(const char16_t* lists, uint8_t device_count, char16_t* matched,
                                       SDrvInfo** drivers, uint8_t* count) {
  // Forwards with mode 0 and null desc1 and desc2, so the visit and the query happen once, in Ex2.
  return DGGetLocalUsbDrvInfoEx2(0, lists, device_count, matched, drivers, count, nullptr, nullptr);
}

KITFINDER_API int DGGetLocalUsbDrvInfoEx(int mode, const char16_t* lists, uint8_t device_count, char16_t* matched,
                                         SDrvInfo** drivers, uint8_t* count) {
  // Forwards with the caller's mode and null description buffers.
  return DGGetLocalUsbDrvInfoEx2(mode, lists, device_count, matched, drivers, count, nullptr, nullptr);
}

KITFINDER_API int DGGetLocalUsbDrvInfoEx2(int mode, const char16_t* lists, uint8_t device_count, char16_t* matched,
                                          SDrvInfo** drivers, uint8_t* count, char16_t* desc1, char16_t* desc2) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  // The USB query takes no slot, and the matched buffer's capacity is fixed at
  // DG_MATCHED_IDS_CAPACITY, so every caller's matched buffer must hold at least that much.
  return front->GetUsbDrvInfo(mode, lists, device_count, matched, DG_MATCHED_IDS_CAPACITY, drivers, count, desc1,
                              desc2);
}

KITFINDER_API int DGCheckPeripheralDevice(const char16_t* list, uint8_t* result) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  // Peripheral checks take no slot; the refusal answer is DS_ERROR_INTERFACE, as for the other int
  // getters.
  return front->CheckPeripheralDevice(list, result);
}

KITFINDER_API int DGGetMobileProductInfo(int vendor_id, int product_id, const char16_t* adb_name,
                                         const char16_t* product, const char16_t* serial, char16_t* result,
                                         int capacity) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  // Unlike the USB query, here the caller passes the result buffer's capacity.
  return front->GetMobileProductInfo(vendor_id, product_id, adb_name, product, serial, result, capacity);
}

KITFINDER_API void DGSetOtherBrandStr(const char16_t* brand, const char16_t* product, const char16_t* version) {
  WITH_FRONT();
  // The other slot; DGSetLocalBrandStr passes kLocal to the same method.
  front->SetBrandStr(kOther, brand, product, version);
}

KITFINDER_API void DGSetOtherSystemInfo(int os_id, int16_t language, uint8_t computer_type) {
  WITH_FRONT();
  front->SetSystemInfo(kOther, os_id, language, computer_type);
}

KITFINDER_API int DGGetOtherBrandName(char16_t* brand_name, char16_t* product_name) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetBrandName(kOther, brand_name, product_name);
}

KITFINDER_API int DGGetOtherBrandSoftware(SSoftInfo** soft, uint8_t* count) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetBrandSoftware(kOther, soft, count);
}

KITFINDER_API int DGGetOtherPciDrvInfo(const SQueryDevInfo* device, SDrvInfo** drivers, uint8_t* count, char16_t* desc1,
                                       char16_t* desc2) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetPciDrvInfo(kOther, device, drivers, count, desc1, desc2);
}

KITFINDER_API int DGGetOtherPciSpecialDrvInfo(const SQueryDevInfo* first, const SQueryDevInfo* second,
                                              SDrvInfo** drivers, uint8_t* count, char16_t* desc1, char16_t* desc2) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetPciSpecialDrvInfo(kOther, first, second, drivers, count, desc1, desc2);
}

KITFINDER_API int DGGetOtherDrvDesc(int driver_id, char16_t* buffer, int* length) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->GetDrvDesc(kOther, driver_id, buffer, length);
}

// Freeing needs no front, and makes none (a query's records may come back
// after DGClose).
KITFINDER_API void DGFreeSoftwareInfo(SSoftInfo* soft) { kitfinder::FreeSoftware(soft); }

// count tells FreeDrivers how many records the array holds.
KITFINDER_API void DGFreeDrvInfo(SDrvInfo* drivers, uint8_t count) { kitfinder::FreeDrivers(drivers, count); }

KITFINDER_API int DGIsDriverOSSupply(const SQueryDevInfo* device, int value, uint8_t* result) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  // Driver-support checks and install reports take no slot.
  return front->IsDriverOSSupply(device, value, result);
}

KITFINDER_API int DGReportDrvInstResult(const SQueryDevInfo* device, int os_id, int file_id, int os_install_date,
                                        uint8_t result) {
  WITH_FRONT(DS_ERROR_INTERFACE);
  return front->ReportDrvInstResult(device, os_id, file_id, os_install_date, result);
}

KITFINDER_API uint8_t DGIsStartCalendar() {
  // A refused visit answers 0, the same as a false answer from the front.
  WITH_FRONT(0);
  return front->IsStartCalendar() ? 1 : 0;
}

KITFINDER_API int DGStatReport(int kind, const char16_t* text) {
  WITH_FRONT(0);
  // A refused visit also gives 0, so the caller cannot tell it apart from a report that failed.
  return front->StatReport(kind, text) ? 1 : 0;
}

KITFINDER_API int DGGetQenAdType() {
  // -1 is this export's not-ready answer; a successful call returns whatever the front reports.
  WITH_FRONT(-1);
  return front->GetQenAdType();
}
