/*
 * Helpers for vectors of strings and of ints: append and get the new index, find the first exact
 * match (or -1), and delete by index. Two shared templates hold the find and delete logic, and the
 * string list's unique-add and remove-by-value are built on them.
 */
#include "util/Lists.h"

#include <algorithm>
#include <stdexcept>

namespace orvel {
namespace {

// -1 means "nothing selected" to the callers; any other index outside the list is their fault.
template <typename List>
void DeleteAt(List& list, int index) {
  // Returning early on -1 lets an IndexOf result go straight in, as ListRemove does.
  if (index == -1) return;
  if (index < 0 || static_cast<std::size_t>(index) >= list.size())
    throw std::out_of_range("list index " + std::to_string(index) + " out of range");
  list.erase(list.begin() + index);
}

template <typename List, typename Value>
int IndexOf(const List& list, const Value& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  // The index is the distance from begin: for {"a","b"} and "b", it is 1.
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

int ListAdd(TStringList& list, std::string value) {
  list.push_back(std::move(value));
  // After a push onto an empty list, size 1 gives index 0.
  return static_cast<int>(list.size()) - 1;
}

void ListAddUnique(const std::string& value, TStringList& list) {
  if (ListIndexOf(list, value) == -1) list.push_back(value);
}

void ListRemove(std::string_view value, TStringList& list) {
  // Only the first equal element is removed; later duplicates stay.
  if (const int index = ListIndexOf(list, value); index != -1) ListDelete(list, index);
}

int ListIndexOf(const TStringList& list, std::string_view value) { return IndexOf(list, value); }

void ListDelete(TStringList& list, int index) { DeleteAt(list, index); }

int IntListAdd(TIntList& list, int value) {
  list.push_back(value);
  return static_cast<int>(list.size()) - 1;
}

void IntListDelete(TIntList& list, int index) { DeleteAt(list, index); }

int IntListIndexOf(const TIntList& list, int value) { return IndexOf(list, value); }

}  // namespace orvel
