#include "qenui/gtk/WindowPlace.h"

#include <algorithm>

namespace DuiLib {

namespace {

// Serials grow by one per request and may wrap around.
bool SerialBefore(unsigned long a, unsigned long b) { return static_cast<long>(a - b) < 0; }

bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

}  // namespace

void CWindowPlace::Placed(unsigned long serial, POINT at, bool shown) {
  m_placed = true;
  m_placedSerial = serial;
  // Only the placement that showed the window again makes the front's
  // place one it may be put back at; a later one that did not show it
  // ends that (a report of the front is then a late repeat).
  m_frontSettled = m_frontReported && shown;
  m_awaited.push_back(at);
  if (m_awaited.size() > kMaxAwaited) DropFront();
}

void CWindowPlace::DropFront() {
  m_awaited.pop_front();
  m_frontReported = false;
  m_frontSettled = false;
}

bool CWindowPlace::Reported(unsigned long serial, POINT at) {
  const bool before = m_placed && SerialBefore(serial, m_placedSerial);
  auto it = std::find_if(m_awaited.begin(), m_awaited.end(), [&](POINT p) { return SamePoint(p, at); });
  if (it == m_awaited.begin() && m_frontSettled && !before) {
    // A place reported before the last placement, which showed the window
    // again, and reported again after it: put back.
    m_awaited.clear();
    m_frontReported = m_frontSettled = false;
    return true;
  }
  if (it != m_awaited.end()) {
    // The answer to the oldest placement still awaited at that place (which
    // may come more than once): the placements before it are answered too.
    // The window is where the library last put it only if that is the same place.
    for (auto answered = it - m_awaited.begin(); answered > 0; --answered) DropFront();
    m_frontReported = true;
    return !before && SamePoint(at, m_awaited.back());
  }
  if (before) return false;
  // Neither the library's last place nor an earlier one: the window
  // manager's or another program's choice, which answers them all.
  m_awaited.clear();
  m_frontReported = m_frontSettled = false;
  return true;
}

}  // namespace DuiLib
