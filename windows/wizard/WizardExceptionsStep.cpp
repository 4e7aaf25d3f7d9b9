/*
 * The rule editor's exception lists, reused as the wizard's exceptions page.
 */
#include "windows/wizard/WizardExceptionsStep.h"

namespace orvel::windows {

TWizardExceptionsStep::TWizardExceptionsStep(QWidget* parent) : TExceptionLists("Exceptions", parent) {}

}  // namespace orvel::windows
