/*
 * The rule editor's configuration controls, reused as the wizard's configurations page.
 */
#include "windows/wizard/WizardConfigurationStep.h"

namespace orvel::windows {

TWizardConfigurationStep::TWizardConfigurationStep(QWidget* parent)
    : TConfigurationOptions("Configurations", false, parent) {}

}  // namespace orvel::windows
