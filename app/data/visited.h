// Visited<Container>: a container whose elements are counted as they are
// read. Every element reached through its iterators (*, ->, []), its
// operator[] or Visit adds one to its visit counter, and a sort counts the
// elements it orders; so a test can tell how many records an operation
// looked at, whatever walk the code makes over them (a loop, a find_if, a
// sum over every element), not only the steps of the lookups it meant to
// make.
//
// The owner appends, erases and finds elements through it; no path to the
// elements goes around the counter.
//
// Threading: none of its own; the owner's lock guards it with its elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

// An iterator that counts the elements read through it into `*visits`.
template <typename Base>
class VisitingIterator {
 public:
  using iterator_category = typename std::iterator_traits<Base>::iterator_category;
  using value_type = typename std::iterator_traits<Base>::value_type;
  using difference_type = typename std::iterator_traits<Base>::difference_type;
  using pointer = typename std::iterator_traits<Base>::pointer;
  using reference = typename std::iterator_traits<Base>::reference;

  VisitingIterator() = default;
  VisitingIterator(Base base, int64_t* visits) : base_(base), visits_(visits) {}

  reference operator*() const {
    ++*visits_;
    return *base_;
  }
  pointer operator->() const { return &**this; }
  reference operator[](difference_type n) const { return *(*this + n); }

  VisitingIterator& operator++() {
    ++base_;
    return *this;
  }
  VisitingIterator operator++(int) {
    VisitingIterator old = *this;
    ++base_;
    return old;
  }
  VisitingIterator& operator--() {
    --base_;
    return *this;
  }
  VisitingIterator operator--(int) {
    VisitingIterator old = *this;
    --base_;
    return old;
  }
  VisitingIterator& operator+=(difference_type n) {
    base_ += n;
    return *this;
  }
  VisitingIterator& operator-=(difference_type n) {
    base_ -= n;
    return *this;
  }
  friend VisitingIterator operator+(VisitingIterator it, difference_type n) { return it += n; }
  friend VisitingIterator operator+(difference_type n, VisitingIterator it) { return it += n; }
  friend VisitingIterator operator-(VisitingIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ - b.base_; }
  friend bool operator==(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ == b.base_; }
  friend bool operator!=(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ != b.base_; }
  friend bool operator<(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ < b.base_; }
  friend bool operator>(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ > b.base_; }
  friend bool operator<=(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ <= b.base_; }
  friend bool operator>=(const VisitingIterator& a, const VisitingIterator& b) { return a.base_ >= b.base_; }

  Base base() const { return base_; }

 private:
  Base base_{};
  int64_t* visits_ = nullptr;
};

template <typename Container>
class Visited {
 public:
  using value_type = typename Container::value_type;
  // Where an element is, for an index to keep (reaching it through Visit counts).
  using place = typename Container::iterator;
  using iterator = VisitingIterator<typename Container::iterator>;
  using const_iterator = VisitingIterator<typename Container::const_iterator>;

  iterator begin() { return iterator(items_.begin(), &visits_); }
  iterator end() { return iterator(items_.end(), &visits_); }
  const_iterator begin() const { return const_iterator(items_.begin(), &visits_); }
  const_iterator end() const { return const_iterator(items_.end(), &visits_); }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }
  // Replaces the elements; the visits stay.
  void Assign(Container items) { items_ = std::move(items); }
  // Exchanges the elements with `other` (a std::list's places stay valid
  // and follow their elements).
  void Swap(Container& other) { items_.swap(other); }

  template <typename... Args>
  place emplace_back(Args&&... args) {
    items_.emplace_back(std::forward<Args>(args)...);
    return std::prev(items_.end());
  }
  place erase(place at) { return items_.erase(at); }

  value_type& Visit(place at) {
    ++visits_;
    return *at;
  }
  value_type& operator[](size_t n) {
    ++visits_;
    return items_[n];
  }
  const value_type& operator[](size_t n) const {
    ++visits_;
    return items_[n];
  }
  // A std::list's own stable sort: each element counts once.
  template <typename Less>
  void sort(Less less) {
    visits_ += static_cast<int64_t>(items_.size());
    items_.sort(less);
  }

  int64_t Visits() const { return visits_; }

 private:
  Container items_;
  mutable int64_t visits_ = 0;
};
