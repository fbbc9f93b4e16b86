#ifndef CLIPCOMB_TESTS_TEST_CERTIFICATE_H_
#define CLIPCOMB_TESTS_TEST_CERTIFICATE_H_

// A throwaway self-signed TLS certificate for "localhost" and 127.0.0.1,
// made in memory for one test server, with its PEM copy in a temporary file
// that a client can be told to trust. Nothing is trusted system-wide.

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

 private:
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  std::string pem_file_;
};

#endif  // CLIPCOMB_TESTS_TEST_CERTIFICATE_H_
