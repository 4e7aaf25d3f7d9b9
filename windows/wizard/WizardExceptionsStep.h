#pragma once

#include "windows/ruleeditor/ExceptionLists.h"

namespace orvel::windows {

// Step 4: the editor's three exception lists, empty.
class TWizardExceptionsStep : public TExceptionLists {
  Q_OBJECT
public:
  explicit TWizardExceptionsStep(QWidget* parent = nullptr);
};

}  // namespace orvel::windows
