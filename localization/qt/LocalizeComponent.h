#pragma once

class QObject;

namespace orvel {

class TLanguageManagerClass;

// Bit 0 of the options of LocalizeComponent: also every child object, recursively.
inline constexpr unsigned LocalizeChildren = 1;

// Every writable QString property of `component` (in name order) that holds exactly one marker
// "[[page@key]]" is replaced by the manager's text; other texts stay as they are.
void LocalizeComponent(QObject* component, TLanguageManagerClass& manager, unsigned options);

}  // namespace orvel
