// Pictures of the new-rule wizard, one per step.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "engine/service/SyncService.h"
#include "windows/common/UIUtilities.h"
#include "windows/common/screenshots/Screenshots.h"
#include "windows/location/screenshots/WindowGrab.h"
#include "windows/wizard/FormNewDialog.h"
#include "windows/wizard/WizardDetailsStep.h"

namespace orvel::screenshots {
namespace {

using windows::TFormNewDialog;

// One service for every picture, built on first use inside a temporary directory; dir is declared
// first, so it exists before the service and outlives it.
TSyncService& Service() {
  static QTemporaryDir dir;
  static TSyncService service({(dir.path() + "/data").toStdString(), (dir.path() + "/cache").toStdString()});
  return service;
}

// The name and description go into both the edits and Rule, because a forced GoToStep skips the
// copy from the edits that Next makes, and the overview reads Rule.
QImage WizardStep(int step, bool filled = true) {
  TFormNewDialog wizard(Service());
  if (filled) {
    wizard.DetailsStep()->NameEdit()->setText("Project backup");
    wizard.DetailsStep()->DescriptionEdit()->setPlainText("Keeps the project folder and the office server in step.");
    wizard.Rule.Name = "Project backup";
    wizard.Rule.Description = "Keeps the project folder and the office server in step.";
    wizard.Rule.AddLocation("/home/anna/Documents/Projects/", TFolderType::Directory, {});
    wizard.Rule.AddLocation("anna", "secret", "ftp.example.com", "/backup/projects/", 21, {});
    // Locations added to Rule directly reach the list only through this refresh.
    wizard.RefreshLocationList();
  }
  // Forced, so any step can be shown without passing the checks; step 5 also fills the overview.
  wizard.GoToStep(step, true);
  return GrabAtSize(wizard);
}

// Each Register result is kept in a namespace-scope constant, so the picture is registered during
// static initialisation.
const bool step0 = Register("wizard-0-details", [] { return WizardStep(0); });
const bool step0Error = Register("wizard-0-details-no-name", [] {
  TFormNewDialog wizard(Service());
  wizard.GoToStep(1, false);  // refused: no name, the error icon shows
  return GrabAtSize(wizard);
});
const bool step1Empty = Register("wizard-1-locations-empty", [] { return WizardStep(1, false); });
const bool step1 = Register("wizard-1-locations", [] { return WizardStep(1); });
const bool step2 = Register("wizard-2-triggers", [] { return WizardStep(2); });
const bool step3 = Register("wizard-3-configuration", [] { return WizardStep(3); });
const bool step4 = Register("wizard-4-exceptions", [] { return WizardStep(4); });
const bool step5 = Register("wizard-5-overview", [] { return WizardStep(5); });

// The error dialog is grabbed on its own, since from the wizard it would appear modally.
const bool invalid = Register("wizard-rule-invalid", [] {
  auto dialog = windows::CreateErrorDialog("This rule is invalid!",
                                           "At least 2 locations are required to create a syncronisation rule.");
  return Grab(*dialog);
});

}  // namespace
}  // namespace orvel::screenshots
