// Pictures of the rule editor, one per page.
#include <QTabBar>
#include <QTemporaryDir>

#include "engine/service/SyncService.h"
#include "util/DateTime.h"
#include "windows/common/UIUtilities.h"
#include "windows/common/screenshots/Screenshots.h"
#include "windows/location/screenshots/WindowGrab.h"
#include "windows/ruleeditor/FormEditRule.h"

namespace orvel::screenshots {
namespace {

using windows::TCreatePages;
using windows::TFormEditRule;

// Function-local statics give all pictures one service, built on first use with its data and cache
// folders inside a temporary directory; the service is destroyed before the directory, which
// QTemporaryDir removes when it is destroyed.
TSyncService& Service() {
  static QTemporaryDir dir;
  static TSyncService service({(dir.path() + "/data").toStdString(), (dir.path() + "/cache").toStdString()});
  return service;
}

// A rule that fills every page: two directory locations and one FTP location on port 21, the
// second set to OnlyWriteTo and the third to OnlyReadFrom so the list shows different mode labels,
// a repeat schedule of 3 hours so the repeat row is visible, and entries in all three exception
// lists.
TSyncItem SampleRule() {
  TSyncItem rule;
  rule.Name = "Project backup";
  rule.Description = "Keeps the project folder, the USB drive and the office server in step.";
  rule.AddLocation("/home/anna/Documents/Projects/", TFolderType::Directory, {});
  rule.AddLocation("/media/anna/Backup/Projects/", TFolderType::Directory, {});
  rule.AddLocation("anna", "secret", "ftp.example.com", "/backup/projects/", 21, {});
  rule.Locations[1].LocationMode = TLocationMode::OnlyWriteTo;
  rule.Locations[2].LocationMode = TLocationMode::OnlyReadFrom;
  rule.SyncSchedule = TSyncTime::RepeatEvery;
  rule.RepeatType = TRepeatEvery::Hours;
  rule.RepeatEvery = 3;
  rule.MaxRetries = 10;
  rule.SyncOnDeviceDisconnect = true;
  rule.ExeptFileNames = {"Thumbs.db", "desktop.ini"};
  rule.ExeptFolderNames = {".git", "node_modules"};
  rule.ExeptFileExt = {".tmp", ".part"};
  rule.LastSyncDateTime = EncodeDateTime({2026, 11, 28, 18, 42, 7, 0});
  return rule;
}

// The default argument is evaluated on each call, so every picture starts from a fresh sample; the
// form gets a copy, and LoadSettings fills its controls from it before the page is chosen.
QImage EditorPage(TCreatePages page, const TSyncItem& rule = SampleRule()) {
  TFormEditRule form(Service());
  form.Rule = rule;
  form.LoadSettings();
  form.SelectPage(page, true);
  return GrabAtSize(form);
}

// The constants exist so that Register runs during static initialization; each lambda builds its
// picture only when it is called.
const bool details = Register("rule-editor-details", [] { return EditorPage(TCreatePages::Detalies); });
const bool locations = Register("rule-editor-locations", [] { return EditorPage(TCreatePages::Locations); });
// The same rule with Locations cleared, so the page shows its empty panel instead of the list.
const bool empty = Register("rule-editor-locations-empty", [] {
  TSyncItem rule = SampleRule();
  rule.Locations.clear();
  return EditorPage(TCreatePages::Locations, rule);
});
const bool triggers = Register("rule-editor-triggers", [] { return EditorPage(TCreatePages::Triggers); });
const bool exceptions = Register("rule-editor-exceptions", [] { return EditorPage(TCreatePages::Exeptions); });
const bool configuration = Register("rule-editor-configuration", [] { return EditorPage(TCreatePages::Configuraton); });

const bool clearIndex = Register("rule-editor-clear-index-question", [] {
  auto dialog = windows::CreateButtonDialog(
      "Are you sure?",
      "The cached index is a list of files && folders each location had the last time It was synced. While this is not "
      "critical, It is required to be able to detect any files that may have been deleted.\rAny files that were deleted "
      "since the last sync will be treated as If they are missing files and will be synced from another location.\r\r"
      "Proceed?",
      {windows::FXStandardButton::Yes, windows::FXStandardButton::No});
  return Grab(*dialog);
});

}  // namespace
}  // namespace orvel::screenshots
