// Keeping the earliest items of a stream, at most a given number of them, in
// memory that the number bounds however long the stream is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bf::ical {

// Items offered with a start and an id. Kept: the `limit` earliest, ties
// going to the one offered first, and of items with the same id only the
// first offered. The rest are counted as dropped.
template <class Item>
class BoundedEarliest {
 public:
  struct Entry {
    std::int64_t start;
    std::uint64_t order;  // of offering
    std::string id;
    Item item;
  };

  explicit BoundedEarliest(std::size_t limit) : limit_(limit) {}

  // Whether the item is kept for now. `make_id()` gives its id; it is called
  // only for an item that may be kept, so that the many that come too late
  // cost no id.
  template <class MakeId>
  bool offer(std::int64_t start, Item item, MakeId make_id) {
    const std::uint64_t order = next_order_++;
    if (limit_ == 0 || (full() && start > heap_.front().start)) {
      ++dropped_;
      return false;
    }
    std::string id = make_id();
    if (ids_.count(id) != 0) return false;         // the same meeting again: the first one stays
    if (full() && start == heap_.front().start) {  // later than the latest kept
      ++dropped_;
      return false;
    }
    ids_.insert(id);
    heap_.push_back({start, order, std::move(id), std::move(item)});
    std::push_heap(heap_.begin(), heap_.end(), later_on_top);
    if (heap_.size() > limit_) {
      std::pop_heap(heap_.begin(), heap_.end(), later_on_top);
      ids_.erase(heap_.back().id);
      heap_.pop_back();
      ++dropped_;
    }
    return true;
  }

  int dropped() const { return dropped_; }

  // The kept entries, earliest first (ties in order of offering).
  std::vector<Entry> take_sorted() {
    std::sort(heap_.begin(), heap_.end(), later_on_top);
    ids_.clear();
    return std::move(heap_);
  }

 private:
  // Whether `a` comes before `b`: the order of the heap, the latest on top.
  static bool later_on_top(const Entry& a, const Entry& b) {
    return a.start != b.start ? a.start < b.start : a.order < b.order;
  }
  bool full() const { return heap_.size() >= limit_; }

  std::size_t limit_;
  std::vector<Entry> heap_;  // a max-heap: the latest kept entry on top
  std::unordered_set<std::string> ids_;
  std::uint64_t next_order_ = 0;
  int dropped_ = 0;
};

}  // namespace bf::ical
