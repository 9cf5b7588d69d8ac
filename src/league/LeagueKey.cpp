// The board's Ed25519 key pair (libsodium). league.key holds the 32-byte seed in hexadecimal;
// it is made once, private to the sysop, and never written again: a board's key is its identity
// in the league, and a second key would make its records another board's.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "league/League.h"
#include "league/LeagueText.h"

namespace marchfield::league {

namespace {

// Makes, loads and uses the board's signing key. LoadKey turns the file's text back into a seed
// and FromSeed derives the whole pair from it, so the seed is the one thing stored. MakeOrLoadKey
// tries LoadKey first and draws a new seed just when the file is missing. libsodium has to be
// started before its other calls, and LoadKey reports a failed start as an error, so no seed is
// drawn in that case.
bool SodiumReady() {
    // sodium_init returns 1 when the library was started before, so 0 and above both mean success.
    // The static runs the call once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string KeyPath(const std::string& dir) {
    return (dir.empty() ? std::string(".") : dir) + "/" + kKeyFileName;
}

KeyResult Failed(const std::string& what) {
    KeyResult result;
    result.status = KeyResult::Status::kFailed;
    result.failure = what;
    return result;
}

}  // namespace

KeyPair KeyPair::FromSeed(const std::array<unsigned char, 32>& seed) {
    KeyPair pair;
    SodiumReady();
    crypto_sign_seed_keypair(pair.public_.data(), pair.secret_.data(), seed.data());
    return pair;
}

std::array<unsigned char, 64> KeyPair::Sign(std::string_view bytes) const {
    std::array<unsigned char, 64> signature{};
    // The signature is kept apart from the signed bytes. nullptr leaves out its length, which is
    // fixed at 64 for Ed25519.
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         secret_.data());
    return signature;
}

bool Verify(const PublicKey& key, std::string_view bytes, std::string_view signature) {
    // libsodium is given no length for the signature and reads crypto_sign_BYTES from the pointer,
    // so a shorter one must be refused before the call.
    if (signature.size() != crypto_sign_BYTES || !SodiumReady()) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key.data()) == 0;
}

KeyResult LoadKey(const std::string& dir) {
    const std::string path = KeyPath(dir);
    if (!SodiumReady()) return Failed("the signing library cannot start");
    // O_NOFOLLOW makes the open fail when the key file's own name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            KeyResult result;
            result.status = KeyResult::Status::kMissing;
            result.failure = path + ": there is no key (--league-init makes it)";
            return result;
        }
        return Failed(path + ": " + std::strerror(errno));
    }
    struct stat status {};
    // A key file is 64 digits and a newline, 65 bytes. The larger buffer lets a longer file show
    // its extra bytes, so it is not cut down to something that looks like a key.
    char text[130];
    ssize_t got = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) got = ::read(fd, text, sizeof text);
    const int readError = errno;
    ::close(fd);
    if (!S_ISREG(status.st_mode)) return Failed(path + ": not a regular file");
    if (got < 0) return Failed(path + ": " + std::strerror(readError));
    std::string_view content(text, static_cast<std::size_t>(got));
    // Takes off one newline, the one MakeOrLoadKey writes.
    if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
    std::array<unsigned char, 32> seed{};
    if (!ParseHex(content, seed.data(), seed.size())) {
        return Failed(path + ": not a league key (64 hexadecimal digits)");
    }
    KeyResult result;
    result.status = KeyResult::Status::kLoaded;
    result.key = KeyPair::FromSeed(seed);
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is not read
    // again.
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(text, sizeof text);
    return result;
}

KeyResult MakeOrLoadKey(const std::string& dir) {
    KeyResult loaded = LoadKey(dir);
    // Failures end here too: a key file that cannot be read or parsed is reported and left as it
    // is, not replaced.
    if (loaded.status != KeyResult::Status::kMissing) return loaded;
    const std::string path = KeyPath(dir);
    std::array<unsigned char, 32> seed{};
    randombytes_buf(seed.data(), seed.size());
    std::string text = HexText(seed.data(), seed.size()) + "\n";
    // O_EXCL: a key that appeared meanwhile (another node's --league-init) is kept, never
    // overwritten; O_NOFOLLOW: a link put in its place is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        sodium_memzero(text.data(), text.size());
        if (errno == EEXIST) return LoadKey(dir);
        return Failed(path + ": cannot be made: " + std::strerror(errno));
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeError = errno;
    const bool synced = written && ::fsync(fd) == 0;
    ::close(fd);
    sodium_memzero(text.data(), text.size());
    // A partly written file must not stay: LoadKey would refuse it, and MakeOrLoadKey would return
    // that failure instead of making a key.
    if (!written || !synced) {
        ::unlink(path.c_str());
        return Failed(path + ": cannot be written: " + std::strerror(writeError));
    }
    KeyResult result;
    result.status = KeyResult::Status::kMade;
    result.key = KeyPair::FromSeed(seed);
    sodium_memzero(seed.data(), seed.size());
    return result;
}

// On the hub, and where no hub key is configured, the answer is the board's own public key.
PublicKey Board::HubKey() const {
    if (config.role == Role::kHub || !config.hubKey) return key.Public();
    return *config.hubKey;
}

}  // namespace marchfield::league
