/*
 * Finds the reader among the present HID interfaces and moves whole reports through separate read
 * and write handles. Calls on the device work on their own reference taken from a slot, so another
 * thread can replace the handle meanwhile. A write that fails because the device is gone triggers
 * a new search with the stored identifiers. The locked handle is kept apart from both slots, so
 * unlocking still reaches it after such a change.
 */
#include "readerlink/hid_report_channel.h"

#include <string>

#include "platform/debug.h"

namespace readerlink {

void HidReportChannel::SetIdentifiers(std::uint16_t vendorId, std::uint16_t productId) {
  vendorId_ = vendorId;
  productId_ = productId;
}

bool HidReportChannel::Discover() {
  CloseChannel();
  std::unique_ptr<platform::HidDeviceSet> devices = hid_.PresentDevices();
  if (!devices) return false;
  for (unsigned index = 0; index < kInterfaceIndexes; ++index) {
    std::string path;
    if (!devices->PathAt(index, path)) continue;
    std::shared_ptr<platform::HidHandle> reader = hid_.Open(path, platform::HidAccess::Read);
    if (!reader) continue;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The first interface whose ids both match ends the search, so with two identical readers the
    // one at the lower index is used.
    if (reader->GetAttributes(vendorId, productId) && vendorId == vendorId_ &&
        productId == productId_) {
      // A match counts even when the second open fails: requests then report "not open".
      write_.Exchange(hid_.Open(path, platform::HidAccess::Write));
      read_.Exchange(std::move(reader));
      return true;
    }
    // Not ours: the handle closes when `reader` goes.
  }
  return false;
}

bool HidReportChannel::CloseChannel() {
  // Emptying the slot alone would not end a blocked read, because the reading thread holds its own
  // reference; Cancel() does.
  if (std::shared_ptr<platform::HidHandle> old = read_.Exchange(nullptr)) old->Cancel();
  std::shared_ptr<platform::HidHandle> oldWrite = write_.Exchange(nullptr);
  if (oldWrite) oldWrite->Cancel();
  return oldWrite != nullptr;
}

bool HidReportChannel::WriteReport(const platform::Report& report,
                                   std::span<const platform::HiddenBytes> hidden) {
  std::shared_ptr<platform::HidHandle> handle = write_.Load();
  if (!handle) return false;
  platform::DebugHex("hid out", report.data(), report.size(), hidden);
  std::uint32_t error = 0;
  if (handle->Write(report, error)) return true;
  if (error == platform::kErrorDeviceNotConnected || error == platform::kErrorInvalidHandle) {
    // The reader was unplugged: look for it again now, so that the next request reaches
    // it if it is already back. The outcome shows in the next request.
    handle.reset();
    CloseChannel();
    Discover();
  }
  // False even if the search found the reader again, because this report is not resent.
  return false;
}

bool HidReportChannel::ReadReport(platform::Report& report) {
  // The slot's mutex is held only for this copy, so CloseChannel() can swap and cancel the handle
  // while the read below is still waiting.
  std::shared_ptr<platform::HidHandle> handle = read_.Load();
  if (!handle) return false;
  if (!handle->Read(report)) return false;
  platform::DebugHex("hid in ", report.data(), report.size());
  return true;
}

void HidReportChannel::CancelRead() {
  if (std::shared_ptr<platform::HidHandle> handle = read_.Load()) handle->Cancel();
}

bool HidReportChannel::FlushInput() {
  std::shared_ptr<platform::HidHandle> handle = read_.Load();
  // False covers both a missing read handle and a flush that the handle reports as failed.
  return handle && handle->Flush();
}

void HidReportChannel::TakeInArrived() {
  if (std::shared_ptr<platform::HidHandle> handle = read_.Load()) handle->TakeInArrived();
}

bool HidReportChannel::InterruptRead() {
  std::shared_ptr<platform::HidHandle> handle = read_.Load();
  return handle && handle->Interrupt();
}

}  // namespace readerlink

namespace readerlink {

platform::LockOutcome HidReportChannel::LockDevice(std::chrono::milliseconds limit) {
  std::shared_ptr<platform::HidHandle> handle = write_.Load();
  if (!handle) return platform::LockOutcome::Failed;
  const platform::LockOutcome outcome = handle->LockDevice(limit);
  if (outcome == platform::LockOutcome::Taken || outcome == platform::LockOutcome::Inherited) {
    // Busy and Failed leave locked_ as it was. Keeping the handle here matters when WriteReport()
    // rediscovers the device during a hold: write_ then has another handle, which never took this
    // lock.
    locked_ = std::move(handle);
  }
  return outcome;
}

void HidReportChannel::UnlockDevice() {
  // With nothing locked this does nothing, so a repeated call has no effect.
  if (!locked_) return;
  locked_->UnlockDevice();
  locked_.reset();
}

}  // namespace readerlink
