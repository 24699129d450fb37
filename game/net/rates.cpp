#include "game/net/rates.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/system/system.h"

namespace game {

namespace {

constexpr std::size_t kMostForms = 32;

// What one client may still have handled of one form: `credit` milliseconds of allowance (one
// message costs refillMs, the allowance grows by one per millisecond up to burst x refillMs).
struct Allowance {
  int32_t netId = -1;
  int64_t credit = 0;
  int32_t at = 0;
};
std::array<std::array<Allowance, kMostForms>, kMaxPlayers> Allowances;

}  // namespace

bool WithinRate(int slot, int32_t netId, const msg::FormInfo& form) {
  if (form.burst == 0) return true;
  const auto forms = msg::Forms();
  std::size_t row = 0;
  while (row < forms.size() && (forms[row].type != form.type || forms[row].by != form.by)) ++row;
  if (slot < 0 || slot >= kMaxPlayers || row >= forms.size() || row >= kMostForms) return false;
  Allowance& a = Allowances[static_cast<std::size_t>(slot)][row];
  const int32_t now = platform::sys::MilliSecs();
  const int64_t full = int64_t(form.burst) * form.refillMs;
  if (a.netId != netId) {
    a.netId = netId;
    a.credit = full;
  } else {
    // A clock that went back gives nothing; the gap is counted in 32 bits so a wrap costs nothing.
    const int64_t passed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(a.at));
    if (passed > 0) a.credit = std::min(full, a.credit + passed);
  }
  a.at = now;
  if (a.credit < form.refillMs) return false;
  a.credit -= form.refillMs;
  return true;
}

void ResetRates() {
  for (auto& slot : Allowances)
    for (Allowance& a : slot) a = Allowance{};
}

}  // namespace game
