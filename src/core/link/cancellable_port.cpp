/*
 * Puts an atomic flag in front of a wrapped port, so that one thread can cut short a wait running
 * in another. The flag makes later calls fail early, and the wake signal ends a wait already in
 * progress.
 */
#include "link/cancellable_port.h"

#include <algorithm>

namespace brantel {

CancellablePort::CancellablePort(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {
  inner_wakes_ = wake_.ok() && inner_->SetWakeSignal(&wake_);
}

CancellablePort::~CancellablePort() {
  if (inner_wakes_) inner_->SetWakeSignal(nullptr);
}

void CancellablePort::Cancel() {
  // The flag is set before the signal, so a waiter woken by it already finds the port cancelled.
  cancelled_ = true;
  wake_.Raise();
}

void CancellablePort::Resume() {
  cancelled_ = false;
  wake_.Clear();
}

Status CancellablePort::Open(int port_number, int baud) {
  if (cancelled_) return OpenRefused(DeviceName(port_number), StatusCode::kFailed, "cancelled");
  return inner_->Open(port_number, baud);
}

std::uint32_t CancellablePort::Write(const std::uint8_t* data, std::uint32_t count) {
  if (cancelled_) return 0;
  return inner_->Write(data, count);
}

int CancellablePort::Waiting() {
  if (cancelled_) return -1;
  return inner_->Waiting();
}

int CancellablePort::ReadSome(std::uint8_t* buffer, std::uint32_t limit) {
  if (cancelled_) return -1;
  return inner_->ReadSome(buffer, limit);
}

void CancellablePort::WaitForInput(std::uint32_t max_ms) {
  if (cancelled_) return;
  if (inner_wakes_) {
    inner_->WaitForInput(max_ms);
    return;
  }
  // Short slices, so a cancel is noticed within one of them.
  constexpr std::uint32_t kSliceMs = 50;
  while (!cancelled_) {
    const std::uint32_t slice = std::min(max_ms, kSliceMs);
    inner_->WaitForInput(slice);
    // Nonzero covers both waiting bytes and a failed query (-1). A wait of 120 ms runs as slices
    // of 50, 50 and 20.
    if (inner_->Waiting() != 0 || max_ms <= slice) return;
    max_ms -= slice;
  }
}

}  // namespace brantel
