/*
 * Builds a test variant of the bootstrap program by running cmake twice: first the script that
 * writes the variant's settings.cpp, then the build of its target, which needs that file.
 */
#include "support/program_variant.hpp"

#include <gtest/gtest.h>

#include "support/nginx.hpp"
#include "support/openpgp_keys.hpp"
#include "support/process.hpp"

namespace zorvik::test {

std::string buildVariant(const std::string& name, const std::string& server, const std::string& keyRingFile,
                         int threshold) {
    const ProcessResult written = runProcess(
        {"cmake", "-DOUT=" + buildPath("variants/" + name + "/settings.cpp"), "-DZORVIK_CONTENT_SERVER=" + server,
         "-DZORVIK_PUBLIC_KEY_FILE=" + keyRingFile, "-DZORVIK_SIGNATURE_THRESHOLD=" + std::to_string(threshold),
         std::string("-DZORVIK_SIGNER_IDENTITY=") + productUserId,
         std::string("-DZORVIK_COMMUNITY_LINK=") + variantCommunityLink, "-DZORVIK_EXTRA_CA_FILE=" + Nginx::caFile(),
         "-P", sourcePath("cmake/write-settings.cmake")});
    // A failed step is recorded as a gtest failure, not thrown: the function goes on and still
    // returns the path, so the calling test keeps running.
    EXPECT_EQ(written.status, 0) << written.err;
    const ProcessResult built = runProcess({"cmake", "--build", buildPath(""), "--target", "zorvik-bootstrap-" + name},
                                           {.timeoutSeconds = 300});
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    return buildPath("bootstrap/app/zorvik-bootstrap-" + name);
}

}  // namespace zorvik::test
