/*
 * Builds the getversion request, posts it through the HTTP base class, and turns the JSON answer
 * into the server version. DoLoad runs the base's load first and stores the parsed object in
 * apiResponse_ before checking any member. A derived class and ApiResponse can therefore read the
 * answer even when a later check throws. DoClear drops it along with the base's state.
 */
#include "update/StandardVersionChecker.h"

#include <stdexcept>

#include "update/JsonText.h"
#include "update/UpdateError.h"

namespace orvel {

TStandardVersionChecker::TStandardVersionChecker(std::string appId, const TVersion& clientVersion,
                                                 std::string endpoint)
    : appId_(std::move(appId)), clientVersion_(clientVersion), endpoint_(std::move(endpoint)) {}

bool TStandardVersionChecker::NewerVersionAvailable() const {
  // Without a loaded answer the result is false before ServerVersion is ever consulted.
  return Loaded() && ServerVersion().NewerThan(clientVersion_);
}

std::string TStandardVersionChecker::RequestText() const {
  // ordered_json keeps insertion order, so the text always reads mode, app, then client-version.
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["mode"] = "getversion";
  request["app"] = appId_;
  if (!clientVersion_.IsEmpty()) request["client-version"] = clientVersion_.ToString();
  return CompactAsciiJson(request);
}

void TStandardVersionChecker::DoClear() {
  TBaseVersionCheckerHTTP::DoClear();
  apiResponse_.reset();
}

void TStandardVersionChecker::DoLoad() {
  TBaseVersionCheckerHTTP::DoLoad();
  const std::string answer = PostRequest(endpoint_, RequestText());

  // The third argument, false, makes parse return a discarded value instead of throwing on
  // malformed text; the next line turns that into TUpdateError.
  nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) throw TUpdateError("The answer of the update service is not JSON.");
  if (!parsed.is_object()) throw TUpdateError("The answer of the update service is not a JSON object.");
  // Stored before the member checks, so a refusal's message stays readable through ApiResponse
  // after DoLoad has thrown.
  apiResponse_ = std::make_unique<nlohmann::json>(std::move(parsed));
  const nlohmann::json& response = *apiResponse_;

  const auto result = response.find("result");
  if (result == response.end() || !result->is_boolean())
    throw TUpdateError("The answer of the update service has no boolean \"result\".");
  if (!result->get<bool>()) {
    const auto message = response.find("message");
    if (message == response.end() || !message->is_string())
      throw TUpdateError("The update service refused the request.");
    throw TUpdateError(message->get<std::string>());
  }

  const auto version = response.find("version");
  if (version == response.end() || !version->is_string())
    throw TUpdateError("The answer of the update service has no text \"version\".");
  TVersion server;
  try {
    server.Parse(version->get<std::string>());
  } catch (const std::invalid_argument& error) {
    throw TUpdateError(std::string("The update service sent an unreadable version: ") + error.what());
  }
  SetServerVersion(server);
}

}  // namespace orvel
