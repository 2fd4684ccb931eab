// Decoded pictures kept by key within a budget of bytes of pixels: the least
// recently used go first, and a picture larger than the whole budget is not
// kept. A key whose picture could not be decoded is kept too (as null,
// counted as kFailedBytes), so that it is not decoded again at every paint.
// Not locked: its owner guards it.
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
  static constexpr size_t kFailedBytes = 256;

  explicit CPictureCache(size_t budget) : m_budget(budget) {}
  // True when `key` is kept (now the most recently used); its picture, null
  // when it could not be decoded, goes to *image.
  bool Find(const std::u16string& key, std::shared_ptr<TImageInfo>* image);
  // Keeps the picture of `key`, or that it could not be decoded (null).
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
