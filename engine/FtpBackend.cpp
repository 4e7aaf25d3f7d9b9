// FTP locations until the FTP client is in place: never reachable, and saying so clearly, so a
// rule with an FTP location fails visibly instead of syncing against nothing.
#include <stdexcept>

#include "engine/LocationBackend.h"
#include "engine/SyncService.h"

namespace orvel {
namespace {

// Marked noreturn so the overrides that must return a value can end with this call.
[[noreturn]] void Unsupported() { throw std::runtime_error("FTP locations are not supported by this build"); }

class TUnavailableFtpBackend : public TLocationBackend {
public:
  // Prepare does not throw: it clears the listing error and logs a warning naming the host and
  // path, once for each time it runs.
  void Prepare(TSyncFolder& folder, TSyncService& service) const override {
    folder.ListingError = false;
    service.AddLog("FTP location not available",
                   "This build cannot reach FTP servers yet: " + folder.ExtractHost() + folder.ExtractPath(),
                   TLogMode::Warning);
  }
  // Accessible and Exists both answer false without any network work, so a caller that checks them
  // stops before Create or List would throw.
  bool Accessible(const TSyncFolder&) const override { return false; }
  bool Exists(const TSyncFolder&) const override { return false; }
  void Create(TSyncFolder&) const override { Unsupported(); }
  void Finalise(TSyncFolder&) const override {}
  void List(TSyncFolder&, TSyncService&, TNameList&, TNameList&) const override { Unsupported(); }
  // Still builds real FTP location text from the parent's user, password, host and port, so a
  // sub-location keeps the same account.
  std::string SubLocation(const TSyncFolder& folder, const std::string& path) const override {
    return BuildFtpLocationText(folder.ExtractUsername(), folder.ExtractPassword(), folder.ExtractHost(), path,
                                folder.ExtractPort());
  }
  // Each inspected file is reported as absent.
  void Inspect(const TSyncFolder&, TFileResult& result) const override { result.FileDoesExist = false; }
  std::int64_t HashLimit(const TSyncService& service) const override { return service.MaxServerHashSize(); }
  std::string Hash(TSyncFolder&, TSyncService&, const TFileResult&, bool) const override { Unsupported(); }
  std::string Fetch(TSyncFolder&, TSyncService&, const std::string&, TCopyFlags, bool&) const override {
    Unsupported();
  }
  void Store(TSyncFolder&, TSyncService&, const std::string&, const std::string&) const override { Unsupported(); }
  void RemoveSource(TSyncFolder&, TSyncService&, const std::string&) const override { Unsupported(); }
  void DeleteFile(TSyncFolder&, TSyncService&, const std::string&) const override { Unsupported(); }
  void DeleteDirectory(TSyncFolder&, TSyncService&, const std::string&) const override { Unsupported(); }
};

}  // namespace

// A function-local static, built on the first call and shared by every caller, so the returned
// reference stays valid for the rest of the program.
const TLocationBackend& FtpBackend() {
  static const TUnavailableFtpBackend backend;
  return backend;
}

}  // namespace orvel
