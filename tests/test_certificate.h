#ifndef CLIPCOMB_TESTS_TEST_CERTIFICATE_H_
#define CLIPCOMB_TESTS_TEST_CERTIFICATE_H_

// A throwaway self-signed TLS certificate for "localhost" and 127.0.0.1 (its
// own certificate authority), made in memory for one test server, with PEM
// copies in a temporary file and in a temporary hashed directory (as
// c_rehash makes) that a client can be told to trust. Nothing is trusted
// system-wide.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  // Owned here; the TLS server takes its own references.
  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }
  // The certificate in PEM form, for a client's list of trusted ones.
  const std::string& pem_file() const { return pem_file_; }
  // A directory holding the certificate as "HASH.0".
  const std::string& hashed_dir() const { return hashed_dir_; }

 private:
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string pem_file_;
  std::string hashed_dir_;
  std::string hashed_file_;
};

#endif  // CLIPCOMB_TESTS_TEST_CERTIFICATE_H_
