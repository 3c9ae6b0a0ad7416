// PointerList: a growable array of pointers for the scene lists and the display-mode
// candidates. Starts with room for 32, doubles when full. It never deletes its elements:
// whoever holds the list owns them.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

template <typename T>
class PointerList {
 public:
  static constexpr int32_t kInitialCapacity = 32;

  PointerList() : capacity_(kInitialCapacity), count_(0), items_(new T*[kInitialCapacity]) {}
  ~PointerList() { delete[] items_; }
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // Appends p at position count, doubling the storage first when it is full.
  void append(T* p) {
    if (count_ == capacity_) {
      T** grown = new T*[static_cast<size_t>(capacity_) * 2];
      std::memcpy(grown, items_, sizeof(T*) * static_cast<size_t>(count_));
      delete[] items_;
      items_ = grown;
      capacity_ *= 2;
    }
    items_[count_++] = p;
  }

  // Drops the pointer at i (without deleting what it points at) by moving the last pointer
  // into its place, so the order of the rest changes.
  void removeAt(int32_t i) {
    items_[i] = items_[count_ - 1];
    --count_;
  }

  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }
  T* operator[](int32_t i) const { return items_[i]; }

  T* const* begin() const { return items_; }
  T* const* end() const { return items_ + count_; }

 private:
  int32_t capacity_;
  int32_t count_;
  T** items_;
};
