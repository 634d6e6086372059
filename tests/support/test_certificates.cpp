/*
 * Builds a small certificate authority and server certificates by running the openssl tool step by
 * step, with every file in one temporary directory. The constructor relies on the paths its member
 * initialisers have already set, and later steps read what earlier ones wrote: the CA, then the
 * request, then the two certificates signed from it. One static instance serves the whole program,
 * and its destructor removes the directory.
 */
#include "support/test_certificates.hpp"

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace zorvik::test {

TestCertificates::TestCertificates() {
    const std::string caKey = dir + "/ca.key", request = dir + "/server.csr", ext = dir + "/server.ext";
    runOrThrow({"openssl",
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:P-256",
                "-nodes",
                "-keyout",
                caKey,
                "-out",
                ca,
                "-days",
                "30",
                "-subj",
                "/CN=zorvik test CA",
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    runOrThrow({"openssl", "x509", "-in", ca, "-outform", "DER", "-out", caDer});
    // This one key and request feed both the valid and the expired certificate.
    runOrThrow({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                serverKey, "-out", request, "-subj", "/CN=127.0.0.1"});
    // Signing takes the extensions from this file, not from the request, so both signed
    // certificates carry the same names.
    writeFile(ext,
              "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    runOrThrow({"openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", caKey, "-CAcreateserial", "-out",
                serverCert, "-days", "30", "-extfile", ext});
    // Only the CA command sets a certificate's dates freely; it keeps a database of what it signed.
    const std::string caConf = dir + "/ca.cnf";
    // The empty [any] section is the policy, so no subject field is demanded.
    writeFile(caConf, "[ca]\ndefault_ca = test\n[test]\ndatabase = " + dir + "/index.txt\nserial = " + dir +
                          "/serial\nnew_certs_dir = " + dir + "\ndefault_md = sha256\npolicy = any\n[any]\n");
    // The ca command needs its database and serial file to exist beforehand; an empty database
    // means nothing has been signed yet.
    writeFile(dir + "/index.txt", "");
    writeFile(dir + "/serial", "01\n");
    // Without -batch the command would stop to ask for confirmation. Both dates lie in the past.
    runOrThrow({"openssl",    "ca",
                "-batch",     "-notext",
                "-config",    caConf,
                "-cert",      ca,
                "-keyfile",   caKey,
                "-in",        request,
                "-out",       expiredCert,
                "-startdate", "20200101000000Z",
                "-enddate",   "20200201000000Z",
                "-extfile",   ext});
    // It has its own key and the same names, so trust in the CA does not extend to it though the
    // host matches.
    runOrThrow({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                selfSignedKey, "-out", selfSignedCert, "-days", "30", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1,DNS:localhost"});
}

TestCertificates::~TestCertificates() { removeTree(dir); }

const TestCertificates& testCertificates() {
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static const TestCertificates made;
    return made;
}

}  // namespace zorvik::test
