/*
 * Pictures are kept in a map by key, beside a list of keys ordered by use, and each entry holds
 * its own list node. Find moves that node to the front, and eviction takes the back. Erase keeps
 * map, list and byte count in step.
 */
#include "qenui/core/PictureCache.h"

namespace DuiLib {

bool CPictureCache::Find(const std::u16string& key, std::shared_ptr<TImageInfo>* image) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) return false;
  // splice relinks the node without invalidating the iterator the entry holds.
  m_order.splice(m_order.begin(), m_order, it->second.pos);
  *image = it->second.image;
  return true;
}

void CPictureCache::Put(const std::u16string& key, std::shared_ptr<TImageInfo> image) {
  auto old = m_entries.find(key);
  // The old entry goes first, so a refused picture also forgets it.
  if (old != m_entries.end()) Erase(old);
  const size_t bytes = image ? BytesOf(*image) : kFailedBytes;
  if (bytes > m_budget) return;
  m_bytes += bytes;
  m_order.push_front(key);
  // The new entry fits the budget on its own, so eviction stops before reaching it.
  m_entries[key] = Entry{std::move(image), bytes, m_order.begin()};
  while (m_bytes > m_budget) Erase(m_entries.find(m_order.back()));
}

CPictureCache::Entries::iterator CPictureCache::Erase(Entries::iterator it) {
  m_bytes -= it->second.bytes;
  m_order.erase(it->second.pos);
  return m_entries.erase(it);
}

void CPictureCache::RemoveIf(const std::function<bool(const std::u16string& key)>& drop) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (drop(it->first)) it = Erase(it);
    else ++it;
  }
}

void CPictureCache::Clear() {
  m_entries.clear();
  m_order.clear();
  m_bytes = 0;
}

}  // namespace DuiLib
