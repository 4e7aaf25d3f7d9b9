#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/model/SyncFolder.h"
#include "engine/model/SyncItem.h"

namespace orvel {

class TLocationHost;
class TScanPool;

// What the scan of one level found at one location.
struct TLevelLists {
  TNameList files;
  TNameList folders;
  bool exists = false;
  bool planned = false;    // a folder a preview would create: empty, never listed
  bool failed = false;     // the listing failed (and said why)
  bool withFacts = false;  // the listing read the facts of its files too
  TListedFacts facts;
};

// The scan step of a level's run: lists the level's locations at the same time, each with the
// facts of its files where its storage reads them with the listing. Locations that share an FTP
// connection are listed one after the other on one thread: a connection is never used from two.
class TLevelScan {
public:
  // Without a pool the locations are listed one after the other on the calling thread.
  TLevelScan(TSyncItem& rule, TLocationHost& host, TScanPool* pool);
  ~TLevelScan();
  TLevelScan(const TLevelScan&) = delete;
  TLevelScan& operator=(const TLevelScan&) = delete;

  // Lists location i into lists[i] for every i marked in `listed`; returns when all are done.
  void Run(const std::vector<bool>& listed, std::vector<TLevelLists>& lists);
  bool Ran() const { return !scans_.empty(); }
  // On the run thread, location by location: adds the log entries of location i's listing, held
  // until now so that the log reads as if the locations had been listed one after the other, and
  // rethrows the error that ended that listing.
  void Report(std::size_t i);

private:
  class THeldLogHost;
  struct TScan;

  TSyncItem& rule_;
  TLocationHost& host_;
  TScanPool* pool_;
  std::vector<std::unique_ptr<TScan>> scans_;
};

}  // namespace orvel
