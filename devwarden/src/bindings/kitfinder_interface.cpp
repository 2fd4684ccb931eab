/*
 * Binds kitfinder's exported procedures into one process-wide table and wraps the procedures
 * devwarden calls. Bind loads the library, keeps its handle and then looks up each named slot from
 * it. Every wrapper tests its slot before calling, so a call made before Bind, after Release or
 * against a library without that export only logs and returns a fixed result. Kitfinder() hands
 * out the one table that every caller shares.
 */
#include "bindings/kitfinder_interface.h"

#include "bindings/library_binding.h"
#include "bindings/library_folders.h"
#include "foundation/base/log.h"

namespace devwarden {

namespace {
// The single log line every wrapper writes when the procedure it needs is not bound.
void LogMissing() { PD_LOG_ERROR("error ProcAddr is NULL."); }
}  // namespace

bool KitfinderInterface::Bind() {
  std::string error;
  // Loading goes through library_folders, so kitfinder is only taken from devwarden's folder or
  // the work folder, by full path.
  void* lib = LoadSystemLibrary("kitfinder.dll", &error);
  if (!lib) {
    PD_LOG_ERROR("error LoadLibrary[%s]", error.c_str());
    // A failed load resets the whole table, so no slot left from an earlier Bind stays callable.
    Release();
    return false;
  }
  // The handle is stored before the look-ups; the binds below resolve every slot against this same
  // handle.
  library = lib;
  DEVWARDEN_BIND(lib, *this, DGInit);
  DEVWARDEN_BIND(lib, *this, DGClose);
  DEVWARDEN_BIND(lib, *this, DGSetMajorAppID);
  DEVWARDEN_BIND(lib, *this, DGSetClientVer);
  DEVWARDEN_BIND(lib, *this, DGSetUnionID);
  DEVWARDEN_BIND(lib, *this, DGSetLocalBrandStr);
  DEVWARDEN_BIND(lib, *this, DGSetLocalSystemInfo);
  DEVWARDEN_BIND(lib, *this, DGGetLocalBrandName);
  DEVWARDEN_BIND(lib, *this, DGGetLocalBrandSoftware);
  DEVWARDEN_BIND(lib, *this, DGGetLocalPciDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGGetLocalPciSpecialDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGGetLocalDrvDesc);
  DEVWARDEN_BIND(lib, *this, DGGetLocalUsbDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGGetLocalUsbDrvInfoEx);
  DEVWARDEN_BIND(lib, *this, DGGetLocalUsbDrvInfoEx2);
  DEVWARDEN_BIND(lib, *this, DGCheckPeripheralDevice);
  DEVWARDEN_BIND(lib, *this, DGGetMobileProductInfo);
  DEVWARDEN_BIND(lib, *this, DGSetOtherBrandStr);
  DEVWARDEN_BIND(lib, *this, DGSetOtherSystemInfo);
  DEVWARDEN_BIND(lib, *this, DGGetOtherBrandName);
  DEVWARDEN_BIND(lib, *this, DGGetOtherBrandSoftware);
  DEVWARDEN_BIND(lib, *this, DGGetOtherPciDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGGetOtherPciSpecialDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGGetOtherDrvDesc);
  DEVWARDEN_BIND(lib, *this, DGFreeSoftwareInfo);
  DEVWARDEN_BIND(lib, *this, DGFreeDrvInfo);
  DEVWARDEN_BIND(lib, *this, DGIsDriverOSSupply);
  DEVWARDEN_BIND(lib, *this, DGReportDrvInstResult);
  DEVWARDEN_BIND(lib, *this, DGIsStartCalendar);
  DEVWARDEN_BIND(lib, *this, DGStatReport);
  // Bind answers true once the library has loaded; the look-ups above do not change that answer.
  return true;
}

// Assigning a default-constructed table sets every slot and the library field back to null; no
// unload call is made here.
void KitfinderInterface::Release() { *this = KitfinderInterface(); }

int KitfinderInterface::Init() {
  if (!DGInit) {
    LogMissing();
    // The missing-procedure result for Init is 3, the same value the USB query and the device
    // checks use.
    return 3;
  }
  return DGInit();
}

void KitfinderInterface::Close() {
  if (!DGClose) return LogMissing();
  DGClose();
}

void KitfinderInterface::SetMajorAppID(int id) {
  if (!DGSetMajorAppID) return LogMissing();
  DGSetMajorAppID(id);
}

void KitfinderInterface::SetClientVer(uint64_t version) {
  if (!DGSetClientVer) return LogMissing();
  DGSetClientVer(version);
}

void KitfinderInterface::SetUnionID(int union_id) {
  if (!DGSetUnionID) return LogMissing();
  DGSetUnionID(union_id);
}

void KitfinderInterface::SetLocalBrandStr(const char16_t* brand, const char16_t* version, const char16_t* product) {
  if (!DGSetLocalBrandStr) return LogMissing();
  DGSetLocalBrandStr(brand, version, product);
}

void KitfinderInterface::SetLocalSystemInfo(int os_id, int language, int computer_type) {
  if (!DGSetLocalSystemInfo) return LogMissing();
  // The narrowing casts keep only the low bits: a language of 65537 reaches kitfinder as 1, and a
  // computer type of 256 as 0.
  DGSetLocalSystemInfo(os_id, static_cast<uint16_t>(language), static_cast<uint8_t>(computer_type));
}

int KitfinderInterface::GetLocalUsbDrvInfo(int mode, const char16_t* ids, uint8_t id_count, char16_t* matched,
                                           SDrvInfo** records, uint8_t* record_count, char16_t* description,
                                           char16_t* class_name) {
  // Ex2 is preferred because it is the only variant that fills description and class_name.
  if (DGGetLocalUsbDrvInfoEx2)
    return DGGetLocalUsbDrvInfoEx2(mode, ids, id_count, matched, records, record_count, description, class_name);
  PD_LOG_ERROR("error m_pfDGGetLocalUsbDrvInfoEx2 is NULL.Replace with m_pfDGGetLocalUsbDrvInfoEx.");
  // The Ex fallback drops description and class_name, so those buffers are left as the caller
  // passed them.
  if (DGGetLocalUsbDrvInfoEx) return DGGetLocalUsbDrvInfoEx(mode, ids, id_count, matched, records, record_count);
  PD_LOG_ERROR("error m_pfDGGetLocalUsbDrvInfoEx is NULL.Replace with m_pfDGGetLocalUsbDrvInfo.");
  // The plain query also drops mode; it receives only the ID list, the match buffer and the record
  // outputs.
  if (DGGetLocalUsbDrvInfo) return DGGetLocalUsbDrvInfo(ids, id_count, matched, records, record_count);
  LogMissing();
  // Reached only when none of the three USB variants is bound.
  return 3;
}

int KitfinderInterface::CheckPeripheralDevice(const char16_t* ids, uint8_t* answer) {
  if (!DGCheckPeripheralDevice) {
    LogMissing();
    return 3;
  }
  return DGCheckPeripheralDevice(ids, answer);
}

int KitfinderInterface::GetMobileProductInfo(int vendor_id, int product_id, const char16_t* adb_name,
                                             const char16_t* product, const char16_t* serial, char16_t* xml,
                                             int xml_capacity) {
  if (!DGGetMobileProductInfo) {
    LogMissing();
    return 3;
  }
  return DGGetMobileProductInfo(vendor_id, product_id, adb_name, product, serial, xml, xml_capacity);
}

void KitfinderInterface::FreeDrvInfo(SDrvInfo* records, uint8_t count) {
  if (!DGFreeDrvInfo) return LogMissing();
  DGFreeDrvInfo(records, count);
}

int KitfinderInterface::StatReport(int kind, uintptr_t report) {
  if (!DGStatReport) {
    LogMissing();
    // StatReport is the one wrapper whose missing-procedure result is 0 rather than 3.
    return 0;
  }
  return DGStatReport(kind, report);
}

KitfinderInterface& Kitfinder() {
  // A function-local static is built once, on the first call, and C++ makes that first
  // construction thread-safe; later calls return the same object.
  static KitfinderInterface table;
  return table;
}

}  // namespace devwarden
