/*
 * Runs single HTTPS exchanges through libcurl's easy interface. NewRequest builds a handle with
 * the settings every request shares, Post and Get add their own options, and Perform runs the
 * transfer and turns each kind of failure into a TUpdateError. A TTransfer on the caller's stack
 * carries the cancel flag and the handlers into the C callbacks. An exception from a handler
 * cannot pass through curl, so it is kept there and rethrown once curl_easy_perform has returned.
 */
#include "update/HttpsClient.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "update/UpdateError.h"

namespace orvel {
namespace {

// When set and not empty, the file named here replaces the system's trusted authorities for every
// request.
constexpr const char* CaFileVariable = "ORVEL_UPDATE_CA_FILE";

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// What the C callbacks need; a failure inside them is kept and thrown after curl returns.
struct TTransfer {
  std::atomic<bool>* Canceled = nullptr;
  const THttpsClient::DataHandler* Data = nullptr;
  const THttpsClient::ProgressHandler* Progress = nullptr;
  std::exception_ptr Failure;
};

// Returning anything but size * count makes curl stop the transfer; Perform then rethrows the
// stored exception instead of reporting curl's write error.
std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  try {
    (*transfer->Data)(data, size * count);
  } catch (...) {
    transfer->Failure = std::current_exception();
    return 0;  // curl ends the transfer with a write error
  }
  return size * count;
}

// Called because NewRequest turns progress on. A nonzero return aborts with
// CURLE_ABORTED_BY_CALLBACK, which Perform reports as cancelation only when no handler failure was
// stored.
int OnProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TTransfer*>(user);
  if (*transfer->Canceled) return 1;
  if (transfer->Progress && *transfer->Progress) {
    try {
      (*transfer->Progress)(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    } catch (...) {
      transfer->Failure = std::current_exception();
      return 1;
    }
  }
  return 0;
}

// curl_easy_setopt is variadic, so each option must get exactly the type it expects: these
// overloads take long and const char*, and the callers cast numbers to long.
void Set(CURL* curl, CURLoption option, long value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw TUpdateError("Cannot set up the HTTPS request.");
}

void Set(CURL* curl, CURLoption option, const char* value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw TUpdateError("Cannot set up the HTTPS request.");
}

template <typename Value>
void SetPointer(CURL* curl, CURLoption option, Value value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw TUpdateError("Cannot set up the HTTPS request.");
}

// The settings every request shares; verification is set here and nowhere else.
CurlHandle NewRequest(const std::string& url, const THttpsClient::Settings& settings, const std::string& userAgent,
                      TTransfer& transfer, char* errorText) {
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw TUpdateError("Cannot set up the HTTPS request.");
  CURL* const handle = curl.get();
  Set(handle, CURLOPT_URL, url.c_str());
  Set(handle, CURLOPT_PROTOCOLS_STR, "https");
  Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  Set(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The peer's chain must lead to a trusted authority and, with 2, the certificate must match the
  // host name.
  Set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* caFile = std::getenv(CaFileVariable); caFile && *caFile) {
    // Only these authorities: neither the system's bundle nor its certificate folder.
    Set(handle, CURLOPT_CAINFO, caFile);
    SetPointer(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // Keeps libcurl from using signals for its timeouts, which a program with several threads needs.
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.ConnectTimeout.count()));
  if (!userAgent.empty()) Set(handle, CURLOPT_USERAGENT, userAgent.c_str());
  // The caller's buffer gets curl's detailed message and must stay alive until Perform has read
  // it.
  SetPointer(handle, CURLOPT_ERRORBUFFER, errorText);
  SetPointer(handle, CURLOPT_WRITEFUNCTION, &OnData);
  SetPointer(handle, CURLOPT_WRITEDATA, &transfer);
  SetPointer(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  SetPointer(handle, CURLOPT_XFERINFODATA, &transfer);
  // Without progress calls OnProgress never runs, and Cancel could not stop a transfer.
  Set(handle, CURLOPT_NOPROGRESS, 0L);
  return curl;
}

// `tooLong` is the failure for a body over the size limit.
void Perform(CURL* curl, const std::string& url, TTransfer& transfer, const char* errorText,
             const std::string& tooLong = {}) {
  const CURLcode result = curl_easy_perform(curl);
  // A handler's exception is checked first, since curl reports it only as a write error or an
  // abort.
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);
  if (result == CURLE_ABORTED_BY_CALLBACK && *transfer.Canceled) throw TUpdateError("Canceled.");
  // Only Get passes tooLong, for curl's refusal of an announced length over
  // CURLOPT_MAXFILESIZE_LARGE; with Post's empty default this falls through to the generic
  // message.
  if (result == CURLE_FILESIZE_EXCEEDED && !tooLong.empty()) throw TUpdateError(tooLong);
  if (result != CURLE_OK) {
    // The buffer was zeroed by the caller, so it stays empty when curl wrote no detail and the
    // short text for the code is used.
    const std::string reason = *errorText ? errorText : curl_easy_strerror(result);
    throw TUpdateError("Request to " + url + " failed: " + reason);
  }
  // For Post, which follows no redirect, a 302 answer ends as CURLE_OK and fails only here, with
  // status 302.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299)
    throw TUpdateError("Request to " + url + " failed: the server answered with status " + std::to_string(status));
}

}  // namespace

THttpsClient::THttpsClient() : THttpsClient(Settings{}) {}

THttpsClient::THttpsClient(const Settings& settings) : settings_(settings) {}

std::string THttpsClient::Post(const std::string& url, const std::string& body, const std::string& contentType) {
  std::string answer;
  const std::size_t limit = settings_.MaxAnswerBytes;
  const DataHandler collect = [&answer, limit](const char* data, std::size_t size) {
    // Checked before appending, so the answer never grows past the limit: with 1048576 allowed,
    // 1048000 held and 1000 arriving, 1049000 is over and the exchange fails.
    if (answer.size() + size > limit) throw TUpdateError("The answer of the server is too long.");
    answer.append(data, size);
  };
  TTransfer transfer;
  transfer.Canceled = &canceled_;
  transfer.Data = &collect;
  char errorText[CURL_ERROR_SIZE] = {};
  const CurlHandle curl = NewRequest(url, settings_, userAgent_, transfer, errorText);
  CURL* const handle = curl.get();
  // Only the content type: "Expect:" removes the header curl adds to larger bodies.
  const std::string typeHeader = "Content-Type: " + contentType;
  HeaderList headers(curl_slist_append(nullptr, typeHeader.c_str()), &curl_slist_free_all);
  if (!headers || !curl_slist_append(headers.get(), "Expect:")) throw TUpdateError("Cannot set up the HTTPS request.");
  SetPointer(handle, CURLOPT_HTTPHEADER, headers.get());
  Set(handle, CURLOPT_POST, 1L);
  // The length is given so curl does not look for a terminating zero; curl does not copy
  // POSTFIELDS, so body must stay alive through Perform.
  SetPointer(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  SetPointer(handle, CURLOPT_POSTFIELDS, body.data());
  Set(handle, CURLOPT_FOLLOWLOCATION, 0L);
  Set(handle, CURLOPT_TIMEOUT, static_cast<long>(settings_.RequestTimeout.count()));
  Perform(handle, url, transfer, errorText);
  return answer;
}

void THttpsClient::Get(const std::string& url, const DataHandler& data, const ProgressHandler& progress) {
  const std::int64_t limit = settings_.MaxDownloadBytes;
  const std::string tooLong =
      "The download from " + url + " is larger than the limit of " + std::to_string(limit) + " bytes.";
  // Counted here, so a body without a length (or a longer one than announced) stops as well.
  std::int64_t received = 0;
  const DataHandler limited = [&](const char* bytes, std::size_t size) {
    // Written as a subtraction so received plus size cannot overflow: with a limit of 100, 90
    // received and 20 arriving, 20 > 10 and the download fails before data sees the chunk.
    if (static_cast<std::int64_t>(size) > limit - received) throw TUpdateError(tooLong);
    received += static_cast<std::int64_t>(size);
    data(bytes, size);
  };
  TTransfer transfer;
  transfer.Canceled = &canceled_;
  transfer.Data = &limited;
  transfer.Progress = &progress;
  char errorText[CURL_ERROR_SIZE] = {};
  const CurlHandle curl = NewRequest(url, settings_, userAgent_, transfer, errorText);
  CURL* const handle = curl.get();
  Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
  Set(handle, CURLOPT_MAXREDIRS, static_cast<long>(settings_.MaxRedirects));
  // An error page is not written anywhere.
  Set(handle, CURLOPT_FAILONERROR, 1L);
  // A server that stops sending is given up after StallTimeout; a slow one may go on.
  Set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Less than one byte per second for StallTimeout seconds aborts the transfer.
  Set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.StallTimeout.count()));
  // ...but not forever.
  Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.DownloadTimeout.count()));
  // An announced length over the limit is refused before any of the body arrives.
  SetPointer(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  // Passing tooLong gives curl's own refusal the same message as the counted limit.
  Perform(handle, url, transfer, errorText, tooLong);
}

}  // namespace orvel
