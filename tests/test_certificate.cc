/*
 * Makes a P-256 key and a self-signed certificate, writes the certificate to a temporary file and
 * into a temporary hashed directory, and removes both when the object goes. Name, key and
 * extensions go in before the signature, which covers them, and the PEM copies are written after
 * it. Failures on the checked steps abort the process through Die.
 */
#include "test_certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Die(const char* message) {
  std::fprintf(stderr, "TestCertificate: %s\n", message);
  std::abort();
}

// A descriptor of 0 or more is taken over by fdopen, so fclose closes it as well; -1 means open by
// path.
void WritePem(const std::string& path, int fd, X509* certificate) {
  FILE* file = fd >= 0 ? fdopen(fd, "w") : std::fopen(path.c_str(), "w");
  if (file == nullptr || PEM_write_X509(file, certificate) != 1) Die("writing a PEM file failed");
  std::fclose(file);
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) Die("extension");
  X509_EXTENSION_free(extension);
}

}  // namespace

TestCertificate::TestCertificate() {
  key_ = EVP_EC_gen("P-256");
  certificate_ = X509_new();
  if (key_ == nullptr || certificate_ == nullptr) Die("out of memory");
  // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
  X509_set_version(certificate_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
  X509_set_pubkey(certificate_, key_);
  X509_NAME* name = X509_get_subject_name(certificate_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate_, name);
  AddExtension(certificate_, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  AddExtension(certificate_, NID_basic_constraints, "critical,CA:TRUE");
  if (X509_sign(certificate_, key_, EVP_sha256()) == 0) Die("signing failed");

  char path[] = "/tmp/clipcomb-test-cert-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) Die("mkstemp failed");
  WritePem(path, fd, certificate_);
  pem_file_ = path;

  char dir[] = "/tmp/clipcomb-test-certs-XXXXXX";
  if (mkdtemp(dir) == nullptr) Die("mkdtemp failed");
  hashed_dir_ = dir;
  char hash_name[16];
  // OpenSSL looks in such a directory for the subject name's hash in eight hex digits, then a
  // counter starting at 0.
  std::snprintf(hash_name, sizeof hash_name, "%08lx.0", X509_subject_name_hash(certificate_));
  hashed_file_ = hashed_dir_ + "/" + hash_name;
  WritePem(hashed_file_, -1, certificate_);
}

TestCertificate::~TestCertificate() {
  // The files go first, since rmdir removes only an empty directory.
  unlink(pem_file_.c_str());
  unlink(hashed_file_.c_str());
  rmdir(hashed_dir_.c_str());
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}
