#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvel {

// HTTPS requests through libcurl with OpenSSL: https only (also after a redirect), TLS 1.2 or
// newer, the peer's certificate and host name always verified. The trusted authorities are the
// system's, or only those of the file named by ORVEL_UPDATE_CA_FILE when that is set (tests use
// it for their own authority); nothing turns verification off. Proxies come from the usual
// environment variables (https_proxy, no_proxy). Each request uses a fresh connection.
// Failures throw TUpdateError. Not thread-safe: one thread uses a client at a time; Cancel may
// be called from any thread.
class THttpsClient {
public:
  struct Settings {
    std::chrono::seconds ConnectTimeout{15};
    // Post: the whole exchange must end within this time.
    std::chrono::seconds RequestTimeout{30};
    // Get: a transfer that receives nothing for this long fails (downloads may take long).
    std::chrono::seconds StallTimeout{60};
    // Get: the whole transfer, redirects included, must end within this time.
    std::chrono::milliseconds DownloadTimeout = std::chrono::minutes(30);
    // Get: a longer body fails: refused when the server announces its length, else stopped
    // before more than this has been handed on.
    std::int64_t MaxDownloadBytes = std::int64_t{512} << 20;
    // Post: a longer answer fails instead of filling the memory.
    std::size_t MaxAnswerBytes = std::size_t{1} << 20;
    int MaxRedirects = 10;
  };

  // Bytes received so far and the expected total (0 when the server did not say).
  using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;
  // Receives the body as it arrives; throwing ends the transfer with that failure.
  using DataHandler = std::function<void(const char* data, std::size_t size)>;

  THttpsClient();
  explicit THttpsClient(const Settings& settings);
  THttpsClient(const THttpsClient&) = delete;
  THttpsClient& operator=(const THttpsClient&) = delete;

  Settings& Options() { return settings_; }
  std::string UserAgent() const { return userAgent_; }
  void SetUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }

  // POSTs `body` with only the given content type as request header and returns the answer's
  // body. Redirects are not followed: any status outside 200-299 fails.
  std::string Post(const std::string& url, const std::string& body, const std::string& contentType);
  // GETs `url`, following redirects to https addresses, and hands the final answer's body to
  // `data`. A status outside 200-299 fails, and so does a body longer than MaxDownloadBytes or
  // a transfer that takes longer than DownloadTimeout.
  void Get(const std::string& url, const DataHandler& data, const ProgressHandler& progress = {});

  // Ends a running request of this client (it fails with "Canceled."), and every later one until
  // Reset. Safe from any thread.
  void Cancel() { canceled_ = true; }
  void Reset() { canceled_ = false; }
  bool Canceled() const { return canceled_; }

private:
  Settings settings_;
  std::string userAgent_;
  std::atomic<bool> canceled_{false};
};

}  // namespace orvel
