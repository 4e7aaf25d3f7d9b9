#pragma once

#include "windows/ruleeditor/TriggerOptions.h"

namespace orvel::windows {

// Step 2: the editor's trigger controls, starting at Daily, repeat every 1 day.
class TWizardTriggersStep : public TTriggerOptions {
  Q_OBJECT
public:
  explicit TWizardTriggersStep(QWidget* parent = nullptr);
};

}  // namespace orvel::windows
