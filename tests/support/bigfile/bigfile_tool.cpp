// ostrova_bigfile_tool: one large-file signature or one verification through
// the shared library's public interface, in a process of its own, so that
// its peak resident memory is that of the operation alone. Used by the
// large-file test and by the benchmark (bench/).
//
//   ostrova_bigfile_tool sign ROOT SLOT TOKEN KEYID PIN INPUT OUTPUT attached|detached DIGEST
//   ostrova_bigfile_tool verify ENVELOPE CONTENT DATE
//   ostrova_bigfile_tool countersign ROOT SLOT TOKEN KEYID PIN INPUT OUTPUT INDEX DIGEST
//   ostrova_bigfile_tool signverify ENVELOPE INDEX      (PKCS7_getSignVerify)
//   ostrova_bigfile_tool export ENVELOPE OUTPUT         (PKCS7_export_data)
//
// It prints one line: "result=N signature=S seconds=T peak_kib=K" (signature:
// SignatureOk of the first record after a verification, else -1) and exits
// 0 when the call succeeded (the older getters: when it answered 0).
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvard.h"

namespace {

// The peak of this program's own memory (VmHWM): getrusage's maxrss would
// also count the pages of the process that started it, which fork shares
// and exec carries over.
long peakKib() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, status) != nullptr)
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    fclose(status);
    return kib;
}

int usage() {
    fprintf(stderr,
            "usage: ostrova_bigfile_tool sign ROOT SLOT TOKEN KEYID PIN INPUT OUTPUT attached|detached DIGEST\n"
            "       ostrova_bigfile_tool resign ROOT SLOT TOKEN KEYID PIN INPUT OUTPUT DIGEST\n"
            "       ostrova_bigfile_tool verify ENVELOPE CONTENT DATE\n"
            "       ostrova_bigfile_tool countersign ROOT SLOT TOKEN KEYID PIN INPUT OUTPUT INDEX DIGEST\n"
            "       ostrova_bigfile_tool signverify ENVELOPE INDEX\n"
            "       ostrova_bigfile_tool export ENVELOPE OUTPUT\n");
    return 2;
}

bool startEngine(const char* root) {
    TOLM_SETTINGS settings;
    memset(&settings, 0, sizeof settings);
    snprintf(settings.TolmRoot, sizeof settings.TolmRoot, "%s", root);
    if (Tolm_Initialize(0, 0, 0, &settings) == TOLM_OK) return true;
    fprintf(stderr, "engine did not start\n");
    return false;
}

int sign(char** argv) {
    if (!startEngine(argv[0])) return 1;
    const bool detached = strcmp(argv[7], "detached") == 0;
    const auto begin = std::chrono::steady_clock::now();
    const int result = Tolm_SignBigDocument(argv[1], argv[2], argv[3], argv[5], argv[6], argv[4], detached ? 1 : 0,
                                            atoi(argv[8]), nullptr, nullptr, nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    Tolm_Terminate();
    printf("result=%d signature=-1 seconds=%.3f peak_kib=%ld\n", result, took.count(), peakKib());
    return result == TOLM_OK ? 0 : 1;
}

int resign(char** argv) {
    if (!startEngine(argv[0])) return 1;
    const auto begin = std::chrono::steady_clock::now();
    const int result = Tolm_ReSignDocument(argv[1], argv[2], argv[3], argv[5], argv[6], argv[4], nullptr, atoi(argv[7]),
                                           nullptr, nullptr, nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    Tolm_Terminate();
    printf("result=%d signature=-1 seconds=%.3f peak_kib=%ld\n", result, took.count(), peakKib());
    return result == TOLM_OK ? 0 : 1;
}

// signature: the first record's verdict; good: how many records verify.
int verify(char** argv) {
    std::vector<TOLM_SIGNER> records(50);
    const auto begin = std::chrono::steady_clock::now();
    const int result =
        Tolm_VerifyDocument(nullptr, argv[0], argv[1], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, 50, strtoll(argv[2], nullptr, 10), records.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    int good = 0;
    for (int i = 0; i < result; ++i) good += records[static_cast<size_t>(i)].SignatureOk == 1;
    printf("result=%d signature=%d good=%d seconds=%.3f peak_kib=%ld\n", result,
           result > 0 ? records[0].SignatureOk : -1, good, took.count(), peakKib());
    return result > 0 ? 0 : 1;
}

// A counter-signature of the record at INDEX (the walk stops just after it).
int countersign(char** argv) {
    if (!startEngine(argv[0])) return 1;
    const int index = atoi(argv[7]);
    if (index < 0) return usage();
    std::vector<TOLM_SIGNER> records(static_cast<size_t>(index) + 1);
    const auto begin = std::chrono::steady_clock::now();
    const int result =
        Tolm_CounterSignDocument(argv[1], argv[2], argv[3], argv[5], argv[6], 0, index + 1, records.data(), index,
                                 argv[4], nullptr, atoi(argv[8]), nullptr, nullptr, nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    Tolm_Terminate();
    printf("result=%d signature=-1 seconds=%.3f peak_kib=%ld\n", result, took.count(), peakKib());
    return result == TOLM_OK ? 0 : 1;
}

// The older getters read the envelope alone: no engine is started.
int signVerify(char** argv) {
    const auto begin = std::chrono::steady_clock::now();
    const int result = PKCS7_getSignVerify(argv[0], atoi(argv[1]));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    printf("result=%d signature=-1 seconds=%.3f peak_kib=%ld\n", result, took.count(), peakKib());
    return result == 0 ? 0 : 1;
}

int exportData(char** argv) {
    const auto begin = std::chrono::steady_clock::now();
    const int result = PKCS7_export_data(argv[0], argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    printf("result=%d signature=-1 seconds=%.3f peak_kib=%ld\n", result, took.count(), peakKib());
    return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocks of a megabyte or more are mapped and unmapped at once, so that
    // the peak is what the operation holds; glibc's moving threshold would
    // otherwise keep freed blocks of that size in its heap and count them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (argc == 11 && strcmp(argv[1], "sign") == 0) return sign(argv + 2);
    if (argc == 10 && strcmp(argv[1], "resign") == 0) return resign(argv + 2);
    if (argc == 5 && strcmp(argv[1], "verify") == 0) return verify(argv + 2);
    if (argc == 11 && strcmp(argv[1], "countersign") == 0) return countersign(argv + 2);
    if (argc == 4 && strcmp(argv[1], "signverify") == 0) return signVerify(argv + 2);
    if (argc == 4 && strcmp(argv[1], "export") == 0) return exportData(argv + 2);
    return usage();
}
