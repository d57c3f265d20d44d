#include "emu/pass_profile.hpp"

namespace emu {

bool PassProfile::attach(CortexM& core, const ElfImage& image, const std::string& sampling, const std::string& drawing,
                         const std::string& refresh, std::string* error) {
  core_ = &core;
  const std::pair<const std::string*, Phase> entries[] = {
      {&sampling, Phase::kSampling}, {&drawing, Phase::kDrawing}, {&refresh, Phase::kRefresh}};
  for (const auto& [name, phase] : entries) {
    const auto address = image.address_of(*name);
    if (!address) {
      if (error != nullptr) *error = "the image has no function " + *name;
      return false;
    }
    core.on_execute(*address, [this, phase = phase, at = *address] { enter(phase, at); });
  }
  return true;
}

void PassProfile::enter(Phase phase, std::uint32_t address) {
  if (phase == phase_ || (phase == Phase::kDrawing && phase_ != Phase::kSampling)) return;  // calls within a phase
  const std::uint64_t now = core_->instructions_at(address);
  const std::uint64_t now_cycles = core_->cycles_at(address);
  const std::uint64_t spent = now - phase_start_;
  const std::uint64_t spent_cycles = now_cycles - phase_start_cycles_;
  switch (phase_) {
    case Phase::kSampling:
      current_.sampling += spent;
      current_.sampling_cycles += spent_cycles;
      break;
    case Phase::kDrawing:
      current_.drawing += spent;
      current_.drawing_cycles += spent_cycles;
      break;
    case Phase::kRefresh:
      current_.refresh += spent;
      current_.refresh_cycles += spent_cycles;
      break;
    case Phase::kNone:
      break;
  }
  if (phase == Phase::kSampling && phase_ == Phase::kRefresh && current_.sampling != 0) {
    current_.refresh_time = core_->now() - refresh_start_;
    passes_.push_back(current_);
  }
  if (phase == Phase::kSampling) current_ = Pass{};
  if (phase == Phase::kRefresh) refresh_start_ = core_->now();
  phase_ = phase;
  phase_start_ = now;
  phase_start_cycles_ = now_cycles;
}

void PassProfile::spi_byte(const sim::WireEvent& event) {
  if (phase_ != Phase::kRefresh || event.kind != sim::WireEvent::Kind::kSpiByte || event.sck_hz == 0) return;
  current_.wire_time += sim::cycles_to_time(8, event.sck_hz);
  ++current_.spi_bytes;
}

}  // namespace emu
