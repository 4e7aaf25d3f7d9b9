#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel {

using TStringList = std::vector<std::string>;
using TIntList = std::vector<int>;

// Exact, case-sensitive comparisons throughout.
int ListAdd(TStringList& list, std::string value);                // index of the new element
void ListAddUnique(const std::string& value, TStringList& list);  // only when not present yet
void ListRemove(std::string_view value, TStringList& list);       // first equal element, if any
int ListIndexOf(const TStringList& list, std::string_view value);  // -1 when absent
void ListDelete(TStringList& list, int index);                     // -1 does nothing

int IntListAdd(TIntList& list, int value);
void IntListDelete(TIntList& list, int index);
int IntListIndexOf(const TIntList& list, int value);

}  // namespace orvel
