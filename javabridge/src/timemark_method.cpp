// GetTimeMark: an RFC 3161 time mark of a file, written to outPath. The
// policy and the eight transport settings may be null (not set).
#include "vellumark_malvoc_Malvoc.h"

#include <array>

#include "core/guarded.h"
#include "halvard.h"
#include "java_strings.h"

using malvoc::JavaText;

JNIEXPORT jint JNICALL Java_vellumark_malvoc_Malvoc_GetTimeMark(
    JNIEnv* env, jobject, jstring file, jstring policy, jint digestSelector, jstring tsaUrl, jstring tsaUser,
    jstring tsaPassword, jstring outPath, jstring proxyHost, jstring proxyPort, jstring proxyUser,
    jstring proxyPassword, jstring socksHost, jstring socksPort, jstring socksUser, jstring socksPassword) {
    return halvard::guarded(TOLM_FAIL, [&]() -> jint {
        // Only these five are required; a null one fails before any text is read or any library
        // call is made.
        if (file == nullptr || tsaUrl == nullptr || tsaUser == nullptr || tsaPassword == nullptr || outPath == nullptr)
            return TOLM_FAIL;
        // One place for each of the fourteen string parameters; digestSelector is the only
        // argument passed through unconverted.
        std::array<JavaText, 14> texts;
        // The braced list and the binding below must keep the same order: a swap would silently
        // hand one setting's text in another's place, such as a proxy password as the TSA user.
        if (!malvoc::readJavaTexts(env,
                                   {file, policy, tsaUrl, tsaUser, tsaPassword, outPath, proxyHost, proxyPort,
                                    proxyUser, proxyPassword, socksHost, socksPort, socksUser, socksPassword},
                                   texts))
            return TOLM_FAIL;
        const auto& [fileText, policyText, urlText, userText, passwordText, outText, proxyHostText, proxyPortText,
                     proxyUserText, proxyPasswordText, socksHostText, socksPortText, socksUserText, socksPasswordText] =
            texts;
        // Absent optional settings reach the library as NULL through c_str; here the library's
        // parameter order matches the Java method's.
        return TolmSec_GetTSATimeMark(fileText.c_str(), policyText.c_str(), digestSelector, urlText.c_str(),
                                      userText.c_str(), passwordText.c_str(), outText.c_str(), proxyHostText.c_str(),
                                      proxyPortText.c_str(), proxyUserText.c_str(), proxyPasswordText.c_str(),
                                      socksHostText.c_str(), socksPortText.c_str(), socksUserText.c_str(),
                                      socksPasswordText.c_str());
    });
}
