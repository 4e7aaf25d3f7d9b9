#pragma once

#include "windows/ruleeditor/ConfigurationOptions.h"

namespace orvel::windows {

// Step 3: the editor's configuration controls without the danger zone; all boxes unchecked,
// at most 10 retries.
class TWizardConfigurationStep : public TConfigurationOptions {
  Q_OBJECT
public:
  explicit TWizardConfigurationStep(QWidget* parent = nullptr);
};

}  // namespace orvel::windows
