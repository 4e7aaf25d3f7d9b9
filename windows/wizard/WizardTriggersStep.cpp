/*
 * The editor's trigger controls, reused as the wizard's triggers page starting at Daily, every one
 * day.
 */
#include "windows/wizard/WizardTriggersStep.h"

namespace orvel::windows {

TWizardTriggersStep::TWizardTriggersStep(QWidget* parent) : TTriggerOptions("Triggers", "Repeat every", parent) {
  SetValues(TSyncTime::Daily, TRepeatEvery::Days, 1);
}

}  // namespace orvel::windows
