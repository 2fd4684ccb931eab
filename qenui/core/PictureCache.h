// Decoded pictures kept by key within a budget of bytes of pixels: the least
// recently used go first, and a picture larger than the whole budget is not
// kept. Not locked: its owner guards it.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "qenui/core/UIRender.h"

namespace DuiLib {

class CPictureCache {
  struct Entry {
    std::shared_ptr<TImageInfo> image;
    size_t bytes;
    std::list<std::u16string>::iterator pos;
  };
  using Entries = std::unordered_map<std::u16string, Entry>;

 public:
  explicit CPictureCache(size_t budget) : m_budget(budget) {}
  // The picture of `key` (now the most recently used), or null.
  std::shared_ptr<TImageInfo> Find(const std::u16string& key);
  void Put(const std::u16string& key, std::shared_ptr<TImageInfo> image);
  // Forgets every picture whose key `drop` answers true for.
  void RemoveIf(const std::function<bool(const std::u16string& key)>& drop);
  void Clear();
  size_t Bytes() const { return m_bytes; }
  size_t Budget() const { return m_budget; }

 private:
  static size_t BytesOf(const TImageInfo& image) { return image.pixels.size() * sizeof(uint32_t); }
  Entries::iterator Erase(Entries::iterator it);

  size_t m_budget;
  size_t m_bytes = 0;
  std::list<std::u16string> m_order;  // most recently used first
  Entries m_entries;
};

}  // namespace DuiLib
