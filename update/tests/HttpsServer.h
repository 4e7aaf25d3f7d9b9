#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvel::testing {

// Certificates made with the openssl tool for one test: a certificate authority the client is
// told to trust (Trusted), one it is not (Stranger), and server certificates signed by them.
class TestCertificates {
public:
  TestCertificates();  // throws std::runtime_error when openssl fails
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  struct ServerCert {
    std::filesystem::path Cert, Key;
  };
  std::filesystem::path TrustedCa() const { return folder_ / "trusted-ca.pem"; }
  // For 127.0.0.1 and localhost, signed by the trusted authority.
  ServerCert Localhost() const { return {folder_ / "localhost.pem", folder_ / "localhost.key"}; }
  // For 127.0.0.1 and localhost, signed by the authority the client does not know.
  ServerCert Untrusted() const { return {folder_ / "untrusted.pem", folder_ / "untrusted.key"}; }
  // Signed by the trusted authority for another host name only.
  ServerCert OtherHost() const { return {folder_ / "otherhost.pem", folder_ / "otherhost.key"}; }

private:
  std::filesystem::path folder_;
};

// A real HTTPS server (Python's http.server with ssl) on 127.0.0.1, answering from routes a test
// sets (see https_server.py), logging every request. Stopped by the destructor.
class HttpsServer {
public:
  explicit HttpsServer(const TestCertificates::ServerCert& cert);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;

  // Replaces every route; each maps a path to its answer.
  void SetRoutes(const nlohmann::json& routes) const;
  // Answers `path` with `status` and a JSON or text body.
  void Answer(const std::string& path, const std::string& body, int status = 200) const;

  // Every request received so far, in order: {"method","path","headers":[[name,value]],"body"}.
  std::vector<nlohmann::json> Requests() const;
  // Waits until at least `count` requests have arrived (false after a minute).
  bool WaitForRequests(std::size_t count) const;

  const std::filesystem::path& Folder() const { return folder_; }

private:
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The value of a request's header (names compared ignoring case), empty when absent.
std::string Header(const nlohmann::json& request, const std::string& name);

std::string Sha256Hex(const std::string& bytes);

}  // namespace orvel::testing
