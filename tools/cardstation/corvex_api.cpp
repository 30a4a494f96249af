/*
 * Loads the Corvex library and looks up its functions by name, handing back a CorvexApi only when
 * the load and every lookup succeeded.
 */
#include "corvex_api.h"

#include "library_locator.h"

namespace cardstation {

std::optional<CorvexApi> LoadCorvex(std::string& error) {
  CorvexApi api{};
  api.library = LoadStationLibrary("Corvex", error);
  if (!api.library) return std::nullopt;
  platform::LoadedLibrary& l = *api.library;
// The word serves as export name and field name alike, so a new function needs a matching field in
// CorvexApi and a CS_RESOLVE here.
#define CS_RESOLVE(name) \
  if (!FindExport(l, #name, api.name, error)) return std::nullopt;
  CS_RESOLVE(OpenUsb) CS_RESOLVE(CloseUsb) CS_RESOLVE(ReadStatus) CS_RESOLVE(Beeps)
  CS_RESOLVE(LED_Control) CS_RESOLVE(M1_Request) CS_RESOLVE(M1_Anticoll) CS_RESOLVE(M1_Select)
  CS_RESOLVE(M1_DirectAuthKey) CS_RESOLVE(M1_ReadCard) CS_RESOLVE(M1_WriteCard)
  CS_RESOLVE(M1_initValue) CS_RESOLVE(M1_AddVal) CS_RESOLVE(M1_DecVal) CS_RESOLVE(M1_ReadVal)
  CS_RESOLVE(M1_Halt) CS_RESOLVE(PSAM_Select) CS_RESOLVE(PSAM_RATS) CS_RESOLVE(PSAM_SendData)
  CS_RESOLVE(RF_SC_RATS) CS_RESOLVE(RF_SC_SendData)
#undef CS_RESOLVE
  return api;
}

}  // namespace cardstation
