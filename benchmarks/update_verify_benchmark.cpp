// The memory a package's check takes: a signed package of N MiB (default
// 1536) checked for its size, SHA-256 and Ed25519 signature, each way in a
// child process of its own so that each peak is its own.
//
// "before": the whole file read into memory, then hashed and verified, as
// the check did. "after": UpdateVerify::check, which streams the digest and
// verifies the signature over a read-only mapping. Reference: the package's
// size. Figures: the peak of anonymous memory (what can run out) and the
// peak resident size, which also counts the mapped file's pages (the page
// cache's, given back under pressure).
//
//   update_verify_benchmark [MiB]
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <openssl/evp.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BenchmarkSupport.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateVerify.h"

namespace {

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Runs `work` in a child; prints its result and the child's peaks.
void measure(const char* name, const std::function<bool()>& work) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        std::atomic<bool> done{false};
        std::atomic<long> anonPeak{statusKiB("RssAnon")};
        std::thread sampler([&] {
            while (!done) {
                anonPeak = std::max(anonPeak.load(), statusKiB("RssAnon"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const long anonBefore = statusKiB("RssAnon");
        const double start = bench::now();
        const bool ok = work();
        const double seconds = bench::now() - start;
        done = true;
        sampler.join();
        char line[256];
        const int n =
            std::snprintf(line, sizeof line, "%-7s %s  %.2f s  peak anonymous +%.0f MiB  peak resident %.0f MiB\n",
                          name, ok ? "passes" : "FAILS ", seconds, (anonPeak - anonBefore) / 1024.0,
                          statusKiB("VmHWM") / 1024.0);
        (void)!::write(pipeFd[1], line, size_t(n));
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    char buffer[512] = {};
    (void)!::read(pipeFd[0], buffer, sizeof buffer - 1);
    ::close(pipeFd[0]);
    ::waitpid(pid, nullptr, 0);
    std::printf("%s", buffer);
}

}  // namespace

int main(int argc, char** argv) {
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 1536;
    const QString folder = bench::scratchFolder(QStringLiteral("update-verify"));
    const QString path = folder + "/package.deb";
    // A package of pseudo-random blocks, written and signed without holding it whole.
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray block(1 << 20, '\0');
        for (qint64 i = 0; i < mib; ++i) {
            for (int k = 0; k < block.size(); k += 8) std::memcpy(block.data() + k, &i, 8);
            block[int(i % block.size())] = char(i * 31);
            f.write(block);
        }
    }
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);
    UpdateItem item;
    item.size = mib << 20;
    QByteArray publicKey(32, '\0');
    size_t keyLength = 32;
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(publicKey.data()), &keyLength);
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        uchar* map = f.map(0, f.size());
        item.sha256 = QCryptographicHash::hash(QByteArrayView(map, f.size()), QCryptographicHash::Sha256);
        item.signature = QByteArray(64, '\0');
        size_t sigLength = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(item.signature.data()), &sigLength, map, size_t(f.size()));
        EVP_MD_CTX_free(ctx);
        f.unmap(map);
    }
    EVP_PKEY_free(key);
    // The page cache is warm for both: only what each way holds differs.
    std::printf("package %lld MiB (reference)\n", static_cast<long long>(mib));
    measure("before", [&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray data = f.readAll();
        return data.size() == item.size &&
               QCryptographicHash::hash(data, QCryptographicHash::Sha256) == item.sha256 &&
               UpdateVerify::signatureHolds(data, item.signature, publicKey);
    });
    measure("after", [&] { return !UpdateVerify::check(path, item, publicKey).has_value(); });
    QFile::remove(path);
    QDir().rmdir(folder);
    return 0;
}
