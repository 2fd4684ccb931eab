/*
 * Binds the detection library's exported procedures into the process-wide table that Portsniffer()
 * returns.
 */
#include "bindings/portsniffer_interface.h"

#include "bindings/library_binding.h"
#include "bindings/library_folders.h"
#include "foundation/base/log.h"

namespace devwarden {

bool PortsnifferInterface::Bind() {
  // The library is loaded only when no handle is held, so a second Bind looks the names up again
  // from the same handle.
  if (!library) {
    std::string error;
    library = LoadSystemLibrary("portsniffer.dll", &error);
    if (!library) {
      PD_LOG_ERROR("error LoadLibrary[%s]", error.c_str());
      *this = PortsnifferInterface();
      return false;
    }
  }
  DEVWARDEN_BIND(library, *this, UD_Init);
  DEVWARDEN_BIND(library, *this, UD_UnInit);
  DEVWARDEN_BIND(library, *this, UD_Reset);
  DEVWARDEN_BIND(library, *this, UD_SetCallBack);
  DEVWARDEN_BIND(library, *this, UD_OnDeviceChangeMessage);
  DEVWARDEN_BIND(library, *this, UD_IsDeviceAdbInterfaceHasProplem);
  DEVWARDEN_BIND(library, *this, UD_IsDeviceHasProplem);
  DEVWARDEN_BIND(library, *this, UD_GetDeviceClassGUID);
  DEVWARDEN_BIND(library, *this, UD_QueryDeviceStatus);
  DEVWARDEN_BIND(library, *this, UD_GetConnectDevicesList);
  DEVWARDEN_BIND(library, *this, UD_DestoryDeviceList);
  DEVWARDEN_BIND(library, *this, UD_GetMonitorDescriptor);
  return true;
}

// Release also nulls the library field, so the next Bind loads the library again.
void PortsnifferInterface::Release() { *this = PortsnifferInterface(); }

PortsnifferInterface& Portsniffer() {
  static PortsnifferInterface table;
  return table;
}

}  // namespace devwarden
