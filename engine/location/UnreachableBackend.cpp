// The storage of a location that a run found unreachable: it fails every operation the same way,
// so a drive plugged in or a server that answers again halfway through a run is not written to
// by a run that did not read it at the start.
#include <limits>

#include "engine/location/LocationBackend.h"
#include "engine/location/LocationUnreachable.h"

namespace orvel {
namespace {

class TUnreachableBackend : public TLocationBackend {
public:
  void Prepare(TSyncFolder&, TLocationHost&) const override {}
  bool Accessible(const TSyncFolder&) const override { return false; }
  bool Exists(const TSyncFolder& folder) const override { Fail(folder); }
  void Create(TSyncFolder& folder) const override { Fail(folder); }
  void Finalise(TSyncFolder&) const override {}
  TNameList ListFiles(TSyncFolder& folder, TLocationHost&, bool&) const override { Fail(folder); }
  TNameList ListFolders(TSyncFolder& folder, TLocationHost&, bool&) const override { Fail(folder); }
  void ListBoth(TSyncFolder& folder, TLocationHost&, TNameList&, TNameList&, bool&) const override { Fail(folder); }
  bool ListWithFacts(TSyncFolder& folder, TLocationHost&, TNameList&, TNameList&, TListedFacts&,
                     bool&) const override {
    Fail(folder);
  }
  void SubLocation(const TSyncFolder& folder, TSyncFolder&, const std::string&) const override { Fail(folder); }
  void Inspect(const TSyncFolder& folder, TFileResult&) const override { Fail(folder); }
  bool NameResolves(TSyncFolder& folder, const std::string&) const override { Fail(folder); }
  // Hash fails; the limit lets every file reach it.
  std::int64_t HashLimit(const TLocationSettings&) const override { return std::numeric_limits<std::int64_t>::max(); }
  std::optional<std::string> Hash(TSyncFolder& folder, TLocationHost&, const TFileResult&, bool) const override {
    Fail(folder);
  }
  TCopySource Fetch(TSyncFolder& folder, TLocationHost&, const std::string&, TCopyFlags) const override {
    Fail(folder);
  }
  void Store(TSyncFolder& target, TLocationHost&, const TCopySource&, const std::string&) const override {
    Fail(target);
  }
  void RemoveSource(TSyncFolder& folder, TLocationHost&, const std::string&) const override { Fail(folder); }
  TItemResult DeleteFile(TSyncFolder& folder, TLocationHost&, const std::string&) const override { Fail(folder); }
  TItemResult DeleteDirectory(TSyncFolder& folder, TLocationHost&, const std::string&) const override {
    Fail(folder);
  }

private:
  [[noreturn]] static void Fail(const TSyncFolder& folder) { throw TLocationUnreachable(folder.DisplayText()); }
};

}  // namespace

const TLocationBackend& UnreachableBackend() {
  static const TUnreachableBackend backend;
  return backend;
}

}  // namespace orvel
