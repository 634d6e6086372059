// Which failures of libcurl are the network's and which the server's, and their texts.
#include "http/classify_failure.hpp"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// The same code and text can fall on either side: "Malformed encoding found in chunked-encoding"
// with CURLE_RECV_ERROR is the server's fault in Phase::Body, but the network's in
// Phase::AwaitingHeaders. Rows that differ in one input pin down which one decides.
TEST(ClassifyFailure, TellsTheServersFaultsFromTheNetworks) {
    const std::string url = "https://host/pack";
    struct Case {
        const char* name;
        CURLcode code;
        Phase phase;
        // What libcurl reported. Where it is empty, the wanted text follows from the code and
        // phase: CURLE_OUT_OF_MEMORY gives "response header too large" while awaiting headers and
        // "out of memory" in the body.
        std::string_view text;
        // The whole text, compared exactly. Network failures start with "GET " and the url, the
        // server's stand bare. "Recv failure" is wanted as "recv failure", while "SSL" keeps its
        // capitals.
        std::string want;
        bool network;
    } const cases[] = {
        {"body shorter than announced", CURLE_PARTIAL_FILE, Phase::Body,
         "transfer closed with 50 bytes remaining to read", "unexpected EOF", false},
        {"broken chunk framing", CURLE_RECV_ERROR, Phase::Body, "Malformed encoding found in chunked-encoding",
         "malformed encoding found in chunked-encoding", false},
        {"connection reset in the body", CURLE_RECV_ERROR, Phase::Body, "Recv failure: Connection reset by peer",
         "GET " + url + ": recv failure: Connection reset by peer", true},
        {"chunk text before any body", CURLE_RECV_ERROR, Phase::AwaitingHeaders,
         "Malformed encoding found in chunked-encoding",
         "GET " + url + ": malformed encoding found in chunked-encoding", true},
        {"header line over libcurl's limit", CURLE_OUT_OF_MEMORY, Phase::AwaitingHeaders, "",
         "GET " + url + ": response header too large", true},
        {"out of memory elsewhere", CURLE_OUT_OF_MEMORY, Phase::Body, "", "GET " + url + ": out of memory", true},
        {"a phase limit ran out", CURLE_OPERATION_TIMEDOUT, Phase::Handshake, "tls handshake timed out",
         "GET " + url + ": tls handshake timed out", true},
        {"no text from libcurl", CURLE_COULDNT_CONNECT, Phase::SetUp, "", "GET " + url + ": couldn't connect to server",
         true},
        {"libcurl's text", CURLE_PEER_FAILED_VERIFICATION, Phase::Handshake,
         "SSL certificate problem: unable to get local issuer certificate",
         "GET " + url + ": SSL certificate problem: unable to get local issuer certificate", true},
    };
    for (const Case& c : cases) {
        // The checks below do not stop the loop, so this names the row that a mismatch belongs to.
        SCOPED_TRACE(c.name);
        const Error error = classifyFailure(c.code, c.phase, c.text, url).error();
        EXPECT_EQ(error.text, c.want);
        EXPECT_EQ(error.isNetwork(), c.network);
    }
}

}  // namespace
}  // namespace zorvik
