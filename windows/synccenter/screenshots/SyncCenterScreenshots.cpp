// Pictures of the Sync Center: every page in the theme in force, over a real service in a
// throwaway data folder with a few rules and log entries; the Queue page with a running sync.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <QTemporaryDir>
#include <memory>

#include "engine/run/RuleRun.h"
#include "engine/service/SyncService.h"
#include "toolkit/FXThemeManager.h"
#include "util/DateTime.h"
#include "util/Ini.h"
#include "windows/common/screenshots/Screenshots.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/FormPreview.h"
#include "windows/synccenter/SyncCenterLink.h"

namespace orvel::screenshots {
namespace {

using windows::TFormHome;

// The service's actions without a sync thread; the snapshot is what the picture needs.
class TPictureLink : public windows::TSyncCenterLink {
public:
  // Takes one snapshot when the link is built. Snapshot() returns this copy, so later changes to
  // the service reach the window only through Show or ShowRules. Service, Log and RuleCopy still
  // read the live service.
  explicit TPictureLink(TSyncService& service) : service_(service) { snapshot_ = service.Snapshot(); }
  TSyncService& Service() const override { return service_; }
  const TServiceSnapshot& Snapshot() const override { return snapshot_; }
  std::vector<TLog> Log() const override { return service_.Log(); }
  // Every action that would start work or change rules does nothing. Those with a result report
  // false or an empty change, so a click in a picture window leaves the scene's service as it was.
  void SyncNow() override {}
  bool RunRules(const std::vector<int>&) override { return false; }
  bool Confirm() override { return false; }
  bool Discard() override { return false; }
  bool StopSync() override { return false; }
  void Pause() override {}
  void Resume() override {}
  // Follows the stored snapshot, so a picture that sets Paused and calls Show also changes what
  // the window reads here.
  bool Paused() const override { return snapshot_.Paused; }
  std::optional<TSyncItem> RuleCopy(const std::string& identifier) const override { return service_.RuleCopy(identifier); }
  TRuleChange AddRule(TSyncItem) override { return {}; }
  TRuleChange ReplaceRule(TSyncItem) override { return {}; }
  TRuleChange DeleteRule(const std::string&) override { return {}; }
  TRuleChange ConfirmMassDeletion(const std::string&) override { return {}; }
  TRuleChange RestoreMissing(const std::string&) override { return {}; }
  void ClearLogs() override {}
  // Replaces the stored snapshot and emits StatusChanged with it; the pictures use this to put a
  // made-up running, paused or idle state on screen after the page is shown.
  void Show(const TServiceSnapshot& snapshot) {
    snapshot_ = snapshot;
    emit StatusChanged(snapshot_);
  }
  // Like Show, but RulesChanged carries only the rule list, not the status; the held-rule pictures
  // go this way.
  void ShowRules(const TServiceSnapshot& snapshot) {
    snapshot_ = snapshot;
    emit RulesChanged(snapshot_.Rules);
  }

private:
  // Reference to the scene's service; in TScene the link is declared after the service, so it is
  // destroyed first.
  TSyncService& service_;
  TServiceSnapshot snapshot_;
};

// One throwaway world per picture. Members are destroyed in reverse order: link first, then
// service, and last the temporary folder with every file under it.
struct TScene {
  QTemporaryDir folder;
  std::unique_ptr<TSyncService> service;
  std::unique_ptr<TPictureLink> link;

  TScene() {
    // Data and cache both sit inside the temporary folder, so nothing the service writes lands in
    // the user's own data.
    service = std::make_unique<TSyncService>(
        TSyncService::Folders{folder.path().toStdString() + "/data/", folder.path().toStdString() + "/cache"});
    // The pictures' log entries stay in the throwaway folder, out of the user's own history.
    service->SetHistoryFolder(folder.path().toStdString() + "/state");
    // Six sample rules for the look of the list: one with no description, one whose name and
    // description overflow their row, and one with 12 locations. RunningSnapshot and HeldSnapshot
    // index into this order, so Rules[4] is the overflowing one.
    const struct {
      const char* name;
      const char* description;
      int locations;
    } rules[] = {
        {"Documents backup", "Keeps the documents folder on the NAS and the external drive identical.", 3},
        {"Photos to FTP archive", "Uploads new photos to the archive server every night at 2 o'clock.", 2},
        {"Project Atlas", "Source, drawings and the shared notes of the Atlas team; asks before each run.", 4},
        {"Music library", "", 2},
        {"Very long rule name that does not fit into the row of the list and is therefore cut at the end",
         "A description long enough to wrap onto a second line and then still go on, so that the end of the text is "
         "cut with an ellipsis instead of running out of its row; nothing here is lost, the editor shows all of it.",
         12},
        {"Invoices", "Accounting folder shared with the office.", 2},
    };
    for (const auto& sample : rules) {
      TSyncItem rule;
      rule.Name = sample.name;
      rule.Description = sample.description;
      // Locations are loc0, loc1 and so on under the temporary folder, so the rules share folders;
      // the 12-location rule uses loc0 to loc11, the two-location rules loc0 and loc1.
      for (int i = 0; i < sample.locations; ++i)
        rule.AddLocation(folder.path().toStdString() + "/loc" + std::to_string(i) + "/", TFolderType::Directory, {});
      // AddRuleChecked's result is not looked at; a rule it refuses is simply missing from the
      // pictures.
      service->AddRuleChecked(rule);
    }
    // Clears whatever adding the rules wrote to the log, so the Logs page shows just the six
    // entries below.
    service->ClearLogs();
    const struct {
      const char* title;
      const char* text;
      TLogMode mode;
    } entries[] = {
        {"Sync Started", "Syncronisation of \"Documents backup\" started.", TLogMode::Information},
        {"Copy File", "Copied \"/home/anna/Documents/Report 2026.odt\" to \"/mnt/nas/Documents/Report 2026.odt\".",
         TLogMode::Success},
        {"Location Unavailable", "The location \"/mnt/usb/Backup/\" cannot be reached; it is skipped this time.",
         TLogMode::Warning},
        {"Copy File", "Copied \"/home/anna/Documents/Budget.ods\" to \"/mnt/nas/Documents/Budget.ods\".", TLogMode::Success},
        {"FTP Error", "The server ftp.example.org refused the login for user \"archive\": 530 Login incorrect.",
         TLogMode::Error},
        {"Sync Success!", "\"Documents backup\" is up to date.", TLogMode::Success},
    };
    // Added in this order, one entry each of Information, Warning and Error plus three of Success.
    for (const auto& entry : entries) service->AddLog(entry.title, entry.text, entry.mode);
    // Built only after the rules and log are in place, because the link copies the snapshot once
    // in its constructor.
    link = std::make_unique<TPictureLink>(*service);
    // The window reads its theme from form.ini: keep the one the picture is taken in.
    TIniFile ini(service->LocalFolder() + "form.ini");
    ini.WriteInteger("Form Settings", "Theme", static_cast<int>(toolkit::ThemeManager().DarkThemeMode()));
    // Writes form.ini to disk now, before PagePicture constructs the window that reads it.
    ini.UpdateFile();
  }
};

// A fresh scene and window for each picture, so no picture inherits a selection, scroll position
// or state from another. prepare runs after the page is shown and before events are pumped, so its
// changes are laid out and painted in the grab.
QImage PagePicture(int page, const std::function<void(TFormHome&, TScene&)>& prepare = {}) {
  TScene scene;
  TFormHome form(*scene.link);
  // The form lives on the stack; deleting itself on close would destroy it a second time.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  form.resize(TFormHome::kDesignWidth, TFormHome::kDesignHeight);
  form.show();
  form.ShowPage(page);
  if (prepare) prepare(form, scene);
  // Five rounds of event processing let queued layout and paint work finish, including work that
  // earlier rounds queued, before the window is grabbed.
  for (int round = 0; round < 5; ++round) QApplication::processEvents();
  QImage image = form.grab().toImage();
  form.hide();
  return image;
}

// Starts from the service's real snapshot and overwrites only the running-sync fields, so rule
// names stay real. Queue holds indexes into the six scene rules in run order, with index 0
// current. The counts read as file 412 of 1284 and folder 31 of 96. With confirm, the run waits
// for the user's answer.
TServiceSnapshot RunningSnapshot(TScene& scene, bool confirm) {
  TServiceSnapshot snapshot = scene.service->Snapshot();
  snapshot.SyncInProgress = true;
  snapshot.Queue = {0, 2, 1, 5};
  snapshot.CurrentQueued = 0;
  snapshot.Status.TotalFiles = 1284;
  snapshot.Status.CurrentFile = 412;
  snapshot.Status.TotalFolders = 96;
  snapshot.Status.CurrentFolder = 31;
  snapshot.Status.FileName = "Report 2026.odt";
  snapshot.Status.FolderName = "/home/anna/Documents/Work/";
  snapshot.Status.WorkFileName = "Report 2026.odt";
  snapshot.Status.StatusName = "Copying files";
  snapshot.FTP = {true, 3, 5};
  if (confirm) snapshot.ConfirmResult = TConfirmType::Waiting;
  return snapshot;
}

// Each Register call runs during static initialization of this file; the const bool gives the call
// a place to run. Page numbers: 1 Home, 2 Sync rules, 3 Logs, 4 Queue, 5 Settings, 6 About.
const bool home = Register("sync-center-home", [] { return PagePicture(1); });
const bool rules = Register("sync-center-rules", [] {
  return PagePicture(2, [](TFormHome& form, TScene&) {
    // Toggles rows 1 and 4 into the selection, so the picture shows two marked rows; row 4 is the
    // overflowing rule.
    form.ToggleRuleSelection(1);
    form.ToggleRuleSelection(4);
  });
});
const bool logs = Register("sync-center-logs", [] { return PagePicture(3); });
const bool queueIdle = Register("sync-center-queue-idle", [] { return PagePicture(4); });
const bool queueRunning = Register("sync-center-queue-running", [] {
  // The running state replaces the status after the page is shown; confirm true adds the
  // waiting-for-an-answer state.
  return PagePicture(4, [](TFormHome&, TScene& scene) { scene.link->Show(RunningSnapshot(scene, true)); });
});
// A pause that caught a run between two files.
const bool queuePaused = Register("sync-center-queue-paused", [] {
  return PagePicture(4, [](TFormHome&, TScene& scene) {
    TServiceSnapshot snapshot = RunningSnapshot(scene, false);
    snapshot.Paused = true;
    snapshot.HeldAtCheckPoint = true;
    scene.link->Show(snapshot);
  });
});
// Paused with no run: Resume stays on the page.
const bool queuePausedIdle = Register("sync-center-queue-paused-idle", [] {
  return PagePicture(4, [](TFormHome&, TScene& scene) {
    // A plain snapshot with only Paused set; SyncInProgress stays as the idle service reports it.
    TServiceSnapshot snapshot = scene.service->Snapshot();
    snapshot.Paused = true;
    scene.link->Show(snapshot);
  });
});

// Marks rules 0 and 4 as held over a mass deletion, with made-up counts and places. Rule 4's place
// is built from its own overflowing name, so the held text carries that long name.
TServiceSnapshot HeldSnapshot(TScene& scene) {
  TServiceSnapshot snapshot = scene.service->Snapshot();
  snapshot.Rules[0].MassDeletionHeld = true;
  snapshot.Rules[0].MassDeletionCount = 214;
  snapshot.Rules[0].MassDeletionLocation = "/mnt/nas/Documents/";
  snapshot.Rules[4].MassDeletionHeld = true;
  snapshot.Rules[4].MassDeletionCount = 1602;
  snapshot.Rules[4].MassDeletionLocation = "all locations of \"" + snapshot.Rules[4].Name + "\"";
  return snapshot;
}

const bool queueHeld = Register("sync-center-queue-held", [] {
  // ShowRules, not Show: the held state lives in the rule summaries, which RulesChanged carries.
  return PagePicture(4, [](TFormHome&, TScene& scene) { scene.link->ShowRules(HeldSnapshot(scene)); });
});
const bool rulesHeld = Register("sync-center-rules-held", [] {
  return PagePicture(2, [](TFormHome&, TScene& scene) { scene.link->ShowRules(HeldSnapshot(scene)); });
});
// The held choices in a narrow window: the buttons go under each other.
const bool queueHeldNarrow = Register("sync-center-queue-held-narrow", [] {
  return PagePicture(4, [](TFormHome& form, TScene& scene) {
    // The resize comes before the held rules arrive, so the held panels are first laid out 760
    // pixels wide.
    form.resize(760, TFormHome::kDesignHeight);
    scene.link->ShowRules(HeldSnapshot(scene));
  });
});

// The preview of a rule over real folders: synced once, then changed at the first location.
QImage PreviewPicture(bool changed) {
  // Its own scene. The previewed rule is never added to the service; it is only run once and
  // handed to the preview.
  TScene scene;
  const std::string root = scene.folder.path().toStdString() + "/preview/";
  // put writes a file under root and creates its parent folders first;
  // "Documents/Letters/Bank.odt" creates preview/Documents/Letters.
  auto put = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  };
  TSyncItem rule;
  rule.Name = "Documents backup";
  for (const char* name : {"Documents", "Backup"}) {
    std::filesystem::create_directories(root + name);
    rule.AddLocation(root + name + "/", TFolderType::Directory, {});
  }
  for (const char* file : {"Budget.ods", "Letters/Landlord.odt", "Letters/Bank.odt", "Notes.txt"})
    put(std::string("Documents/") + file, file);
  // One full sync copies the four files to Backup, so both locations match and only the changes
  // below remain for the preview.
  TRuleRun(*scene.service).Syncronise(rule);
  // Adds three new files (one in the new folder Photos/Summer) and deletes two at the first
  // location. With changed false, the preview has nothing to do and shows its empty state.
  if (changed) {
    put("Documents/Report 2026.odt", "new report");
    put("Documents/Letters/Insurance.odt", "new letter");
    put("Documents/Photos/Summer/Beach.jpg", "photo");
    std::filesystem::remove(root + "Documents/Notes.txt");
    std::filesystem::remove(root + "Documents/Letters/Bank.odt");
  }
  windows::TFormPreview preview(*scene.service, rule);
  preview.show();
  QElapsedTimer waited;
  waited.start();
  while (!preview.Finished() && waited.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  // A few more rounds paint what arrived with Finished.
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  return preview.grab().toImage();
}

const bool preview = Register("sync-center-preview", [] { return PreviewPicture(true); });
const bool previewEmpty = Register("sync-center-preview-empty", [] { return PreviewPicture(false); });

const bool settings = Register("sync-center-settings", [] { return PagePicture(5); });
const bool about = Register("sync-center-about", [] { return PagePicture(6); });
const bool compact = Register("sync-center-compact", [] {
  return PagePicture(2, [](TFormHome& form, TScene&) { form.SetNavigationOpen(false, false); });
});

}  // namespace
}  // namespace orvel::screenshots
