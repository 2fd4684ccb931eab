#include "qenui/core/UIWheel.h"

namespace DuiLib {

int WheelDelta(const TEventUI& event) {
  const int delta = static_cast<int16_t>(HIWORD(event.wParam));
  if (delta != 0) return delta;
  return LOWORD(event.wParam) == SB_LINEUP ? WHEEL_DELTA : -WHEEL_DELTA;
}

int CWheelSteps::Take(int delta, int perNotch) {
  if ((delta > 0 && m_rest < 0) || (delta < 0 && m_rest > 0)) m_rest = 0;
  const long long total = m_rest + static_cast<long long>(delta) * perNotch;
  const long long steps = total / WHEEL_DELTA;  // toward zero: the rest keeps the sign of the turn
  m_rest = total - steps * WHEEL_DELTA;
  return static_cast<int>(steps);
}

}  // namespace DuiLib
