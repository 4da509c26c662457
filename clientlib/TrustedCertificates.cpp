#include "TrustedCertificates.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "PlainPemText.h"
#include "raziv/ForkGuard.h"

namespace Raziv {

namespace {

// The text of an OpenSSL error, or in_fallback for none.
std::string describe(unsigned long code, const char* in_fallback) {
  if (code == 0) {
    return in_fallback;
  }
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A descriptor of the regular file at in_path for reading, or -1 with the reason in out_error.
int openRegularFile(const std::string& in_path, std::string& out_error) {
  const int fd = ::open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    out_error = std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    out_error = "not a regular file";
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// The whole content of the open regular file in_fd, read in large pieces; false with the
// reason in out_error when it is larger than in_limit, a read fails or in_deadline passes.
bool readWhole(int in_fd, size_t in_limit, const ConnectDeadline& in_deadline,
               std::string& out_content, std::string& out_error) {
  const std::string tooLarge = "the file is larger than " + std::to_string(in_limit >> 20) + " MiB";
  struct stat status;
  if (::fstat(in_fd, &status) != 0) {
    out_error = std::strerror(errno);
    return false;
  }
  if (static_cast<uint64_t>(status.st_size) > in_limit) {
    out_error = tooLarge;
    return false;
  }
  constexpr size_t PIECE = 256 * 1024;
  out_content.clear();
  // The first read asks for the size the file has and one byte more, to see its end: a small
  // file costs no large buffer at each connect. A file that grows meanwhile is read in larger
  // pieces.
  size_t piece = std::min(PIECE, static_cast<size_t>(status.st_size) + 1);
  // The size may change while it is read: one byte past the limit is enough to tell.
  while (out_content.size() <= in_limit) {
    if (in_deadline.hasPassed()) {
      out_error = "the connect's time-out passed while the file was read";
      return false;
    }
    const size_t before = out_content.size();
    out_content.resize(before + std::min(piece, in_limit + 1 - before));
    piece = std::min(PIECE, std::max<size_t>(4096, before));
    const ssize_t count = ::read(in_fd, &out_content[before], out_content.size() - before);
    if (count < 0 && errno == EINTR) {
      out_content.resize(before);
      continue;
    }
    if (count < 0) {
      out_error = std::strerror(errno);
      return false;
    }
    out_content.resize(before + static_cast<size_t>(count));
    if (count == 0) {
      return true;
    }
  }
  out_error = tooLarge;
  return false;
}

// The text as the library's file loaders read a file: through a stream, whose lines end at their
// first NUL (a line that begins with one reads as the end of the text), not as a memory buffer,
// which hands a line over whole.
class TextReader {
 public:
  explicit TextReader(const std::string& in_content) {
    // An empty stream cannot be opened: one with nothing to read stands for it.
    static const char s_nothing[1] = {'\0'};
    m_file = in_content.empty()
                 ? ::fmemopen(const_cast<char*>(s_nothing), 1, "r")
                 : ::fmemopen(const_cast<char*>(in_content.data()), in_content.size(), "r");
    if (m_file != nullptr && in_content.empty()) {
      (void)std::fgetc(m_file);  // at its end
    }
    m_bio = m_file != nullptr ? BIO_new_fp(m_file, BIO_NOCLOSE) : nullptr;
    if (m_bio == nullptr) {
      if (m_file != nullptr) {
        std::fclose(m_file);
      }
      throw std::bad_alloc();
    }
  }
  ~TextReader() {
    BIO_free(m_bio);
    std::fclose(m_file);
  }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  BIO* bio() const { return m_bio; }

 private:
  FILE* m_file = nullptr;
  BIO* m_bio = nullptr;
};

void freeInfos(STACK_OF(X509_INFO) * in_infos) {
  sk_X509_INFO_pop_free(in_infos, X509_INFO_free);
}
using OwnedInfos = std::unique_ptr<STACK_OF(X509_INFO), decltype(&freeInfos)>;

// The blocks of in_content as the library's file loader reads them, with in_context (null: the
// default one).
OwnedInfos readInfos(const std::string& in_content, OSSL_LIB_CTX* in_context) {
  const TextReader reader(in_content);
  ERR_clear_error();
  return OwnedInfos(
      PEM_X509_INFO_read_bio_ex(reader.bio(), nullptr, nullptr, nullptr, in_context, nullptr),
      &freeInfos);
}

// A library context of the null provider alone: it decodes no key, and a certificate whose key it
// cannot decode is read with none, so a bundle's structure is read at a fraction of a whole
// parse. Made once, under its lock, and never freed (certificates read through it may be freed
// until the process's end); the lock is held while it is used, so that a fork finds it whole.
struct StructureContext {
  std::mutex mutex;
  OSSL_LIB_CTX* context = nullptr;
};

StructureContext& structureContext() {
  alignas(StructureContext) static unsigned char s_storage[sizeof(StructureContext)];
  static StructureContext& s_context = *new (s_storage) StructureContext;
  return s_context;
}

const bool s_isStructureForkGuarded =
    ForkGuard::guard(structureContext().mutex, nullptr, "TrustedStructureContext");

// The null provider's context, made now when it is not yet; null when the library has none to
// give (then the text is read whole). Under its lock; throws std::bad_alloc.
OSSL_LIB_CTX* madeStructureContext(StructureContext& io_held) {
  if (io_held.context != nullptr) {
    return io_held.context;
  }
  ERR_clear_error();
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  if (context != nullptr && OSSL_PROVIDER_load(context, "null") != nullptr) {
    io_held.context = context;  // the provider is the context's until the process ends
    return context;
  }
  OSSL_LIB_CTX_free(context);
  if (TrustedCertificates::hadShortage() || context == nullptr) {
    throw std::bad_alloc();
  }
  return nullptr;
}

// The certificates of in_content, a plain text (PlainPemText), each read as the library's file
// loader reads a block of one: a certificate of in_context, read over by d2i_X509. False when
// the text is not plain or a block is refused, which leaves the text to the library's reader;
// the decoding of its base64 is then the reader's own. Under the context's lock.
bool readPlain(const std::string& in_content, OSSL_LIB_CTX* in_context,
               std::vector<OwnedX509>& out_certificates) {
  std::vector<PlainPemText::Block> blocks;
  if (!PlainPemText::blocksOf(in_content, blocks)) {
    return false;
  }
  std::vector<OwnedX509> certificates;
  certificates.reserve(blocks.size());
  std::string der;
  for (const PlainPemText::Block& block : blocks) {
    if (!PlainPemText::decode(in_content, block, der)) {
      return false;
    }
    X509* certificate = X509_new_ex(in_context, nullptr);
    if (certificate == nullptr) {
      throw std::bad_alloc();
    }
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    // A certificate it could not finish is freed by it, or still ours.
    if (d2i_X509(&certificate, &cursor, static_cast<long>(der.size())) == nullptr) {
      X509_free(certificate);
      return false;
    }
    certificates.emplace_back(certificate);  // reserved: never throws
  }
  out_certificates = std::move(certificates);
  return true;
}

// The blocks of in_content read for their structure alone: null when they could not be, or hold
// anything but certificates (a key, a revocation list), whose reading is left to a whole parse.
// A plain text's certificates are read straight into out_plain instead (null is returned then).
OwnedInfos readStructure(const std::string& in_content, std::vector<OwnedX509>& out_plain) {
  (void)s_isStructureForkGuarded;
  StructureContext& held = structureContext();
  std::lock_guard<std::mutex> lock(held.mutex);
  OSSL_LIB_CTX* context = madeStructureContext(held);
  ERR_clear_error();
  const bool isPlain = context != nullptr && readPlain(in_content, context, out_plain);
  if (TrustedCertificates::hadShortage()) {
    throw std::bad_alloc();
  }
  if (isPlain) {
    return OwnedInfos(nullptr, &freeInfos);
  }
  OwnedInfos infos =
      context != nullptr ? readInfos(in_content, context) : OwnedInfos(nullptr, &freeInfos);
  if (TrustedCertificates::hadShortage()) {
    throw std::bad_alloc();
  }
  for (int i = 0; infos && i < sk_X509_INFO_num(infos.get()); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 == nullptr || info->crl != nullptr || info->x_pkey != nullptr) {
      infos.reset();
    }
  }
  return infos;
}

}  // namespace

bool TrustedCertificates::isSameStatus(const struct stat& in_left, const struct stat& in_right) {
  return in_left.st_dev == in_right.st_dev && in_left.st_ino == in_right.st_ino &&
         in_left.st_size == in_right.st_size && in_left.st_mode == in_right.st_mode &&
         in_left.st_mtim.tv_sec == in_right.st_mtim.tv_sec &&
         in_left.st_mtim.tv_nsec == in_right.st_mtim.tv_nsec &&
         in_left.st_ctim.tv_sec == in_right.st_ctim.tv_sec &&
         in_left.st_ctim.tv_nsec == in_right.st_ctim.tv_nsec;
}

void TrustedCertificates::appendStatus(const struct stat& in_status, std::string& io_text) {
  for (const unsigned long long value :
       {static_cast<unsigned long long>(in_status.st_dev),
        static_cast<unsigned long long>(in_status.st_ino),
        static_cast<unsigned long long>(in_status.st_mode),
        static_cast<unsigned long long>(in_status.st_size),
        static_cast<unsigned long long>(in_status.st_mtim.tv_sec),
        static_cast<unsigned long long>(in_status.st_mtim.tv_nsec),
        static_cast<unsigned long long>(in_status.st_ctim.tv_sec),
        static_cast<unsigned long long>(in_status.st_ctim.tv_nsec)}) {
    io_text += ' ';
    io_text += std::to_string(value);
  }
}

const char* const TrustedCertificates::CHANGED = "the file changed while it was read";

bool TrustedCertificates::readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                                   std::string& out_content, std::string& out_error) {
  struct stat status;
  return readFile(in_path, in_deadline, out_content, status, out_error);
}

bool TrustedCertificates::readFile(const std::string& in_path, const ConnectDeadline& in_deadline,
                                   std::string& out_content, struct stat& out_status,
                                   std::string& out_error) {
  const int fd = openRegularFile(in_path, out_error);
  if (fd < 0) {
    return false;
  }
  bool isRead = ::fstat(fd, &out_status) == 0;
  if (!isRead) {
    out_error = std::strerror(errno);
  }
  isRead = isRead && readWhole(fd, MAX_FILE_BYTES, in_deadline, out_content, out_error);
  struct stat after;
  if (isRead && (::fstat(fd, &after) != 0 || !isSameStatus(after, out_status))) {
    out_status = after;
    out_error = CHANGED;
    isRead = false;
  }
  ::close(fd);
  return isRead;
}

bool TrustedCertificates::readOpenFile(int in_fd, size_t in_limit,
                                       const ConnectDeadline& in_deadline, std::string& out_content,
                                       std::string& out_error) {
  return readWhole(in_fd, in_limit, in_deadline, out_content, out_error);
}

bool TrustedCertificates::hadShortage() {
  bool isShort = false;
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    isShort = isShort || ERR_GET_REASON(code) == ERR_R_MALLOC_FAILURE;
  }
  return isShort;
}

bool TrustedCertificates::parseBundle(const std::string& in_content,
                                      std::vector<OwnedX509>& out_certificates,
                                      std::vector<OwnedX509Crl>& out_crls, std::string& out_error) {
  // A text of certificates alone is accepted whole by a reading of its structure just when it is
  // by a whole parse: a key that cannot be decoded is passed over by both. Any other text, one
  // that fails to read so included, is parsed whole, as the library loads it.
  std::vector<OwnedX509> plain;
  OwnedInfos infos = readStructure(in_content, plain);
  if (!plain.empty()) {
    out_certificates = std::move(plain);
    out_crls.clear();
    return true;
  }
  if (!infos) {
    infos = readInfos(in_content, nullptr);
  }
  if (!infos) {
    const unsigned long code = ERR_peek_error();
    if (hadShortage()) {
      throw std::bad_alloc();
    }
    out_error = describe(code, "the file could not be read");
    return false;
  }
  std::vector<OwnedX509> certificates;
  std::vector<OwnedX509Crl> crls;
  certificates.reserve(static_cast<size_t>(sk_X509_INFO_num(infos.get())));
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 != nullptr) {
      certificates.emplace_back(info->x509);  // reserved: never throws
      info->x509 = nullptr;
    }
    if (info->crl != nullptr) {
      crls.emplace_back(info->crl);  // the list keeps it if this throws
      info->crl = nullptr;
    }
  }
  if (certificates.empty() && crls.empty()) {
    out_error = "no certificate or CRL found";
    return false;
  }
  out_certificates = std::move(certificates);
  out_crls = std::move(crls);
  return true;
}

bool TrustedCertificates::parseHashedEntry(const std::string& in_content, unsigned long in_hash,
                                           std::vector<OwnedX509>& out_certificates) {
  const TextReader reader(in_content);
  ERR_clear_error();
  size_t count = 0;
  for (;; ++count) {
    OwnedX509 certificate(PEM_read_bio_X509_AUX(reader.bio(), nullptr, nullptr, nullptr));
    if (!certificate) {
      break;
    }
    int isHashed = 0;
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(certificate.get()), nullptr, nullptr, &isHashed);
    if (isHashed == 1 && hash == in_hash) {
      out_certificates.push_back(std::move(certificate));
    }
  }
  // The end of the text leaves "no start line" behind, after at least one certificate; anything
  // else ends the library's reading of the folder with this entry. A shortage spoiled what was
  // read.
  const bool isClean = count > 0 && ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  if (hadShortage()) {
    throw std::bad_alloc();
  }
  return isClean;
}

}  // namespace Raziv
