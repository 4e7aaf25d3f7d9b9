#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "testsupport/TempDir.h"
#include "update/tests/HttpsServer.h"

namespace orvel::testing {

// A test CA the client trusts (ORVEL_UPDATE_CA_FILE) and an HTTPS server on 127.0.0.1 whose
// certificate it signed, and a temporary folder (TMPDIR) of the test's own, for the downloads.
// Proxies of the developer's environment are bypassed for loopback.
class UpdateFixture : public ::testing::Test {
protected:
  void SetUp() override {
    savedTemp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    temp_ = std::make_unique<TempDir>();
    setenv("TMPDIR", temp_->path().c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    certificates_ = std::make_unique<TestCertificates>();
    setenv("ORVEL_UPDATE_CA_FILE", certificates_->TrustedCa().c_str(), 1);
    server_ = std::make_unique<HttpsServer>(certificates_->Localhost());
  }
  void TearDown() override {
    server_.reset();
    certificates_.reset();
    unsetenv("ORVEL_UPDATE_CA_FILE");
    unsetenv("ORVEL_UPDATE_ENDPOINT");
    setenv("TMPDIR", savedTemp_.c_str(), 1);
    temp_.reset();
  }

  TestCertificates& Certificates() { return *certificates_; }
  HttpsServer& Server() { return *server_; }

private:
  std::string savedTemp_;
  std::unique_ptr<TempDir> temp_;
  std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<HttpsServer> server_;
};

}  // namespace orvel::testing
