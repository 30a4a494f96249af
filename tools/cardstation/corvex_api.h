// Corvex's exports, looked up by name in the loaded library.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Corvex.h"
#include "platform/library.h"

namespace cardstation {

struct CorvexApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::OpenUsb) OpenUsb;
  decltype(&::CloseUsb) CloseUsb;
  decltype(&::ReadStatus) ReadStatus;
  decltype(&::Beeps) Beeps;
  decltype(&::LED_Control) LED_Control;
  decltype(&::M1_Request) M1_Request;
  decltype(&::M1_Anticoll) M1_Anticoll;
  decltype(&::M1_Select) M1_Select;
  decltype(&::M1_DirectAuthKey) M1_DirectAuthKey;
  decltype(&::M1_ReadCard) M1_ReadCard;
  decltype(&::M1_WriteCard) M1_WriteCard;
  decltype(&::M1_initValue) M1_initValue;
  decltype(&::M1_AddVal) M1_AddVal;
  decltype(&::M1_DecVal) M1_DecVal;
  decltype(&::M1_ReadVal) M1_ReadVal;
  decltype(&::M1_Halt) M1_Halt;
  decltype(&::PSAM_Select) PSAM_Select;
  decltype(&::PSAM_RATS) PSAM_RATS;
  decltype(&::PSAM_SendData) PSAM_SendData;
  decltype(&::RF_SC_RATS) RF_SC_RATS;
  decltype(&::RF_SC_SendData) RF_SC_SendData;
};

// Nullopt when the library cannot be loaded or lacks one of the functions.
std::optional<CorvexApi> LoadCorvex(std::string& error);

}  // namespace cardstation
