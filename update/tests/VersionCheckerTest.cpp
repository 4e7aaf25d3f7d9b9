/*
 * Runs TStandardVersionCheckerUpdateUrl and TUpdateWorker against the fixture's local HTTPS
 * server. It checks how each service answer maps to a state, version, update address and digest,
 * and what the POST body looks like. It also checks that redirects, untrusted certificates, plain
 * HTTP and hung servers fail. The worker tests use a hanging route to hold a check open, so that
 * busy, cancel and destruction behaviour can be observed while the request is in flight.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "update/StandardVersionCheckerUpdateUrl.h"
#include "update/UpdateError.h"
#include "update/UpdateService.h"
#include "update/UpdateWorker.h"
#include "update/tests/UpdateFixture.h"

namespace orvel {
namespace {

using testing::HttpsServer;
using testing::UpdateFixture;
using State = TVersionUpdateCheckState;

// A 64-character lowercase hex digest; the UpperCaseDigest case expects an upper-case answer to
// come back in this lowercase form.
const std::string Digest(64, 'a');

TVersion Version(std::uint32_t major, std::uint32_t minor, std::uint32_t maintenance, std::uint32_t build) {
  return TVersion{major, minor, maintenance, build};
}

class VersionChecker : public UpdateFixture {
protected:
  std::unique_ptr<TStandardVersionCheckerUpdateUrl> Checker(const TVersion& client = ApplicationVersion,
                                                            const std::string& appId = "sync-center") {
    return std::make_unique<TStandardVersionCheckerUpdateUrl>(appId, client, Server().Url("/api"));
  }
};

// One answer of the service and what the program makes of it (client 0.10.0.0).
struct AnswerCase {
  const char* Name;
  std::string Body;
  int HttpStatus;
  State Status;
  TVersion Server;
  bool Newer;
  std::string UpdateUrl;
  std::string Sha256;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.Name; }


class VersionCheckerAnswer : public VersionChecker, public ::testing::WithParamInterface<AnswerCase> {};

// Load(false) records a failure in Status instead of throwing, so every case, failing or not,
// reaches the checks below. Loaded() is true only for Success.
TEST_P(VersionCheckerAnswer, EndsInTheExpectedState) {
  const AnswerCase& c = GetParam();
  Server().Answer("/api", c.Body, c.HttpStatus);
  auto checker = Checker();
  checker->Load(false);
  EXPECT_EQ(checker->Status(), c.Status);
  EXPECT_EQ(checker->Loaded(), c.Status == State::Success);
  EXPECT_EQ(checker->ServerVersion(), c.Server) << checker->ServerVersion().ToString();
  EXPECT_EQ(checker->NewerVersionAvailable(), c.Newer);
  EXPECT_EQ(checker->UpdateUrl(), c.UpdateUrl);
  EXPECT_EQ(checker->Sha256(), c.Sha256);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheckerAnswer,
    ::testing::Values(
        AnswerCase{"SameVersion", R"({"result":true,"version":"0.10.0.0","updateurl":"https://x/i"})", 200,
                   State::Success, Version(0, 10, 0, 0), false, "https://x/i", ""},
        AnswerCase{"TwoParts", R"({"result":true,"version":"1.0","updateurl":"https://x/i","sha256":")" + Digest + "\"}",
                   200, State::Success, Version(1, 0, 0, 0), true, "https://x/i", Digest},
        AnswerCase{"Commas", R"({"result":true,"version":"0,11,2,3"})", 200, State::Success, Version(0, 11, 2, 3), true,
                   "", ""},
        AnswerCase{"ExtraPartsIgnored", R"({"result":true,"version":"0.10.0.0.9"})", 200, State::Success,
                   Version(0, 10, 0, 0), false, "", ""},
        AnswerCase{"OlderVersion", R"({"result":true,"version":"0.9.99.99"})", 200, State::Success, Version(0, 9, 99, 99),
                   false, "", ""},
        AnswerCase{"MixedSeparators", R"({"result":true,"version":"0.11,1"})", 200, State::Error, TVersion{}, false, "",
                   ""},
        AnswerCase{"Refused", R"({"result":false,"message":"Unknown application","version":"9.0"})", 200, State::Error,
                   TVersion{}, false, "", ""},
        AnswerCase{"NoUpdateUrl", R"({"result":true,"version":"1.0"})", 200, State::Success, Version(1, 0, 0, 0), true,
                   "", ""},
        AnswerCase{"UpperCaseDigest", R"({"result":true,"version":"1.0","sha256":")" + std::string(64, 'A') + "\"}", 200,
                   State::Success, Version(1, 0, 0, 0), true, "", Digest},
        AnswerCase{"WrongMemberTypesLeftEmpty",
                   R"({"result":true,"version":"1.0","updateurl":5,"sha256":"not a digest"})", 200, State::Success,
                   Version(1, 0, 0, 0), true, "", ""},
        AnswerCase{"NotJson", "<html>Service unavailable</html>", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"NotAnObject", R"(["result",true])", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"ResultIsText", R"({"result":"true","version":"1.0"})", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"VersionIsNumber", R"({"result":true,"version":1})", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"NoVersion", R"({"result":true})", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"NoResult", R"({"version":"1.0"})", 200, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"HttpError", R"({"result":true,"version":"1.0"})", 500, State::Error, TVersion{}, false, "", ""},
        AnswerCase{"NotFound", R"({"result":true,"version":"1.0"})", 404, State::Error, TVersion{}, false, "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Load(true) returns normally here because the answer succeeds. The body's member order (mode,
// app, client-version) is part of what is checked.
TEST_F(VersionChecker, PostsCompactJsonWithTheContentTypeToTheEndpointAsGiven) {
  Server().Answer("/api", R"({"result":true,"version":"1.0"})");
  auto checker = Checker();
  checker->Load(true);
  ASSERT_TRUE(Server().WaitForRequests(1));
  const auto request = Server().Requests().at(0);
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/api");
  EXPECT_EQ(testing::Header(request, "Content-Type"), "application/json");
  EXPECT_EQ(request["body"], R"({"mode":"getversion","app":"sync-center","client-version":"0.10.0.0"})");
}

TEST_F(VersionChecker, RequestEscapesTextOutsideAsciiAndLeavesOutAnEmptyClientVersion) {
  Server().Answer("/api", R"({"result":true,"version":"1.0"})");
  auto checker = Checker(TVersion{}, "sync-\xc3\xb1-\xe2\x82\xac-\xf0\x9f\x98\x80");
  checker->Load(true);
  ASSERT_TRUE(Server().WaitForRequests(1));
  // Latin-1 view of the bytes received: all of them ASCII.
  EXPECT_EQ(Server().Requests().at(0)["body"],
            R"({"mode":"getversion","app":"sync-\u00f1-\u20ac-\ud83d\ude00"})");
}

// The try/catch inside EXPECT_THROW checks the message and rethrows so that EXPECT_THROW still
// sees the exception. The parsed answer stays readable through ApiResponse after the refusal.
TEST_F(VersionChecker, RefusalCarriesTheServiceMessageOnlyInTheFailure) {
  Server().Answer("/api", R"({"result":false,"message":"Unknown application"})");
  auto checker = Checker();
  EXPECT_THROW(
      {
        try {
          checker->Load(true);
        } catch (const std::exception& error) {
          EXPECT_STREQ(error.what(), "Unknown application");
          throw;
        }
      },
      std::exception);
  EXPECT_EQ(checker->Status(), State::Error);
  ASSERT_NE(checker->ApiResponse(), nullptr);
  EXPECT_EQ((*checker->ApiResponse())["message"], "Unknown application");
}

// After a successful load, a failed one must clear the version, address, digest and response
// rather than leave stale values, and Clear then returns the state to None.
TEST_F(VersionChecker, FailedCheckDropsWhatTheLastOneLoaded) {
  Server().Answer("/api", R"({"result":true,"version":"2.0","updateurl":"https://x/i","sha256":")" + Digest + "\"}");
  auto checker = Checker();
  checker->Load();
  ASSERT_EQ(checker->Status(), State::Success);
  ASSERT_EQ(checker->UpdateUrl(), "https://x/i");

  Server().Answer("/api", "gone", 503);
  checker->Load();
  EXPECT_EQ(checker->Status(), State::Error);
  EXPECT_TRUE(checker->ServerVersion().IsEmpty());
  EXPECT_EQ(checker->UpdateUrl(), "");
  EXPECT_EQ(checker->Sha256(), "");
  EXPECT_EQ(checker->ApiResponse(), nullptr);

  checker->Clear();
  EXPECT_EQ(checker->Status(), State::None);
}

// The service's address must answer itself: a redirect is not followed.
TEST_F(VersionChecker, RedirectIsNotFollowed) {
  // A single recorded request shows that /real was never asked for.
  Server().SetRoutes({{"/api", {{"status", 302}, {"location", "/real"}}},
                      {"/real", {{"body", R"({"result":true,"version":"1.0"})"}}}});
  auto checker = Checker();
  checker->Load();
  EXPECT_EQ(checker->Status(), State::Error);
  EXPECT_EQ(Server().Requests().size(), 1u);
}

// Certificates the client cannot trust for this address fail the check; nothing reaches the
// service's handler.
TEST_F(VersionChecker, UntrustedOrMismatchedCertificateFails) {
  // Covers both a certificate from an authority the client does not trust and a trusted one issued
  // for another host. No request is recorded because the connection fails before any HTTP request
  // is sent.
  for (const auto& cert : {Certificates().Untrusted(), Certificates().OtherHost()}) {
    HttpsServer impostor(cert);
    impostor.Answer("/api", R"({"result":true,"version":"9.0"})");
    TStandardVersionCheckerUpdateUrl checker("sync-center", ApplicationVersion, impostor.Url("/api"));
    EXPECT_THROW(checker.Load(true), TUpdateError) << cert.Cert;
    EXPECT_EQ(checker.Status(), State::Error);
    EXPECT_TRUE(checker.ServerVersion().IsEmpty());
    EXPECT_TRUE(impostor.Requests().empty());
  }
}

// TearDown also unsets this variable, so removing it here affects only this test.
TEST_F(VersionChecker, WithoutTheTestAuthorityTheLocalServerIsNotTrusted) {
  unsetenv("ORVEL_UPDATE_CA_FILE");
  Server().Answer("/api", R"({"result":true,"version":"9.0"})");
  auto checker = Checker();
  checker->Load();
  EXPECT_EQ(checker->Status(), State::Error);
}

// The empty request list shows that the address is refused before any connection is made.
TEST_F(VersionChecker, PlainHttpAddressIsRefused) {
  TStandardVersionCheckerUpdateUrl checker("sync-center", ApplicationVersion,
                                           "http://127.0.0.1:" + std::to_string(Server().Port()) + "/api");
  checker.Load();
  EXPECT_EQ(checker.Status(), State::Error);
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(VersionChecker, ServerThatNeverAnswersIsGivenUp) {
  Server().SetRoutes({{"/api", {{"hang", true}}}});
  auto checker = Checker();
  // Shortens the timeout so the test finishes in about a second rather than waiting for the
  // default.
  checker->Http().Options().RequestTimeout = std::chrono::seconds(1);
  checker->Load();
  EXPECT_EQ(checker->Status(), State::Error);
}

TEST_F(VersionChecker, ProgramCheckerUsesTheEndpointFromTheEnvironment) {
  setenv("ORVEL_UPDATE_ENDPOINT", Server().Url("/from-env").c_str(), 1);
  Server().Answer("/from-env", R"({"result":true,"version":"0.10.0.1"})");
  auto checker = CreateUpdateChecker();
  EXPECT_EQ(checker->AppId(), "sync-center");
  EXPECT_EQ(checker->ClientVersion(), Version(0, 10, 0, 0));
  checker->Load();
  EXPECT_EQ(checker->Status(), State::Success);
  EXPECT_TRUE(checker->NewerVersionAvailable());
  EXPECT_EQ(testing::Header(Server().Requests().at(0), "User-Agent"), "OrvelSync/0.10.0.0");

  unsetenv("ORVEL_UPDATE_ENDPOINT");
  // With the variable gone, the address falls back to the built-in default.
  EXPECT_EQ(UpdateServiceAddress(), DefaultUpdateEndpoint);
}

// The worker runs the check while the caller goes on; a hung server does not hold the caller.
class UpdateWorkerCheck : public VersionChecker {
protected:
  // Shared between the worker's thread, which runs the handler, and the test thread; every access
  // goes through Lock, and Changed is signalled when Done is set.
  struct Outcome {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    std::string Failure;

    // The handler captures this, so the Outcome must outlive the check. An empty failure string
    // means the check succeeded.
    TUpdateWorker::CheckDone Handler() {
      return [this](const std::string& failure) {
        const std::lock_guard<std::mutex> guard(Lock);
        Failure = failure;
        Done = true;
        Changed.notify_all();
      };
    }
    bool IsDone() {
      const std::lock_guard<std::mutex> guard(Lock);
      return Done;
    }
  };

  // Starts a check that the server receives and never answers; returns once it is held there.
  void StartHeldCheck(TUpdateWorker& worker, TStandardVersionChecker& checker, Outcome& outcome) {
    // Waiting until the server has the request makes the Busy and Loading checks that follow
    // deterministic rather than racing the thread's start.
    Server().SetRoutes({{"/api", {{"hang", true}}}});
    worker.StartCheck(checker, outcome.Handler());
    ASSERT_TRUE(Server().WaitForRequests(1));
  }
};

// The same worker and checker are reused after Wait. A refusal reaches the handler as the
// service's message, and the checker ends in Error.
TEST_F(UpdateWorkerCheck, ReportsTheResultFromItsThread) {
  Server().Answer("/api", R"({"result":true,"version":"1.2.3.4","updateurl":"https://x/i"})");
  auto checker = Checker();
  Outcome outcome;
  TUpdateWorker worker;
  worker.StartCheck(*checker, outcome.Handler());
  worker.Wait();
  ASSERT_TRUE(outcome.IsDone());
  EXPECT_EQ(outcome.Failure, "");
  EXPECT_FALSE(worker.Busy());
  EXPECT_EQ(checker->ServerVersion(), Version(1, 2, 3, 4));
  EXPECT_EQ(checker->UpdateUrl(), "https://x/i");

  Server().Answer("/api", R"({"result":false,"message":"Maintenance"})");
  worker.StartCheck(*checker, outcome.Handler());
  worker.Wait();
  EXPECT_EQ(outcome.Failure, "Maintenance");
  EXPECT_EQ(checker->Status(), State::Error);
}

// The owner may start the next job as soon as the handler has told it of the last one.
TEST_F(UpdateWorkerCheck, NextJobMayStartAsSoonAsTheHandlerHasReported) {
  Server().Answer("/api", R"({"result":true,"version":"1.0"})");
  auto checker = Checker();
  TUpdateWorker worker;
  // Each round waits only for the handler, not for Wait(), then starts the next check at once.
  // StartCheck must accept it at that point, and three requests must arrive in all.
  for (int round = 0; round < 3; ++round) {
    Outcome outcome;
    ASSERT_NO_THROW(worker.StartCheck(*checker, outcome.Handler())) << round;
    std::unique_lock<std::mutex> guard(outcome.Lock);
    ASSERT_TRUE(outcome.Changed.wait_for(guard, std::chrono::minutes(1), [&] { return outcome.Done; }));
    EXPECT_EQ(outcome.Failure, "");
  }
  worker.Wait();
  EXPECT_EQ(Server().Requests().size(), 3u);
}

TEST_F(UpdateWorkerCheck, CallerIsNotHeldByAServerThatNeverAnswers) {
  auto checker = Checker();
  Outcome outcome;
  TUpdateWorker worker;
  // Back here while the server holds the request.
  ASSERT_NO_FATAL_FAILURE(StartHeldCheck(worker, *checker, outcome));
  EXPECT_TRUE(worker.Busy());
  EXPECT_FALSE(outcome.IsDone());
  EXPECT_TRUE(checker->Loading());
  // While a check runs, a second StartCheck is rejected with std::logic_error, and Clear on the
  // loading checker throws TUpdateError.
  EXPECT_THROW(worker.StartCheck(*checker, outcome.Handler()), std::logic_error);
  try {
    checker->Clear();
    ADD_FAILURE() << "Clear while loading did not fail";
  } catch (const TUpdateError& error) {
    EXPECT_STREQ(error.what(), "Cannot interrupt loading.");
  }

  // Cancel ends the held request; the handler then reports "Canceled." and the checker is left in
  // Error.
  worker.Cancel();
  worker.Wait();
  EXPECT_TRUE(outcome.IsDone());
  EXPECT_EQ(outcome.Failure, "Canceled.");
  EXPECT_EQ(checker->Status(), State::Error);
}

// By the time the worker's scope has ended, the running check has been stopped and its handler has
// run.
TEST_F(UpdateWorkerCheck, DestroyingTheWorkerEndsARunningCheck) {
  auto checker = Checker();
  Outcome outcome;
  {
    TUpdateWorker worker;
    ASSERT_NO_FATAL_FAILURE(StartHeldCheck(worker, *checker, outcome));
  }
  EXPECT_TRUE(outcome.IsDone());
  EXPECT_EQ(checker->Status(), State::Error);
}

}  // namespace
}  // namespace orvel
