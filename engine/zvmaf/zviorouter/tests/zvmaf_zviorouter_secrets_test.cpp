// Secrets never leave the router in the clear: not in its console lines, not in its logger's
// lines, not in the endpoints it shows and not in the JSON of its statistics. The secrets are
// random bytes, made afresh by OpenSSL for each run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf_await.h"
#include "zvmaf_child_process.h"
#include "zvmaf_free_port.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
using zr::ZVIORouter;

// The text is lower-case hexadecimal, so neither URL nor JSON escaping changes it and a plain find
// sees any leak. It also cannot collide with the upper-case OBSCURED marker.
std::string RandomSecret() { return zviorouter_test::RandomHex(16); }

// One secret sits in the URL's query and a different one in the SRT field, so a failure shows
// which of the two got through.
TEST(RouterSecrets, ShownEndpointsMaskTheirURLsAndObscureThePassphrase) {
  const std::string passphrase = RandomSecret();
  const std::string key = RandomSecret();
  zr::proto::IOEndPoint endPoint;
  endPoint.mutable_url()->set_url("srt://127.0.0.1:9000?passphrase=" + key);
  endPoint.mutable_srt()->set_mode("caller");
  endPoint.mutable_srt()->set_passphrase(passphrase);
  const std::string shown = zr::EndPointText(endPoint);
  EXPECT_EQ(shown.find(passphrase), std::string::npos) << shown;
  EXPECT_EQ(shown.find(key), std::string::npos) << shown;
  // Without this check an empty text would pass the two searches above.
  EXPECT_NE(shown.find("OBSCURED"), std::string::npos) << shown;
  EXPECT_EQ(endPoint.srt().passphrase(), passphrase);  // the router's own copy is untouched
}

TEST(RouterSecrets, NoSecretInAnyLineEndpointOrStatistics) {
  std::vector<std::string> secrets;
  // One secret for each place below that carries one, indices 0 to 6. Another such place needs a
  // higher count here.
  for (int i = 0; i < 7; ++i) secrets.push_back(RandomSecret());
  const uint16_t inputPort = zvmaf_test::FreePort(SOCK_DGRAM);
  // The router runs in a child so that everything it prints on stdout and stderr comes back as
  // text to search. The secrets and the port are made before it, because the parent looks for them
  // afterwards.
  const zvmaf_test::ChildResult child = zvmaf_test::RunInChild([&] {
    const auto logger = zviorouter_test::CapturingLogger::Create();
    ZVIORouter::OpenParams params;
    params.logger = logger;
    params.config.mutable_input()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(inputPort) +
                                                          "?passphrase=" + secrets[0]);
    zr::proto::IOEndPoint* srt = params.config.add_output();
    srt->mutable_url()->set_url("srt://127.0.0.1:9?passphrase=" + secrets[1]);
    srt->mutable_srt()->set_mode("caller");
    srt->mutable_srt()->set_passphrase(secrets[2]);
    params.config.add_output()->mutable_url()->set_url("qvtp://127.0.0.1:9?key=" + secrets[3]);
    params.config.add_output()->mutable_url()->set_url("rist://127.0.0.1:9?passphrase=" + secrets[4]);
    // With no URL here, the passphrase can show only through the endpoint's own field.
    params.config.add_output()->mutable_srt()->set_passphrase(secrets[5]);
    // The bracket is never closed, so this secret sits in a URL that is not well formed.
    params.config.add_output()->mutable_url()->set_url("udp://[bad?password=" + secrets[6]);
    params.config.add_output()->mutable_url()->set_url(zviorouter_test::ScratchFolder() + "/secrets.ts");
    zvmaf::SharedPointer<ZVIORouter> router;
    // The exit code tells the parent which step failed: 2 for creating the router, 3 for waiting
    // until it runs.
    if (ZVIORouter::Create(router, params) != zvmaf::STATUS_SUCCESS) return 2;
    if (!zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_RUNNING; })) return 3;
    zvmaf::iostats::proto::PipeLine stats;
    router->GetIOStatsPipeLine()->ToProtobufMessage(&stats, false);
    std::string json;
    zvmaf::Protobuf::SerializeToJSONString(json, stats);
    std::printf("JSON %s\n", json.c_str());
    // The prefix sets the logger's lines apart from what the router prints to the console itself.
    for (const auto& line : logger->Lines()) std::printf("LOG %s", line.message.c_str());
    // Released inside the child, so console output from the teardown is searched too.
    router.reset();
    return 0;
  });
  ASSERT_EQ(child.exitCode, 0) << child.err;
  const std::string all = child.out + child.err;
  for (const std::string& secret : secrets) EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
  // The lines that could have carried them are there.
  EXPECT_NE(child.out.find("LOG ZVMAF:ZVIORouter: UnHandled Output IOEndPoint:"), std::string::npos);
  EXPECT_NE(child.err.find("Parsing Output URL"), std::string::npos);
  EXPECT_NE(child.out.find("JSON {"), std::string::npos);
  // Only the value after the equals sign is replaced; scheme, address and parameter name stay
  // readable.
  EXPECT_NE(child.out.find("\"url\":\"srt://127.0.0.1:9?passphrase=OBSCURED\""), std::string::npos);
  EXPECT_NE(child.out.find("127.0.0.1:" + std::to_string(inputPort)), std::string::npos);
}

}  // namespace
